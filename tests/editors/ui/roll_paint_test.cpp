// Pixel probes of the note grid, the marker bar and the overview strip, offscreen.
#include "editors/RollGeometry.h"
#include "editors/ui/MarkerBar.h"
#include "editors/ui/OverviewStrip.h"
#include "editors/ui/RollPainter.h"
#include "editors/ui/ScalePanel.h"
#include "roll_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QToolButton>

using namespace editors;
using namespace editors::ui;

namespace {
constexpr QRgb kRed = 0xFF0000, kBlack = 0x000000, kWhite = 0xFFFFFF, kGrey = 0x808080, kSilver = 0xC0C0C0,
               kGreen = 0x008000;

QRgb Rgb(uint32_t bgr)
{
    return PixelOf(bgr) & 0xFFFFFF;
}
} // namespace

TEST_F(RollTest, NoteHeightsFollowTheRowHeight)
{
    MakeForm();
    Open(DemoSong());
    struct Case
    {
        int item, rowHeight, height;
    };
    // Track 2's first note: key 72 from tick 384 (x 128) to 480 (x 160) at zoom 32.
    for (Case c : {Case{0, 6, 4}, Case{1, 7, 4}, Case{7, 16, 14}}) {
        form_->cbVertZoom->setCurrentIndex(c.item);
        form_->cbVertZoomChange(true);
        ASSERT_EQ(form_->RowHeight, c.rowHeight);
        const int centre = form_->Geometry().CentreY(72);
        const int h = form_->Geometry().HalfHeight();
        EXPECT_EQ(GridPixel(140, centre - h), kBlack) << c.rowHeight;    // outline, top
        EXPECT_EQ(GridPixel(140, centre + h - 1), kBlack) << c.rowHeight; // outline, bottom
        EXPECT_NE(GridPixel(140, centre + h), kBlack) << c.rowHeight;
        EXPECT_NE(GridPixel(140, centre - h - 1), kBlack) << c.rowHeight;
        if (c.height > 2) {
            EXPECT_EQ(GridPixel(140, centre), kRed) << c.rowHeight; // track 2's colour
        }
        EXPECT_EQ(GridPixel(128, centre), kBlack);                                  // left edge
        EXPECT_EQ(GridPixel(159, centre), kBlack);                                  // right edge
    }
}

TEST_F(RollTest, ShortNotesAreTwoPixelsWideAndKeysAbove119AreNotDrawn)
{
    testsupport::SmfBuilder b(1, 96);
    b.AddTrack().TimeSig(0, 4, 2).EndOfTrack(96 * 8);
    b.AddTrack().NoteOn(96, 0, 100, 90).NoteOff(1, 0, 100).NoteOn(0, 0, 125, 90).NoteOff(96, 0, 125).EndOfTrack(0);
    MakeForm();
    Open(b);
    const int y = form_->Geometry().CentreY(100);
    EXPECT_EQ(GridPixel(32, y), kBlack);
    EXPECT_EQ(GridPixel(33, y), kBlack);
    EXPECT_NE(GridPixel(34, y), kBlack);
    EXPECT_NE(GridPixel(34, y), kRed);
    EXPECT_EQ(GridPixel(40, 2), Rgb(kOctaveColors[0])); // nothing of key 125 in the top row
}

TEST_F(RollTest, BeatLinesByZoom)
{
    MakeForm();
    Open(DemoSong());
    form_->tbGridSize->setValue(4); // 4 divisions
    form_->PPQNDivision = PPQNDivisionOf(4);
    const int y = form_->Geometry().CentreY(100); // a row without notes
    struct Case
    {
        int zoom;
        int64_t x;
        QRgb colour;
    };
    const Case cases[] = {
        {32, 32, kGrey},    // beat
        {32, 128, kBlack},  // bar
        {32, 8, kSilver},   // a quarter of a beat: zoom above 12
        {12, 3, Rgb(kOctaveColors[1])}, // no sub-beat lines at 12
        {12, 12, kGrey},
        {4, 4, kGrey},
        {3, 3, Rgb(kOctaveColors[1])}, // only bar lines at 3
        {3, 12, kBlack},
    };
    for (const Case& c : cases) {
        form_->tbHorizZoom->setValue(c.zoom);
        EXPECT_EQ(GridPixel(c.x, y), c.colour) << "zoom " << c.zoom << " x " << c.x;
    }
}

