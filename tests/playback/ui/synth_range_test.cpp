// The synth panel's play range on a loaded song: the handles dragged on the progress bar and on an
// overview strip (distance rule, twin handles, the edits they write), the wrap rules of the range
// edits, the marker choices and the loop controls.
#include "playback/ui/RangeHandle.h"
#include "playback/ui/SynthForm.h"

#include "TestApp.h"
#include "panel_song.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

using playback::ui::PanelGroup;
using playback::ui::TRangeHandle;
using playback::ui::TSynthForm;

namespace {

struct AppFirst
{
    AppFirst() { App(); }
};

struct RangePanel : AppFirst
{
    QWidget strip; // the main window's overview strip
    TSynthForm panel;
    std::vector<PanelGroup> changed;
    std::vector<QString> status;

    explicit RangePanel(int bars, const std::vector<std::pair<std::string, int32_t>>& markers = {})
    {
        LoadPanelSong(bars, markers);
        strip.resize(802, 36);
        panel.ports.overviewStart = new TRangeHandle(false, &strip);
        panel.ports.overviewStop = new TRangeHandle(true, &strip);
        for (TRangeHandle* h : {panel.ports.overviewStart, panel.ports.overviewStop}) {
            h->mouseDown = [this](TRangeHandle& handle, int x) { panel.imStartStopMouseDown(handle, x); };
            h->mouseMove = [this](TRangeHandle& handle, int x) { panel.imStartStopMouseMove(handle, x); };
            h->mouseUp = [this](TRangeHandle& handle) { panel.imStartStopMouseUp(handle); };
        }
        panel.ports.statusText = [this](int, const QString& text) { status.push_back(text); };
        panel.resize(1386, 252);
        panel.show();
        panel.ShowValues({});
        panel.SongChanged();
        panel.valuesChanged = [this](PanelGroup g) { changed.push_back(g); };
    }
    int BarLeft() const { return panel.PlayProgressBar->x(); }
    int BarWidth() const { return panel.PlayProgressBar->width(); }
};

} // namespace

TEST(SynthRange, PanelHandlesKeepTheirDistanceAndMoveTheirTwins)
{
    RangePanel r(8);
    TSynthForm& p = r.panel;
    const int left = r.BarLeft(), w = r.BarWidth();
    EXPECT_EQ(p.imStartAt->x(), left - 5) << "the whole song: start at the left";
    EXPECT_EQ(p.imStopAt->x(), left + w - 2 - 5);
    EXPECT_TRUE(r.status.back().startsWith("Range: 0.0%, 0:00 - 100.0%, 0:16"));

    // Drag the start handle to the middle: bar 5 in the edits, the overview's twin at the half.
    p.imStartStopMouseDown(*p.imStartAt, 5);
    EXPECT_TRUE(p.rbBarBeat->isChecked()) << "a drag switches to bars and beats";
    const int mid = left + (w - 2) / 2;
    p.imStartStopMouseMove(*p.imStartAt, mid);
    EXPECT_EQ(p.imStartAt->x(), mid - 5);
    EXPECT_EQ(p.spedBarStart->value(), 5);
    EXPECT_EQ(p.spedBeatStart->value(), 1);
    EXPECT_NEAR(p.ports.overviewStart->x(), 400 - 5, 1);
    // Up to 9 pixels before the stop handle the move is refused.
    const int stopLeft = p.imStopAt->x();
    p.imStartStopMouseMove(*p.imStartAt, stopLeft - 9 + 5);
    EXPECT_EQ(p.imStartAt->x(), mid - 5);
    p.imStartStopMouseMove(*p.imStartAt, stopLeft - 10 + 5);
    EXPECT_EQ(p.imStartAt->x(), stopLeft - 10);
    p.imStartStopMouseMove(*p.imStartAt, mid);
    p.imStartStopMouseUp(*p.imStartAt);
    EXPECT_EQ(song::PlayStartTick.load(), 4u * 384);
    ASSERT_FALSE(r.changed.empty());
    EXPECT_EQ(r.changed.back(), PanelGroup::Range);
    EXPECT_EQ(p.Values().startBar, 5);

    // The overview's stop handle: its own distance rule (10 pixels) and the panel's twin follows.
    TRangeHandle& stop = *p.ports.overviewStop;
    p.imStartStopMouseDown(stop, 5);
    p.imStartStopMouseMove(stop, p.ports.overviewStart->x() + 9 + 5);
    EXPECT_NE(stop.x(), p.ports.overviewStart->x() + 9);
    p.imStartStopMouseMove(stop, 600 + 2);
    EXPECT_EQ(stop.x(), 600 + 2 - 5);
    EXPECT_EQ(p.spedBarStop->value(), 7);
    EXPECT_EQ(p.imStopAt->x(), int(std::nearbyint((w - 2) * 0.75)) + left - 5);
    p.imStartStopMouseUp(stop);
    EXPECT_EQ(song::PlayStopTick.load(), 6u * 384);
}

