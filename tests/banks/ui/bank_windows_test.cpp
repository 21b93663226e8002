// The bank windows offscreen: the program pickers, the sound-file manager (list, folders, preview
// against a fake engine, play, info), the alternatives and folders window and the override tree.
#include "bank_ui_fixture.h"

#include "banks/Alternatives.h"
#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/SoundFileIndex.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/MidiPickers.h"
#include "banks/ui/SFManagerForm.h"
#include "banks/ui/Sf2FoldersForm.h"
#include "banks/ui/Sf2OverrideForm.h"
#include "banks/ui/SoundFolderList.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "song/TrackTable.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace banks;
using namespace banks::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

// An engine that makes no sound: it only tracks whether it is running and records what it was
// told, so a test can compare the order of calls and the notes struck. Starting and stopping flip
// the same flag that EngineExists and KeyboardMode report, which lets the window see the effect of
// its own calls.
struct FakeEngine : IPreviewEngine
{
    bool exists = false;
    // Start, stop and all-keys-off go here in call order. Notes are kept apart in noteOns, so a
    // test can clear the notes and still check which call came first or last.
    std::vector<std::string> calls;
    std::vector<int> noteOns;

    bool EngineExists() const override { return exists; }
    bool KeyboardMode() const override { return exists; }
    bool StartKeyboard() override
    {
        calls.push_back("start");
        exists = true;
        return true;
    }
    void PlayPreviewNote(int key, int velocity) override
    {
        // Only velocities above 0 count as struck notes. A call with velocity 0 leaves no trace,
        // so the expected lists hold just the keys that sound.
        if (velocity > 0) noteOns.push_back(key);
    }
    void AllLiveKeysOff() override { calls.push_back("keys off"); }
    bool ProcessingNotes() const override { return false; }
    void StopKeyboard() override
    {
        calls.push_back("stop");
        exists = false;
    }
};

// The main window as the bank windows see it. Queries answer from plain fields that a test may
// change between two steps, and requests go to the log as short text. The engine is a member, so
// it outlives each form a test creates on its stack.
struct TestHost : BatchBankWindowsHost
{
    std::string ini;
    FakeEngine engine;
    // When false, PreviewEngine returns null, which stands for a program without live play.
    bool withEngine = true;
    bool songLoaded = true;
    bool arrangementOpen = false;
    int focused = 0;
    std::vector<std::string> log;
    // The answer of the file chooser; it stays in force until the test sets another one, and an
    // empty optional means that nothing was chosen.
    std::optional<std::string> chosenFile;
    // A negative value leaves the caller's bank or preset as it was passed in. The tests here keep
    // both at -1, so just the file changes.
    int chosenBank = -1, chosenPreset = -1;

    std::string SettingsFile() const override { return ini; }
    int FocusedTrack() const override { return focused; }
    bool SoundFileButtonEnabled() const override { return true; }
    bool SongLoaded() const override { return songLoaded; }
    bool ArrangementOpen() const override { return arrangementOpen; }
    IPreviewEngine* PreviewEngine() override { return withEngine ? &engine : nullptr; }
    // The text depends on whether the engine still runs at this moment, which turns the order
    // "stop the preview, then play" into something the log can prove.
    void PlayClick() override { log.push_back(engine.exists ? "play while the preview runs" : "play"); }
    void AssignFileToTrack(const std::string& file, int track) override
    {
        // Only the file name is logged, since the folder differs with the temporary directory.
        log.push_back("assign " + fs::path(file).filename().string() + " to " + std::to_string(track));
    }
    void AssignPresetFromFile(int track, int progNum, const std::string& file) override
    {
        log.push_back("preset " + std::to_string(track) + ":" + std::to_string(progNum) + " " +
                      fs::path(file).filename().string());
    }
    std::optional<std::string> ChooseSoundFile(const std::string&, const std::string&, int& bank,
                                               int& preset) override
    {
        if (chosenBank >= 0) bank = chosenBank;
        if (chosenPreset >= 0) preset = chosenPreset;
        return chosenFile;
    }
};

