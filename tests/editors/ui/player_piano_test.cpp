// The now-playing keyboard driven by the follower thread on a clock the test steps: keys of two
// tracks, unchecking a track, the track list and its columns, key colours and the colour notice.
#include "editors/ui/SimpleKeyboard.h"
#include "engine/Follower.h"
#include "platform/IniFile.h"
#include "platform/qt/QtMessageBus.h"
#include "song/TrackTable.h"
#include "support/qt_test_app.h"
#include "support/test_paths.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace editors::ui;
using engine::EventRec;

namespace {

// Time moves when the test lets it: the follower stops at each wait until Release.
class SteppingClock : public engine::FollowerClock
{
  public:
    double NowMs() override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    // Runs on the follower's thread. It announces the wait, blocks until Release or Wake, then
    // moves the time by exactly ms, so the times the follower reads do not depend on the speed of
    // the machine.
    void WaitMs(int ms) override
    {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_ || quit_; });
        // Using the flag up here makes one Release pass one wait. quit_ is not reset, so after
        // Wake every further wait returns without blocking.
        released_ = false;
        waiting_ = false;
        now_ += ms;
    }
    void Wake() override
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        cv_.notify_all();
    }
    // Waits until the follower stands at a wait; false when it ended instead (or after a minute,
    // which only a hang reaches).
    bool AtWait(const engine::TPlayRealtime& f)
    {
        for (int i = 0; i < 60000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (waiting_) return true;
            }
            if (f.Passes() > 0) return false; // the walk has ended
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        // Cleared here as well as in WaitMs: the follower may not have woken yet when the test
        // calls AtWait again, and the old true would be taken for the next wait.
        waiting_ = false;
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    double now_ = 0;
    bool waiting_ = false, released_ = false, quit_ = false;
};

EventRec Ev(uint32_t start, uint8_t kind, uint8_t note, uint8_t vel, uint8_t track)
{
    EventRec e;
    e.Start = start;
    e.Ctrl = kind;
    e.Note = note;
    e.Vel = vel;
    e.Track = track;
    e.aChnl = 0;
    return e;
}

// As a base class this is constructed before the members and the constructor body of PlayerPiano,
// so the Qt application and the bus exist before the form, a widget, is made.
struct AppFirst
{
    AppFirst()
    {
        testsupport::QtTestApp();
        platform::qt::ProgramBus();
    }
};

class PlayerPiano : public ::testing::Test, public AppFirst
{
  protected:
    PlayerPiano()
    {
        dir = testsupport::FreshTempDir("player_piano");
        ini = (dir / "Corvalune.ini").string();
        std::ofstream(ini) << "[Options]\n";
        form = std::make_unique<TSKeyboardForm>(ini, nullptr, &keys);
        // The low byte is red: 0x0000FF for track 1 is drawn as (255, 0, 0), and the other tracks
        // get green.
        form->hooks.trackColor = [](int t) { return t == 1 ? 0x0000FFu : 0x00FF00u; };
        form->hooks.showHint = [this](QPoint, int height, int ms, const QString& text, const QString& key) {
            hints.push_back(text);
            EXPECT_EQ(height, 80);
            EXPECT_EQ(ms, 3000);
            EXPECT_EQ(key, "Hide Note Colors Hint");
        };
        // The song tables are globals shared by the tests, counted from 1. Tracks 1 and 2 get
        // channels 0 and 1; track 3 gets -1, no channel, which the track list must show but not
        // let the user check. The destructor sets the counts back to 0.
        song::NumMidiTracks = song::NumTracks = 3;
        for (int t = 1; t <= 3; ++t) {
            song::Tracks[t].TrName = "Track " + std::to_string(t);
            song::Tracks[t].MidiChnl = int8_t(t == 3 ? -1 : t - 1);
        }
    }
    ~PlayerPiano() override { song::NumMidiTracks = song::NumTracks = 0; }

    // The colour drawn in the lower part of a white key.
    QColor WhiteKeyColor(int note) const
    {
        return form->pbKeyboard->Picture().pixelColor(TSKeyboardForm::KeyX(note) + 4, 35);
    }
    // Several rounds, because handling one event can post another. Messages the follower posts to
    // the bus reach the form only when the test's thread processes events.
    static void Deliver()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before form and so destroyed after it: the form is given a pointer to these keys.
    engine::TNowPlayingKeys keys;
    std::filesystem::path dir;
    std::string ini;
    std::unique_ptr<TSKeyboardForm> form;
    std::vector<QString> hints;
};

} // namespace

