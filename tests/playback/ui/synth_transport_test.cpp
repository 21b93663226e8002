// The synth panel's transport row: what it forwards to the main window, what it does while idle,
// and the pause look on the panel and its mirrors.
#include "engine/Render.h"
#include "playback/ui/SynthForm.h"

#include "TestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(SynthTransport, ButtonsForwardAndIdleOperationsDoNothing)
{
    App();
    playback::ui::TSynthForm panel;
    EXPECT_EQ(playback::ui::SynthForm, &panel);
    int play = 0, test = 0, next = 0;
    panel.onPlay = [&] { ++play; };
    panel.onPlayTestmode = [&] { ++test; };
    panel.onPlayNextSong = [&] { ++next; };
    panel.btnPlay->click();
    panel.btnPlayTestmode->click();
    panel.btnPlayNextSongClick();
    EXPECT_EQ(play, 1);
    EXPECT_EQ(test, 1);
    EXPECT_EQ(next, 1);

    // Without an engine: pause, seek and stop change nothing.
    ASSERT_EQ(engine::RenderThread.load(), nullptr);
    panel.btnPauseClick();
    panel.btnBackwardClick();
    panel.Stop();
    EXPECT_FALSE(engine::PlaybackPaused.load());
    for (QToolButton* b : {panel.btnPause, panel.btnBackward, panel.btnForward, panel.btnBackwardBars,
                           panel.btnForwardBars, panel.btnAddMarkerNow, panel.btnPlayNextSong})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    // The MainEx use mode only works while MainEx is the bus shown.
    const std::vector<QWidget*> later = {panel.btnPreProc};
    for (QWidget* w : later)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}

TEST(SynthTransport, PlayingStateAndPauseMirrors)
{
    App();
    playback::ui::TSynthForm panel;
    QToolButton mirror;
    panel.AddPauseMirror(&mirror);
    panel.SetPlaying(true);
    EXPECT_TRUE(panel.btnPause->isEnabled());
    EXPECT_TRUE(panel.btnForwardBars->isEnabled());
    // The end of play resets the pause look everywhere.
    mirror.setChecked(true);
    panel.SetPlaying(false);
    EXPECT_FALSE(panel.btnPause->isEnabled());
    EXPECT_FALSE(mirror.isChecked());
    EXPECT_EQ(mirror.toolTip(), "Press to pause");
    // A loop on with count 0 means for ever.
    panel.cbLoop->setChecked(true);
    EXPECT_TRUE(panel.LoopOn());
    EXPECT_EQ(panel.LoopCount(), 0);
}
