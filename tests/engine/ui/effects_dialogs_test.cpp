/*
 * Drives the reverb and equalizer dialogs through their widgets and checks what reaches the effect
 * records, the preset settings and the arrangement's change notice. The records are process-wide
 * arrays in which index 0 is the main output and channel n sits at n + 1, so each test resets them
 * at its start and its end. A dialog edits the record last chosen with SetReveerbdata or
 * SetMyEqualizer, where -1 stands for the main output. Presets live in an in-memory settings file,
 * and HookLog takes the place of the program around the dialogs by counting changes and answering
 * name questions.
 */
#include "support/qt_test_app.h"
#include "engine/EffectsIni.h"
#include "engine/ui/EqualizerForm.h"
#include "engine/ui/ReverbForm.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

using namespace engine;
using namespace engine::ui;
using platform::MemIniFile;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {
QApplication& TestApp()
{
    return testsupport::QtTestApp();
}

void ResetRecords()
{
    InitEQs();
    for (auto& s : ReverbSettings)
        s.ResetToDefaults();
}

// Hooks that count arrangement changes and answer name questions from a list.
struct HookLog
{
    // While this is false the dialogs still edit their records but must not report a change.
    bool arrLoaded = true;
    int changes = 0;
    // Each question takes the front entry. An entry without a value, or an empty list, answers as
    // Cancel, so a dialog that keeps asking cannot hang the test.
    std::deque<std::optional<QString>> names;
    // The hooks hold a pointer to this object, so it must outlive the dialog; the tests declare it
    // first for that reason.
    EffectsDialogHooks Hooks()
    {
        EffectsDialogHooks h;
        h.ArrLoaded = [this] { return arrLoaded; };
        h.ArrHasChanged = [this] { ++changes; };
        h.InputQuery = [this](const QString& title, const QString& prompt, const QString& def) {
            EXPECT_EQ(title, "Equalizer - 10 bands");
            EXPECT_EQ(prompt, "Name for new configuration");
            EXPECT_EQ(def, "?");
            if (names.empty()) return std::optional<QString>();
            auto n = names.front();
            names.pop_front();
            return n;
        };
        return h;
    }
};

QStringList Items(const QComboBox* cb)
{
    QStringList items;
    for (int i = 0; i < cb->count(); ++i)
        items << cb->itemText(i);
    return items;
}

TGains Bars(const TEqualizerForm& f)
{
    TGains g{};
    // The sliders hold no negative values: 15 is a gain of 0, so 20 reads as 5 and 10 as -5.
    for (int i = 0; i < kEqBands; ++i)
        g[i] = int8_t(f.bars[i]->value() - 15);
    return g;
}
} // namespace

TEST(EffectsDialogs, ReverbDialogEditsItsRecord)
{
    TestApp();
    ResetRecords();
    HookLog log;
    TFmReverb dlg(nullptr, log.Hooks());
    // A new dialog starts on the main output before any record is chosen.
    EXPECT_EQ(dlg.MidiChnl, -1);
    EXPECT_EQ(dlg.tbAmount->value(), 50);
    EXPECT_EQ(dlg.tbWidth->value(), 80);
    EXPECT_EQ(dlg.tbRoom->maximum(), 5);

    // Index 6 is channel 5. The record is filled before the dialog turns to it, so the values must
    // come from the record and not from the widgets' earlier state.
    ReverbSettings[6].Amount = 30;
    ReverbSettings[6].Room = 1;
    ReverbSettings[6].Enabled = true;
    dlg.SetReveerbdata(5);
    EXPECT_EQ(dlg.windowTitle(), "Reveerb - channel 5");
    EXPECT_EQ(dlg.tbAmount->value(), 30);
    EXPECT_EQ(dlg.stAmount->text(), "30");
    EXPECT_EQ(dlg.tbRoom->value(), 1);
    EXPECT_TRUE(dlg.cbEnabled->isChecked());
    EXPECT_EQ(log.changes, 0) << "showing a record is no change";

    dlg.tbWidth->setValue(40);
    EXPECT_EQ(ReverbSettings[6].Width, 40);
    EXPECT_EQ(dlg.stWidth->text(), "40");
    dlg.tbRoom->setValue(5);
    EXPECT_EQ(ReverbSettings[6].Room, 5);
    // The click goes near the left edge, where the box itself is drawn, since the middle of a wide
    // widget may lie outside the part that reacts.
    QTest::mouseClick(dlg.cbEnabled, Qt::LeftButton, {}, QPoint(4, dlg.cbEnabled->height() / 2));
    EXPECT_FALSE(ReverbSettings[6].Enabled);
    // One change each for the width, the room and the enabled box.
    EXPECT_EQ(log.changes, 3);
    EXPECT_EQ(ReverbSettings[0].Width, 80) << "other records untouched";

    log.arrLoaded = false;
    dlg.SetReveerbdata(-1);
    EXPECT_EQ(dlg.windowTitle(), "Reveerb - main output");
    dlg.tbAmount->setValue(70);
    EXPECT_EQ(ReverbSettings[0].Amount, 70);
    EXPECT_EQ(log.changes, 3) << "no arrangement in use";
    ResetRecords();
}

