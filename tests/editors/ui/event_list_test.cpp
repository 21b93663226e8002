// The event list, the new-event dialog and the volume-controller dialog over a song built in code.
#include "../track_checks.h"
#include "editors_fixture.h"

#include "editors/EventEdits.h"
#include "editors/NewEvents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <fstream>
#include <sstream>

using editortest::SameEvents;
using editortest::TrackIsConsistent;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
using song::Tracks;

TEST_F(EditorsTest, ListShowsTheEditTrackThroughItsFilters)
{
    Build(DemoSong());
    auto& ev = Events();
    EXPECT_EQ(ev.ShownTrack(), 2);
    EXPECT_EQ(ev.Model().rowCount(), static_cast<int>(Tracks[2].Data.size()));
    EXPECT_EQ(ev.stTrackEvents->text(), "2");
    // setChecked() alone does not run a click handler; the call on the next line makes the list
    // read its filter boxes again. Four rows go, the note-offs of the track.
    ev.cbNoteOffEvents->setChecked(false);
    ev.cbMetaEventsClick();
    EXPECT_EQ(ev.Model().rowCount(), static_cast<int>(Tracks[2].Data.size()) - 4);
    BoxAnswers boxes;
    boxes.text = [](const QString&) { return std::optional<QString>("72"); };
    ev.cbNoteOnEvents->setChecked(true);
    // Switching note-ons on by a click asks for a key, and the scripted answer is 72. The answer
    // has to be in place before this call.
    ev.cbNoteOnEventsClick(true);
    EXPECT_EQ(ev.KeyFilter, 72);
    int notes = 0;
    for (int r = 0; r < ev.Model().rowCount(); ++r)
        notes += ev.Model().index(r, editors::colOperation).data().toString() == "note on" ? 1 : 0;
    EXPECT_EQ(notes, 1);
    // Build connects editTrackChanged to ShowList, so nothing has to be called on the list itself.
    form_->SelectTrack(3); // the roll's edit track is the list's track
    EXPECT_EQ(ev.ShownTrack(), 3);
}

TEST_F(EditorsTest, ApplyMovesNotesAndChangesMetasWithOneUndoStepEach)
{
    Build(DemoSong());
    auto& ev = Events();
    // A full copy, so that the undo can be compared event by event, links included.
    const song::TArrData before = Tracks[2].Data;
    const size_t firstNote = FirstOf(2, song::evNoteOn);
    // Selecting a row loads its event into the edit fields; the checks and changes that follow
    // rely on that.
    SelectRow(RowOf(firstNote));
    EXPECT_EQ(ev.spedBar->value(), 2);
    ev.spedBar->setValue(4); // two bars later, behind the other notes
    ev.btnApplyClick();
    ASSERT_TRUE(TrackIsConsistent(Tracks[2].Data));
    // Bar 4 starts at 3 * 4 * 96 = 1152 ticks and the note is 96 long, so its note-off lands on
    // 1248.
    EXPECT_EQ(Tracks[2].Data.back().When, 96 * 12 + 96); // the note-off keeps its distance, last
    EXPECT_EQ(editors::UndoDepth(2), 1);
    ev.btnUndoClick();
    EXPECT_TRUE(SameEvents(Tracks[2].Data, before));

    form_->SelectTrack(1);
    const size_t tempo = FirstOf(1, song::evMeta, song::metaTempo);
    SelectRow(RowOf(tempo));
    EXPECT_EQ(ev.edTempo->text(), "120.00");
    ev.edTempo->setText("0");
    ev.btnApplyClick();
    EXPECT_EQ(LastBoxText(), "Invalid floating point number for the BPM tempo");
    EXPECT_EQ(editors::UndoDepth(1), 0); // refused: no undo step
    ev.edTempo->setText("150");
    ev.btnApplyClick();
    // 60,000,000 / 150 = 400,000 microseconds per quarter.
    EXPECT_EQ(Tracks[1].Data[FirstOf(1, song::evMeta, song::metaTempo)].Tempo, 400000);

    SelectRow(RowOf(FirstOf(1, song::evMeta, song::metaTimeSig)));
    EXPECT_EQ(ev.edTempo->text(), "4/4");
    // 6 is not a power of two, and a time signature stores its denominator as an exponent.
    ev.edTempo->setText("3/6");
    ev.btnApplyClick();
    EXPECT_EQ(LastBoxText(), "Invalid values for time signature (should be \"x/y\")");
    // The row is selected again after the refusal so that the fields show the event before the
    // next change.
    SelectRow(RowOf(FirstOf(1, song::evMeta, song::metaTimeSig)));
    ev.edTempo->setText("3/8");
    ev.btnApplyClick();
    EXPECT_EQ(song::MidiIO->BarSize, 3);
    // The top byte holds the numerator 3 and the next one the exponent 3, since 2^3 = 8, giving
    // 0x0303. The cast to unsigned keeps a sign bit from spreading in the shift.
    EXPECT_EQ(static_cast<uint32_t>(Tracks[1].Data[FirstOf(1, song::evMeta, song::metaTimeSig)].Pointr) >> 16,
              0x0303u);
}

