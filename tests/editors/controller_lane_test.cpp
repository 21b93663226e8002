#include "editors/ControllerLane.h"
#include "editors/EventInsert.h"
#include "track_checks.h"

#include <gtest/gtest.h>

using namespace editors;
using editortest::Cc;
using editortest::Note;
using editortest::TrackIsConsistent;

namespace {

// A lane 104 pixels high (H = 100) at 1 pixel per tick, not scrolled.
LaneStroke Stroke(int kind, std::vector<LanePoint> points)
{
    LaneStroke s;
    s.kind = kind;
    s.geometry.quartWidth = 96;
    s.geometry.ppqn = 96;
    s.height = 100;
    s.points = std::move(points);
    return s;
}

std::vector<int32_t> Whens(const std::vector<TrackDataRec>& events)
{
    std::vector<int32_t> w;
    for (const auto& e : events)
        w.push_back(e.When);
    return w;
}

} // namespace

TEST(ControllerLane, ValuesOfStrokeHeights)
{
    struct Case
    {
        const char* name;
        int kind;
        double r;
        int32_t value; // Vel, or Pointr for pitch, or Tempo
    };
    const Case cases[] = {
        {"pitch at the very top writes 8191", lkPitchWheel, 1.0, 8191},
        {"pitch at half height is the centre", lkPitchWheel, 0.5, 0},
        {"tempo at half height is 150 BPM", lkTempo, 0.5, 400000},
        {"tempo at the bottom stays within a file's range", lkTempo, 1e-9, 0xFFFFFF},
        {"controller 7 at the top", lkController + 7, 1.0, 127},
        {"channel pressure at a quarter", lkChannelPressure, 0.25, 32},
        {"note velocity never 0", lkNoteVelocity, 0.001, 1},
    };
    for (const Case& c : cases) {
        TrackDataRec e = LaneEventTemplate(c.kind, 2);
        SetLaneValue(c.kind, c.r, e);
        const int32_t got = c.kind == lkPitchWheel ? e.Pointr : c.kind == lkTempo ? e.Tempo : e.Vel;
        EXPECT_EQ(got, c.value) << c.name;
    }
    TrackDataRec top = LaneEventTemplate(lkPitchWheel, 0);
    SetLaneValue(lkPitchWheel, 1.0, top);
    EXPECT_EQ(top.Note + 128 * top.Vel, 8191 + 8192); // the bytes a file gets
    top.Tempo = 400000;
    EXPECT_DOUBLE_EQ(LaneValue(lkTempo, top), 0.5);
}

TEST(ControllerLane, KindsShownAndStepped)
{
    EXPECT_TRUE(LaneShows(lkController + 7, Cc(0, 7, 1)));
    EXPECT_FALSE(LaneShows(lkController + 6, Cc(0, 6, 1))); // data entry is never shown
    EXPECT_FALSE(LaneShows(lkAftertouch, LaneEventTemplate(lkAftertouch, 0)));
    EXPECT_DOUBLE_EQ(LaneValue(lkController, Cc(0, 0, 3)), 1.0); // bank selects are full-height marks
    EXPECT_EQ(StepLaneKind(lkNoteVelocity, true), lkController);
    EXPECT_EQ(StepLaneKind(lkController, false), lkNoteVelocity);
    EXPECT_EQ(StepLaneKind(lkProgram, false), lkProgram);
    EXPECT_EQ(StepLaneKind(lkLastController, true), lkLastController);
    EXPECT_EQ(LaneKindCaption(lkController + 7), " 7: Volume (coarse)");
    EXPECT_EQ(LaneKindCaption(lkTempo), "MIDI: Tempo");
}

TEST(ControllerLane, LinesRunLeftToRightWhicheverWayTheyAreDrawn)
{
    // A horizontal line from x 10 to x 20 at half height, both ways.
    const std::vector<LanePoint> forward = DDAMakeLine(10, 50, 20, 50, 95);
    ASSERT_EQ(forward.size(), 11u);
    const std::vector<LanePoint> backward = DDAMakeLine(20, 50, 10, 50, 95);
    const TrackDataRec tmpl = LaneEventTemplate(lkController + 7, 0);
    const auto ltr = StrokeEvents(Stroke(lkController + 7, forward), tmpl);
    const auto rtl = StrokeEvents(Stroke(lkController + 7, backward), tmpl);
    // Left to right: the start and every point more than 2 pixels on; the right end only when it
    // passes that test. Right to left: the same walk, and its right end always.
    EXPECT_EQ(Whens(ltr), (std::vector<int32_t>{10, 13, 16, 19}));
    EXPECT_EQ(Whens(rtl), (std::vector<int32_t>{10, 13, 16, 19, 20}));
    for (const auto& e : rtl)
        EXPECT_EQ(e.Vel, 64);
    EXPECT_EQ(DDAMakeLine(5, 7, 5, 7, 95).size(), 1u);
    EXPECT_EQ(DDAMakeLine(0, 0, 0, 200, 95).back().y, 95); // kept above the bottom
}

TEST(ControllerLane, StrokesEraseAndSetVelocities)
{
    TArrData d;
    for (int32_t w : {5, 10, 15, 30})
        InsertEvent(d, Cc(w, 7, 100));
    InsertEvent(d, Cc(12, 10, 64));
    InsertEvent(d, Note(12, 60, 4, 100));
    InsertEvent(d, Note(25, 62, 4, 100));
    // Erasing controller 7 between x 10 and 30 (30 excluded) removes 10 and 15 only.
    LaneStroke erase = Stroke(lkController + 7, DDAMakeLine(30, 40, 10, 40, 95));
    EXPECT_EQ(EraseUnderStroke(d, erase), 2u);
    EXPECT_TRUE(StrokeEvents(Stroke(lkController + 7, {}), LaneEventTemplate(lkController + 7, 0)).empty());
    EXPECT_TRUE(TrackIsConsistent(d));
    int cc7 = 0;
    for (const auto& e : d)
        cc7 += LaneShows(lkController + 7, e) ? 1 : 0;
    EXPECT_EQ(cc7, 2);
    // A velocity stroke from (0, 90) up to (40, 10): each note takes the height just right of it.
    LaneStroke vel = Stroke(lkNoteVelocity, DDAMakeLine(0, 90, 40, 10, 95));
    EXPECT_EQ(SetVelocitiesFromStroke(d, vel), 2u);
    for (const auto& e : d) {
        if (e.IsNoteOn() && e.When == 12) {
            EXPECT_EQ(e.Vel, 46); // y 64 at x 13: round(0.36 x 127)
        }
        if (e.IsNoteOn() && e.When == 25) {
            EXPECT_EQ(e.Vel, 79); // y 38 at x 26
        }
    }
}

TEST(ControllerLane, ProgramPopUpItems)
{
    struct Names : ProgramNames
    {
        std::string PresetName(int bank, int program) const override
        {
            std::string name(1, 'b');
            name += std::to_string(bank);
            name += 'p';
            return name + std::to_string(program);
        }
    } names;
    const auto drums = ProgramMenuItems(true, &names, false);
    ASSERT_EQ(drums.size(), 16u);
    EXPECT_EQ(drums[0].caption, "Standard 1 -> b128p0");
    EXPECT_EQ(ProgramMenuItems(true, nullptr, false)[2].program, 7);
    const auto melodic = ProgramMenuItems(false, nullptr, true);
    ASSERT_EQ(melodic.size(), 128u);
    EXPECT_EQ(melodic[0].caption, " 1: Acoustic Grand");
    EXPECT_EQ(ProgramMenuItems(false, &names, false)[5].caption, " 5: Electric Piano 2 -> b0p5");
}