// Each test gets an empty folder, a settings file path inside it and this host installed as the
// global one. The index belongs to the fixture because several windows can share it; forms are
// locals of the test body and are gone before TearDown runs.
class BankWindows : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        TestApp();
        dir = testsupport::FreshTempDir("w");
        host.ini = (dir / "Corvalune.ini").string();
        // The host is installed before a test creates its first form, because forms take their
        // settings path and engine from it.
        SetBankHost(&host);
        BankOptions().ChannelNumbers = false;
        MessageBoxes::ClearShown();
    }
    void TearDown() override
    {
        // The scan is stopped first, while the host is still installed and the fixture's members
        // still exist. The remaining lines reset globals that would otherwise carry over into the
        // next test.
        index.CancelScan();
        SetBankHost(nullptr);
        BankOptions().ChannelNumbers = false;
        banks::DefaultSf2.reset();
        banks::DefaultSf2File.clear();
        song::NumTracks = 0;
    }

    // Runs the event loop until the list is neither being built nor updated, for at most 5
    // seconds. A failed ASSERT in this helper leaves only the helper, so the calling test goes on
    // to its next line.
    void WaitForList(TSFManagerForm& form)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ListBuilding() && !form.Updating; }, 5000));
    }
    // Reads the displayed text of one column from top to bottom, so a comparison checks the order
    // of the rows as well as their contents. In these tests column 0 is the bank, 1 the preset
    // name and 2 the file name.
    std::vector<std::string> Column(TSFManagerForm& form, int column)
    {
        std::vector<std::string> out;
        for (int r = 0; r < form.Model()->rowCount(); ++r)
            out.push_back(TManagerListModel::Text(form.Model()->Row(r), column));
        return out;
    }

    fs::path dir;
    TestHost host;
    TSoundFileIndex index;
};

// ---- pickers ----------------------------------------------------------------------------------------

TEST_F(BankWindows, PickersAnswerTheButtonOrKeepTheChoice)
{
    QWidget owner;
    // With this option on, captions count from 1, so button 0 reads "001"; with it off the same
    // button reads "000". The returned value is the button's index in both cases.
    BankOptions().ChannelNumbers = true;
    TfMidiProgs* progs = fMidiProgs(&owner);
    // The action must be queued before Choose, which blocks until the picker closes; the queued
    // timer then fires inside the picker's own event loop. The cast relies on the picker being the
    // active modal widget.
    WhenModal([](QWidget* w) {
        auto* picker = static_cast<TfMidiProgs*>(w);
        EXPECT_EQ(picker->btnGroup->button(0)->text(), "001 Acoustic Grand");
        EXPECT_TRUE(picker->btnGroup->button(40)->isChecked());
        picker->btnGroup->button(0)->click();
    });
    EXPECT_EQ(progs->Choose(40), 0);

    TfMidiPercs* kits = fMidiPercs(&owner);
    WhenModal([](QWidget* w) {
        auto* picker = static_cast<TfMidiPercs*>(w);
        EXPECT_EQ(picker->btnGroup->button(1)->text(), "002=Standard 2");
        picker->btnGroup->button(1)->click();
    });
    EXPECT_EQ(kits->Choose(0), 1);
    EXPECT_EQ(TfMidiPercs::ProgramOfRow(1), 1);

    // A key closes with the old choice; captions follow the display setting at the next show.
    BankOptions().ChannelNumbers = false;
    WhenModal([](QWidget* w) {
        EXPECT_EQ(static_cast<TfMidiProgs*>(w)->btnGroup->button(0)->text(), "000 Acoustic Grand");
        QTest::keyClick(w, Qt::Key_A);
    });
    EXPECT_EQ(progs->Choose(7), 7);
    // Kits are not numbered without gaps, so row and program differ: program 25 sits in row 6. A
    // program with no row, such as 99, falls back to row 0.
    EXPECT_EQ(TfMidiPercs::RowOfProgram(25), 6);
    EXPECT_EQ(TfMidiPercs::RowOfProgram(99), 0);
}

// ---- sound-file manager -----------------------------------------------------------------------------