TEST(EffectsDialogs, EqualizerShowsRecordsAndArrangementGains)
{
    TestApp();
    ResetRecords();
    MemIniFile settings = MemIniFile::FromText("[Equalizer10]\nRock=4,3,0,-2,-3,-1,2,4,5,5\n"
                                               "Bad=1,2\nBass=6,6,3,0,0,0,0,0,0,0\n");
    // An arrangement whose channel 3 line holds gains and the enabled state.
    LoadEqualizerSettings(Equalizers[4],
                          MemIniFile::FromText("[Equalizer10]\nChnl 3=3,0,0,0,0,0,0,0,0,-2,1\n"));
    HookLog log;
    TEqualizerForm dlg(&settings, nullptr, log.Hooks());
    // "Bad" has two values instead of ten and is left out, while "Flat" is offered without being
    // stored.
    EXPECT_EQ(Items(dlg.cbPresets10), QStringList({"Flat", "Rock", "Bass"}));
    EXPECT_EQ(dlg.cbPresets10->currentText(), "Flat");
    EXPECT_FALSE(dlg.btnSave10->isEnabled());
    EXPECT_EQ(dlg.bars[0]->property("Tag").toInt(), 101);
    EXPECT_EQ(dlg.bars[9]->objectName(), "tb16kHz");

    // Channel 3 is record 4, the one loaded above. The eleventh value of its line, 1, is the
    // enabled state and the first ten are the gains.
    dlg.SetMyEqualizer(3);
    EXPECT_EQ(dlg.windowTitle(), "Equalizer - channel 3");
    EXPECT_TRUE(dlg.cbEnabled10->isChecked());
    EXPECT_EQ(dlg.cbPresets10->currentText(), "From Arrangement");
    EXPECT_EQ(Bars(dlg), TGains({3, 0, 0, 0, 0, 0, 0, 0, 0, -2}));

    // A record equal to a stored preset selects it; other gains select nothing.
    SetEqualizerGain(Equalizers[0], -1, 0);
    // Writes to the record behind the dialog's back, giving 6, 6, 3 and zeros, the gains of
    // "Bass". The dialog learns of it only when SetMyEqualizer is called again.
    for (int i = 0; i < 3; ++i)
        SetEqualizerGain(Equalizers[0], i, TGains{6, 6, 3}[i]);
    dlg.SetMyEqualizer(-1);
    EXPECT_EQ(dlg.windowTitle(), "Equalizer - main output");
    EXPECT_EQ(dlg.cbPresets10->currentText(), "Bass");
    // One band off by a single step is enough for no preset to match.
    SetEqualizerGain(Equalizers[0], 9, 1);
    dlg.SetMyEqualizer(-1);
    EXPECT_EQ(dlg.cbPresets10->currentIndex(), -1);

    // Choosing "From Arrangement" later restores those gains on channel 3.
    dlg.SetMyEqualizer(3);
    dlg.btnFlat10Click();
    EXPECT_EQ(Equalizers[4].CurrentGains(), TGains{});
    dlg.cbPresets10->setCurrentIndex(dlg.cbPresets10->findText("From Arrangement"));
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends it itself.
    emit dlg.cbPresets10->activated(dlg.cbPresets10->currentIndex());
    EXPECT_EQ(Equalizers[4].CurrentGains(), TGains({3, 0, 0, 0, 0, 0, 0, 0, 0, -2}));
    // The arrangement's gains are no stored preset, so there is nothing to remove.
    EXPECT_FALSE(dlg.btnRemove10->isEnabled());
    // Switching records, going flat and restoring the gains report one change in all.
    EXPECT_EQ(log.changes, 1);
    ResetRecords();
}