TEST_F(PlayerPiano, TwoTracksOnAKeyThenUncheckingOne)
{
    // Track 1 holds key 60 over ticks 0 to 96 and track 2 over 24 to 144, so both hold it from 24
    // to 96. Key 64 belongs to track 2 alone, from 48 to 192.
    const engine::TEventArray list = {
        Ev(0, 0x90, 60, 100, 1),         Ev(24, 0x90, 60, 100, 2), Ev(48, 0x90, 64, 100, 2),
        Ev(96, 0x80, 60, 0, 1),          Ev(144, 0x80, 60, 0, 2),  Ev(192, 0x80, 64, 0, 2),
        Ev(240, engine::evEnd, 0, 0, 1),
    };
    form->CreateTrackList();
    form->btnCheckAllClick();
    form->show();
    engine::FollowerSetup s;
    s.events = &list;
    s.LastEvent = int32_t(list.size()) - 1;
    // Three entries give the indexes 0 to 2, enough for the track numbers 1 and 2 used in the
    // events.
    s.tracks.resize(3);
    for (auto& t : s.tracks)
        t.Play = t.Active = true;
    s.keys = &keys;
    s.bus = &platform::qt::ProgramBus();
    // The clock, the host and the event list are declared before the follower, so they outlive the
    // thread that uses them.
    SteppingClock clock;
    engine::FollowerHost host;
    engine::TPlayRealtime f(std::move(s), host, clock);
    f.Start();
    const QColor red(255, 0, 0), green(0, 255, 0);
    // The order matters: once the follower stands at a wait it has posted its messages for the
    // events so far, and delivering them then brings the picture up to date. It stays blocked
    // until Release, so nothing changes during the checks.
    auto step = [&] {
        EXPECT_TRUE(clock.AtWait(f));
        Deliver();
    };
    step(); // before the entry at tick 24
    EXPECT_EQ(WhiteKeyColor(60), red) << "track 1's colour";
    clock.Release();
    step(); // tick 48 next: both tracks hold key 60
    EXPECT_EQ(keys.LiveNotesNumOn[60].load(), 2);
    const QColor marked = WhiteKeyColor(60);
    EXPECT_NE(marked, red);
    EXPECT_NE(marked, green);
    // WhiteKeyColor samples the point 4 across and 35 down in the key. Pixel (3, 7) of the rainbow
    // lands there when the image is laid 1 to the right and 28 down.
    EXPECT_EQ(marked, form->imRainbow.pixelColor(3, 35 - 28)) << "the rainbow marks a key of two tracks";
    clock.Release();
    step(); // tick 96 next
    EXPECT_EQ(WhiteKeyColor(64), green);
    clock.Release();
    step(); // track 1 released: the key keeps the colour of track 2, written last
    EXPECT_EQ(WhiteKeyColor(60), green);
    EXPECT_EQ(keys.LiveNotesNumOn[60].load(), 1);

    // Unchecking track 2 while its notes sound clears its keys at once.
    form->clbTracks->item(1)->setCheckState(Qt::Unchecked);
    // There is no Deliver before these checks: unchecking the item clears the keys and repaints
    // them within the call, while the follower is still held at its wait.
    EXPECT_FALSE(keys.Tracks[2].load());
    EXPECT_EQ(WhiteKeyColor(60), QColor(Qt::white));
    EXPECT_EQ(WhiteKeyColor(64), QColor(Qt::white));
    EXPECT_EQ(keys.LiveNotes1[64].load(), 0);
    EXPECT_EQ(keys.LiveNotesNumOn[64].load(), 0);
    // Lets the rest of the list play out until AtWait reports the end of the walk. The releases of
    // track 2 at ticks 144 and 192 come after its keys were cleared and must not upset the counts.
    while (clock.AtWait(f))
        clock.Release();
    f.Join();
    Deliver();
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(form->LiveNotes[std::size_t(n)], 0) << n;
}

