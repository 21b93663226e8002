// The window around the grid: stored settings, the marker list and bar, tool commands, the note
// panel, the scale panel and following the play position.
#include "../follow_fakes.h"
#include "../track_checks.h"
#include "editors/Scales.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/KeyboardStrip.h"
#include "editors/ui/MarkerBar.h"
#include "editors/ui/ScalePanel.h"
#include "platform/IniFile.h"
#include "roll_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

using namespace editors;
using namespace editors::ui;
using platform::qt::MessageBoxes;

namespace {

struct TextAnswers
{
    explicit TextAnswers(std::vector<std::optional<QString>> answers) : answers_(std::move(answers))
    {
        SetTextAnswerer([this](const QString& caption, const QString&, const QString& value) {
            asked.push_back(caption + "|" + value);
            if (next_ >= answers_.size()) return std::optional<QString>();
            return answers_[next_++];
        });
    }
    ~TextAnswers() { SetTextAnswerer(nullptr); }
    std::vector<QString> asked;

  private:
    std::vector<std::optional<QString>> answers_;
    size_t next_ = 0;
};

struct FakeRange : PlayRangePort
{
    int startBar = 0, startBeat = 0, stopBar = 0, stopBeat = 0;
    void SetStart(int bar, int beat, int) override { startBar = bar, startBeat = beat; }
    void SetStop(int bar, int beat, int) override { stopBar = bar, stopBeat = beat; }
};

} // namespace

TEST_F(RollTest, StoredSettingsAreLimitedAndWrittenBack)
{
    WriteIni("[PianoRoll]\nHorizontal zoom=500\nVertical Zoom=6\n[Pianoroll]\nGrid size=0\nShow dark keys=1\n"
             "Scroll mode=0\n[User scales]\nPenta=0,2,4,7,9\nBroken=,2,13\n");
    MakeForm();
    EXPECT_EQ(form_->tbHorizZoom->value(), 128);
    EXPECT_EQ(form_->cbVertZoom->currentText(), "6");
    EXPECT_EQ(form_->tbGridSize->value(), 1);
    EXPECT_TRUE(form_->ShowDarkKeys);
    EXPECT_EQ(form_->ScrollTo, stNothing);
    EXPECT_FALSE(form_->cbScrollMode->isEnabled()); // "Nothing" leaves the manner off
    EXPECT_EQ(form_->ScalePanel->clScaleMode->count(), 8);
    form_->tbHorizZoom->setValue(64);
    form_->FormDestroy("", "");
    const platform::MemIniFile ini(ini_);
    EXPECT_EQ(ini.ReadInteger("PianoRoll", "Horizontal zoom", 0), 64);
    EXPECT_EQ(ini.ReadInteger("PianoRoll", "Vertical Zoom", 99), -2);
}

TEST_F(RollTest, MarkerNamesAreTakenWhenTheArrangementCanKeepThem)
{
    MakeForm();
    Open(DemoSong());
    FakeRange range;
    form_->SetPlayRange(&range);
    struct Case
    {
        std::optional<QString> typed; // none: the box was cancelled
        QString listed;               // empty: no marker added
        bool changed;
    };
    const Case cases[] = {
        {QString("<proposal>"), "<proposal>", true}, // "Mark n [Bar 3]" as proposed
        {QString("  Chorus "), "Chorus", true},      // spaces around it go
        {QString("Start at"), "", false},            // the play range's keys
        {QString("Stop at"), "", false},
        {QString("a=b"), "", false}, // what an INI key cannot hold
        {QString("[Intro"), "", false},
        {QString(";note"), "", false},
        {QString("   "), "", false},
        {std::nullopt, "", true}, // a cancelled box still marks the arrangement
    };
    for (const Case& c : cases) {
        const int before = form_->lbMarkers->count();
        const QString proposed = QString("Mark %1 [Bar 3]").arg(before);
        const QString typed = c.typed.value_or(QString()).replace("<proposal>", proposed);
        const QString listed = QString(c.listed).replace("<proposal>", proposed);
        const bool changed = c.changed;
        mainwindow::Document().SetChangeMarks(false, false);
        MessageBoxes::ClearShown();
        {
            TextAnswers answers({c.typed ? std::optional<QString>(typed) : std::nullopt});
            form_->pbMarkersMouseDown(Qt::LeftButton, {}, 300); // bar 3
        }
        SCOPED_TRACE(typed.toStdString());
        if (listed.isEmpty()) {
            EXPECT_EQ(form_->lbMarkers->count(), before);
        } else {
            ASSERT_EQ(form_->lbMarkers->count(), before + 1);
            EXPECT_EQ(form_->lbMarkers->item(before)->text(), listed);
            EXPECT_EQ(song::lbMarkers.Items.back().Text, listed.toStdString());
        }
        const bool refused = c.typed && listed.isEmpty();
        EXPECT_EQ(MessageBoxes::Shown().size(), refused ? 1u : 0u);
        EXPECT_EQ(mainwindow::Document().ArrChanged(), changed);
    }
}

