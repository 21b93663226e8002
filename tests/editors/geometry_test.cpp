#include "editors/RollGeometry.h"
#include "editors/RollSettings.h"
#include "platform/IniFile.h"
#include "track_checks.h"

#include <gtest/gtest.h>

using namespace editors;

TEST(RollGeometry, NoteHeightsAndWidths)
{
    struct Case
    {
        int rowHeight, height;
    };
    for (Case c : {Case{6, 4}, Case{7, 4}, Case{16, 14}, Case{8, 6}}) {
        RollGeometry g{32, 96, c.rowHeight};
        const NoteBox b = BulkNoteBox(g, editortest::Note(96, 60, 96));
        EXPECT_EQ(b.bottom - b.top, c.height) << c.rowHeight;
        EXPECT_EQ(b.top + g.HalfHeight(), g.CentreY(60));
    }
    RollGeometry g{32, 96, 8};
    for (int32_t len : {0, 1}) {
        const NoteBox b = BulkNoteBox(g, editortest::Note(100, 60, len));
        EXPECT_EQ(b.x2 - b.x1, 2) << len;
    }
    // The two roundings: 3 ticks at 32/96 is 1 pixel truncated, 1 rounded; 2 ticks 0 and 1.
    EXPECT_EQ(g.XTrunc(2), 0);
    EXPECT_EQ(g.XRound(2), 1);
}

TEST(RollGeometry, MouseEditingArithmetic)
{
    RollGeometry g{32, 96, 8};
    // Grid step 24 (division 4): a raw start of 100 goes to 120, never to 96.
    EXPECT_EQ(MoveNoteTo(g, g.XRound(100), true, 4).when, 120);
    EXPECT_EQ(MoveNoteTo(g, -20, false, 4).when, 0);
    // Snap end: a note at 10 with a raw length of 40 ends at 72; snapping the length gives 48.
    EXPECT_EQ(DraggedLength(96, 10, 40, 0, false, true, true, 4), 62);
    EXPECT_EQ(DraggedLength(96, 10, 40, 0, false, true, false, 4), 48);
    EXPECT_EQ(DraggedLength(96, 10, 40, 0, true, true, true, 4), 40); // a note just drawn
    EXPECT_EQ(DraggedLength(96, 10, 40, -100, false, false, false, 4), 8);
    // New notes: a dotted quarter is 144, "other" at 100 % a whole note.
    EXPECT_EQ(NewNoteLength(96, true, 3, 100), 144);
    EXPECT_EQ(NewNoteLength(96, false, -1, 100), 384);
    EXPECT_EQ(NewNoteLength(0, false, 3, 100), 96); // no resolution: 96
    EXPECT_EQ(HorzScrollRange(g, 0), 500);
    EXPECT_EQ(HorzScrollRange(g, 9600), 3328);
}

TEST(RollGeometry, HitTestUsesRoundedEdgesAndTheKeyRow)
{
    RollGeometry g{32, 96, 8};
    song::TArrData d{editortest::Note(96, 60, 96), editortest::Note(96, 64, 0)};
    const int y = g.CentreY(60);
    EXPECT_TRUE(NoteAtPoint(g, d, 0, 32, y));
    EXPECT_TRUE(NoteAtPoint(g, d, 0, 64, y + 3));
    EXPECT_FALSE(NoteAtPoint(g, d, 0, 65, y));
    EXPECT_FALSE(NoteAtPoint(g, d, 0, 40, y - 8)); // the row above
    EXPECT_FALSE(NoteAtPoint(g, d, 1, 32, g.CentreY(64))); // no length: never hit
    EXPECT_EQ(FirstNoteAt(g, d, LongestNote(d), 50, y)->index, 0u);
}

TEST(RollGeometry, OverviewAndColours)
{
    EXPECT_EQ(OverviewBarStep(1.5), 10);
    EXPECT_EQ(OverviewBarStep(2), 5);
    EXPECT_EQ(OverviewBarStep(4), 1);
    // A 960-pixel strip over 96000 ticks at PPQN 96: 0.96 pixels per quarter note.
    RollGeometry g{32, 96, 8};
    const OverviewFrame f = FrameOf(960, 96000, g, 3200, 1600);
    EXPECT_EQ(f.left, 97);
    EXPECT_EQ(f.width, 48);
    EXPECT_EQ(ScrollPosOfFrame(960, 96000, g, 96), 3200);
    EXPECT_EQ(ZoomOfFrame(960, 96000, 96, 48, 1600), 32);
    EXPECT_GT(ZoomOfFrame(960, 96000, 96, 5, 1600), 128); // such a frame is refused by the caller
    EXPECT_EQ(DarkerRow(0xFDFECD), 0xF3EAB9u);
    EXPECT_EQ(DarkerRow(0x141414), 0u);
    EXPECT_EQ(MarkerLabel("Track 003 [Bar012]"), "Track 003");
    EXPECT_EQ(MarkerLabel("Verse"), "Verse");
}

TEST(RollSettings, HostileValuesAreLimited)
{
    platform::MemIniFile ini = platform::MemIniFile::FromText("");
    ini.WriteString("PianoRoll", "Horizontal zoom", "500");
    ini.WriteString("Pianoroll", "Grid size", "0");
    ini.WriteString("PianoRoll", "Vertical Zoom", "6");
    ini.WriteString("PianoRoll", "Height", "99999");
    ini.WriteString("Octave Colors", "ColorA", "not a colour");
    ini.WriteString("Octave Colors", "ColorB", "123456789");
    ini.WriteString("Octave Colors", "ColorC", "0000FF");
    ini.WriteString("Track Colors", "Track2", "zz");
    ini.WriteString("Pianoroll", "Scroll mode", "7");
    PianoRollSettings s = ReadPianoRollSettings(ini, 150, 400);
    EXPECT_EQ(s.horizZoom, 128);
    EXPECT_EQ(s.gridSize, 1);
    EXPECT_EQ(s.vertZoomIndex, 0);
    EXPECT_EQ(s.height, 400);
    EXPECT_EQ(s.octaveColors[0], kOctaveColors[0]);
    EXPECT_EQ(s.octaveColors[1], kOctaveColors[1]);
    EXPECT_EQ(s.octaveColors[2], 0x0000FFu);
    EXPECT_EQ(s.trackColors[1], kDefaultTrackColors[1]);
    EXPECT_EQ(s.scrollTo, 2);
    // 40 tracks without stored colours: 33..40 repeat 1..8.
    for (int t = 33; t <= 40; ++t)
        EXPECT_EQ(s.trackColors[t - 1], s.trackColors[t - 33]);
    ini.WriteString("Pianoroll", "Grid size", "20");
    ini.WriteString("PianoRoll", "Vertical Zoom", "1");
    s = ReadPianoRollSettings(ini, 150, 400);
    EXPECT_EQ(s.gridSize, 8);
    EXPECT_EQ(kVertZoomItems[static_cast<size_t>(s.vertZoomIndex)], 9);
}