TEST_F(EditorsTest, DeleteDuplicateChannelAndSurplus)
{
    Build(DemoSong(), 3);
    auto& ev = Events();
    const size_t notes = Tracks[3].Data.size();
    SelectRow(RowOf(FirstOf(3, song::evNoteOn)));
    EXPECT_FALSE(ev.btnAddEventCopy->isEnabled()); // notes are not duplicated here
    ev.btnDeleteEventClick();
    // Deleting a note-on takes its note-off along, hence two events fewer.
    EXPECT_EQ(Tracks[3].Data.size(), notes - 2);
    SelectRow(RowOf(FirstOf(3, song::evController, 10)));
    ASSERT_TRUE(ev.btnAddEventCopy->isEnabled());
    ev.btnAddEventCopyClick();
    // Two removed and one copied leave one fewer than at the start. Each of the two edits is its
    // own undo step.
    EXPECT_EQ(Tracks[3].Data.size(), notes - 1);
    EXPECT_EQ(editors::UndoDepth(3), 2);

    // Channels beyond 15 can be chosen (the second port).
    EXPECT_EQ(ev.edMidiChannel->maximum(), ev.edMidiChannel->minimum() + 31);
    ev.edMidiChannel->setValue(20);
    ev.btnMidiChanClick();
    EXPECT_EQ(Tracks[3].MidiChnl, 20);
    // The channel is stored in the events as well as in the track, and both have to change.
    for (const auto& e : Tracks[3].Data)
        EXPECT_EQ(e.Chnl, 20);

    ev.btnRemoveSurplusClick(); // the duplicate repeats the controller before it
    EXPECT_EQ(LastBoxText(), "Removed 1 events. Remember to save the midi file!");
    // A second run finds nothing left to remove and also switches the button off.
    ev.btnRemoveSurplusClick();
    EXPECT_EQ(LastBoxText(), "No events removed.");
    EXPECT_FALSE(ev.btnRemoveSurplus->isEnabled());
}

TEST_F(EditorsTest, FollowsThePlayPositionOnlyWhileAnEnginePlays)
{
    Build(DemoSong());
    auto& ev = Events();
    SelectRow(0);
    // The last event is far from row 0, so a list that follows can be told from one that stays.
    const size_t last = Tracks[2].Data.size() - 1;
    ev.MsgPlayPosition(2, static_cast<int>(last));
    EXPECT_EQ(ev.lvTrackEvents->currentIndex().row(), 0); // no engine
    // Build's engineRuns hook reads this flag at each call, so setting it takes effect at once.
    engineRuns_ = true;
    ev.MsgPlayPosition(3, static_cast<int>(last)); // another track
    EXPECT_EQ(ev.lvTrackEvents->currentIndex().row(), 0);
    ev.MsgPlayPosition(2, static_cast<int>(last));
    // The message carries an event index, while the list counts rows; RowOf translates, since
    // filters can make the two differ.
    EXPECT_EQ(ev.lvTrackEvents->currentIndex().row(), RowOf(last));
    EXPECT_TRUE(ev.UpdateInput);
    EXPECT_FALSE(ev.btnApply->isEnabled()); // no editing while an engine runs
}

