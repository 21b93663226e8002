// The group-file editor (open and save, adding files, duplicating, the folder import, refusals)
// and the preset views (layers, splits, the GIGA dimension windows over libgig-made files).
#include "bank_ui_fixture.h"

#include "banks/GroupEditor.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/GigaDimsForms.h"
#include "banks/ui/GroupFileForm.h"
#include "banks/ui/PresetPane.h"
#include "banks/ui/PresetViews.h"
#include "banks/ui/PresetsDlg.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/TrackTable.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#ifdef CV_HAVE_GIG
#include "../gig/giga_support.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace banks;
using namespace banks::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

// Reads through stream buffer iterators, so spaces and line ends survive and a comparison with the
// written text is exact. A file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Two banks serve these tests: one with just preset 0:0 and one with programs 0 to 127 of bank 0.
// The first shows what happens when a row's program is not in the file, the second when it is.
class GroupEditor : public BankUiTest
{
  protected:
    void SetUp() override
    {
        Begin("group-editor");
        single = testsupport::WritePresetBank(dir / "single.sf2", {{0, 0}}, "Solo").string();
        std::vector<std::pair<int, int>> gm;
        // The written presets carry the prefix, bank and program in their names, so 0:64 here is
        // "G0_64" and a test can tell from the name which preset a row took.
        for (int p = 0; p < 128; ++p)
            gm.emplace_back(0, p);
        gmFile = testsupport::WritePresetBank(dir / "gm.sf2", gm, "G").string();
    }
    // The sound-file dialog answers these files with the pane's bank:preset.
    void ChooseFiles(std::vector<std::string> files, int bank = -1, int preset = -1)
    {
        // The files and numbers are captured by value because the runner is called later, when a
        // test clicks the sound-file button and this method has long returned.
        SetSoundFileDialogRunner([files, bank, preset](TSoundFileDialog& dialog) {
            QStringList list;
            for (const std::string& f : files)
                list << QString::fromStdString(f);
            // Several files go into one name field, each in quotes and separated by a blank: a and
            // b become "a" "b". A single name is passed bare.
            dialog.selectFile(list.size() == 1 ? list.front() : "\"" + list.join("\" \"") + "\"");
            // The pane is filled for the first file before Bank and Preset are set, because a
            // selection makes the pane propose a preset of its own. A negative number leaves that
            // proposal in place.
            dialog.SelectionChange(list.front());
            if (bank >= 0) dialog.pane->Bank = bank;
            if (preset >= 0) dialog.pane->Preset = preset;
            return int(QDialog::Accepted);
        });
    }
    // The row counts from 0 and must exist: topLevelItem gives a null pointer beyond the list, and
    // it is used here unchecked.
    static QString Cell(QTreeWidget* list, int row, int column)
    {
        return list->topLevelItem(row)->text(column);
    }

    std::string single, gmFile;
};

} // namespace