TEST(SynthRange, WrapRulesOfTheRangeEdits)
{
    RangePanel r(8);
    TSynthForm& p = r.panel;
    p.rbBarBeat->setChecked(true);
    p.spedBeatStart->stepBy(-1);
    EXPECT_EQ(p.spedBeatStart->value(), 1) << "beat 1 of bar 1 cannot go back";
    p.spedBarStart->setValue(5);
    p.spedBeatStart->stepBy(-1);
    EXPECT_EQ(std::make_pair(p.spedBarStart->value(), p.spedBeatStart->value()), std::make_pair(4, 4));
    p.spedTicksStart->setValue(999);
    p.spedTicksStart->stepBy(1);
    EXPECT_EQ(std::make_tuple(p.spedBarStart->value(), p.spedBeatStart->value(), p.spedTicksStart->value()),
              std::make_tuple(5, 1, 0));
    p.spedTicksStart->stepBy(-1);
    EXPECT_EQ(std::make_tuple(p.spedBarStart->value(), p.spedBeatStart->value(), p.spedTicksStart->value()),
              std::make_tuple(4, 4, 999));
    EXPECT_EQ(song::PlayStartTick.load(), 3u * 384 + 3 * 96 + 999);
}

TEST(SynthRange, MarkersAndLoops)
{
    RangePanel r(8, {{"Intro", 192}, {"LoopStart", 768}, {"LoopEnd", 1536}});
    TSynthForm& p = r.panel;
    // A stop marker before the start gives "End".
    p.cbStartFromMarker->setCurrentIndex(2); // LoopStart, 768
    p.cbStopAtMarker->setCurrentIndex(1);    // Intro, 192
    EXPECT_EQ(p.cbStopAtMarker->currentIndex(), 0);
    EXPECT_EQ(p.stStopAt->x(), r.BarWidth() - 2) << "End: the mark at the bar's right end";
    p.cbStartFromMarker->setCurrentIndex(0);

    // The loop picks the LoopStart and LoopEnd markers.
    p.cbLoop->click();
    EXPECT_EQ(p.cbStartFromMarker->currentText(), "LoopStart");
    EXPECT_EQ(p.cbStopAtMarker->currentText(), "LoopEnd");
    EXPECT_TRUE(p.udNumLoopsUp->isEnabled());
    EXPECT_FALSE(p.cbContAfterLoop->isEnabled()) << "infinite: nothing after the loop";

    // Counts: buttons and the menu's tags, with their hints.
    p.udNumLoopsUp->click();
    EXPECT_EQ(p.laNumLoops->text(), "1");
    EXPECT_EQ(p.udNumLoopsUp->toolTip().toStdString(), "1 loop, then stop");
    EXPECT_TRUE(p.cbContAfterLoop->isEnabled());
    p.cbContAfterLoop->click();
    EXPECT_EQ(p.udNumLoopsUp->toolTip().toStdString(), "1 loop, then continue");
    p.NumLoopsClick(5);
    p.NumLoopsClick(12);
    EXPECT_EQ(p.LoopCount(), 0);
    EXPECT_EQ(p.laNumLoops->text(), "(oo)");
    EXPECT_EQ(p.udNumLoopsUp->toolTip().toStdString(), "Infinite");
    p.SetLoopCount(95);
    p.NumLoopsClick(11);
    EXPECT_EQ(p.LoopCount(), 0);
    EXPECT_EQ(r.changed.back(), PanelGroup::Loop);
}
