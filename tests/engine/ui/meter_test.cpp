// The level meter read back from its rendered pixels: segment tables, colours, the falling bar,
// the peak marks and the updates that draw nothing.
#include "engine/ui/FBVUMeter.h"
#include "support/qt_test_app.h"

#include <QImage>

#include <gtest/gtest.h>

using engine::ui::TFBVUMeter;

namespace {

// The packed colours keep red in the low byte, green in the next and blue in the third, so 32639
// (0x7F7F) unpacks to red 127, green 127, blue 0, a dark yellow.
QColor Bgr(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Base classes are constructed before members, so deriving from this guarantees that the
// application exists before the widget member of Meter is built.
struct AppFirst
{
    AppFirst() { testsupport::QtTestApp(); }
};

struct Meter : AppFirst
{
    explicit Meter(int h = 152, int top = 0, int bottom = -50)
    {
        m.resize(32, h);
        m.SetlevelMin(bottom);
        m.SetlevelMax(top);
        m.SetBackGroundColor(0);
    }
    QImage Shot() { return m.grab().toImage(); }
    // Lit segments of channel k read from the picture (counted from the bottom).
    int LitSegments(int k)
    {
        // One grab serves the whole count. Each segment's row is compared, at the bar's left edge,
        // with SegmentColor(i, false), the lit colour. Matches are added up wherever they occur,
        // so the count alone does not show that they are contiguous.
        const QImage img = Shot();
        int lit = 0;
        for (int i = 0; i < m.NumberLevels(); ++i)
            lit += img.pixelColor(m.BarLeft(k), m.SegmentY(i)) == Bgr(m.SegmentColor(i, false));
        return lit;
    }
    TFBVUMeter m;
};

} // namespace

TEST(LevelMeter, SegmentTablePerHeightAndScale)
{
    struct Case
    {
        int height, top, segments;
    };
    // The counts fit (height - 1) / 3 rounded down: 151 / 3 gives 50, 159 / 3 gives 53 and 158 / 3
    // gives 52. The last two cases differ by one pixel row to pin that boundary.
    for (const Case& c : {Case{152, 0, 50}, Case{160, 12, 53}, Case{159, 12, 52}}) {
        Meter t(c.height, c.top);
        ASSERT_EQ(t.m.NumberLevels(), c.segments) << c.height;
        EXPECT_NEAR(t.m.Level(0), std::pow(10.0, -50 / 20.0), 1e-7);
        // Both ends of the scale are segments, so n segments span n - 1 steps: 50 dB over 49 steps
        // is about 1.02 dB.
        const double step = double(c.top + 50) / (c.segments - 1);
        EXPECT_NEAR(t.m.Level(c.segments - 1), std::pow(10.0, c.top / 20.0),
                    1e-4 * std::pow(10.0, c.top / 20.0));
        EXPECT_NEAR(t.m.Level(1), std::pow(10.0, (-50 + step) / 20.0), 1e-6) << "step " << step << " dB";
    }
    Meter top(152);
    EXPECT_NEAR(top.m.Level(49), 1.0f, 1e-5);
}

TEST(LevelMeter, ColoursAndTheirDarkShades)
{
    Meter t;
    EXPECT_EQ(t.m.DarkHigh(), 127u);
    EXPECT_EQ(t.m.DarkMed(), 32639u);
    EXPECT_EQ(t.m.DarkLow(), 32512u);
    const QImage img = t.Shot();
    // Every segment dark at first: green up to -12 dB, yellow to -6 dB, red above.
    EXPECT_EQ(img.pixelColor(5, t.m.SegmentY(0)), QColor(0, 127, 0));
    // Segment 40 lies at -50 + 40 * 50 / 49, about -9.2 dB, inside the yellow range.
    EXPECT_EQ(img.pixelColor(5, t.m.SegmentY(40)), QColor(127, 127, 0)); // about -9 dB
    EXPECT_EQ(img.pixelColor(5, t.m.SegmentY(49)), QColor(127, 0, 0));
    EXPECT_EQ(img.pixelColor(5, t.m.SegmentY(0) + 1), QColor(0, 0, 0)) << "the gap below a segment";
    EXPECT_EQ(img.pixelColor(t.m.BarEnd(0), t.m.SegmentY(0)), QColor(0, 0, 0)) << "the bar ends before x2";
}

TEST(LevelMeter, FullScaleLightsAllButTheTopThenFallsByATenth)
{
    Meter t;
    t.m.SetValue(32767, 0);
    EXPECT_EQ(t.LitSegments(0), 49) << "the top segment is never lit";
    EXPECT_EQ(t.LitSegments(1), 0);
    float shown = t.m.ShownLeft();
    for (int update = 0; update < 6; ++update) {
        t.m.SetValue(0, 0);
        // The expectation starts from the previous reading, so float rounding does not build up
        // over the six updates.
        EXPECT_FLOAT_EQ(t.m.ShownLeft(), shown * 0.9f);
        shown = t.m.ShownLeft();
        // Recomputes the lit count from the level table. A shown 0.81 is about -1.83 dB, above
        // Level(47) at -2.04 dB but below Level(48) at -1.02 dB, which gives 48.
        int expected = 0;
        while (expected < 49 && shown > t.m.Level(expected))
            ++expected;
        EXPECT_EQ(t.LitSegments(0), expected) << "update " << update;
        EXPECT_EQ(t.m.Lit(0), expected);
    }
    const uint64_t drawn = t.m.Drawn();
    t.m.SetValue(16000, 0);
    // Repeating the value first lets the shown level settle, so the third call has nothing left to
    // change. The draw counter is compared because repainting identical pixels would not show in a
    // picture.
    t.m.SetValue(16000, 0); // the same shown value again
    const uint64_t afterFirst = t.m.Drawn();
    t.m.SetValue(16000, 0);
    EXPECT_EQ(t.m.Drawn(), afterFirst) << "moving to the same value draws nothing";
    EXPECT_GE(afterFirst, drawn);
}

TEST(LevelMeter, PeakMarksAreDrawnAndErasedInOnePlace)
{
    Meter t;
    t.m.SetMaxValue(16384, 8000);
    // Collects the white rows in a column just inside the bar. No segment colour is white, so a
    // hit can only be a peak mark.
    auto markRows = [&](int k) {
        std::vector<int> rows;
        const QImage img = t.Shot();
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(t.m.BarLeft(k) + 2, y) == Qt::white) rows.push_back(y);
        return rows;
    };
    const auto left = markRows(0);
    ASSERT_EQ(left.size(), 1u);
    // 16384 / 32767 is about -6.02 dB, between Level(43) at -6.12 dB and Level(44) at -5.10 dB, so
    // the search stops at 44.
    int seg = 0;
    while (t.m.Level(seg) <= 16384.0f / 32767.0f)
        ++seg;
    EXPECT_EQ(left[0], t.m.MarkY(seg)) << "in the gap below the first segment above the peak";
    EXPECT_EQ(markRows(1).size(), 1u);

