#pragma once
// Shared by the bank window tests of this program: the application object, a helper that acts
// on the next modal window, and a host that records what the windows ask of the main window.
#include "support/qt_test_app.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/PresetPane.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/TrackTable.h"
#include "support/test_paths.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

inline QApplication& TestApp()
{
    return testsupport::QtTestApp();
}

// Runs action once the next modal window is open.
inline void WhenModal(std::function<void(QWidget*)> action)
{
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        action(modal);
    });
}

// The main window as the preset windows see it: assignments and notices are logged; the VST
// catalogue and the probe answer from fields.
struct RecordingHost : banks::ui::BatchBankWindowsHost
{
    int focused = 1;
    std::set<int> selected;
    bool running = false;
    int arrChanged = 0;
    std::vector<std::string> log;
    std::map<std::string, int> catalogue;
    int probeAnswer = -1;
    std::shared_ptr<std::atomic<int>> probes = std::make_shared<std::atomic<int>>(0);

    int FocusedTrack() const override { return focused; }
    bool TrackSelected(int track) const override { return selected.count(track) > 0; }
    bool AssignPreset(int track, int progNum, const std::string& file, int bank, int preset,
                      bool letUserChoose) override
    {
        const std::string name = std::filesystem::path(file).filename().string();
        log.push_back(song::Fmt("assign %d/%d%s%s %d:%d%s", track, progNum, name.empty() ? "" : " ",
                                name.c_str(), bank, preset, letUserChoose ? " choose" : ""));
        return true;
    }
    void ArrHasChanged() override { ++arrChanged; }
    bool EngineRunning() const override { return running; }
    void NewPreset(int track) override { log.push_back("new preset " + std::to_string(track)); }
    std::optional<int> VstCatalogueKind(const std::string& file) const override
    {
        auto it = catalogue.find(file);
        return it == catalogue.end() ? std::nullopt : std::optional<int>(it->second);
    }
    std::function<int(const std::string&)> VstProbe() const override
    {
        return [answer = probeAnswer, count = probes](const std::string&) {
            ++*count;
            return answer;
        };
    }
};

// A test of the preset windows: a fresh folder, the recording host installed, programs shown from
// 0; afterwards no default bank, no tracks, no dialog runner.
class BankUiTest : public ::testing::Test
{
  protected:
    void Begin(const std::string& folder)
    {
        TestApp();
        dir = testsupport::FreshTempDir(folder);
        banks::ui::SetBankHost(&host);
        banks::BankOptions().ChannelNumbers = false;
        platform::qt::MessageBoxes::ClearShown();
    }
    void TearDown() override
    {
        banks::ui::SetBankHost(nullptr);
        banks::ui::SetSoundFileDialogRunner(nullptr);
        banks::BankOptions().ChannelNumbers = false;
        banks::DefaultSf2.reset();
        banks::DefaultSf2File.clear();
        song::ResetTracksForOpen();
    }

    std::filesystem::path dir;
    RecordingHost host;
};