TEST_F(EditorsTest, SaveAsTextWritesTheListedEvents)
{
    Build(DemoSong(), 3);
    const std::string file = (dir_ / "bass.txt").string();
    ScriptedAnswers answers;
    // Queued beforehand, as the file dialog asks for its name during the click below.
    answers.AddFile(QString::fromStdString(file));
    Events().btnSaveAsTextClick();
    EXPECT_EQ(LastBoxText(), "Successfully wrote file " + file);
    // Binary mode keeps the carriage returns, which the last check counts.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("     # | Bar:Beat:Tick  |", 0), 0u);
    EXPECT_NE(s.find("controller-> | Volume (coarse) = 100|\r\n"), std::string::npos) << s;
    // One line per event and one for the header; this holds while the filters hide nothing.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), static_cast<long>(Tracks[3].Data.size()) + 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\r'), std::count(s.begin(), s.end(), '\n'));
}

TEST_F(EditorsTest, NewEventDialogBuildsEachKind)
{
    Build(DemoSong(), 3);
    auto& dialog = *newEvent_;
    BoxAnswers boxes;
    boxes.text = [](const QString&) { return std::optional<QString>("Verse"); };
    struct Case
    {
        const char* name;
        int track;
        // Runs after Prepare, because Prepare sets the dialog up anew for each case.
        std::function<void()> choose;
        std::function<bool(const song::TrackDataRec&)> added;
    };
    const std::vector<Case> cases = {
        {"a note at 1:1:0 with length 200", 3,
         [&] {
             dialog.PageControl1->setCurrentIndex(0);
             dialog.spedLength->setValue(200);
         },
         [](const song::TrackDataRec& e) { return e.IsNoteOn() && e.When == 0 && e.NLength == 200; }},
        {"pan presets 64", 3,
         [&] {
             // Row 10 of the list is controller 10. The value is left alone, so the 64 expected
             // below comes from the dialog's preset for pan.
             dialog.PageControl1->setCurrentIndex(1);
             dialog.lbControllers->setCurrentRow(10);
         },
         [](const song::TrackDataRec& e) {
             return e.Ctrl == song::evController && e.Note == 10 && e.Vel == 64;
         }},
        {"tempo 120 on track 1", 1,
         [&] {
             dialog.PageControl1->setCurrentIndex(3);
             // 120 BPM is 60,000,000 / 120 = 500,000 microseconds per quarter.
             dialog.spedTempo->setValue(120);
             dialog.rbTempoClick(dialog.rbTempo);
         },
         [](const song::TrackDataRec& e) { return e.IsMeta(song::metaTempo) && e.Tempo == 500000; }},
        {"E minor as one sharp", 1,
         [&] {
             dialog.PageControl1->setCurrentIndex(3);
             // Index 4 is E. E minor shares its one sharp with G major, so the top byte is 1, and
             // the byte after it is 1 for minor.
             dialog.cbKey->setCurrentIndex(4);
             dialog.cbMajMin->setCurrentIndex(1);
             dialog.rbTempoClick(dialog.rbKeySign);
         },
         [](const song::TrackDataRec& e) {
             return e.IsMeta(song::metaKeySig) && uint32_t(e.Pointr) == 0x01010000u;
         }},
        {"a marker text", 3,
         [&] {
             dialog.PageControl1->setCurrentIndex(3);
             dialog.rbTextClick(dialog.rbMarker);
         },
         [](const song::TrackDataRec& e) {
             // The event holds a reference in Pointr, not the characters; GetMessage looks the
             // text up.
             return e.IsMeta(song::metaMarker) && song::MidiIO->GetMessage(e.Pointr) == "Verse";
         }},
    };
    for (const Case& c : cases) {
        dialog.Prepare(c.track, {});
        c.choose();
        const size_t before = Tracks[c.track].Data.size();
        dialog.btnAddClick();
        // Greater, not exactly one more: a note adds its note-off too.
        ASSERT_GT(Tracks[c.track].Data.size(), before) << c.name;
        // The dialog does not report where it inserted, so the whole track is searched.
        EXPECT_TRUE(std::any_of(Tracks[c.track].Data.begin(), Tracks[c.track].Data.end(), c.added)) << c.name;
        EXPECT_TRUE(TrackIsConsistent(Tracks[c.track].Data)) << c.name;
    }
    // A time signature starts at the bar's first beat; the track-1 options are off elsewhere.
    dialog.Prepare(1, {2, 3, 40});
    dialog.PageControl1->setCurrentIndex(3);
    // Prepare asked for 2:3:40. Choosing a time signature pulls the position back to the start of
    // the bar and locks the beat.
    dialog.rbTempoClick(dialog.rbTimeSign);
    EXPECT_EQ(dialog.spedBeat->value(), 1);
    EXPECT_EQ(dialog.spedTicks->value(), 0);
    EXPECT_FALSE(dialog.spedBeat->isEnabled());
    dialog.Prepare(2, {});
    EXPECT_FALSE(dialog.rbTempo->isEnabled());
    EXPECT_FALSE(dialog.rbLyrics->isEnabled());
    // A cancelled text adds nothing and leaves the dialog open.
    boxes.text = [](const QString&) { return std::optional<QString>(); };
    // The empty answer stands for Cancel, unlike an empty string, which would be an answer.
    dialog.rbTextClick(dialog.rbText);
    dialog.PageControl1->setCurrentIndex(3);
    const size_t before = Tracks[2].Data.size();
    dialog.btnAddClick();
    EXPECT_EQ(Tracks[2].Data.size(), before);
}