TEST_F(GroupEditor, OpenAndSaveKeepEveryRowIncludingMissingFiles)
{
    const fs::path file = dir / "g.sfgrp";
    // The number after "=" is the row in the pool, not the preset. In the percussion section 006
    // is the seventh row, which stands for kit 128:025, while the file supplies 000:003 for it.
    const std::string text = "[Bank 0]\n"
                             "0=000|" +
                             single +
                             "|\"Solo's\"|000:000|80\n"
                             "1=004|/gone/missing.sf2|\"Lost\"|000:004|100\n"
                             "2=010|/x/synth.dll|\"VSTI\"|000:000|100\n"
                             "\n"
                             "[Bank 128]\n"
                             "0=006|" +
                             gmFile + "|\"Kit\"|000:003|100\n";
    std::ofstream(file) << text;
    TGroupFileForm form;
    // This has to exist before OpenGroup, because the missing files bring up a box during the
    // load.
    ScriptedAnswers answers;
    form.GrpFile = file.string();
    form.OpenGroup();
    // Both absent paths, the .sf2 and the .dll, are counted in a single box for the section
    // instead of asking once per file.
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "There were 2 missing files in bank Bank 0!");
    EXPECT_EQ(form.windowTitle().toStdString(), file.string());
    EXPECT_EQ(Cell(form.lvMelodic, 0, 0), "000:000=Acoustic Grand");
    EXPECT_EQ(Cell(form.lvMelodic, 0, 2), "Solo's");
    EXPECT_EQ(Cell(form.lvMelodic, 4, 1), "missing.sf2");
    EXPECT_EQ(form.lvMelodic->topLevelItem(4)->foreground(1).color(), QColor(Qt::red));
    EXPECT_EQ(Cell(form.lvPercussion, 6, 0), "128:025=TR-909");
    EXPECT_EQ(Cell(form.lvPercussion, 6, 2), "Kit");
    // Loading fills the rows through the same form a user edits, yet it must not count as an edit.
    EXPECT_FALSE(form.unsaved);

    MessageBoxes::ClearShown();
    ASSERT_TRUE(form.btnSaveClick());
    // The comparison covers the whole text: section order, the blank line between sections, the
    // apostrophe in the name, the 80 in the last field and the rows whose files are gone.
    EXPECT_EQ(ReadText(file), text);
    ASSERT_EQ(MessageBoxes::Shown().size(), 2u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "Melodic pool: Wrote 3 lines.");
    EXPECT_EQ(MessageBoxes::Shown()[1].text, "Percussion pool:  Wrote 1 lines.");

    // An emptied pool: the box says so and its section leaves the file.
    form.pcPools->setCurrentIndex(1);
    // The page has to be switched first, since SelectOnly and the clear button work on the pool
    // being shown. Row 6 is the one filled percussion row, so clearing it empties that pool.
    form.SelectOnly(6);
    form.btnClearRowsClick();
    EXPECT_TRUE(form.unsaved);
    MessageBoxes::ClearShown();
    ASSERT_TRUE(form.btnSaveClick());
    EXPECT_EQ(MessageBoxes::Shown()[1].text, "Nothing to save in the Percussion pool!");
    EXPECT_EQ(ReadText(file).find("Bank 128"), std::string::npos);
}

TEST_F(GroupEditor, AllEmptyProgramsDuplicateRowAndCircularGroups)
{
    TGroupFileForm form;
    form.show();
    // One file into every empty row: each gets the file's preset of its own program.
    form.SelectOnly(0);
    // Button 1 is the choice that fills the empty rows. It holds for one assignment: afterwards
    // the group is back at id 0, so a later file cannot spread over the list by accident.
    form.rgAssignTo->button(1)->click();
    ChooseFiles({gmFile});
    form.btnSoundFileClick();
    // First, second, middle and last row stand in for the 128. Row 64 must show "G0_64", which
    // proves that the program follows the row and is not the pane's single choice.
    for (int row : {0, 1, 64, 127}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(form.lvMelodic, row, 1), "gm.sf2");
        EXPECT_EQ(Cell(form.lvMelodic, row, 2).toStdString(), "G0_" + std::to_string(row));
        EXPECT_EQ(Cell(form.lvMelodic, row, 3), "100");
        EXPECT_TRUE(form.Rows().Pool(TGroupPool::Melodic)[static_cast<size_t>(row)].Chosen);
    }
    EXPECT_EQ(form.rgAssignTo->checkedId(), 0); // back to "Selected programs only"
    EXPECT_TRUE(form.unsaved);

    // A single file on a selected row takes the pane's preset; Duplicate row copies it to the
    // next row without a preset, for that row's program.
    form.SelectOnly(5);
    // Rows 5 to 7 are emptied together. Row 6 must be free to receive the duplicate, and row 7
    // must be free to show that one click makes one copy.
    form.lvMelodic->topLevelItem(6)->setSelected(true);
    form.lvMelodic->topLevelItem(7)->setSelected(true);
    form.btnClearRowsClick();
    EXPECT_EQ(Cell(form.lvMelodic, 6, 1), "");
    form.SelectOnly(5);
    ChooseFiles({single}, 0, 0);
    form.btnSoundFileClick();
    EXPECT_EQ(Cell(form.lvMelodic, 5, 2), "Solo0_0");
    form.SelectOnly(5);
    form.btnDuplicateRowClick();
    // The selection moves on to the new row, so the button can be pressed again to continue down
    // the list.
    EXPECT_EQ(form.SelectedRows(), std::vector<int>{6});
    const TGroupEditRow& copy = form.Rows().Pool(TGroupPool::Melodic)[6];
    EXPECT_TRUE(copy.Chosen);
    // The copy takes the number of its own row, 6, although the file holds just 0:0. The name is
    // still the source row's "Solo0_0", so name and preset number need not agree after a
    // duplicate.
    EXPECT_EQ(copy.Preset, 6);
    EXPECT_EQ(copy.Path, single);
    EXPECT_EQ(Cell(form.lvMelodic, 6, 2), "Solo0_0");
    EXPECT_EQ(Cell(form.lvMelodic, 7, 1), "");

    // A group that leads back to this one is refused, directly or through another group.
    const fs::path a = dir / "a.sfgrp", b = dir / "b.sfgrp";
    // The files point at each other: b leads to a and a to b. With a being edited, choosing a is
    // the direct loop and choosing b the one through another group.
    std::ofstream(b) << "[Bank 0]\n0=000|" << a.string() << "|\"A\"|000:000|100\n";
    std::ofstream(a) << "[Bank 0]\n0=000|" << b.string() << "|\"B\"|000:000|100\n";
    form.GrpFile = a.string();
    for (const fs::path& chosen : {a, b}) {
        // Fresh answers for each pass keep the count of boxes at one per chosen file.
        ScriptedAnswers answers;
        form.SelectOnly(9);
        ChooseFiles({chosen.string()});
        // The cell is compared with its earlier content because row 9 was already filled above: a
        // refusal must leave that assignment alone, not clear it.
        const QString before = Cell(form.lvMelodic, 9, 1);
        form.btnSoundFileClick();
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u) << chosen;
        EXPECT_EQ(MessageBoxes::Shown()[0].text,
                  "Circular reference: the group file cannot reference itself!");
        EXPECT_EQ(Cell(form.lvMelodic, 9, 1), before);
    }
    // Reading such a group never recurses without end.
    auto bank = TSf2Riff::Create(a.string(), false, false, &SilentNotices());
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->FileType, ftGroup);
    form.hide();
}