TEST_F(BankWindows, ManagerListsTheProgramOfTheCheckedFolders)
{
    const fs::path a = dir / "a", b = dir / "b";
    // Program 0 is shown at first. one.sf2 holds it in banks 0 and 8 and gives two rows, two.sf2
    // holds it in bank 1 and gives one, so three rows are expected. deep.sf2 lies in a subfolder
    // of a and must not appear.
    testsupport::WritePresetBank(a / "one.sf2", {{0, 0}, {8, 0}, {128, 25}});
    testsupport::WritePresetBank(a / "sub" / "deep.sf2", {{0, 0}});
    testsupport::WritePresetBank(b / "two.sf2", {{1, 0}, {128, 25}, {128, 26}});
    ASSERT_TRUE(WriteSoundFolder(host.ini, a.string(), 0));
    ASSERT_TRUE(WriteSoundFolder(host.ini, b.string(), 1));

    TSFManagerForm form(index);
    EXPECT_EQ(form.btnMelodics->text(), "000 Acoustic Grand");
    EXPECT_EQ(form.btnPercussion->text(), "000 Standard 1");
    ASSERT_EQ(form.lbFolders->count(), 2);
    EXPECT_EQ(form.lbFolders->item(1)->text().toStdString(), b.string() + "/*/*/...")
        << "the system's separators";
    // Showing the form only arms the timer. No event loop has run when the next checks are made,
    // so the tag is set while the model still has no rows.
    form.show();
    // An empty list is built half a second after the window opens.
    EXPECT_EQ(form.CEGCTag, TSFManagerForm::kBuildListTag);
    EXPECT_EQ(form.Model()->rowCount(), 0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.Model()->rowCount() == 3 && !form.ListBuilding(); }, 30000));
    WaitForList(form);
    EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"one.sf2", "one.sf2", "two.sf2"}));
    EXPECT_EQ(Column(form, 0), (std::vector<std::string>{"000", "008", "001"}));
    EXPECT_TRUE(form.selSf2File); // row 0 selected and opened
    EXPECT_EQ(form.bank, 0);
    EXPECT_TRUE(form.btnInfo->isEnabled());

    // Kit 25: only files with 128:25.
    WhenModal([](QWidget* w) { static_cast<TfMidiPercs*>(w)->btnGroup->button(6)->click(); });
    form.btnPercussion->click();
    EXPECT_EQ(form.btnPercussion->text(), "025 TR-909");
    WaitForList(form);
    EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"one.sf2", "two.sf2"}));
    EXPECT_EQ(Column(form, 0), (std::vector<std::string>{"128", "128"}));

    // Hiding folder b with the button stores 3 (hidden, with subfolders) and drops its rows.
    form.lbFolders->setCurrentRow(1);
    // Folder b was stored as 1; hiding adds 2 and gives 3, so the subfolder choice survives while
    // the folder is hidden.
    form.btnHideFolder->click();
    WaitForList(form);
    EXPECT_EQ(platform::MemIniFile(host.ini).ReadInteger(kSoundFileFolders, b.string(), -1), 3);
    EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"one.sf2"}));

    // Dropping a folder removes its key; the folder before it is selected.
    form.btnDropFolder->click();
    WaitForList(form);
    EXPECT_FALSE(platform::MemIniFile(host.ini).ValueExists(kSoundFileFolders, b.string()));
    EXPECT_EQ(form.lbFolders->count(), 1);
    EXPECT_EQ(form.lbFolders->currentRow(), 0);
    // The start value shows that GetFirstFolder really writes to its argument and does not just
    // leave it alone.
    std::string first = "unchanged";
    form.GetFirstFolder(first);
    EXPECT_EQ(first, a.string());
    form.hide();
}

