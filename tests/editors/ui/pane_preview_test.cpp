// The preview of the sound-file dialog: a key on the keyboard docked in the dialog sounds the
// preset chosen in its preset pane, through the live engine in keyboard mode with the test as
// its low-latency driver; hiding the pane ends that engine.
#include "roll_fixture.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/PresetPane.h"
#include "editors/ui/KeyboardForm.h"
#include "engine/LivePlay.h"
#include "engine/Render.h"
#include "mainwindow/ui/BankWindows.h"
#include "mainwindow/ui/LiveEngine.h"
#include "song/Common.h"
#include "song/TrackTable.h"
#include "support/Fft.h"
#include "support/Sf2Builder.h"

#include <QLabel>
#include <QListWidget>

#include <atomic>
#include <cmath>
#include <complex>

namespace {

namespace fs = std::filesystem;

// A driver without a device: opening and activating succeed, but nothing here asks the engine for
// sound. The test pulls the blocks itself and reads active to learn when the engine has started.
class PreviewAsio final : public engine::IRenderAsio
{
  public:
    bool OpenForLive(int, int, double) override { return true; }
    uint32_t BufferSize() const override { return 256; }
    double SampleRate() const override { return 44100; }
    // The assignment also yields true, which reports success.
    bool Activate() override { return active = true; }
    void Deactivate() override { active = false; }
    void Close() override {}
    std::atomic<bool> active{false};
};

// Lends the test's keyboard to the dialog and takes it back afterwards. It does not own the
// keyboard, which must be set before the dialog asks for it.
struct PreviewHost : banks::ui::BatchBankWindowsHost
{
    editors::ui::TKeyboardForm* keyboard = nullptr;
    banks::ui::IPreviewEngine* PreviewEngine() override { return &mainwindow::ui::LivePreview(); }
    QWidget* KeyboardWindow() override
    {
        // Set before the keyboard is handed over, so its notes are played as previews.
        keyboard->Sf2Preview = true;
        return keyboard;
    }
    void ReleaseKeyboardWindow() override { keyboard->Float(); }
};

// A looped sine of `period` frames at key 60 (44100 / period Hz).
int SineInstrument(testsupport::Sf2Builder& b, const std::string& name, double period)
{
    const auto wave = testsupport::Sf2Builder::Sine(8000, period, 12000);
    // The loop ends after 70 whole periods (frame 7000 for period 100, 3500 for 50), so it joins
    // without a jump and stays within the 8000 frames.
    const int s = b.AddSample(name, wave, 0, static_cast<uint32_t>(std::lround(period * 70)), 60);
    using testsupport::Gen;
    return b.AddInstrument(name,
                           {testsupport::SampleZone(s, {Gen(54, 1), Gen(34, -12000), Gen(38, -12000)})});
}

double PeakHz(const std::vector<float>& signal, double rate)
{
    // Takes the largest power of two that fits, from the end of the signal, which leaves out the
    // start of the note. With 20480 samples n is 16384, and one bin is 44100 / 16384 = 2.7 Hz
    // wide.
    std::size_t n = 1;
    while (n * 2 <= signal.size())
        n *= 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The window fades both ends to zero, so cutting the wave mid-period does not smear the
        // peak.
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
        a[i] = signal[signal.size() - n + i] * w;
    }
    testsupport::Fft(a);
    // Bin 0 is the constant offset, not a tone, and the upper half mirrors the lower one for a
    // real signal.
    std::size_t best = 1;
    for (std::size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    return double(best) * rate / double(n);
}

} // namespace

