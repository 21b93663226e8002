// The preset choosers offscreen against a recording host: the presets dialog in its three modes,
// the bank and preset drop-down, and the sound-file dialog's preset pane.
#include "bank_ui_fixture.h"

#include "banks/Alternatives.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankPresetForm.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/GigaDimsForms.h"
#include "banks/ui/GuiNotices.h"
#include "banks/ui/PresetPane.h"
#include "banks/ui/PresetsDlg.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/TrackTable.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace banks;
using namespace banks::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

class Choosers : public BankUiTest
{
  protected:
    void SetUp() override
    {
        Begin("choosers");
        bankFile =
            testsupport::WritePresetBank(dir / "bank.sf2", {{0, 0}, {0, 4}, {0, 5}, {128, 0}, {128, 25}}, "B")
                .string();
        defaultFile =
            testsupport::WritePresetBank(dir / "default.sf2", {{0, 0}, {0, 7}, {128, 0}}, "D").string();
        bank = TSf2Riff::Create(bankFile, false, false);
        DefaultSf2File = defaultFile;
        DefaultSf2 = TSf2Riff::Create(defaultFile, false, false);
    }
    void TearDown() override
    {
        Sf2Alternatives().Clear();
        BankUiTest::TearDown();
    }

    // Track t on a channel, its one program change in bank b, proposing altBank:altPreset.
    void Track(int t, int channel, std::shared_ptr<TSf2Riff> b, int altBank, int altPreset)
    {
        song::NumTracks = std::max<int>(song::NumTracks, t);
        song::TrackInfoRec& row = song::Tracks[t];
        row.MidiChnl = static_cast<int8_t>(channel);
        row.altBank = static_cast<uint8_t>(altBank);
        row.altPreset = static_cast<uint8_t>(altPreset);
        row.Progs.assign(1, song::TProgsRec{});
        row.Progs[0].Sf2 = std::move(b);
        row.Progs[0].DefBank = 0;
        row.Progs[0].DefPreset = 7;
        row.Progs[0].ArrBank = static_cast<uint8_t>(altBank);
        row.Progs[0].ArrPreset = static_cast<uint8_t>(altPreset);
        row.currProg = 0;
    }
    static std::vector<std::string> Lines(QListWidget* list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i)
            out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    static void Click(QListWidget* list, int row)
    {
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }

    std::string bankFile, defaultFile;
    std::shared_ptr<TSf2Riff> bank;
};

} // namespace

// ---- the presets dialog -------------------------------------------------------------------------

TEST_F(Choosers, TrackModeAssignsToTheTrackAndTheSelectedOnes)
{
    QWidget owner;
    Track(1, 0, bank, 8, 4); // proposes 8:4; the bank has no bank 8
    Track(2, 3, bank, 0, 0);
    Track(3, 5, bank, 0, 0);
    host.selected = {2};
    host.running = true;
    TPresetsDlg* dlg = PresetsDlg(&owner);
    dlg->ShowForTrack(1, false);
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(Lines(dlg->ListBox),
              (std::vector<std::string>{"000:000 = B0_0", "000:004 = B0_4", "000:005 = B0_5",
                                        "128:000 = B128_0", "128:025 = B128_25"}));
    EXPECT_EQ(dlg->ListBox->currentRow(), 1); // 0:4 for 8:4
    EXPECT_EQ(dlg->Heading->text(), "Select preset [008:004] for channel 0");
    EXPECT_EQ(dlg->windowTitle(), "Set Preset");
    EXPECT_FALSE(dlg->btnShowGigaDims->isEnabled());
    // The combo: the track's bank, the default SoundFont; file names shown, paths kept.
    ASSERT_EQ(dlg->cbxSoundFont->count(), 2);
    EXPECT_EQ(dlg->cbxSoundFont->itemText(0), "bank.sf2");
    EXPECT_EQ(dlg->cbxSoundFont->itemData(1).toString().toStdString(), defaultFile);

    Click(dlg->ListBox, 2);
    EXPECT_EQ(host.log, (std::vector<std::string>{"assign 1/-1 bank.sf2 0:5", "new preset 1",
                                                  "assign 2/-1 bank.sf2 0:5", "new preset 2"}));
    EXPECT_EQ(host.arrChanged, 1);

    // Keys from the main window: Up assigns the line above; at the first line nothing happens.
    host.log.clear();
    EXPECT_TRUE(dlg->KeyPressed(38));
    EXPECT_EQ(dlg->ListBox->currentRow(), 1);
    EXPECT_EQ(host.log.front(), "assign 1/-1 bank.sf2 0:4");
    dlg->KeyPressed(38);
    host.log.clear();
    EXPECT_TRUE(dlg->KeyPressed(38));
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(dlg->KeyPressed(65));
    EXPECT_TRUE(dlg->KeyPressed(27));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->CurrTrack, 0);
}