TEST_F(BankWindows, ManagerSortsAddsFoldersAndShowsInformation)
{
    const fs::path a = dir / "a";
    // The preset names run opposite to the file names: zeta.sf2 holds "Alpha0_0" and alpha.sf2
    // holds "Zulu2_0". Sorting by file and sorting by preset therefore give opposite orders, and a
    // sort by the wrong one of these two columns would show.
    testsupport::WritePresetBank(a / "zeta.sf2", {{0, 0}}, "Alpha");
    testsupport::WritePresetBank(a / "alpha.sf2", {{2, 0}}, "Zulu");
    fs::create_directories(dir / "new" / "inner");
    testsupport::WritePresetBank(dir / "new" / "inner" / "found.sf2", {{5, 0}});
    ASSERT_TRUE(WriteSoundFolder(host.ini, a.string(), 0));
    TSFManagerForm form(index);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Model()->rowCount() == 2; }, 30000));
    WaitForList(form);
    EXPECT_EQ(Column(form, 2), (std::vector<std::string>{"alpha.sf2", "zeta.sf2"}));

    // Emits the header's signal directly, which has the effect of a click on column 1 without
    // needing a mouse position. The choice is stored in the same section as the folders.
    form.lvSFFiles->header()->sectionClicked(1);
    EXPECT_EQ(form.sortCol, 1);
    EXPECT_EQ(platform::MemIniFile(host.ini).ReadInteger(kSoundFileFolders, kSortTypeKey, -1), 1);
    EXPECT_EQ(Column(form, 1), (std::vector<std::string>{"Alpha0_0", "Zulu2_0"}));

    // "Add..." with subfolders: stored as 1, listed with the mark, searched.
    {
        // Yes answers the question about subfolders, and the added path answers the folder dialog.
        // The block keeps this script to the one click.
        ScriptedAnswers answers({Answer::Yes});
        answers.AddFile(QString::fromStdString((dir / "new").string()));
        form.btnAddFolder->click();
    }
    EXPECT_EQ(platform::MemIniFile(host.ini).ReadInteger(kSoundFileFolders, (dir / "new").string(), -1), 1);
    EXPECT_EQ(form.lbFolders->currentRow(), 1);
    EXPECT_EQ(form.lbFolders->currentItem()->checkState(), Qt::Checked);
    WaitForList(form);
    // found.sf2 lies in new/inner, so it is reached only because the folder was stored with
    // subfolders. Its preset N5_0 has to land between the other two, not at the end.
    EXPECT_EQ(Column(form, 1), (std::vector<std::string>{"Alpha0_0", "N5_0", "Zulu2_0"})); // kept in order
    // The list can be complete before the index has finished, so the scan is awaited before its
    // size is read. Three files with one preset each give 3.
    index.WaitScanDone();
    EXPECT_EQ(index.IndexSize(), 3u);

    // The sort column is read back by the next window; "Sort type" is no folder.
    TSFManagerForm again(index);
    EXPECT_EQ(again.sortCol, 1);
    EXPECT_EQ(again.lbFolders->count(), 2);

    // Sorted by preset name, row 2 is "Zulu2_0", which belongs to alpha.sf2. The information text
    // and the assignment below both have to name that file.
    form.lvSFFiles->setCurrentIndex(form.Model()->index(2, 0));
    MessageBoxes::ClearShown();
    {
        ScriptedAnswers answers;
        form.btnInfo->click();
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
        EXPECT_TRUE(MessageBoxes::Shown()[0].text.startsWith(
            "File = " + QString::fromStdString((a / "alpha.sf2").string())));
        EXPECT_TRUE(MessageBoxes::Shown()[0].text.endsWith("Number of presets = 1"));
    }
    // Set just before the click, so the logged 3 shows that the focused track is asked for when
    // the button is pressed, not when the form is created.
    host.focused = 3;
    form.btnAssignToTrack->click();
    EXPECT_EQ(host.log.back(), "assign alpha.sf2 to 3");
    form.hide();
}

