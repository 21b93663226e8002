// The channel meters window: slots and their labels, track selection, the history that lags the
// rendering by the queued output buffers, the play's maxima and the dialogs of its buttons.
#include "engine/ChannelLevels.h"
#include "engine/Render.h"
#include "engine/ui/EqualizerForm.h"
#include "engine/ui/FBVUMeter.h"
#include "engine/ui/LevelFeed.h"
#include "engine/ui/ReverbForm.h"
#include "engine/ui/VUMeters.h"
#include "song/TrackTable.h"
#include "support/qt_test_app.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace engine;
using namespace engine::ui;

namespace {

// The level store, the play maxima and the track table are process-wide, so the constructor sets
// them afresh for each test. Tracks 1 and 3 share channel 9 and track 2 has channel -1, meaning
// none; the preset and click tests rest on exactly this layout.
struct Meters : ::testing::Test
{
    Meters()
    {
        // Qt needs its application object before the first widget is built, so this comes ahead of
        // the window.
        testsupport::QtTestApp();
        meters = std::make_unique<TfVUMeters>();
        meters->hooks.selectTrack = [this](int t) { selected.push_back(t); };
        meters->hooks.channelNumbersFromOne = [this] { return fromOne; };
        meters->hooks.presetName = [](int t) { return "Preset of " + std::to_string(t); };
        ChannelLevels.Clear();
        MaxLevelL = MaxLevelR = 0;
        song::NumTracks = 3;
        song::Tracks[1].MidiChnl = 9;
        song::Tracks[2].MidiChnl = -1;
        song::Tracks[3].MidiChnl = 9;
    }
    // Leaves later tests in the process an empty song; the tracks' channel numbers stay as they
    // were set.
    ~Meters() override { song::NumTracks = 0; }
    QLabel* Label(int chnl) { return meters->findChild<QLabel*>(QString("laChnl%1").arg(chnl)); }
    // Goes from channel to slot to meter. A map entry of 255 means the channel has no slot, so
    // call CreateMeter for the channel first.
    TFBVUMeter* Meter(int chnl) { return meters->AllVUMeters[meters->ChnlMap[std::size_t(chnl)]]; }
    // One block of the engine: the given left peak on a channel.
    void Block(int chnl, float left)
    {
        ChannelLevels.Raise(chnl, left, left / 2);
        ChannelLevels.EndBlock();
    }

    std::unique_ptr<TfVUMeters> meters;
    std::vector<int> selected;
    bool fromOne = true;
};

} // namespace

TEST_F(Meters, ThirtyOneSlotsAtMostOnePerChannel)
{
    for (int c = 0; c < 32; ++c)
        meters->CreateMeter(c);
    EXPECT_EQ(meters->addChnls, 31);
    EXPECT_EQ(meters->ChnlMap[31], 255) << "the 32nd channel gets no slot";
    const int range = meters->HorzScrollRange();
    // Neither a channel that already has a slot nor a negative one may add a slot or widen the
    // scroll range.
    meters->CreateMeter(5);
    meters->CreateMeter(-1);
    EXPECT_EQ(meters->addChnls, 31);
    EXPECT_EQ(meters->HorzScrollRange(), range);
    // Slots stand 54 pixels apart and the last of the 31 has index 30, so it starts 54 * 30 = 1620
    // pixels right of the first.
    EXPECT_EQ(range, 60 + (8 + meters->laZero->x() + 54 * 30) + meters->paChnls->x());

    meters->DeleteMeters();
    EXPECT_EQ(meters->addChnls, 0);
    // findChildren still finds widgets that only wait for a deferred delete, and no event loop
    // runs here, so the meters must be destroyed by the time DeleteMeters returns.
    EXPECT_TRUE(meters->findChildren<TFBVUMeter*>().size() == 1u) << "only the main meter is left";
    for (uint8_t s : meters->ChnlMap)
        EXPECT_EQ(s, 255);
}