TEST_F(Choosers, DrumTracksListKitsAndTheComboTakesAnotherFile)
{
    QWidget owner;
    Track(1, 9, bank, 128, 25);
    BankOptions().ChannelNumbers = true;
    TPresetsDlg* dlg = PresetsDlg(&owner);
    dlg->ShowForTrack(1, true);
    EXPECT_EQ(Lines(dlg->ListBox), (std::vector<std::string>{"128:001 = B128_0", "128:026 = B128_25"}));
    EXPECT_EQ(dlg->ListBox->currentRow(), 1);
    EXPECT_EQ(dlg->Heading->text(), "Select preset [128:026] for channel 10");
    EXPECT_FALSE(dlg->cbSortByName->isEnabled()); // two lines only
    BankOptions().ChannelNumbers = false;

    // The default SoundFont from the combo: listed, and the track's default bank:preset assigned.
    dlg->hide();
    Track(1, 0, bank, 0, 4);
    dlg->ShowForTrack(1, false);
    dlg->cbxSoundFont->setCurrentIndex(1);
    dlg->cbxSoundFontChange(1);
    EXPECT_EQ(dlg->currSf2File->FileName, defaultFile);
    EXPECT_EQ(Lines(dlg->ListBox).size(), 3u);
    EXPECT_EQ(host.log.back(), "assign 1/-1 default.sf2 0:7");

    // A file that went away: "File not found", the list stays.
    const std::string gone = (dir / "gone.sf2").string();
    fs::copy_file(bankFile, gone);
    Sf2Alternatives().Add(gone);
    dlg->hide();
    dlg->ShowForTrack(1, false);
    ASSERT_EQ(dlg->cbxSoundFont->count(), 3);
    fs::remove(gone);
    ScriptedAnswers answers;
    const auto before = Lines(dlg->ListBox);
    dlg->cbxSoundFontChange(2);
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "File not found");
    EXPECT_EQ(Lines(dlg->ListBox), before);
    dlg->hide();
}

TEST_F(Choosers, ChoiceModeAssignsNothingAndGroupModeHandsThePresetToTheEditor)
{
    QWidget owner;
    Track(1, 0, bank, 0, 0);
    host.running = true;
    TPresetsDlg* dlg = PresetsDlg(&owner);

    // Choice: the proposal is selected; the pick comes back, nothing is assigned.
    std::shared_ptr<TSf2Riff> b = bank;
    int bankNr = 0, presetNr = 5;
    WhenModal([this](QWidget* w) {
        auto* d = static_cast<TPresetsDlg*>(w);
        EXPECT_EQ(d->ListBox->currentRow(), 2);
        Click(d->ListBox, 1);
        d->btnCancel->click();
    });
    dlg->ChooseForTrack(1, b, bankNr, presetNr);
    EXPECT_EQ(bankNr, 0);
    EXPECT_EQ(presetNr, 4);
    EXPECT_EQ(b, bank);
    for (const std::string& entry : host.log)
        EXPECT_EQ(entry.rfind("assign", 0), std::string::npos) << entry;
    EXPECT_EQ(host.log.back(), "new preset 1");
    EXPECT_TRUE(dlg->DoAssign && dlg->AssignPresetToAllTracks && !dlg->ModalDlg);

    // Group: the heading names the row; Escape hands the selection over (with the name).
    std::vector<std::string> handed;
    WhenModal([](QWidget* w) {
        auto* d = static_cast<TPresetsDlg*>(w);
        EXPECT_EQ(d->Heading->text(), "Select preset for: 128:025=TR-909");
        EXPECT_FALSE(d->cbxSoundFont->isEnabled());
        EXPECT_FALSE(d->cbLockPresetLive->isEnabled());
        EXPECT_EQ(d->ListBox->currentRow(), 1);
        QTest::keyClick(d->ListBox, Qt::Key_Escape);
    });
    dlg->ChooseForGroup(bank, true, 128, 25, "128:025=TR-909", [&](int b2, int p, const std::string& name) {
        handed.push_back(song::Fmt("%d:%d %s", b2, p, name.c_str()));
    });
    EXPECT_EQ(handed, (std::vector<std::string>{"128:25 B128_25"}));
    EXPECT_FALSE(dlg->setBank);
}