TEST_F(BankWindows, ManagerPreviewPlaysTheArpeggioAndGivesWayToTheSong)
{
    const fs::path a = dir / "a";
    testsupport::WritePresetBank(a / "one.sf2", {{0, 0}});
    testsupport::WritePresetBank(a / "two.sf2", {{0, 0}});
    ASSERT_TRUE(WriteSoundFolder(host.ini, a.string(), 0));
    TSFManagerForm form(index);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Model()->rowCount() == 2; }, 30000));
    WaitForList(form);
    EXPECT_TRUE(form.rgPreview->isEnabled());
    auto source = PreviewSource();
    ASSERT_TRUE(source);
    // The preview source and the form refer to the same opened sound file, not to two separate
    // loads of it.
    EXPECT_EQ(source->Sf2, form.selSf2File);

    form.SetPreviewChoice(TSFManagerForm::pvMiddleC);
    // The engine was not running, so choosing a preview has to start it before the note is sent.
    EXPECT_EQ(host.engine.calls.front(), "start");
    EXPECT_EQ(host.engine.noteOns, std::vector<int>{60});

    host.engine.noteOns.clear();
    form.SetPreviewChoice(TSFManagerForm::pvArpeggio);
    EXPECT_TRUE(form.CEGC->isActive());
    // The choice itself plays the first C, and six ticks add six notes, seven in all. The test
    // calls the tick method by hand and runs no event loop meanwhile, so real time has no
    // influence on the count.
    for (int tick = 0; tick < 6; ++tick)
        form.CEGCTimer();
    EXPECT_EQ(host.engine.noteOns, (std::vector<int>{60, 64, 67, 72, 67, 64, 60})); // C E G C G E C

    // Another row: the arpeggio starts again at C, from the new file.
    host.engine.noteOns.clear();
    // The pattern repeats after six notes, so the tick following the last C gives 64. Changing the
    // row then plays 60 at once, and the next tick gives 64 again: 64, 60, 64.
    form.CEGCTimer();
    form.lvSFFiles->setCurrentIndex(form.Model()->index(1, 0));
    EXPECT_EQ(PreviewSource()->Sf2->FileName, (a / "two.sf2").string());
    form.CEGCTimer();
    EXPECT_EQ(host.engine.noteOns, (std::vector<int>{64, 60, 64}));

    // "Play": the preview engine goes before the song starts.
    form.btnPlay->click();
    // The entry would read "play while the preview runs" if the engine still existed at that
    // moment, so the plain text proves the order and not just that both calls happened.
    EXPECT_EQ(host.log, std::vector<std::string>{"play"});
    EXPECT_EQ(host.engine.calls.back(), "stop");
    EXPECT_EQ(form.btnPlay->text(), "Stop");
    EXPECT_FALSE(form.btnAddFolder->isEnabled());
    EXPECT_FALSE(form.lvSFFiles->isEnabled());
    EXPECT_EQ(form.PreviewChoice(), TSFManagerForm::pvNothing);
    form.btnPlayClick(nullptr); // the song ended
    EXPECT_EQ(form.btnPlay->text(), "Play");
    EXPECT_TRUE(form.lvSFFiles->isEnabled());

    form.hide();
    // Hiding the window lets go of the opened file in both places, the shared preview source and
    // the form's own selection.
    EXPECT_FALSE(PreviewSource());
    EXPECT_FALSE(form.selSf2File);

    // Without a live-play engine the preview cannot be chosen.
    host.withEngine = false;
    // The engine is asked for again at each show, so the same form that offered the preview before
    // now has it disabled.
    form.show();
    EXPECT_FALSE(form.rgPreview->isEnabled());
    form.hide();
}

// ---- alternatives and folders -----------------------------------------------------------------------

TEST_F(BankWindows, AlternativesWindowKeepsItsListAndSharesTheFolders)
{
    const std::string a = testsupport::WritePresetBank(dir / "a.sf2", {{0, 1}}).string();
    const std::string b = testsupport::WritePresetBank(dir / "b.sf2", {{0, 2}}).string();
    fs::create_directories(dir / "folder");
    {
        platform::MemIniFile ini(host.ini);
        // The keys 0 and 5 leave a gap on purpose: loading must take both entries rather than stop
        // at the first missing number.
        ini.WriteString(kDefSf2Alternatives, "0", a);
        ini.WriteString(kDefSf2Alternatives, "5", b);
        ini.UpdateFile();
    }
    TSf2Alternatives alternatives;
    alternatives.Load(host.ini, "", "");
    TSFManagerForm manager(index);
    // The manager is handed in so that a folder added here also reaches its list, even though the
    // manager window is never shown in this test.
    TSf2FoldersForm form(alternatives, &manager);
    form.show();
    ASSERT_EQ(form.lbFiles->count(), 2);

    host.chosenFile = a;
    // The answers are used up in order across two clicks: Ok closes the message about the
    // duplicate file, and No declines the subfolders of the folder added next, which is why 0 is
    // stored for it.
    ScriptedAnswers answers({Answer::Ok, Answer::No});
    form.btnAddFile->click();
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "File already exists in the list.");
    EXPECT_EQ(form.lbFiles->count(), 2);

    answers.AddFile(QString::fromStdString((dir / "folder").string()));
    form.btnAddFolder->click();
    EXPECT_EQ(manager.lbFolders->count(), 1); // the manager's list follows
    EXPECT_EQ(platform::MemIniFile(host.ini).ReadInteger(kSoundFileFolders, (dir / "folder").string(), -1),
              0);

    while (form.lbFiles->count() > 0) {
        // Row 0 is selected anew on each pass because deleting shifts the remaining entries up.
        // The loop ends only if each click removes an entry.
        form.lbFiles->setCurrentRow(0);
        form.btnDelete->click();
    }
    form.btnClose->click();
    TSf2Alternatives next;
    // A fresh object reads the settings file, so this checks that the old keys are gone from disk
    // and not merely from the first object's memory.
    next.Load(host.ini, "", "");
    EXPECT_TRUE(next.Files().empty());
}