TEST_F(GroupEditor, FolderImportPlacesSingleInstrumentsByTheirNames)
{
    const fs::path folder = dir / "singles";
    // Each file pairs a name with a preset. The first two names both mean program 2 of bank 0, in
    // the long and the short form, and differ in the preset names inside, so the row shows which
    // file won.
    testsupport::WritePresetBank(folder / "000-002ElectricPiano.sf2", {{0, 0}}, "EP");
    testsupport::WritePresetBank(folder / "2_ElectricPiano.sf2", {{0, 0}}, "EPtwo");
    testsupport::WritePresetBank(folder / "128-025Kit.sf2", {{128, 0}}, "Kit");
    testsupport::WritePresetBank(folder / "005-002Piano.sf2", {{5, 2}}, "Bank5");
    testsupport::WritePresetBank(folder / "Strings.sf2", {{0, 0}}, "Str");
    std::ofstream(folder / "notes.txt") << "not a bank";
    TGroupFileForm form;
    form.show();
    ScriptedAnswers answers; // OK to every box
    form.pcAdd->setCurrentIndex(1);
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_TRUE(MessageBoxes::Shown()[0].text.endsWith(
        "For example \"000-002ElectricPiano.sf2\" or \"2_ElectricPiano.sf2\" are both OK."));
    EXPECT_EQ(form.laStatus->text(), "Start by selecting the folder...");

    // This scripts the answer of the folder dialog and so has to come before the click that opens
    // it.
    answers.AddFile(QString::fromStdString(folder.string()));
    form.btnFolder->click();
    EXPECT_EQ(form.SelectRow, WAITING);
    // "000-002" is read as bank 0, program 2, which is row 2. The row is merely proposed: nothing
    // is assigned until the file is accepted.
    EXPECT_EQ(form.SelectedRows(), std::vector<int>{2});
    EXPECT_EQ(form.laStatus->text(), "Select program (row) for file 000-002ElectricPiano.sf2");
    EXPECT_TRUE(form.btnAccept->isEnabled());
    EXPECT_FALSE(form.btnOK->isEnabled());
    EXPECT_TRUE(form.Blinking());
    EXPECT_TRUE(form.BreakPending());
    // The 30 seconds are an upper limit, not a delay. The wait runs the event loop, which the
    // blink's timer needs in order to fire, and the import must still be waiting when the blinking
    // is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Blinking(); }, 30000)); // the blink stops after 2 s
    EXPECT_EQ(form.SelectRow, WAITING);

    // "All": explained, then the named files go to their rows without waiting; the bank-5 and
    // bank-128 files are skipped on the melodic page; a name without numbers waits again.
    form.btnAll->click();
    // Both files named for program 2 end up on this row, and the later one replaces the earlier:
    // "EPtwo0_0" instead of "EP0_0".
    EXPECT_EQ(Cell(form.lvMelodic, 2, 1), "2_ElectricPiano.sf2");
    EXPECT_EQ(Cell(form.lvMelodic, 2, 2), "EPtwo0_0");
    EXPECT_EQ(form.ImportFile(), (folder / "Strings.sf2").string());
    // "Strings" offers no number, so the proposal is row 3, the one after the row filled last.
    EXPECT_EQ(form.SelectedRows(), std::vector<int>{3});
    // The break question: Retry waits on.
    answers.Add(Answer::Retry);
    // The question is called directly so the test need not wait for its timer. After Retry a new
    // break is pending, so the question will come again.
    form.BreakQuestion();
    EXPECT_EQ(form.SelectRow, WAITING);
    EXPECT_TRUE(form.BreakPending());
    form.btnAccept->click();
    EXPECT_EQ(Cell(form.lvMelodic, 3, 1), "Strings.sf2");
    // Rows around the filled ones stay empty. Row 5 would be taken if the 5 of "005-002" were read
    // as a program instead of a bank.
    for (int row : {0, 1, 4, 5})
        EXPECT_EQ(Cell(form.lvMelodic, row, 1), "") << row;
    EXPECT_EQ(form.laStatus->text(), "DONE");
    EXPECT_EQ(form.SelectRow, STOP_NOW);
    EXPECT_TRUE(form.unsaved);
    EXPECT_TRUE(form.btnOK->isEnabled());
    const TGroupEditRow& ep = form.Rows().Pool(TGroupPool::Melodic)[2];
    EXPECT_TRUE(ep.Chosen);
    EXPECT_EQ(ep.Bank, 0);
    // The row records program 2 from the place it was put, although the file's own preset is 0:0.
    EXPECT_EQ(ep.Preset, 2);

    // The percussion page: the kit file goes to kit 25; Abort at the break question ends it.
    form.pcPools->setCurrentIndex(1);
    answers.AddFile(QString::fromStdString(folder.string()));
    form.btnFolder->click();
    // The first stop is already the kit file: the names with bank 0 or 5 asked for no row on this
    // page. Kit 25 sits at row 6 because the percussion list has rows for named kits, not for each
    // number.
    EXPECT_EQ(form.SelectedRows(), std::vector<int>{6});
    form.btnAccept->click();
    EXPECT_EQ(Cell(form.lvPercussion, 6, 1), "128-025Kit.sf2");
    const TGroupEditRow& kit = form.Rows().Pool(TGroupPool::Percussion)[6];
    // The kit file holds 128:0, but the row keeps 128:25, the kit it stands for.
    EXPECT_EQ(kit.Bank, 128);
    EXPECT_EQ(kit.Preset, 25);
    EXPECT_EQ(form.SelectRow, WAITING); // "2_..." names no kit
    answers.Add(Answer::Abort);
    form.BreakQuestion();
    EXPECT_EQ(form.SelectRow, STOP_NOW);
    EXPECT_EQ(form.laStatus->text(), "DONE");
    form.hide();
}