TEST_F(PlayerPiano, TrackListColumnsAndTracksWithoutChannel)
{
    // Pairs of track count and expected columns, placed on both sides of the steps: 4 tracks still
    // fit one column while 5 take three, and 23 take six while 24 take seven.
    const std::pair<int, int> columns[] = {{1, 1},  {4, 1},  {5, 3},  {8, 3},  {9, 4},  {12, 4},
                                           {13, 5}, {16, 5}, {17, 6}, {20, 6}, {23, 6}, {24, 7}};
    for (auto [tracks, cols] : columns)
        EXPECT_EQ(TSKeyboardForm::ColumnsFor(tracks), cols) << tracks;

    // The hook answers with a number, not a bool: -1 stands for not selected, and the 5 given for
    // track 2 counts as selected.
    form->hooks.isTrackSelected = [](int t) { return t == 2 ? 5 : -1; };
    // A first start shows every track that can sound, whatever the grid's selection.
    form->CreateTrackList();
    ASSERT_EQ(form->clbTracks->count(), 3);
    EXPECT_TRUE(keys.Tracks[1].load() && keys.Tracks[2].load());
    Deliver();
    EXPECT_TRUE(form->btnSelectAll->isChecked());
    // With "Always play all" turned off, the grid's selection is shown.
    std::ofstream(ini) << "[Player Piano]\nSelect all=0\n";
    // The settings are read again at each call, so rewriting the file under the living form is
    // enough to change what the list shows.
    form->CreateTrackList();
    Deliver();
    ASSERT_EQ(form->clbTracks->count(), 3);
    EXPECT_EQ(form->clbTracks->item(0)->text(), "1 - Track 1");
    EXPECT_EQ(form->clbTracks->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(form->clbTracks->item(1)->checkState(), Qt::Checked) << "the grid's selection";
    EXPECT_TRUE(keys.Tracks[2].load());
    EXPECT_FALSE(keys.Tracks[1].load());
    const Qt::ItemFlags noChannel = form->clbTracks->item(2)->flags();
    EXPECT_FALSE(noChannel & Qt::ItemIsUserCheckable) << "listed but cannot be checked";
    EXPECT_FALSE(noChannel & Qt::ItemIsEnabled);
    EXPECT_EQ(form->Columns(), 1);

    // "Always play all" checks every track that can be, and is stored.
    form->btnSelectAll->click();
    EXPECT_TRUE(keys.Tracks[1].load());
    EXPECT_EQ(form->clbTracks->item(2)->checkState(), Qt::Unchecked);
    // A new reader with false as the default: true can only come from a value that the click has
    // stored in the file.
    EXPECT_TRUE(platform::MemIniFile(ini).ReadBool("Player Piano", "Select all", false));
    form->btnMoreOrLess->click();
    EXPECT_EQ(form->ClientHeight(), TSKeyboardForm::kMoreHeight);
    EXPECT_EQ(form->btnMoreOrLess->text(), "Less");
    EXPECT_TRUE(platform::MemIniFile(ini).ReadBool("Player Piano", "Show More", false));

    // Tracks 4 to 20 get channel 0 so that they can sound, while track 3 keeps -1. Twenty tracks
    // need six columns, as in the table above.
    song::NumMidiTracks = song::NumTracks = 20;
    for (int t = 4; t <= 20; ++t)
        song::Tracks[t].MidiChnl = 0;
    song::Tracks[20].TrName = "A rather long track name for the list";
    form->CreateTrackList(); // with "Select all" stored, every track is shown
    EXPECT_EQ(form->Columns(), 6);
    const QFontMetrics metrics = form->clbTracks->fontMetrics();
    EXPECT_GT(form->clbTracks->gridSize().width(),
              metrics.horizontalAdvance("20 - " + QString::fromStdString(song::Tracks[20].TrName)))
        << "whole names, not cut";
    EXPECT_TRUE(keys.Tracks[20].load());
    Deliver();
    EXPECT_TRUE(form->btnSelectAll->isChecked());
}

TEST_F(PlayerPiano, ColourClicksAndTheirNotice)
{
    // The form starts with the track colours, so the first click gives red and the fourth closes
    // the circle. Each click also shows one notice, hence four hints.
    const char* captions[] = {"Red", "Blue", "Green", "Track"};
    for (const char* caption : captions) {
        form->btnNoteClr->click();
        EXPECT_EQ(form->btnNoteClr->text(), caption);
    }
    EXPECT_EQ(form->Color(), TSKeyboardForm::TrackClr) << "four clicks come back to the track colours";
    ASSERT_EQ(hints.size(), 4u);
    EXPECT_EQ(hints[0], "Red colors will be used for keys played");
    form->colorItems[TSKeyboardForm::BlueClr]->trigger();
    EXPECT_EQ(form->btnNoteClr->text(), "Blue");
    EXPECT_EQ(form->KeyColor(1), TSKeyboardForm::kBlue);
    EXPECT_EQ(form->PopupMenu1->defaultAction(), form->colorItems[TSKeyboardForm::BlueClr]);

    // With the notice switched off neither showing the window nor choosing a colour shows it.
    {
        platform::IniFile settings(ini);
        settings.WriteBool("Options", "Hide Note Colors Hint", true);
    }
    hints.clear();
    form->btnNoteClr->click();
    form->show();
    // A notice shown late by a timer would be missed by an immediate check. This wait keeps the
    // event loop running, so such a notice would still land in hints.
    QTest::qWait(700);
    EXPECT_TRUE(hints.empty());
    form->hide();
}

TEST_F(PlayerPiano, ShowingReleasesEveryKeyAndUpdatesAreCoalesced)
{
    // Plants a key that is still down from earlier playing, count included. The button works as a
    // toggle: this first click shows the window, the one at the end hides it.
    keys.LiveNotes1[60] = 1;
    keys.LiveNotesNumOn[60] = 1;
    form->btnPlayerPianoClick();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(keys.Visible.load());
    EXPECT_EQ(keys.LiveNotes1[60].load(), 0) << "all keys up before it shows";
    keys.Tracks[1] = true;
    // ArmUpdate is asked only after NoteOn has accepted the key. The message carries no key
    // number, so the window has to find the changed keys in the shared table itself.
    for (int n = 40; n < 50; ++n)
        if (keys.NoteOn(1, n) && keys.ArmUpdate())
            platform::qt::ProgramBus().Post({platform::WindowId::Keyboard, engine::WM_KEYBOARDUPDATE, 0, 0});
    // Taken before delivery, because showing the window may have drawn keys already; only the
    // difference belongs to the update.
    const uint64_t drawn = form->KeysDrawn();
    Deliver();
    EXPECT_EQ(form->KeysDrawn() - drawn, 10u) << "one update draws the ten keys that changed";
    EXPECT_EQ(form->LiveNotes[45], 1);
    form->btnPlayerPianoClick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(keys.Visible.load());
}