TEST(PanePreview, AKeyOnTheDialogsKeyboardSoundsThePanesPreset)
{
    TestApp();
    const fs::path dir = testsupport::FreshTempDir("pane_preview");
    const std::string ini = (dir / "settings.ini").string();
    std::ofstream(ini) << "[Options]\nUseASIOOutput=1\nASIOOutputPort=1\n";
    song::INIFILEX = ini;
    song::ResetTracksForOpen();

    // The default bank sounds 441 Hz at 0:0; the file previewed has 0:0 at 441 Hz and 0:3 at 882 Hz.
    testsupport::Sf2Builder d;
    d.AddPreset("Low", 0, 0, {testsupport::InstZone(SineInstrument(d, "low", 100))});
    banks::DefaultSf2File = d.Write(dir / "default.sf2").string();
    banks::DefaultSf2 = banks::TSf2Riff::Create(banks::DefaultSf2File, false, false);
    testsupport::Sf2Builder p;
    // The low preset repeats the default bank's sound, so a wrong file and a wrong preset both
    // show up as a tone an octave too low.
    const int low = SineInstrument(p, "low", 100), high = SineInstrument(p, "high", 50);
    p.AddPreset("Low", 0, 0, {testsupport::InstZone(low)});
    p.AddPreset("High", 0, 3, {testsupport::InstZone(high)});
    const std::string previewed = p.Write(dir / "previewed.sf2").string();

    PreviewAsio asio;
    // The driver has to be in place before anything starts the live engine.
    mainwindow::ui::TLiveEngine::Instance().asio = &asio;
    editors::ui::TKeyboardForm keyboard(nullptr, editors::ui::MakeProgramKeyboardEngine());
    keyboard.startWaitMs = 0;
    PreviewHost host;
    host.keyboard = &keyboard;
    banks::ui::SetBankHost(&host);

    double heard = 0;
    int note = -1;
    // The runner stands in for the dialog's modal loop and is called from within ChooseSoundFiles
    // below; it passes its results out through heard and note.
    banks::ui::SetSoundFileDialogRunner([&](banks::ui::TSoundFileDialog& dialog) {
        dialog.show();
        EXPECT_TRUE(dialog.Panel1->isAncestorOf(&keyboard));
        EXPECT_FALSE(dialog.laNoPreview->isVisible());
        dialog.SelectionChange(QString::fromStdString(previewed));
        EXPECT_EQ(dialog.pane->ListBox->currentItem()->text(), "000:003 = High");
        // The keyboard engine runs with the test as its driver.
        engine::TRender* r = mainwindow::ui::TLiveEngine::Instance().Start(engine::PlayModes::PlayKeyboard);
        // An ASSERT cannot be used in a lambda that returns a value, so the null case leaves by
        // hand.
        EXPECT_NE(r, nullptr);
        if (!r) return int(QDialog::Rejected);
        // A key pressed before the engine plays could be lost, so the test first waits, for at
        // most 30 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return asio.active.load() && r->Playing.load(); }, 30000));
        keyboard.FormKeyDown(Qt::Key_A); // the computer key of the keyboard's lowest note
        note = editors::ui::TKeyboardForm::GetLiveNote(Qt::Key_A) + keyboard.LiveOctave;
        std::vector<float> left;
        // 80 blocks of 256 frames are about 0.46 seconds of sound.
        for (int b = 0; b < 80; ++b) {
            r->PlayLiveBlock(asio.BufferSize());
            const int16_t* s = r->StereoBuffer();
            // The buffer interleaves left and right, so 2 * i is the left sample. A missing buffer
            // counts as silence and keeps the length.
            for (uint32_t i = 0; i < asio.BufferSize(); ++i)
                left.push_back(s ? float(s[2 * i]) : 0.0f);
        }
        keyboard.FormKeyUp(Qt::Key_A);
        heard = PeakHz(left, asio.SampleRate());
        return int(QDialog::Rejected);
    });
    banks::ui::TSoundFileChoice choice;
    choice.InitialFile = previewed;
    choice.Preset = 3;
    EXPECT_FALSE(banks::ui::ChooseSoundFiles(choice, nullptr));
    banks::ui::SetSoundFileDialogRunner(nullptr);

    // Stops here if the runner left before it played a key.
    ASSERT_GE(note, 0);
    // With A at note 48 this is 882 / 2 = 441 Hz; preset 0:0 would give 220.5. The 3 percent
    // margin is narrower than a semitone, about 6 percent.
    const double expected = 882.0 * std::exp2((note - 60) / 12.0);
    EXPECT_NEAR(heard, expected, expected * 0.03) << "note " << note;
    // Closing the dialog hid the pane: the keyboard engine has ended, the keyboard floats again.
    EXPECT_TRUE(QTest::qWaitFor([] { return engine::RenderThread.load() == nullptr; }, 30000));
    EXPECT_TRUE(keyboard.isWindow());
    EXPECT_FALSE(keyboard.Sf2Preview);

    // The host and the driver are locals of this test, so the globals must let go of them before
    // they are destroyed.
    banks::ui::SetBankHost(nullptr);
    mainwindow::ui::TLiveEngine::Instance().asio = nullptr;
    banks::DefaultSf2.reset();
    banks::DefaultSf2File.clear();
}