TEST_F(GroupEditor, GivingUpThePresetChoiceCancelsTheSave)
{
    const std::string empty = testsupport::WritePresetBank(dir / "empty.sf2", {}).string();
    const fs::path file = dir / "need.sfgrp";
    // This row ends after the name, without the bank:preset and last field, which is what makes it
    // a row needing a preset at save time.
    const std::string text = "[Bank 0]\n0=003|" + empty + "|\"X\"\n";
    std::ofstream(file) << text;
    TGroupFileForm form;
    form.GrpFile = file.string();
    form.OpenGroup();
    ASSERT_FALSE(form.Rows().RowsNeedingPreset(TGroupPool::Melodic).empty());
    ScriptedAnswers answers;
    answers.Add(Answer::Cancel); // to "You MUST defined which Preset ..."
    // The presets window can come up just for a bank that can be read, so the click on its Cancel
    // button is arranged under that condition. Otherwise the hook would wait for a window that
    // never opens.
    const bool opens = TSf2Riff::Create(empty, false, false, &SilentNotices())->FileType != ftUnreadable;
    if (opens) WhenModal([](QWidget* w) { static_cast<TPresetsDlg*>(w)->btnCancel->click(); });
    EXPECT_FALSE(form.btnSaveClick());
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_EQ(MessageBoxes::Shown().back().text,
              "You MUST defined which Preset to use for this Midi Program!");
    // The choice is asked before anything is written, so giving up leaves the old file as it was,
    // byte for byte.
    EXPECT_EQ(ReadText(file), text);
}