TEST_F(EditorsTest, NewEventDialogRefusesATypedTempoItCannotHold)
{
    Build(DemoSong(), 1);
    auto& dialog = *newEvent_;
    // The inner line edit is used because setValue() would clamp to the allowed range, and the
    // test needs what a user can really type.
    QLineEdit* typing = dialog.spedTempo->findChild<QLineEdit*>();
    ASSERT_TRUE(typing);
    struct Case
    {
        const char* typed;
        bool added;
        // In microseconds per quarter: 60,000,000 / 90 is 666,666.67, rounded to 666667. 2 BPM
        // would need 30,000,000, more than the 16,777,215 that the three bytes of a tempo event
        // can hold. Refused rows do not compare this field.
        int32_t tempo;
    };
    // 0 and 2 BPM are below what a tempo event holds (the edit's minimum is 3.58 BPM).
    for (const Case c : {Case{"0", false, 0}, Case{"2", false, 0}, Case{"90", true, 666667}}) {
        dialog.Prepare(1, {});
        dialog.PageControl1->setCurrentIndex(3);
        typing->selectAll();
        QTest::keyClicks(typing, c.typed);
        // Typing a tempo also has to choose the tempo button; the test does not click it.
        EXPECT_TRUE(dialog.rbTempo->isChecked()) << c.typed;
        // Clears the boxes of earlier cases, so the counts below belong to this one.
        MessageBoxes::ClearShown();
        const size_t before = Tracks[1].Data.size();
        dialog.btnAddClick();
        EXPECT_EQ(Tracks[1].Data.size() > before, c.added) << c.typed;
        if (c.added) {
            EXPECT_TRUE(MessageBoxes::Shown().empty()) << c.typed;
            EXPECT_TRUE(std::any_of(
                Tracks[1].Data.begin(), Tracks[1].Data.end(),
                [&](const song::TrackDataRec& e) { return e.IsMeta(song::metaTempo) && e.Tempo == c.tempo; }))
                << c.typed;
        } else {
            ASSERT_EQ(MessageBoxes::Shown().size(), 1u) << c.typed;
            EXPECT_EQ(MessageBoxes::Shown()[0].text, editors::kBadTempoText) << c.typed;
        }
    }
}