TEST_F(RollTest, UserMarkersAreAddedMovedAndDeleted)
{
    MakeForm();
    Open(DemoSong());
    FakeRange range;
    form_->SetPlayRange(&range);
    const int fixed = form_->lbMarkers->count();
    {
        TextAnswers answers({QString("Verse")});
        form_->pbMarkersMouseDown(Qt::LeftButton, {}, 300); // bar 3 at zoom 32
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0], QString("Add marker at 900 in bar 3|Mark %1 [Bar 3]").arg(fixed));
    }
    ASSERT_EQ(form_->lbMarkers->count(), fixed + 1);
    EXPECT_EQ(song::FirstNewMarker, fixed);
    // A right click sets the range start, with Ctrl the stop.
    form_->pbMarkersMouseDown(Qt::RightButton, {}, 6 * 128 + 2 * 32 + 5);
    EXPECT_EQ(range.startBar, 7);
    EXPECT_EQ(range.startBeat, 3);
    form_->pbMarkersMouseDown(Qt::RightButton, Qt::ControlModifier, 6 * 128 + 2 * 32 + 5);
    EXPECT_EQ(range.stopBar, 7);
    EXPECT_FALSE(range.ByMarkers());

    // Fixed items cannot be moved; a tick that is not a number is refused.
    form_->lbMarkers->setCurrentRow(1);
    {
        TextAnswers answers({QString("5")});
        form_->lbMarkersDblClick();
        EXPECT_TRUE(answers.asked.empty());
    }
    form_->lbMarkers->setCurrentRow(fixed);
    MessageBoxes::ClearShown();
    {
        TextAnswers answers({QString("12a"), QString("1200")});
        form_->lbMarkersDblClick();
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
        EXPECT_EQ(MessageBoxes::Shown()[0].text, "Invalid value");
        form_->lbMarkersDblClick();
    }
    EXPECT_EQ(song::lbMarkers.Items[static_cast<size_t>(fixed)].When, 1200);

    // "Play from mark" on "Bar/beat stop" does nothing; deleting the only user marker.
    int plays = 0;
    form_->Hooks().playToSpeakers = [&plays] { ++plays; };
    form_->lbMarkers->setCurrentRow(2);
    form_->btnPlayFromMarkClick();
    EXPECT_EQ(plays, 0);
    form_->lbMarkers->setCurrentRow(fixed);
    form_->lbMarkersClick();
    EXPECT_TRUE(form_->btnEraseMarkert->isEnabled());
    form_->btnEraseMarkertClick();
    EXPECT_EQ(form_->lbMarkers->count(), fixed);
    EXPECT_EQ(song::FirstNewMarker, -1);
    EXPECT_FALSE(form_->btnEraseMarkert->isEnabled());
    form_->SetPlayRange(nullptr);
}