// ---- the preset views ---------------------------------------------------------------------------

namespace {

// The bank has one instrument shared by two presets. "Two" has a global layer before its
// instrument layer and "Other" has none. The generator values are picked so that their displayed
// results can be worked out by hand.
class PresetViewsTest : public BankUiTest
{
  protected:
    void SetUp() override
    {
        Begin("preset-views");
        using testsupport::Gen;
        testsupport::Sf2Builder b;
        const int s = b.AddSample("Sine_sample_long", testsupport::Sf2Builder::Sine(400, 40.0));
        // The first zone names no sample, which makes it the instrument's global zone. Its attack
        // of 600 timecents is 2^(600/1200) = 1.41 s, and the lower split overrides it with 1200,
        // which is 2 s.
        const int inst = b.AddInstrument(
            "Inst",
            {{{Gen(banks::gens::attackVolEnv, 600)}, {}},
             testsupport::SampleZone(s, {testsupport::KeyRange(0, 63), Gen(banks::gens::attackVolEnv, 1200),
                                         Gen(banks::gens::releaseVolEnv, 32767),
                                         Gen(banks::gens::initialFilterFc, 13500)}),
             testsupport::SampleZone(s, {testsupport::KeyRange(64, 127)})});
        // The first zone names no instrument and is therefore the preset's global layer. Values at
        // this level are offsets to the instrument's, so the view shows them as factors.
        b.AddPreset("Two", 0, 1,
                    {{{Gen(banks::gens::attackVolEnv, 1200), Gen(banks::gens::initialFilterFc, 13500)}, {}},
                     testsupport::InstZone(inst)});
        b.AddPreset("Other", 0, 2, {testsupport::InstZone(inst)});
        bank = TSf2Riff::Create(b.Write(dir / "views.sf2").string(), false, false);
        ASSERT_EQ(bank->FileType, ftSf2);
        RPresetDataPtr pd = nullptr;
        ASSERT_TRUE(bank->GetRPresetData(0, 1, false, true, pd, false));
        // A plain pointer to data obtained from the bank, so the fixture keeps the bank beside it
        // for as long as the test runs.
        two = pd;
    }
    // Grid row 0 holds the headings, so a generator at index i of the table is at row i + 1. The
    // overloads differ just in table size, and a generator that is not listed gives size + 1.
    static int RowOf(const std::array<int, 38>& rows, int gen)
    {
        return static_cast<int>(std::find(rows.begin(), rows.end(), gen) - rows.begin()) + 1;
    }
    static int RowOf(const std::array<int, 40>& rows, int gen)
    {
        return static_cast<int>(std::find(rows.begin(), rows.end(), gen) - rows.begin()) + 1;
    }
    static std::string Text(QTableWidget* grid, int row, int column)
    {
        // A cell that was never filled has no item, and it reads as empty text like a blank one.
        QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text().toStdString() : std::string();
    }

    std::shared_ptr<TSf2Riff> bank;
    RPresetData* two = nullptr;
};

} // namespace

