// A song opened with a stored tempo factor and play region renders, through the main window's
// "Play to File", exactly the range at that factor.
#include "main_form_fixture.h"

#include "engine/Render.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/Transport.h"
#include "playback/ui/SynthForm.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QToolButton>

#include <bit>
#include <cmath>

using namespace mainwindow::ui;
using platform::qt::ScriptedAnswers;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

uint32_t WavFrames(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The sizes of the "data" chunk: 16-bit stereo frames are four bytes.
    for (size_t i = 12; i + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::string(&bytes[i], 4) == "data") return size / 4;
        i += 8 + size + (size & 1);
    }
    return 0;
}

// Rendering a song takes a few seconds: kept out of the sanitizer run.
TEST(RenderRangeSlow, StoredTempoFactorAndRangeSetTheRenderLength)
{
    if (!fs::exists(kBank)) GTEST_SKIP() << "no GM SoundFont installed";
    MainFormTree tree("render_range");
    tree.WriteIni(std::string("[Files]\nDefault SoundFont=") + kBank + "\n[Options]\nOpen last file=0\n");
    // 4/4 at 100 beats per minute; an organ note holds from bar 2 to bar 5, other notes lie outside.
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 600000).TimeSig(0, 4, 2);
    smf.AddTrack()
        .TrackName(0, "Organ")
        .Program(0, 0, 19)
        .NoteOn(0, 0, 48, 100)
        .NoteOff(96, 0, 48)
        .NoteOn(288, 0, 60, 100)
        .NoteOff(3 * 384, 0, 60)
        .NoteOn(384, 0, 55, 100)
        .NoteOff(96, 0, 55);
    const std::string midi = tree.Folder("songs") + "range.mid";
    smf.Write(midi);
    // Factor 2.0 and bars 2 to 5.
    const std::string arr = tree.Folder("arr") + "range.c2arr";
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << midi
                       << "\nBMP factor=" << std::bit_cast<int32_t>(2.0f)
                       << "\n[Play region]\nUse markers=0\nStart at=2,1\nStop at=5,1\n";
    auto form = tree.Create();
    TTransport* transport = InstallTransport(*form);
    form->show();
    platform::qt::PumpFor(350);
    form->MsgOpenAtomFile(QString::fromStdString(arr));
    ASSERT_EQ(form->ArrFilename, arr);

    const auto render = [&](const std::string& out) {
        transport->execSaveAudio = [&out](TSaveAudioDialog& dialog) {
            dialog.selectFile(QString::fromStdString(out));
            dialog.accept();
            return dialog.result();
        };
        ScriptedAnswers answers; // the notes before a render take their defaults
        form->Ui().btnPlayToFile->click();
        EXPECT_TRUE(platform::qt::WaitPumping([&] { return !transport->IsPlaying && !transport->Engine(); },
                                              10, 60000));
        return WavFrames(out);
    };
    const uint32_t atStoredFactor = render(tree.Folder("out") + "factor2.wav");
    // The same range at factor 1, set in the panel.
    playback::ui::SynthForm->edBPM->setValue(1.0);
    const uint32_t atFactorOne = render(tree.Folder("out") + "factor1.wav");

    const song::TMidiIO& io = *song::MidiIO;
    ASSERT_EQ(io.GetWhenFromBarBeat(uint16_t(5), uint16_t(1)) -
                  io.GetWhenFromBarBeat(uint16_t(2), uint16_t(1)),
              3u * 384u);
    // 12 beats of 0.6 s: 3.6 s at factor 2. Each file is the range and then the organ's release
    // (the same both times, to within one block of 2048 frames): the two differ by the range at
    // factor 2.
    const double range = 3.6 * 44100;
    EXPECT_GE(atStoredFactor, range);
    EXPECT_LT(atStoredFactor, range + 2 * 44100);
    EXPECT_NEAR(double(atFactorOne) - atStoredFactor, range, 2048.0);
    form.reset();
}

} // namespace