TEST_F(Choosers, GigaStepShowsTheChoiceOrNothingToShow)
{
    QWidget owner;
    Track(1, 0, bank, 0, 0);
    TPresetsDlg* dlg = PresetsDlg(&owner);
    dlg->ShowForTrack(1, false);
    // One instrument layer: asked from the button, the choice window shows even with nothing to choose.
    WhenModal([](QWidget* w) {
        auto* choice = qobject_cast<TfUseGigaDims*>(w);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->clbDims->count(), 0);
        choice->Button1->click();
    });
    dlg->btnShowGigaDimsClick(true);
    ASSERT_NE(host.CurrPresetData(), nullptr);
    EXPECT_EQ(host.CurrPresetData()->Name, "B0_0");
    EXPECT_EQ(dlg->ShownGigDimsix, 0);
    // No line: "Nothing to show!".
    ScriptedAnswers answers;
    dlg->ListBox->clear();
    dlg->btnShowGigaDimsClick(true);
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown().back().text, "Nothing to show!");
    dlg->hide();
}

// ---- the drop-down ------------------------------------------------------------------------------

namespace {

struct Programs : IProgramSource
{
    int current = 9;
    int NumPrograms() override { return 128; }
    bool ProgramNameIndexed(int index, std::string& name) override
    {
        name = "P" + std::to_string(index);
        return true;
    }
    int GetProgram() override { return current; }
    void SetProgram(int p) override { current = p; }
    void EditIdle() override {}
    std::string GetProgramName() override { return {}; }
};

} // namespace