// ---- overrides ------------------------------------------------------------------------------------

class OverrideWindow : public BankWindows
{
  protected:
    void SetUp() override
    {
        // The base set-up comes first, since it creates the folder and the settings path used
        // below.
        BankWindows::SetUp();
        DefaultSf2File =
            testsupport::WritePresetBank(dir / "def.sf2", {{0, 0}, {0, 4}, {8, 4}, {128, 0}}, "D").string();
        DefaultSf2 = TSf2Riff::Create(DefaultSf2File, false, false);
        table.SetSettingsFile(host.ini);
        // The second field counts programs from 1, so the four lines all belong to MIDI program 4.
        // The first field is the group (1 shows as GS, 4 as XG), the third the bank and the fourth
        // the low bank byte. GS bank 8 finds 8:4 in def.sf2.
        table.LoadInstrumentTable("#\n#\n#\n#\n0, 5, 0, 0, Rhodes\n1, 5, 8, 0, Detuned EP\n4, 5, 0, 40, "
                                  "Soft EP XG\n2, 5, 16, 0, SC EP\n");
        table.ReadOverrides("", {});
    }
    TSf2OverrideTable table;
    TSf2Alternatives alternatives;
};

TEST_F(OverrideWindow, TreeGroupsAndRowEdits)
{
    TSf2OverrideForm form(table, alternatives, index, nullptr);
    form.show();
    auto* model = form.Model();
    // Top-level rows are programs. The line for bank 0 is the program's own row and the other
    // three are its children, so child n in the tree is table.Rows(4)[n + 1]. This index is kept
    // throughout the test, which holds only while edits leave the tree rows in place.
    const QModelIndex prog4 = model->index(4, 0);
    ASSERT_EQ(model->rowCount(prog4), 3);
    EXPECT_EQ(model->index(4, 0).data().toString(), "004");
    EXPECT_EQ(model->index(0, TOverrideTreeModel::colGroup, prog4).data().toString(), "GS");
    EXPECT_EQ(model->index(1, TOverrideTreeModel::colGroup, prog4).data().toString(), "XG");
    EXPECT_EQ(model->index(1, TOverrideTreeModel::colBankLo, prog4).data().toString(), "40");
    EXPECT_EQ(model->index(0, TOverrideTreeModel::colSoundFont, prog4).data().toString(), "def.sf2/D8_4");
    EXPECT_EQ(model->index(1, TOverrideTreeModel::colSoundFont, prog4).data().toString(), "Not defined");

    // Unchecking "Yamaha XG" hides the XG lines only.
    form.cbG4->click();
    EXPECT_TRUE(form.VT->isRowHidden(1, prog4));
    EXPECT_FALSE(form.VT->isRowHidden(0, prog4));
    form.cbG4->click();
    EXPECT_FALSE(form.VT->isRowHidden(1, prog4));

    // A preset of the line's file chosen from the list: a red user line.
    form.FocusRow(4, 1);
    form.FocusRow(4, 0);
    EXPECT_EQ(form.stGMProg->text(), "MIDI Prog 4 = Electric Piano 1");
    ASSERT_EQ(form.lbPreset->count(), 4);
    EXPECT_EQ(form.lbPreset->currentItem()->text(), "000:004 = D0_4");
    // The list shows the four presets of def.sf2 and row 2 is 008:004. Setting the current row
    // does not emit itemClicked, so the signal is sent by hand, as a user's click would do.
    form.lbPreset->setCurrentRow(2);
    emit form.lbPreset->itemClicked(form.lbPreset->currentItem());
    EXPECT_TRUE(table.Rows(4)[0].Defined);
    EXPECT_EQ(table.Rows(4)[0].Sf2Bank, 8);
    EXPECT_EQ(table.Rows(4)[0].PresetName, "D8_4");
    EXPECT_EQ(model->index(4, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_TRUE(table.Changed());

    // Choosing the file the line names already changes nothing.
    form.FocusRow(4, 3); // the SC-88 line
    // A copy, not a reference, so the comparison after the click is against the values from before
    // it.
    const TBanksPresets before = table.Rows(4)[3];
    host.chosenFile = before.SoundFont;
    form.btnSF2File->click();
    EXPECT_EQ(table.Rows(4)[3].SoundFont, before.SoundFont);
    // A file without the pair (nor the bank's preset 0) and several presets: undefined, "?".
    host.chosenFile = testsupport::WritePresetBank(dir / "other.sf2", {{3, 3}, {3, 9}}).string();
    form.btnSF2File->click();
    EXPECT_EQ(table.Rows(4)[3].SoundFont, *host.chosenFile);
    EXPECT_FALSE(table.Rows(4)[3].Defined);
    EXPECT_EQ(table.Rows(4)[3].PresetName, "?");
    // A file holding it: a user line named after its preset.
    host.chosenFile = testsupport::WritePresetBank(dir / "sc.sf2", {{16, 4}, {0, 0}}, "S").string();
    form.btnSF2File->click();
    EXPECT_TRUE(table.Rows(4)[3].Defined);
    EXPECT_EQ(table.Rows(4)[3].PresetName, "S16_4");
    EXPECT_TRUE(form.btnClearRow->isEnabled());

    // "Clear row": black again, "Not defined".
    form.btnClearRow->click();
    EXPECT_FALSE(table.Rows(4)[3].Defined);
    // Child 2 in the tree is the same line as table.Rows(4)[3], so the table and the view are both
    // checked after clearing.
    EXPECT_EQ(model->index(2, TOverrideTreeModel::colSoundFont, prog4).data().toString(), "Not defined");
    EXPECT_EQ(model->index(2, 0, prog4).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

    // The disable switch is written at once.
    form.cbDisableOverrides->click();
    EXPECT_TRUE(table.Disabled());
    // Read from disk while the form is still open, so the switch does not wait for the OK button.
    EXPECT_TRUE(platform::MemIniFile(host.ini).ReadBool("Bank 0 Override", "Disabled", false));
}

TEST_F(OverrideWindow, CloseSavesAndAssignsTheSongAgainWithoutAnArrangement)
{
    song::NumTracks = 1;
    // Tracks count from 1. This one uses bank 8, preset 4, which the GS line maps to def.sf2, and
    // its two programs should give one assignment each.
    song::Tracks[1] = {};
    song::Tracks[1].MidiChnl = 0;
    song::Tracks[1].altBank = 8;
    song::Tracks[1].DefPreset = 4;
    song::Tracks[1].Progs.resize(2);
    TSf2OverrideForm form(table, alternatives, index, nullptr);
    form.show();
    form.FocusRow(4, 0);
    form.lbPreset->setCurrentRow(1);
    // The click turns program 4's own line into a user line, so there is something to save in the
    // section checked below.
    emit form.lbPreset->itemClicked(form.lbPreset->currentItem());

    host.arrangementOpen = true;
    form.btnOK->click();
    EXPECT_TRUE(host.log.empty()); // with an arrangement only the save
    EXPECT_TRUE(platform::MemIniFile(host.ini).SectionExists("Bank 4 Override"));

    host.arrangementOpen = false;
    form.show();
    form.btnOK->click();
    // The log was still empty after the first OK, so both entries come from this second one: track
    // 1, programs 0 and 1.
    EXPECT_EQ(host.log, (std::vector<std::string>{"preset 1:0 def.sf2", "preset 1:1 def.sf2"}));

    // Another settings file: its user lines and its switch are taken.
    const std::string other = (dir / "other.ini").string();
    {
        platform::MemIniFile ini(other);
        // No preset in def.sf2 is called "Picked", and the line already held a user choice from
        // that file. Finding this name later proves that the entry was taken from the other
        // settings file.
        ini.WriteString("Bank 4 Override", "0-0-0", DefaultSf2File + "|Picked|0|0|0");
        ini.WriteBool("Bank 0 Override", "Disabled", true);
        // Changes stay in memory until this call, so it has to come before the form reads the
        // file.
        ini.UpdateFile();
    }
    ScriptedAnswers answers;
    answers.AddFile(QString::fromStdString(other));
    form.show();
    form.btnReadFile->click();
    EXPECT_TRUE(table.Rows(4)[0].Defined);
    EXPECT_EQ(table.Rows(4)[0].PresetName, "Picked");
    // The checkbox has to follow the switch that was read, not just the table behind it.
    EXPECT_TRUE(form.cbDisableOverrides->isChecked());
    form.hide();
}

} // namespace