TEST_F(PresetViewsTest, LayersAndSplitsShowThePresetsGenerators)
{
    TSplitsForm splits;
    TLayersForm layers;
    layers.resize(900, 700);
    splits.resize(900, 700);
    // Both windows are shown first because isVisible is false for a child of a hidden window, and
    // the checks below would then mean nothing.
    layers.show();
    splits.show();

    // Only the global layer: one data column, no instrument, no splits.
    RPresetData globalOnly;
    globalOnly.Owner = bank.get();
    globalOnly.Layers.resize(1);
    // The host carries the current preset between the views: it is set first, then LayersUpdate
    // reads it, sets the current instrument and brings the splits view up to date.
    host.SetCurrPresetData(&globalOnly);
    layers.LayersUpdate();
    EXPECT_EQ(layers.sgLayers->columnCount(), 2);
    EXPECT_EQ(Text(layers.sgLayers, 0, 1), "Global");
    EXPECT_EQ(host.CurrInstData(), nullptr);
    EXPECT_FALSE(splits.sgSplits->isVisible());
    EXPECT_FALSE(layers.Label1->isVisible());

    // A preset with a layer: that layer is selected (red), its instrument's splits are shown.
    host.SetCurrPresetData(two);
    layers.LayersUpdate();
    ASSERT_EQ(layers.sgLayers->columnCount(), 3);
    EXPECT_EQ(Text(layers.sgLayers, 0, 2), "1: Inst");
    EXPECT_EQ(layers.CurrentColumn(), 2);
    // Column 0 holds the labels and column 1 the global layer, so the layer number is the column
    // less one: column 2 is layer 1.
    EXPECT_EQ(layers.Layer, 1);
    const int attackL = RowOf(LayersViewRows, gens::attackVolEnv);
    EXPECT_EQ(Text(layers.sgLayers, attackL, 0), "Vol Env Attack  (X)");
    EXPECT_EQ(Text(layers.sgLayers, attackL, 1), "  2.00");
    // The offset of 13500 cents is a factor of 2^(13500/1200) = 2^11.25 = 2435.50.
    EXPECT_EQ(Text(layers.sgLayers, RowOf(LayersViewRows, gens::initialFilterFc), 1), "2435.50");
    EXPECT_EQ(Text(layers.sgLayers, attackL, 2), ""); // not set in that layer
    ASSERT_NE(host.CurrInstData(), nullptr);
    EXPECT_TRUE(splits.sgSplits->isVisible());
    ASSERT_EQ(splits.sgSplits->columnCount(), 4);
    EXPECT_EQ(Text(splits.sgSplits, 0, 1), "Global");
    EXPECT_EQ(Text(splits.sgSplits, 0, 2), "1: Sine_sample_long");
    const int attackS = RowOf(SplitsViewRows, gens::attackVolEnv);
    EXPECT_EQ(Text(splits.sgSplits, attackS, 0), "Vol Env Attack  (s)");
    EXPECT_EQ(Text(splits.sgSplits, attackS, 1), "  1.41");
    EXPECT_EQ(Text(splits.sgSplits, attackS, 2), "  2.00");
    EXPECT_EQ(Text(splits.sgSplits, RowOf(SplitsViewRows, gens::releaseVolEnv), 2), "INF");
    // The same 13500 in an instrument is an absolute pitch: 8.176 Hz times 2435.50 gives 19912 Hz.
    EXPECT_EQ(Text(splits.sgSplits, RowOf(SplitsViewRows, gens::initialFilterFc), 2), "19912");
    EXPECT_EQ(splits.CurrentColumn(), 1);

    // A sample number beyond the bank's samples.
    auto& inst = bank->INSTEX[static_cast<std::size_t>(two->Layers[1].InstIndex)].InstDat;
    inst.SplitIGENs[2].Gens[gens::sampleID].Amount = 99;
    splits.SplitsUpdate(-1);
    EXPECT_EQ(Text(splits.sgSplits, 0, 3), "2: MISSING SAMPLE");

    // Clicking the global layer leaves no instrument: the splits go.
    QTest::mouseClick(layers.sgLayers->viewport(), Qt::LeftButton, {},
                      layers.sgLayers->visualItemRect(layers.sgLayers->item(1, 1)).center());
    EXPECT_EQ(layers.Layer, 0);
    EXPECT_EQ(host.CurrInstData(), nullptr);
    EXPECT_FALSE(splits.sgSplits->isVisible());

    // No preset: the note instead of the grid.
    host.SetCurrPresetData(nullptr);
    layers.LayersUpdate();
    EXPECT_TRUE(layers.Label1->isVisible());
    EXPECT_FALSE(layers.sgLayers->isVisible());
}

TEST_F(PresetViewsTest, PresetListAssignsToTheFocusedTrack)
{
    // Tracks are numbered from 1, so entry 1 is the first track and NumTracks is its last valid
    // index.
    song::NumTracks = 1;
    song::TrackInfoRec& row = song::Tracks[1];
    row.MidiChnl = 0;
    row.altBank = 5; // no bank 5: the line of bank 0
    row.altPreset = 2;
    row.Progs.assign(1, song::TProgsRec{});
    row.Progs[0].Sf2 = bank;
    TLayersForm layers;
    layers.show();
    layers.ListPresets(-1);
    ASSERT_EQ(layers.lbPresets->count(), 2);
    EXPECT_EQ(layers.lbPresets->item(0)->text(), "000:001 = Two");
    // The proposal 5:2 has no line of its own, so the line for 0:2 is selected, the second of the
    // two.
    EXPECT_EQ(layers.lbPresets->currentRow(), 1);
    QListWidgetItem* first = layers.lbPresets->item(0);
    QTest::mouseClick(layers.lbPresets->viewport(), Qt::LeftButton, {},
                      layers.lbPresets->visualItemRect(first).center());
    EXPECT_EQ(host.log, std::vector<std::string>{"assign 1/-1 0:1 choose"});
    EXPECT_EQ(host.arrChanged, 1);
    EXPECT_FALSE(layers.updating);
    // A track without a bank clears the list.
    row.Progs[0].Sf2.reset();
    layers.ListPresets(1);
    EXPECT_EQ(layers.lbPresets->count(), 0);
}