TEST_F(RollTest, ATimeSignatureChangeDrawsAGreenLineAndNewBeats)
{
    // 3/4 for four bars (1152 ticks), then 6/8.
    testsupport::SmfBuilder b(1, 96);
    b.AddTrack().TimeSig(0, 3, 2).TimeSig(1152, 6, 3).EndOfTrack(1152);
    b.AddTrack().NoteOn(0, 0, 40, 90).NoteOff(96, 0, 40).EndOfTrack(0);
    MakeForm();
    Open(b);
    const int y = form_->Geometry().CentreY(100);
    EXPECT_EQ(GridPixel(96, y), kBlack);  // bar 1 of 3/4: 3 beats of 32 pixels
    EXPECT_EQ(GridPixel(384, y), kGreen); // the change, 2 pixels wide
    EXPECT_EQ(GridPixel(385, y), kGreen);
    EXPECT_EQ(GridPixel(400, y), kGrey);  // an eighth later
    EXPECT_EQ(GridPixel(416, y), kGrey);
    EXPECT_EQ(GridPixel(480, y), kBlack); // six eighths make the bar
}

TEST_F(RollTest, DarkKeysAndScaleRows)
{
    MakeForm();
    Open(DemoSong());
    const RollGeometry& g = form_->Geometry();
    auto inside = [&g](int key) { return g.RowTop(key) + 2; };
    const QRgb band = Rgb(kOctaveColors[(119 - 97) / 12]);
    EXPECT_EQ(GridPixel(300, inside(97)), band);
    form_->mnuBlackIsDarkClick(false);
    ASSERT_TRUE(form_->ShowDarkKeys);
    EXPECT_EQ(GridPixel(300, inside(97)), Rgb(DarkerRow(kOctaveColors[(119 - 97) / 12]))); // C#
    EXPECT_EQ(GridPixel(300, inside(96)), band);                                               // C
    // D major greys C, D#, F, G#, A#; C# is in the scale and stays dark.
    form_->ScalePanel->clScaleRoot->setCurrentIndex(2);
    form_->ScalePanel->clScaleMode->setCurrentIndex(0);
    form_->ScalePanel->cbSnapScale->setChecked(true);
    form_->ScalePanel->cbSnapScaleClick();
    EXPECT_EQ(GridPixel(300, inside(96)), kSilver);
    EXPECT_EQ(GridPixel(300, inside(98)), band);
    EXPECT_EQ(GridPixel(300, inside(97)), Rgb(DarkerRow(kOctaveColors[(119 - 97) / 12])));
}

TEST_F(RollTest, TheSelectedNoteIsOutlinedInWhite)
{
    MakeForm();
    Open(DemoSong());
    form_->SelectTrack(2);
    const int y = form_->Geometry().CentreY(74);
    form_->PianoRollMouseDown(Qt::LeftButton, {}, 170, y); // Select tool on the second note
    form_->PianoRollMouseUp(Qt::LeftButton, {}, 170, y);
    EXPECT_EQ(GridPixel(160, y), kWhite);
    EXPECT_EQ(GridPixel(128, form_->Geometry().CentreY(72)), kBlack); // the others keep black
}

TEST_F(RollTest, MarkersOnTheMarkerBarAndTheOverviewStrip)
{
    MakeForm();
    Open(DemoSong());
    song::lbMarkers.Add("Track 002 [Bar002]", 384);
    form_->FillMarkerList();
    form_->pbMarkers->resize(form_->ScrollBox1->ViewWidth(), 30);
    const QImage bar = form_->pbMarkers->grab().toImage();
    EXPECT_EQ(bar.pixel(128, 25) & 0xFFFFFF, 0x0000FFu); // the marker line, blue
    EXPECT_EQ(bar.pixel(128 - 3, 25) & 0xFFFFFF, kWhite);
    EXPECT_EQ(bar.pixel(128, 1) & 0xFFFFFF, 0x0000FFu);

    form_->pbAllNotes->resize(960, 46);
    const QImage strip = form_->pbAllNotes->grab().toImage();
    // The song ends at tick 768 (the bass note): the first melody note (key 72) starts at 480.
    const int64_t end = song::MidiIO->FullStopWhen.load();
    ASSERT_GT(end, 0);
    const int x = static_cast<int>(int64_t{384} * 960 / end) + 2;
    EXPECT_EQ(strip.pixel(x, (127 - 72) * 46 / 127) & 0xFFFFFF, kRed);
}

TEST_F(RollTest, SongsWithoutResolutionOrTimeSignaturePaint)
{
    testsupport::SmfBuilder b(1, 96);
    b.AddTrack().NoteOn(0, 0, 60, 90).NoteOff(96, 0, 60).NoteOn(0, 0, 127, 90).NoteOff(96, 0, 127).EndOfTrack(0);
    MakeForm();
    Open(b);
    EXPECT_EQ(GridPixel(32, form_->Geometry().CentreY(100)), kGrey); // 4/4 by default
    song::MidiIO->PPQN = 0;
    form_->tbHorizZoom->setValue(64);
    form_->ScrollBox1->Render();
    form_->pbMarkers->grab();
    form_->pbAllNotes->grab();
    song::MidiIO->BarSize = 0; // no beats per bar: the grid stays empty
    EXPECT_EQ(GridPixel(32, 40), kWhite);
}