TEST_F(Meters, ChannelLabelsFollowTheNumberBase)
{
    meters->CreateMeter(9);
    EXPECT_EQ(Label(9)->text(), "CH 10");
    // Changing the hook's answer is not enough for labels already made; ChangeChnlNumbers carries
    // it to them.
    fromOne = false;
    meters->ChangeChnlNumbers();
    EXPECT_EQ(Label(9)->text(), "CH 9");
    EXPECT_EQ(meters->PresetText(9), "N/A");
    // The argument is a track, not a channel. Track 2 has no channel to write to, while track 3
    // below lands on channel 9.
    meters->ShowPreset(2); // no channel: nothing changes
    EXPECT_EQ(meters->PresetText(9), "N/A");
    meters->ShowPreset(3);
    EXPECT_EQ(meters->PresetText(9), "Preset of 3");
    meters->FlagChnl(9);
    EXPECT_EQ(Label(9)->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    // With -1 no channel is flagged, so the green label goes back to white.
    meters->FlagChnl(-1);
    EXPECT_EQ(Label(9)->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(Meters, ClicksSelectTheChannelsFirstTrack)
{
    meters->CreateMeter(9);
    meters->CreateMeter(3);
    meters->show();
    QTest::mouseClick(Meter(3), Qt::LeftButton);
    EXPECT_TRUE(selected.empty()) << "no track plays on channel 3";
    QTest::mouseClick(Meter(9), Qt::LeftButton);
    QTest::mouseClick(Label(9), Qt::LeftButton);
    // Channel 9 belongs to tracks 1 and 3 and the lower one wins. The two entries come from the
    // click on the meter and the click on its label.
    EXPECT_EQ(selected, (std::vector<int>{1, 1}));
}

TEST_F(Meters, LevelsLagByTheQueuedOutputBuffers)
{
    meters->CreateMeter(0);
    meters->CreateMeter(4);
    constexpr int kBuffers = 10;
    for (int block = 1; block <= 30; ++block) {
        Block(0, float(block * 1000));
        meters->AddChnlVolLevels(kBuffers);
        meters->ShowVolLevels(0, 0);
        // Until more than ten blocks exist, the oldest one, block 1 with 1000, is shown. Block 11
        // still shows block 1, block 12 shows block 2, and block 30 shows block 20 with 20000.
        const float heard = block > kBuffers ? float((block - kBuffers) * 1000) : 1000.0f;
        EXPECT_FLOAT_EQ(meters->ChnlVolumes[0][0].left, heard) << "block " << block;
        EXPECT_FLOAT_EQ(Meter(0)->ShownLeft(), heard / 32767.0f) << "block " << block;
    }
    // The maxima do not wait for the queue: block 30's peak is already counted while the meter
    // still shows block 20.
    EXPECT_FLOAT_EQ(meters->MaxChnlVolumes[0].left, 30000.0f);
    EXPECT_FLOAT_EQ(meters->MaxChnlVolumes[4].left, 0.0f) << "a silent channel keeps still";
    EXPECT_FLOAT_EQ(Meter(4)->ShownLeft(), 0.0f);
}

TEST_F(Meters, TheMaximaAfterAPlayThenFalling)
{
    meters->CreateMeter(2);
    meters->NullMax();
    Block(2, 20000);
    meters->AddChnlVolLevels(0); // no queue: heard at once
    // A quieter block after the peak must not lower the maximum of 20000.
    Block(2, 5000);
    meters->AddChnlVolLevels(0);
    // The main meter's maximum comes from these two globals, not from the channel blocks.
    MaxLevelL = 30000;
    MaxLevelR = 15000;
    meters->ShowMaxLevels();
    EXPECT_FLOAT_EQ(Meter(2)->ShownLeft(), 20000.0f / 32767.0f);
    EXPECT_FLOAT_EQ(meters->VUMeterMain->ShownLeft(), 30000.0f / 32767.0f);
    // With the history emptied the incoming level is zero, so the meter can only fall. Each call
    // keeps nine tenths of what was shown: 0.610 becomes 0.549, 0.494 and then 0.445.
    meters->ChnlVolumes = {};
    for (int i = 1; i <= 3; ++i) {
        meters->ShowVolLevels(0, 0);
        EXPECT_FLOAT_EQ(Meter(2)->ShownLeft(), 20000.0f / 32767.0f * std::pow(0.9f, float(i)));
    }
    // Unlike the gradual fall above, a reset drops the meter to zero at once and forgets the
    // maxima too.
    meters->ResetLevels();
    EXPECT_FLOAT_EQ(Meter(2)->ShownLeft(), 0.0f);
    EXPECT_FLOAT_EQ(meters->MaxChnlVolumes[2].left, 0.0f);
}

TEST_F(Meters, ButtonsOpenTheChannelsDialogsAndFlagIt)
{
    meters->CreateMeter(6);
    std::vector<std::string> opened;
    // Stands in for the modal run of a dialog, so click() returns at once and the test can look at
    // the dialog it was given.
    meters->hooks.execDialog = [&](QDialog& d) {
        // Record 0 is the main output, so channel 6 uses record 7. The digit written is the result
        // of this comparison, so "EQ 1" means the right record and not channel 1.
        if (auto* eq = dynamic_cast<TEqualizerForm*>(&d))
            opened.push_back("EQ " + std::to_string(eq->MyEqualizer == &Equalizers[7]));
        if (auto* rv = dynamic_cast<TFmReverb*>(&d)) opened.push_back("RV " + std::to_string(rv->MidiChnl));
        return 0;
    };
    meters->findChild<QPushButton*>("btnEQ6")->click();
    meters->findChild<QPushButton*>("btnRV6")->click();
    meters->btnReveerb->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"EQ 1", "RV 6", "RV -1"}));
    EXPECT_EQ(Label(6)->palette().color(QPalette::WindowText), QColor(Qt::white))
        << "the main button flags none";

    // The flag chooses between the arrangement's name and the song's, and the folder is left out.
    meters->UpdateCaption(false, "", "/music/song.mid");
    EXPECT_EQ(meters->windowTitle(), "Channel output levels - song.mid");
    meters->UpdateCaption(true, "/arr/song.c2arr", "/music/song.mid");
    EXPECT_EQ(meters->windowTitle(), "Channel output levels - song.c2arr");
}