TEST_F(Choosers, DropDownListsTrackPresetsAndPluginPrograms)
{
    QWidget owner;
    TfBankPreset* drop = fBankPreset(&owner);
    // A drum track: only the drum banks. Kits of bank 128 the track's bank lacks are answered by
    // the default-bank table with the default SoundFont's closest kit, and marked.
    Track(1, 9, bank, 128, 0);
    drop->Fillup(1, 0, 0);
    EXPECT_EQ(drop->windowTitle(), "Select SoundFont Bank and Preset");
    ASSERT_EQ(drop->Count(), 128);
    for (int i = 0; i < drop->Count(); ++i)
        EXPECT_TRUE(drop->ListBox->item(i)->text().startsWith("128:")) << i;
    EXPECT_EQ(drop->ListBox->item(0)->text(), "128:000 B128_0");
    EXPECT_EQ(drop->ListBox->item(25)->text(), "128:025->128:000 D128_0");
    EXPECT_EQ(drop->ListBox->currentRow(), 0);
    EXPECT_EQ(drop->width(), 600);
    // A short list is 200 wide and as high as its rows.
    DefaultSf2.reset(); // without a default SoundFont nothing answers for the drum kits
    auto few = TSf2Riff::Create(testsupport::WritePresetBank(dir / "few.sf2", {{1, 0}, {1, 1}}).string(),
                                false, false);
    Track(3, 0, few, 1, 1);
    drop->Fillup(3, 0, 0);
    ASSERT_EQ(drop->Count(), 2);
    EXPECT_EQ(drop->width(), 200);
    EXPECT_EQ(drop->ListBox->currentRow(), 1);

    // A big melodic bank: 400 wide up to 59 entries, 600 above.
    std::vector<std::pair<int, int>> pairs;
    for (int p = 0; p < 70; ++p)
        pairs.emplace_back(1, p);
    auto big = TSf2Riff::Create(testsupport::WritePresetBank(dir / "big.sf2", pairs).string(), false, false);
    Track(2, 0, big, 1, 3);
    drop->Fillup(2, 0, 0);
    EXPECT_EQ(drop->Count(), 70);
    EXPECT_EQ(drop->width(), 600);
    EXPECT_EQ(drop->ListBox->currentItem()->text().left(8), "001:003 ");
    drop->Fillup(2, 321, 123);
    EXPECT_EQ(drop->size(), QSize(321, 123));

    // A click picks the entry.
    drop->show();
    Click(drop->ListBox, 5);
    EXPECT_EQ(drop->result(), TfBankPreset::mrPicked);
    ASSERT_NE(drop->selPresetPtr, nullptr);
    EXPECT_EQ(drop->selPresetPtr->Preset, 5);

    // A plug-in's programs; a key closes without a choice (Escape 3, others 2).
    Programs plugin;
    drop->FillupVST(&plugin, 0, 0);
    EXPECT_EQ(drop->windowTitle(), "Select VST Program");
    ASSERT_EQ(drop->Count(), 128);
    EXPECT_EQ(drop->ListBox->item(0)->text(), "000: P0");
    EXPECT_EQ(drop->ListBox->item(127)->text(), "127: P127");
    EXPECT_EQ(drop->ListBox->currentRow(), 9);
    EXPECT_EQ(drop->selProgram, 9);
    drop->show();
    QTest::keyClick(drop->ListBox, Qt::Key_Down);
    EXPECT_EQ(drop->result(), TfBankPreset::mrOtherKey);
    drop->show();
    QTest::keyClick(drop->ListBox, Qt::Key_Escape);
    EXPECT_EQ(drop->result(), TfBankPreset::mrEscape);
    drop->show();
    Click(drop->ListBox, 20);
    EXPECT_EQ(drop->selProgram, 20);
    EXPECT_EQ(plugin.current, 9);
}

// ---- the sound-file dialog and its pane ---------------------------------------------------------

TEST_F(Choosers, PaneProposesThePresetThatFitsAndAnswersTheChoice)
{
    const std::string kits = testsupport::WritePresetBank(dir / "kits.sf2", {{128, 0}}, "K").string();
    struct Step
    {
        std::string file;
        int bank, preset, tag;
        bool drums;
        int selected;
        int outBank, outPreset;
    } steps[] = {
        {bankFile, 8, 4, 0, false, 1, 0, 4},    // 8:4 missing: 0:4
        {defaultFile, 0, 3, 0, false, 0, 0, 0}, // neither 0:3 nor its bank: 0:0
        {kits, 0, 3, 0, true, 0, 128, 0},       // drums only: the kit
        {bankFile, 0, 5, 3, false, -1, 0, 5},   // several programs at once: nothing selected
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.file);
        SetSoundFileDialogRunner([&](TSoundFileDialog& dialog) {
            dialog.show();
            EXPECT_EQ(dialog.laNoPreview->isVisible(), true);
            dialog.selectFile(QString::fromStdString(step.file));
            dialog.SelectionChange(QString::fromStdString(step.file));
            TPresetPaneForm* pane = dialog.pane;
            EXPECT_EQ(PresetPaneForm, pane);
            EXPECT_EQ(pane->ListBox->currentRow(), step.selected);
            if (step.tag >= 2) {
                Click(pane->ListBox, 0);
                EXPECT_EQ(pane->ListBox->currentRow(), -1);
            }
            EXPECT_TRUE(dialog.OkVisible());
            return int(QDialog::Accepted);
        });
        TSoundFileChoice choice;
        choice.Title = "Assign";
        choice.InitialFile = step.file;
        choice.Bank = step.bank;
        choice.Preset = step.preset;
        choice.ListTag = step.tag;
        choice.DrumsOnly = step.drums;
        ASSERT_TRUE(ChooseSoundFiles(choice, nullptr));
        EXPECT_EQ(choice.Files, (std::vector<std::string>{step.file}));
        EXPECT_EQ(choice.Bank, step.outBank);
        EXPECT_EQ(choice.Preset, step.outPreset);
    }

    // A click chooses another preset; Cancel answers nothing.
    SetSoundFileDialogRunner([&](TSoundFileDialog& dialog) {
        dialog.SelectionChange(QString::fromStdString(bankFile));
        dialog.pane->ListBoxClick(3);
        EXPECT_EQ(dialog.pane->Bank, 128);
        return int(QDialog::Rejected);
    });
    TSoundFileChoice cancelled;
    cancelled.InitialFile = bankFile;
    EXPECT_FALSE(ChooseSoundFiles(cancelled, nullptr));
    EXPECT_TRUE(cancelled.Files.empty());
}

