// What the scale tuning and the mixer do to the sound of a song played through the main window:
// a pitch class tuned 50 cents up sounds 50 cents higher, and a volume change while a song plays
// changes the level of the blocks after it.
#include "main_form_fixture.h"

#include "banks/Sf2Pool.h"

#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/ScaleTuningForm.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "support/Fft.h"
#include "support/Sf2Builder.h"
#include "support/SmfBuilder.h"

#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>
#include <complex>

using namespace mainwindow::ui;
using platform::qt::ScriptedAnswers;
namespace fs = std::filesystem;

namespace {

constexpr double kFs = 44100;
constexpr double kPeriod = 100; // 441 Hz at key 60

// A bank whose presets play a looped sine of kPeriod frames at key 60, without envelope.
std::string SineBankFile(const fs::path& dir)
{
    testsupport::Sf2Builder b;
    const int periods = 400;
    const int sid =
        b.AddSample("sine", testsupport::Sf2Builder::Sine(std::size_t(kPeriod * periods), kPeriod),
                    uint32_t(kPeriod * 8), uint32_t(kPeriod * (periods - 8)), 60);
    const std::vector<testsupport::Sf2Gen> gens = {testsupport::Gen(54, 1), testsupport::Gen(38, -12000),
                                                   testsupport::Gen(34, -12000)};
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, gens)});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid)});
    return b.Write(dir / "sine.sf2").string();
}

// The left channel of a 16-bit stereo WAV, as floats.
std::vector<float> LeftChannel(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> left;
    for (size_t i = 12; i + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::string(&bytes[i], 4) == "data") {
            for (size_t f = i + 8; f + 4 <= i + 8 + size && f + 4 <= bytes.size(); f += 4) {
                int16_t s = 0;
                std::memcpy(&s, &bytes[f], 2);
                left.push_back(s / 32768.0f);
            }
            break;
        }
        i += 8 + size + (size & 1);
    }
    return left;
}

double PeakFrequency(const std::vector<float>& x, size_t start, size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1)); // Hann
        a[i] = x[start + i] * w;
    }
    testsupport::Fft(a);
    std::vector<double> db(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        db[i] = 10 * std::log10(std::norm(a[i]) + 1e-30);
    const size_t k = size_t(std::max_element(db.begin() + 1, db.end() - 1) - db.begin());
    const double delta = 0.5 * (db[k - 1] - db[k + 1]) / (db[k - 1] - 2 * db[k] + db[k + 1]);
    return (double(k) + delta) * kFs / double(n);
}

double Rms(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / double(to - from));
}

class MixerRenderSlow : public ::testing::Test
{
  protected:
    void Start(int key, int beats)
    {
        const std::string bank = SineBankFile(tree.Folder("banks"));
        banks::DefaultSf2.reset(); // the default of an earlier window is not this song's
        tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\n[Options]\nOpen last file=0\n");
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
        smf.AddTrack().TrackName(0, "Sine").NoteOn(0, 0, key, 100).NoteOff(96 * beats, 0, key);
        midi = tree.Folder("songs") + "sine.mid";
        smf.Write(midi);
        form = tree.Create();
        transport = InstallTransport(*form);
        form->show();
        platform::qt::PumpFor(350);
        form->MsgOpenAtomFile(QString::fromStdString(midi));
        ASSERT_EQ(song::NumTracks, 2);
    }
    std::vector<float> Play(QToolButton* button, const std::string& out,
                            const std::function<void()>& during = {})
    {
        transport->execSaveAudio = [out](TSaveAudioDialog& dialog) {
            dialog.selectFile(QString::fromStdString(out));
            dialog.accept();
            return dialog.result();
        };
        ScriptedAnswers answers;
        button->click();
        if (during) during();
        EXPECT_TRUE(platform::qt::WaitPumping([&] { return !transport->IsPlaying && !transport->Engine(); },
                                              10, 60000));
        return LeftChannel(out);
    }

    MainFormTree tree{"mixer_render"};
    std::string midi;
    std::unique_ptr<TMainForm> form;
    TTransport* transport = nullptr;
};

} // namespace

TEST_F(MixerRenderSlow, APitchClassTunedFiftyCentsUpSoundsFiftyCentsHigher)
{
    Start(69, 4); // A: 441 x 2^(9/12) Hz
    const double a = kFs / kPeriod * std::pow(2.0, 9.0 / 12.0);
    const std::vector<float> plain = Play(form->Ui().btnPlayToFile, tree.Folder("out") + "plain.wav");
    ASSERT_GT(plain.size(), 16384u + 8192u);
    EXPECT_NEAR(1200 * std::log2(PeakFrequency(plain, 8192, 16384) / a), 0, 3);

    TScaleTuningForm* tuning = form->ScaleTuning();
    tuning->ed[9]->setValue(50);  // A
    tuning->ed[0]->setValue(-30); // C: not played
    const std::vector<float> tuned = Play(form->Ui().btnPlayToFile, tree.Folder("out") + "tuned.wav");
    ASSERT_GT(tuned.size(), 16384u + 8192u);
    EXPECT_NEAR(1200 * std::log2(PeakFrequency(tuned, 8192, 16384) / a), 50, 3);
    form.reset();
}

TEST_F(MixerRenderSlow, AVolumeChangeWhilePlayingReachesTheLaterBlocks)
{
    Start(60, 8); // four seconds
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    form->Grid()->SetTracksInfoGridRow(2);
    // Played to the speakers (the null device keeps time) and to a file; a second into the song
    // the track's bar goes 12 steps down (a quarter of the level).
    const std::vector<float> both = Play(form->Ui().btnPlayToBoth, tree.Folder("out") + "both.wav", [&] {
        platform::qt::WaitPumping([&] { return transport->IsPlaying.load(); }, 5, 5000);
        platform::qt::PumpFor(1000);
        form->Mixer()->TrackBar(2)->setValue(-1200);
    });
    ASSERT_GT(both.size(), size_t(3.5 * kFs));
    EXPECT_EQ(song::Tracks[2].NewVol, 32);
    const double before = Rms(both, size_t(0.2 * kFs), size_t(0.6 * kFs));
    const double after = Rms(both, size_t(3.0 * kFs), size_t(3.5 * kFs));
    ASSERT_GT(before, 0.01);
    EXPECT_NEAR(after / before, 32.0 / 127.0, 0.03);
    form.reset();
}
