#pragma once
// A started main window with the synth panel and the transport, the demo song opened with the
// small GM SoundFont, and helpers to wait for the engine.
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "engine/Render.h"
#include "main_form_fixture.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/Transport.h"
#include "playback/ui/SynthForm.h"
#include "song/SongHost.h"

#include <QProcess>
#include <QToolButton>
#include <functional>

// Every track plays the one bank: presets by bank and program, preset 0 of the bank otherwise.
class OneBankSongHost : public song::BatchSongHost
{
  public:
    explicit OneBankSongHost(std::shared_ptr<banks::TSf2Riff> bank) : bank_(std::move(bank)) {}
    void Find_Preset(int, std::shared_ptr<banks::TSf2Riff>& sf2, int ePreset, int eBank, bool, bool,
                     song::RPresetDataPtr& preset, bool) override
    {
        if (!sf2) sf2 = bank_;
        preset = nullptr;
        if (sf2->GetRPresetData(uint16_t(eBank), uint16_t(ePreset), false, false, preset, true) && preset)
            return;
        preset = nullptr;
        if (sf2->GetRPresetData(uint16_t(eBank), 0, false, false, preset, true) && preset) return;
        preset = sf2->Presets.empty() ? nullptr : &sf2->Presets[0];
    }
    std::shared_ptr<banks::TSf2Riff> DefaultSf2() override { return bank_; }

  private:
    std::shared_ptr<banks::TSf2Riff> bank_;
};

inline constexpr const char* kGmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class TransportFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!platform::FileExists(kGmBank)) GTEST_SKIP() << "no GM SoundFont";
        CreateWindows("[Options]\nCurrent page=3\n", true, {});
        platform::qt::MessageBoxes::ClearShown();
    }
    // The main window from these settings, its synth panel, the windows `install` adds, then the
    // transport. A started window has run its show handler.
    void CreateWindows(const std::string& ini, bool started, const std::function<void()>& install)
    {
        tree =
            std::make_unique<MainFormTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tree->WriteIni(ini);
        form = started ? tree->Start() : tree->Create();
        synth = new playback::ui::TSynthForm;
        form->SetSynthTabWindow(mainwindow::ui::SynthPage::SynthRack, synth);
        if (install) install();
        transport = new mainwindow::ui::TTransport(*form, synth);
    }
    void TearDown() override
    {
        delete transport;
        form.reset();
        song::SetSongHost(nullptr);
        song::NumTracks = 0;
    }

    // Opens the demo song the way the program finds it, every track on the GM bank.
    void OpenDemo()
    {
        bank = banks::TSf2Riff::Create(kGmBank, false, false);
        ASSERT_TRUE(bank);
        songHost = std::make_unique<OneBankSongHost>(bank);
        song::SetSongHost(songHost.get());
        banks::DefaultSf2File = kGmBank;
        const std::string demo = form->Environment().FindProgramFile("demo.mid");
        ASSERT_FALSE(demo.empty());
        mainwindow::SongFiles = {};
        mainwindow::SongFiles.MidiFileName = demo;
        ASSERT_EQ(mainwindow::OpenFile(true), 0);
        form->MidiFileName = demo;
        ASSERT_GT(song::NumTracks, 0);
    }

    // The save-audio dialog answers with this file (empty: Cancel).
    void AnswerSaveAudio(const QString& file)
    {
        transport->execSaveAudio = [file](mainwindow::ui::TSaveAudioDialog& dialog) {
            if (file.isEmpty()) return int(QDialog::Rejected);
            dialog.selectFile(file);
            dialog.accept();
            return dialog.result();
        };
    }

    bool WaitIdle(int timeoutMs = 60000)
    {
        // The buttons' tags are cleared by the play-ended message, which is posted and may still be
        // queued when the engine is already gone.
        return platform::qt::WaitPumping(
            [this] {
                return !transport->IsPlaying && !transport->Engine() && transport->ButtonTag(0) == 0 &&
                       transport->ButtonTag(1) == 0 && transport->ButtonTag(2) == 0;
            },
            10, timeoutMs);
    }

    QToolButton* Button(const char* name) const { return form->findChild<QToolButton*>(name); }

    // What ffprobe reads from an audio file ("codec,rate,channels"), empty when it refuses it.
    static QString Probe(const QString& file)
    {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                            "csv=p=0", file});
        if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    void ExpectIdle()
    {
        EXPECT_EQ(transport->PlayTo, mainwindow::ui::ptIdle);
        EXPECT_FALSE(transport->IsPlaying);
        EXPECT_EQ(transport->Engine(), nullptr);
        EXPECT_EQ(engine::RenderThread.load(), nullptr);
        EXPECT_FALSE(transport->InPlayClick);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(transport->ButtonTag(i), 0) << i;
    }

    std::unique_ptr<MainFormTree> tree;
    std::unique_ptr<mainwindow::ui::TMainForm> form;
    playback::ui::TSynthForm* synth = nullptr;
    mainwindow::ui::TTransport* transport = nullptr;
    std::shared_ptr<banks::TSf2Riff> bank;
    std::unique_ptr<OneBankSongHost> songHost;
};