#ifdef CV_HAVE_GIG

TEST_F(PresetViewsTest, GigaDimensionWindowsOfVersion2And3Files)
{
    TSplitsForm splits;
    TLayersForm layers;
    splits.show();
    for (const bool version2 : {false, true}) {
        SCOPED_TRACE(version2 ? "version 2" : "version 3");
        auto giga = TSf2Riff::Create(gigtest::MakeDimensionsGig(dir / (version2 ? "v2.gig" : "v3.gig"), version2).string(),
                                     false, false);
        ASSERT_EQ(giga->FileType, ftGiga);
        ASSERT_GE(giga->numPresets, 1);
        RPresetDataPtr pd = nullptr;
        // The bank and preset numbers come from the file's own list, so the test does not depend
        // on how the .gig writer numbers its instruments.
        giga->GetRPresetData(giga->Presets[0].Bank, giga->Presets[0].Preset, false, true, pd, false);
        ASSERT_NE(pd, nullptr);
        host.SetCurrPresetData(pd);
        layers.LayersUpdate();
        ASSERT_NE(host.CurrInstData(), nullptr);
        // The dimension levels belong to one split, so a split is selected before the window is
        // opened.
        splits.SelectSplit(1);
        splits.ShowGigaDims();
        TfGigaDims* dims = fGigaDims(&splits);
        ASSERT_TRUE(dims->isVisible());
        EXPECT_EQ(dims->DimensionRows(), version2 ? 5 : 8);
        EXPECT_EQ(dims->height(), version2 ? 125 : 175);
        EXPECT_EQ(dims->sgDims->item(0, 1)->text(), "Level: range");
        if (!version2) {
            EXPECT_EQ(dims->sgDims->item(1, 0)->text(), "Keyboard (note)");
            EXPECT_EQ(dims->sgDims->item(1, 1)->text(),
                      QString::fromStdString(song::Fmt("1: 24 (%s)", song::LongNoteName(24).c_str())));
            EXPECT_EQ(dims->sgDims->item(2, 0)->text(), "Modulation wheel");
        }
        splits.hide(); // the levels window goes with the view
        EXPECT_FALSE(dims->isVisible());
        splits.show();

        // The choice window: mod wheel can be switched, the change marks the arrangement.
        host.arrChanged = 0;
        const bool before = pd->UseModWheelDim;
        EXPECT_TRUE(pd->HasModWheelDim);
        // The handler is set up before ListItems, which runs a modal window and does not return
        // until Button1 closes it.
        WhenModal([](QWidget* w) {
            auto* choice = static_cast<TfUseGigaDims*>(w);
            for (int i = 0; i < choice->clbDims->count(); ++i) {
                QListWidgetItem* item = choice->clbDims->item(i);
                // Entries are found by the dimension code stored with them, as their order and
                // number can differ between files. Velocity is listed but its entry is disabled,
                // so it cannot be switched here.
                if (item->data(Qt::UserRole).toInt() == gdModWheel) {
                    EXPECT_TRUE(item->flags() & Qt::ItemIsEnabled);
                    // The box is flipped instead of set, so the later comparison with the earlier
                    // flag holds whichever way the file starts.
                    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                }
                if (item->data(Qt::UserRole).toInt() == gdVelocity) {
                    EXPECT_FALSE(item->flags() & Qt::ItemIsEnabled);
                }
            }
            choice->Button1->click();
        });
        EXPECT_TRUE(fUseGigaDims(&splits)->ListItems(false));
        EXPECT_NE(static_cast<bool>(pd->UseModWheelDim), before);
        EXPECT_EQ(host.arrChanged, 1);
        // The giga bank is released at the end of the pass, so the host and the views let go of
        // its preset first. Otherwise they could go on using data whose bank is gone.
        host.SetCurrPresetData(nullptr);
        layers.LayersUpdate();
    }
}
#endif