TEST_F(RollTest, ToolCommands)
{
    MakeForm();
    Open(DemoSong());
    form_->SelectTrack(2);
    // Zooming out stops at 2, in at 128.
    form_->tbHorizZoom->setValue(3);
    form_->btnZoomOutClick();
    form_->btnZoomOutClick();
    EXPECT_EQ(form_->tbHorizZoom->value(), 2);
    form_->tbHorizZoom->setValue(127);
    form_->btnZoomInClick();
    form_->btnZoomInClick();
    EXPECT_EQ(form_->tbHorizZoom->value(), 128);
    // "Select All" twice selects all, then nothing.
    form_->btnSelAllClick();
    EXPECT_EQ(form_->GetNumSelNotes(), static_cast<int>(song::Tracks[2].Data.size()));
    form_->btnSelAllClick();
    EXPECT_EQ(form_->GetNumSelNotes(), 0);
    // A right click on a key selects its notes, a second one unselects them.
    form_->LiveNote = 72;
    form_->pbKeysMouseDown(Qt::RightButton);
    EXPECT_EQ(form_->GetNumSelNotes(), 1);
    form_->pbKeysMouseDown(Qt::RightButton);
    EXPECT_EQ(form_->GetNumSelNotes(), 0);
    // The strip: chromatic rows left of x 40, white keys from 40.
    const int y = form_->Geometry().CentreY(73); // C#
    form_->pbKeysMouseMove(39, y);
    EXPECT_EQ(form_->LiveNote, 73);
    form_->pbKeysMouseMove(40, y);
    EXPECT_NE(form_->LiveNote, 73);
    // The grid's resolution, and a double click on the edit track's own note.
    form_->tbGridSize->setValue(6);
    EXPECT_EQ(form_->PPQNDivision, 8);
    form_->NoteInfoTrack = 2;
    form_->PianoRollDblClick();
    EXPECT_EQ(form_->EditTrack(), 2);
    form_->NoteInfoTrack = 3;
    form_->PianoRollDblClick();
    EXPECT_EQ(form_->EditTrack(), 3);
    // Pages follow the tools.
    form_->btnInsertNote->setChecked(true);
    form_->btnInsertNoteClick(false);
    EXPECT_EQ(form_->PRPageControl->currentIndex(), pgDrawNote);
    form_->btnSelect->setChecked(true);
    form_->btnSelectClick();
    EXPECT_EQ(form_->PRPageControl->currentIndex(), pgCopyPaste);
    EXPECT_TRUE(form_->stSelectedHint->text().startsWith("No events selected."));
}

TEST_F(RollTest, StartImageDraggedWithSnapTakesTheBeat)
{
    MakeForm();
    Open(DemoSong());
    FakeRange range;
    form_->SetPlayRange(&range);
    form_->btnSnap->setChecked(true);
    form_->imStartStopMouseDown(false, 5);
    form_->imStartStopMouseMove(false, 300); // bar 3, beat 2 and some ticks
    form_->imStartStopMouseUp(false);
    EXPECT_EQ(range.startBar, 3);
    EXPECT_EQ(range.startBeat, 2);
    form_->SetPlayRange(nullptr);
}

TEST_F(RollTest, TheNotePanelShowsAndChangesTheSelectedNote)
{
    MakeForm();
    Open(DemoSong());
    form_->SelectTrack(2);
    TEditNoteFrame& panel = *form_->EditNoteFrame;
    const int y = form_->Geometry().CentreY(72);
    form_->PianoRollMouseDown(Qt::LeftButton, {}, 140, y);
    form_->PianoRollMouseUp(Qt::LeftButton, {}, 140, y);
    ASSERT_TRUE(panel.GroupBox->isEnabled());
    EXPECT_EQ(panel.spedBar->value(), 2);
    EXPECT_EQ(panel.spedNote->value(), 72);
    struct LengthCase
    {
        int length;
        const char* item;
        bool dot;
    };
    for (LengthCase c : {LengthCase{144, "1/4  (96)", true}, LengthCase{288, "1/3  (128)", false}, LengthCase{100, "1/6  (64)", false}}) {
        panel.ShowDraggedLength(c.length);
        EXPECT_EQ(panel.cbNoteLengths->currentText(), c.item) << c.length;
        EXPECT_EQ(panel.cbDot->isChecked(), c.dot) << c.length;
    }
    panel.ShowSelectedNote(2);
    // Key edits apply at once, one undo step each; a time edit waits for "Apply".
    panel.spedNote->setValue(73);
    EXPECT_EQ(UndoDepth(2), 1);
    EXPECT_EQ(song::Tracks[2].Data[song::Tracks[2].SelNote.EventNr].Note, 73);
    panel.spedBar->setValue(3);
    EXPECT_EQ(UndoDepth(2), 1);
    EXPECT_TRUE(panel.btnWhen->isEnabled());
    // Stepping the tick up from 95 carries into the next beat; the beat up from 4 into the next bar.
    panel.spedTicks->setValue(95);
    panel.spedTicks->setValue(96);
    EXPECT_EQ(panel.spedBeat->value(), 2);
    EXPECT_EQ(panel.spedTicks->value(), 0);
    panel.spedBeat->setValue(4);
    panel.spedBeat->setValue(5);
    EXPECT_EQ(panel.spedBar->value(), 4);
    EXPECT_EQ(panel.spedBeat->value(), 1);
    panel.btnWhen->click();
    EXPECT_EQ(song::Tracks[2].Data[song::Tracks[2].SelNote.EventNr].When, 3 * 384);
    EXPECT_TRUE(editortest::TrackIsConsistent(song::Tracks[2].Data));
    // "Duplicate" one key higher; on key 127 nothing.
    const int notes = CountNotes(song::Tracks[2].Data);
    panel.btnDuplicateClick();
    EXPECT_EQ(CountNotes(song::Tracks[2].Data), notes + 1);
    EXPECT_EQ(panel.spedNote->value(), 74);
    panel.spedNote->setValue(127);
    panel.btnDuplicateClick();
    EXPECT_EQ(CountNotes(song::Tracks[2].Data), notes + 1);
}