TEST_F(EditorsTest, NewEventDialogOnADrumTrackListsPercussionSets)
{
    testsupport::SmfBuilder b(1, 96);
    b.AddTrack().Tempo(0, 500000).TimeSig(0, 4, 2).EndOfTrack(96);
    // Channel 9 counted from 0 is the General MIDI percussion channel, and this is what makes it a
    // drum track.
    b.AddTrack().TrackName(0, "Drums").NoteOn(0, 9, 36, 100).NoteOff(96, 9, 36).EndOfTrack(0);
    Build(b, 2);
    auto& dialog = *newEvent_;
    dialog.Prepare(2, {});
    // A melodic track would offer 128 programs. The sets have their own, sparse program numbers,
    // so a row is not a program number.
    ASSERT_EQ(dialog.lbMidiProgs->count(), 16);
    dialog.PageControl1->setCurrentIndex(2);
    dialog.lbMidiProgs->setCurrentRow(2); // Room 1: program 7
    dialog.btnAddClick();
    EXPECT_NE(FirstOf(2, song::evProgram, 7), editors::npos);
}

TEST_F(EditorsTest, VolumeDialogInsertsAtTheCursorAndItsEditsCarry)
{
    Build(DemoSong(), 3);
    auto& dialog = *volume_;
    // Two bars of 4 * 96 ticks, one beat of 96 and 10 more make tick 874.
    dialog.Prepare(3, 96 * 4 * 2 + 96 + 10); // bar 3, beat 2, tick 10
    EXPECT_EQ(dialog.spedBar->value(), 3);
    EXPECT_EQ(dialog.spedBeat->value(), 2);
    EXPECT_EQ(dialog.spedTicks->value(), 10);
    // One more than the last real tick, 95, so that stepping up can reach 96 and carry into the
    // next beat.
    EXPECT_EQ(dialog.spedTicks->maximum(), 96);
    dialog.spedVolume->setValue(77);
    dialog.btnOKClick();
    const size_t cc = FirstOf(3, song::evController, 7);
    ASSERT_NE(cc, editors::npos);
    bool found = false;
    // The song already has a volume event on this track, so finding some controller 7 proves
    // little. Value and tick must match as well: 96 * 9 + 10 is the same 874.
    for (const auto& e : Tracks[3].Data)
        found =
            found || (e.Ctrl == song::evController && e.Note == 7 && e.Vel == 77 && e.When == 96 * 9 + 10);
    EXPECT_TRUE(found);

    struct Carry
    {
        const char* name;
        int bar, beat, tick;
        // Changes one field as a user's step would. The handlers run inside setValue(), so the
        // carried position can be read right after.
        std::function<void()> step;
        int wantBar, wantBeat, wantTick;
    };
    // In ticks the last row goes from 2:4:95, which is 384 + 288 + 95 = 767, to 768, the start of
    // bar 3. The middle row steps down from 3:1 and needs the length of bar 2 to find beat 4. In
    // bar 1 there is no bar to borrow from, so the position stays.
    const std::vector<Carry> carries = {
        {"beat below 1 in bar 1 is refused", 1, 1, 0, [&] { dialog.spedBeat->setValue(0); }, 1, 1, 0},
        {"beat below 1 in bar 3 gives the last beat of bar 2", 3, 1, 0, [&] { dialog.spedBeat->setValue(0); },
         2, 4, 0},
        {"ticks to the PPQN in the last beat give the next bar", 2, 4, 95,
         [&] { dialog.spedTicks->setValue(96); }, 3, 1, 0},
    };
    for (const Carry& c : carries) {
        // Each row starts from a fresh position, so the carry of one row cannot reach the next.
        dialog.Prepare(3, song::MidiIO->GetWhenFromBarBeat(double(c.bar), double(c.beat)) +
                              static_cast<uint32_t>(c.tick));
        c.step();
        EXPECT_EQ(dialog.spedBar->value(), c.wantBar) << c.name;
        EXPECT_EQ(dialog.spedBeat->value(), c.wantBeat) << c.name;
        EXPECT_EQ(dialog.spedTicks->value(), c.wantTick) << c.name;
    }
}