    // After a resize the mark is redrawn where the next SetMaxValue finds it.
    t.m.resize(32, 160);
    t.m.SetMaxValue(16384, 8000);
    // Exactly one row means that the mark was redrawn for the new height and that no stale copy
    // stayed behind.
    EXPECT_EQ(markRows(0).size(), 1u);
    const uint64_t drawn = t.m.Drawn();
    t.m.SetMaxValue(16384, 8000);
    EXPECT_EQ(t.m.Drawn(), drawn) << "an unmoved mark is not drawn again";
    t.m.SetMaxValue(0, 0);
    EXPECT_TRUE(markRows(0).empty()) << "a zero peak removes the mark and draws none";
    EXPECT_TRUE(markRows(1).empty());
}

TEST(LevelMeter, SetterLimitsAndUnusableSizes)
{
    Meter t(152, 3);
    // The scale must keep at least 1 dB: a maximum below the minimum of -50 stops at -49, and
    // further down a minimum above the maximum of 3 stops at 2. The maximum goes back to 3 first
    // because the later limits depend on it.
    t.m.SetlevelMax(-60);
    EXPECT_EQ(t.m.levelMax(), -49);
    t.m.SetlevelMax(3);
    t.m.SetlevelHigh(20);
    EXPECT_EQ(t.m.levelHigh(), 3);
    t.m.SetlevelMed(-80);
    EXPECT_EQ(t.m.levelMed(), -50);
    t.m.SetlevelMin(10);
    EXPECT_EQ(t.m.levelMin(), 2);

    // A meter of one segment, and one that was never sized or given a scale, show nothing.
    Meter one(5);
    EXPECT_EQ(one.m.NumberLevels(), 0);
    one.m.SetValue(32767, 32767);
    one.m.SetMaxValue(32767, 32767);
    // A green, yellow or red segment, lit or dark, would make the picture fail allGray; the plain
    // black background passes.
    EXPECT_TRUE(one.Shot().allGray());
    TFBVUMeter fresh; // the application exists by now
    EXPECT_EQ(fresh.NumberLevels(), 0);
    fresh.SetValue(32767, 32767);
    fresh.SetMaxValue(100, 100);
    EXPECT_EQ(fresh.Drawn(), 0u);
}