TEST_F(RollTest, ScalesChosenByTheirKeysAndUserScales)
{
    MakeForm();
    TScalePanel& scales = *form_->ScalePanel;
    int tuningRoot = -1;
    form_->Hooks().scaleRootChanged = [&tuningRoot](int root) { tuningRoot = root; };
    scales.clScaleRoot->setCurrentIndex(2);
    scales.clScaleRootChange(); // the tuning follows whether or not its box is checked
    EXPECT_EQ(tuningRoot, 2);
    EXPECT_EQ(scales.KeyTLMDCheckBox[4]->text(), "F#");
    // Boxes 0 2 4 6 7 9 11 are the Lydian scale.
    for (int i = 0; i < 12; ++i)
        scales.KeyTLMDCheckBox[static_cast<size_t>(i)]->setChecked(std::string("101010110101")[static_cast<size_t>(i)] == '1');
    scales.cbKey1Change();
    EXPECT_EQ(scales.clScaleMode->currentText(), "Lydian major");
    EXPECT_FALSE(scales.btnAddScale->isEnabled());
    scales.KeyTLMDCheckBox[1]->setChecked(true);
    scales.cbKey1Change();
    EXPECT_TRUE(scales.btnAddScale->isEnabled());
    // A built-in name in another case is refused, then a new name is stored.
    MessageBoxes::ClearShown();
    {
        TextAnswers answers({QString("natural MAJOR"), QString("Mine")});
        scales.btnAddScaleClick();
    }
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "You cannot overwrite one of the inbuilt scales. Give it a new name.");
    EXPECT_EQ(scales.clScaleMode->currentText(), "Mine");
    EXPECT_EQ(platform::MemIniFile(ini_).ReadString("User scales", "Mine", ""), "0,1,2,4,6,7,9,11");
    scales.btnDelScaleClick();
    EXPECT_FALSE(platform::MemIniFile(ini_).ValueExists("User scales", "Mine"));
    EXPECT_EQ(scales.clScaleMode->count(), kBuiltInScaleCount);
}

TEST_F(RollTest, FollowingThePlayPositionPageWise)
{
    MakeForm({1000, 700});
    Open(DemoSong());
    editortest::FakeSource source;
    source.playing = false;
    editortest::FakeClock clock;
    form_->SetPositionSource(&source, &clock);
    form_->SetHorzScrollRange(96 * 200);
    form_->ScrollTo = stTick;
    form_->ScrollSmoothMode = smPageWise;
    source.playing = true;
    source.sample = {0, 0, 5.0, 0, 0, 1, false}; // 5 ms per tick
    form_->FollowTimerTick();                  // the play is found: following starts at 0
    form_->LastWholeBarX = 512;
    clock.now = 1000; // tick 200, pixel 67: left of the last whole bar
    form_->FollowTimerTick();
    EXPECT_EQ(form_->ScrollBox1->ScrollX(), 0);
    EXPECT_EQ(form_->ScrollToPos, 200u);
    clock.now = 8000; // tick 1600, pixel 533: beyond it
    form_->FollowTimerTick();
    EXPECT_EQ(form_->ScrollBox1->ScrollX(), 512);
    source.playing = false;
    form_->FollowTimerTick();
    EXPECT_FALSE(form_->ScrollBox1->PlayLine()->isVisible());
    form_->SetPositionSource(nullptr);
}