TEST_F(Meters, LevelMessagesShowTheHeardBlockAndOnlyForTheSpeakers)
{
    meters->CreateMeter(0);
    meters->show(); // redraws reach a visible window only
    TLevelFeed feed;
    feed.meters = meters.get();
    // Two buffers queued, playing to the speakers, not yet asked to stop.
    TLevelFeed::Run run{2, true, false};
    bool playing = true;
    // Captures by reference, so the later changes to run and playing reach the feed without
    // setting the hook again.
    feed.currentRun = [&](TLevelFeed::Run& r) {
        r = run;
        return playing;
    };
    for (int block = 1; block <= 5; ++block) {
        Block(0, float(block * 1000));
        feed.OutputLevels(block * 100, block * 50);
        feed.ShowLevels();
        // At block 5 block 3 is heard: 300 on the main meter and 3000 on channel 0. Blocks 1 and 2
        // both show block 1, the oldest there is.
        const int heard = std::max(1, block - 2); // two buffers queued behind the one heard
        EXPECT_EQ(feed.Oldest().left, heard * 100) << "block " << block;
        EXPECT_FLOAT_EQ(meters->VUMeterMain->ShownLeft(), float(heard * 100) / 32767.0f) << "block " << block;
        EXPECT_FLOAT_EQ(Meter(0)->ShownLeft(), float(heard * 1000) / 32767.0f) << "block " << block;
    }
    // The history keeps the two queued blocks and the heard one, and drops older ones.
    EXPECT_EQ(feed.Count(), 3);

    const float shown = Meter(0)->ShownLeft();
    run.stopping = true;
    feed.ShowLevels();
    EXPECT_FLOAT_EQ(Meter(0)->ShownLeft(), shown) << "no redraw once the play is asked to stop";

    run = {2, false, false}; // to a file only: the channel meters keep still
    Block(0, 32000);
    feed.OutputLevels(32000, 32000);
    // The maximum stays at block 5's 5000; had the channel meters taken this block, it would be
    // 32000.
    EXPECT_FLOAT_EQ(meters->MaxChnlVolumes[0].left, 5000.0f);

    playing = false; // a message after the engine went
    feed.OutputLevels(1, 1);
    // After the loop the history held 300, 400 and 500. The file-only block still entered it and
    // pushed out 300, leaving 400 as the oldest. Had the message without a play been stored as
    // well, 500 would be the oldest.
    EXPECT_EQ(feed.Oldest().left, 400);
    feed.Reset();
    EXPECT_EQ(feed.Count(), 0);
    EXPECT_EQ(feed.Oldest().left, 0);
}
