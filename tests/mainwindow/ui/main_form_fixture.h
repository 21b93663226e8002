#pragma once
// A main window started in a private tree: its own config, documents, temp and registry files,
// the project's data folder as the installed program data, and a bank pool that only checks files.
#include "support/qt_test_app.h"
#include "banks/Sf2Pool.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/TabDockable.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "song/TrackTable.h"
#include "support/test_paths.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

inline QApplication& TestApp()
{
    // A box no test answers must never wait for a click.
    static QApplication& app = (qputenv("CV_NO_MESSAGES", "1"), testsupport::QtTestApp());
    return app;
}

class FakeBankPool : public mainwindow::ui::BankPoolPort
{
  public:
    explicit FakeBankPool(std::vector<std::string>* opened = nullptr) : opened_(opened) {}
    bool OpenDefaultSoundFont(const std::string& fileName, bool) override
    {
        if (opened_) opened_->push_back(fileName);
        // As the program's pool: another file drops the open default bank; the song open looks here.
        if (!banks::SameBankFile(fileName, banks::DefaultSf2File)) banks::DefaultSf2.reset();
        banks::DefaultSf2File = fileName;
        return platform::FileExists(fileName);
    }
    void Clear() override {}

  private:
    std::vector<std::string>* opened_;
};

struct MainFormTree
{
    std::filesystem::path root;
    mainwindow::ui::MainFormEnvironment env;
    std::vector<std::string> opened; // default SoundFonts the pool was asked to open

    explicit MainFormTree(const std::string& name) : root(testsupport::FreshTempDir(name))
    {
        TestApp();
        env.exePath = Folder("exe");
        env.appPath = (root / "config/Corvalune").string() + "/";
        env.documentsPath = Folder("docs");
        env.dataPath = Folder("tmp");
        env.shareDir = (testsupport::SourceDir() / "data").string() + "/";
        env.registryFile = (root / "registry.ini").string();
        env.systemGmBanks = platform::SystemGmBanks();
        song::NumTracks = 0;
    }

    std::string Folder(const std::string& name) const
    {
        std::filesystem::create_directories(root / name);
        return (root / name).string() + "/";
    }
    std::string IniFile() const { return env.appPath + "Corvalune.ini"; }
    void WriteIni(const std::string& text) const
    {
        std::filesystem::create_directories(env.appPath);
        std::ofstream(IniFile()) << text;
    }

    std::unique_ptr<mainwindow::ui::TMainForm> Create()
    {
        return std::make_unique<mainwindow::ui::TMainForm>(env, std::make_unique<FakeBankPool>(&opened));
    }
    // Creates and shows the window, then lets the start-up messages and the wait timer run.
    std::unique_ptr<mainwindow::ui::TMainForm> Start()
    {
        auto form = Create();
        form->show();
        platform::qt::PumpFor(350);
        return form;
    }
};