TEST_F(Choosers, PluginFilesAreAnsweredWithoutLoadingThem)
{
    // Not plug-ins at all: they must never be loaded, only looked up or probed elsewhere.
    const std::string effect = (dir / "effect.so").string();
    const std::string synth = (dir / "synth.so").string();
    const std::string unknown = (dir / "unknown.so").string();
    for (const std::string& f : {effect, synth, unknown})
        std::ofstream(f) << "not a library";
    host.catalogue = {{effect, 0}, {synth, 1}};
    host.probeAnswer = 1;
    SetSoundFileDialogRunner([&](TSoundFileDialog& dialog) {
        dialog.show();
        dialog.SelectionChange(QString::fromStdString(effect));
        EXPECT_EQ(Lines(dialog.pane->ListBox),
                  (std::vector<std::string>{"effect.so", " is NOT a VST Instrument but an EFFECT"}));
        EXPECT_FALSE(dialog.OkVisible());
        dialog.SelectionChange(QString::fromStdString(synth));
        EXPECT_EQ(Lines(dialog.pane->ListBox)[1], " IS a VST Instrument");
        EXPECT_TRUE(dialog.OkVisible());
        // A file the catalogue does not list is identified by the probe, off the GUI thread.
        dialog.SelectionChange(QString::fromStdString(unknown));
        EXPECT_EQ(Lines(dialog.pane->ListBox)[1], " is being checked...");
        EXPECT_FALSE(dialog.OkVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.pane->Probing(); }, 30000));
        EXPECT_EQ(Lines(dialog.pane->ListBox)[1], " IS a VST Instrument");
        EXPECT_TRUE(dialog.OkVisible());
        EXPECT_EQ(host.probes->load(), 1);
        // An effect under the cursor cannot be taken.
        dialog.selectFile(QString::fromStdString(effect));
        dialog.SelectionChange(QString::fromStdString(effect));
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible());
        return int(QDialog::Rejected);
    });
    TSoundFileChoice choice;
    choice.InitialFile = effect;
    EXPECT_FALSE(ChooseSoundFiles(choice, nullptr));
}

TEST_F(Choosers, PreviewingAFileAsksNothing)
{
    // A group file whose source is gone: opened for the pane, its question goes to the log.
    const fs::path group = dir / "lost.sfgrp";
    std::ofstream(group) << "[Bank 0]\n0=000|/gone/away.sf2|\"Gone\"|000:000|100\n";
    SetDefaultNotices(&GuiNotices());
    ScriptedAnswers answers;
    SetSoundFileDialogRunner([&](TSoundFileDialog& dialog) {
        dialog.SelectionChange(QString::fromStdString(group.string()));
        EXPECT_EQ(Lines(dialog.pane->ListBox), (std::vector<std::string>{"000:000 = NOT FOUND"}));
        return int(QDialog::Rejected);
    });
    TSoundFileChoice choice;
    choice.InitialFile = group.string();
    EXPECT_FALSE(ChooseSoundFiles(choice, nullptr));
    EXPECT_TRUE(MessageBoxes::Shown().empty());
    // Outside a preview the same file asks.
    auto opened = TSf2Riff::Create(group.string(), false, false);
    EXPECT_EQ(MessageBoxes::Shown().size(), 1u);
    SetDefaultNotices(nullptr);
}