TEST(EffectsDialogs, EqualizerBarsAndPresetChoice)
{
    TestApp();
    ResetRecords();
    MemIniFile settings = MemIniFile::FromText("[Equalizer10]\nRock=4,3,0,-2,-3,-1,2,4,5,5\n");
    HookLog log;
    TEqualizerForm dlg(&settings, nullptr, log.Hooks());
    dlg.SetMyEqualizer(0);

    // setValue sends valueChanged just as dragging does, so the dialog's own handler writes the
    // gain: 20 - 15 = 5.
    dlg.bars[2]->setValue(20); // the user moves the 125 Hz bar
    EXPECT_EQ(Equalizers[1].Gains[2], 5);
    EXPECT_EQ(dlg.cbPresets10->currentIndex(), -1) << "Flat no longer applies";
    EXPECT_TRUE(dlg.btnSave10->isEnabled());
    EXPECT_EQ(dlg.bars[2]->toolTip(), "5");
    // The selection follows the gains: with all bars back at zero, "Flat" is found again without
    // being chosen.
    dlg.bars[2]->setValue(15);
    EXPECT_EQ(dlg.cbPresets10->currentText(), "Flat");

    dlg.cbPresets10->setCurrentIndex(1);
    emit dlg.cbPresets10->activated(1);
    EXPECT_EQ(Bars(dlg), TGains({4, 3, 0, -2, -3, -1, 2, 4, 5, 5}));
    EXPECT_EQ(Equalizers[1].CurrentGains(), Bars(dlg));
    EXPECT_TRUE(dlg.btnRemove10->isEnabled());

    dlg.cbEnabled10->setChecked(false);
    // setChecked sends no clicked signal, so the handler is called by hand, after the box has its
    // new state.
    dlg.cbEnabled10Click();
    EXPECT_FALSE(Equalizers[1].Enabled);
    const int changesBefore = log.changes;
    dlg.cbEnabled10->setChecked(true);
    dlg.cbEnabled10Click();
    EXPECT_TRUE(Equalizers[1].Enabled);
    EXPECT_EQ(log.changes, changesBefore) << "the enabled box does not mark the arrangement";

    dlg.btnFlat10Click();
    EXPECT_EQ(Equalizers[1].CurrentGains(), TGains{});
    EXPECT_EQ(dlg.cbPresets10->currentText(), "Flat");
    EXPECT_FALSE(dlg.btnRemove10->isEnabled());
    ResetRecords();
}

TEST(EffectsDialogs, EqualizerPresetsAddSaveRemove)
{
    TestApp();
    ResetRecords();
    // The list of shown messages outlives a test, and the count of one below needs it empty.
    MessageBoxes::ClearShown();
    MemIniFile settings = MemIniFile::FromText("[Equalizer10]\nRock=4,3,0,-2,-3,-1,2,4,5,5\n");
    HookLog log;
    TEqualizerForm dlg(&settings, nullptr, log.Hooks());
    dlg.SetMyEqualizer(-1);
    // 27 - 15 gives the gain of 12 that opens the stored lines below.
    dlg.bars[0]->setValue(27);

    {
        // An existing name is refused: Cancel ends without touching the stored preset.
        ScriptedAnswers answers({Answer::Cancel});
        // The default "?" does not end up as a preset, and "rock" clashes with "Rock" because
        // names are compared without regard to case.
        log.names = {QString("?"), QString("rock")};
        dlg.btnAdd10Click(dlg.btnAdd10);
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
        EXPECT_EQ(MessageBoxes::Shown()[0].text, "Name already exists");
        EXPECT_EQ(settings.ReadString("Equalizer10", "Rock", ""), "4,3,0,-2,-3,-1,2,4,5,5");
    }
    {
        // OK asks again; a new name is stored, appended and selected.
        ScriptedAnswers answers({Answer::Ok});
        // The first name clashes, OK brings the question back, and the second name is free.
        log.names = {QString("Rock"), QString("Mine")};
        dlg.btnAdd10Click(dlg.btnAdd10);
        EXPECT_EQ(settings.ReadString("Equalizer10", "Mine", ""), "12,0,0,0,0,0,0,0,0,0");
        EXPECT_EQ(Items(dlg.cbPresets10), QStringList({"Flat", "Rock", "Mine"}));
        EXPECT_EQ(dlg.cbPresets10->currentText(), "Mine");
        EXPECT_TRUE(dlg.btnRemove10->isEnabled());
    }
    // Save with an item selected overwrites that item without asking.
    dlg.bars[9]->setValue(10);
    // Without activated this moves only the selection and leaves the bars alone. Save can then
    // write the bars' 12 and -5 over "Rock"; a real choice would have loaded the gains of "Rock"
    // into the bars first.
    dlg.cbPresets10->setCurrentIndex(1);
    // Add and Save share one handler, which tells them apart by the button passed in.
    dlg.btnAdd10Click(dlg.btnSave10);
    EXPECT_EQ(settings.ReadString("Equalizer10", "Rock", ""), "12,0,0,0,0,0,0,0,0,-5");
    // Cancel of the name question stores nothing.
    log.names = {std::nullopt};
    dlg.btnAdd10Click(dlg.btnAdd10);
    // "Rock" and "Mine"; "Flat" is not counted, as it is not in the settings.
    EXPECT_EQ(ReadEqualizerPresets(settings).size(), 2u);

    dlg.cbPresets10->setCurrentIndex(2);
    // Removes the list's current item, then falls back to "Flat", which also zeroes the gains of
    // the record being edited.
    dlg.btnRemove10Click();
    EXPECT_FALSE(settings.ValueExists("Equalizer10", "Mine"));
    EXPECT_EQ(Items(dlg.cbPresets10), QStringList({"Flat", "Rock"}));
    EXPECT_EQ(dlg.cbPresets10->currentText(), "Flat");
    EXPECT_EQ(Equalizers[0].CurrentGains(), TGains{});
    ResetRecords();
}
