/*
 * Keeps a root, a scale and twelve key boxes in step and passes the resulting pitch classes to the
 * piano roll. Choosing a scale fills the boxes, while clicking a box searches for a scale with the
 * same notes and selects it. Both paths meet in clScaleModeChange, which also reports the choice
 * to the arrangement. User scales follow the built-in ones in the list, so list index minus
 * kBuiltInScaleCount must stay the index into userSets_.
 */
#include "editors/ui/ScalePanel.h"

#include "editors/Scales.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/PianoRollForm.h"
#include "mainwindow/SongDocument.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace editors::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

TScalePanel::TScalePanel(TPianoRollForm& roll, std::string settingsFile, QWidget* parent)
    : QWidget(parent), roll_(roll), settingsFile_(std::move(settingsFile))
{
    setObjectName("ScalePanel");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox("Key Signature and Melodic Scale", this);
    outer->addWidget(box);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setSpacing(2);
    clScaleRoot = new QComboBox(box);
    clScaleRoot->setObjectName("clScaleRoot");
    for (std::string_view name : kScaleRootNames)
        clScaleRoot->addItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    clScaleMode = new QComboBox(box);
    clScaleMode->setObjectName("clScaleMode");
    for (const BuiltInScale& s : kBuiltInScales)
        clScaleMode->addItem(QString::fromLatin1(s.name.data(), static_cast<int>(s.name.size())));
    // Must run after the built-in names are added, because user entries are addressed by their
    // offset behind them.
    ReadUserScales();
    cbSnapScale = new QCheckBox("Show scale:", box);
    cbSnapScale->setObjectName("cbSnapScale");
    cbSnapScale->setToolTip("Show in Pianoroll which notes\r\nbelong to the scale = NOT gray");
    btnAddScale = new QPushButton("+", box);
    btnAddScale->setObjectName("btnAddScale");
    btnAddScale->setToolTip("Add your own scale");
    btnAddScale->setEnabled(false);
    btnDelScale = new QPushButton("-", box);
    btnDelScale->setObjectName("btnDelScale");
    btnDelScale->setToolTip("Delete your own scale");
    btnDelScale->setEnabled(false);
    cbScale_Tuning = new QCheckBox("Apply Key to Scale Tuning also", box);
    cbScale_Tuning->setObjectName("cbScale_Tuning");
    btnSeeScaleTuning = new QPushButton("See..", box);
    btnSeeScaleTuning->setObjectName("btnSeeScaleTuning");
    btnAddScale->setFixedWidth(24);
    btnDelScale->setFixedWidth(24);
    grid->addWidget(new QLabel("Key note:", box), 0, 0);
    grid->addWidget(clScaleRoot, 0, 1);
    grid->addWidget(new QLabel("Scale:", box), 0, 2);
    grid->addWidget(clScaleMode, 0, 3, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAddScale);
    buttons->addWidget(btnDelScale);
    grid->addLayout(buttons, 0, 6);
    // Twelve key boxes in two rows of six.
    for (int i = 0; i < 12; ++i) {
        auto* key = new QCheckBox(box);
        key->setObjectName(QString("cbKey%1").arg(i + 1));
        KeyTLMDCheckBox[static_cast<size_t>(i)] = key;
        // Box 7, for example, lands in row 2, column 2.
        grid->addWidget(key, 1 + i / 6, 1 + i % 6);
        connect(key, &QCheckBox::clicked, this, [this] { cbKey1Change(); });
    }
    grid->addWidget(cbSnapScale, 1, 0);
    grid->addWidget(cbScale_Tuning, 3, 0, 1, 5);
    grid->addWidget(btnSeeScaleTuning, 3, 5, 1, 2);

    // The activated and clicked signals come from user actions only, not from setCurrentIndex or
    // setChecked. Code that changes a selection therefore has to call the handler itself.
    connect(clScaleMode, &QComboBox::activated, this, [this] { clScaleModeChange(true); });
    connect(clScaleRoot, &QComboBox::activated, this, [this] { clScaleRootChange(); });
    connect(cbSnapScale, &QCheckBox::clicked, this, [this] { cbSnapScaleClick(); });
    connect(btnAddScale, &QPushButton::clicked, this, [this] { btnAddScaleClick(); });
    connect(btnDelScale, &QPushButton::clicked, this, [this] { btnDelScaleClick(); });
    connect(cbScale_Tuning, &QCheckBox::clicked, this, [this] { cbScale_TuningClick(); });
    connect(btnSeeScaleTuning, &QPushButton::clicked, this, [this] {
        // The hook is looked up at the click, so it may be installed after the panel is built.
        if (roll_.Hooks().showScaleTuning) roll_.Hooks().showScaleTuning();
    });
}

// List item and set are added in pairs, even for a value that yields no notes, so the two stay
// aligned. Without a settings file only the built-in scales are listed.
void TScalePanel::ReadUserScales()
{
    if (settingsFile_.empty()) return;
    const platform::MemIniFile ini(settingsFile_);
    for (const auto& [name, value] : ini.ReadSectionPairs("User scales")) {
        clScaleMode->addItem(QString::fromStdString(name));
        userSets_.push_back(ParseUserScale(value).semitones);
    }
}

std::vector<uint16_t> TScalePanel::UserSets() const
{
    return userSets_;
}

// Bit i stands for the note i semitones above the root, not for an absolute pitch class. Boxes 0,
// 2, 4, 5, 7, 9 and 11 give 0xAB5.
uint16_t TScalePanel::CheckedBoxes() const
{
    uint16_t set = 0;
    for (int i = 0; i < 12; ++i)
        if (KeyTLMDCheckBox[static_cast<size_t>(i)]->isChecked()) set = static_cast<uint16_t>(set | (1u << i));
    return set;
}

// Brings labels, boxes, buttons and the roll's pitch classes in line with the selected root and
// scale. The applying_ flag stays set throughout, hooks included, so that cbKey1Change does
// nothing if it is reached meanwhile.
void TScalePanel::clScaleModeChange(bool byUser)
{
    applying_ = true;
    const int item = clScaleMode->currentIndex();
    btnDelScale->setEnabled(item >= kBuiltInScaleCount);
    btnAddScale->setEnabled(false);
    // A combo box without a selection reports -1; the root then counts as 0.
    const int r = std::max(clScaleRoot->currentIndex(), 0);
    // Box i is labelled with the note i semitones above the root, so the labels move with the root
    // while the checked pattern stays. The sum can pass 11: root 9 and box 5 ask for note 14.
    for (int i = 0; i < 12; ++i)
        KeyTLMDCheckBox[static_cast<size_t>(i)]->setText(QString::fromStdString(song::NoteName(r + i)));
    uint16_t semitones = 0;
    bool apply = true;
    if (item >= 0 && item < kBuiltInScaleCount) {
        semitones = kBuiltInScales[static_cast<size_t>(item)].semitones;
    } else if (item >= kBuiltInScaleCount && static_cast<size_t>(item - kBuiltInScaleCount) < userSets_.size()) {
        semitones = userSets_[static_cast<size_t>(item - kBuiltInScaleCount)];
        // A user scale without notes is not applied: the boxes keep their state and the roll gets
        // an empty set.
        apply = semitones != 0;
    } else {
        apply = false;
    }
    if (apply) {
        for (int i = 0; i < 12; ++i)
            KeyTLMDCheckBox[static_cast<size_t>(i)]->setChecked(semitones & (1u << i));
        // The set is relative to the root and is converted to absolute pitch classes here.
        roll_.SetScalePitchClasses(PitchClassesOf(r, semitones));
    } else {
        roll_.SetScalePitchClasses(0);
    }
    // snapTag_ covers the click that unchecks the box: the grid needs one more repaint to lose the
    // grey rows.
    if (cbSnapScale->isChecked() || snapTag_) roll_.RepaintGrid();
    // The arrangement keeps the choice; a choice of the user marks it changed.
    if (roll_.Hooks().scaleChosen)
        roll_.Hooks().scaleChosen(ScaleName(), Root(), byUser && clScaleRoot->isEnabled());
    else if (byUser && clScaleRoot->isEnabled())
        roll_.Document().ArrHasChanged(true);
    applying_ = false;
}

// Reapplies the scale with byUser false, because showing or hiding it does not change the
// arrangement.
void TScalePanel::cbSnapScaleClick()
{
    snapTag_ = true;
    clScaleModeChange(false);
    snapTag_ = false;
}

// The scale is reapplied first, then the new root goes on to the scale tuning.
void TScalePanel::clScaleRootChange()
{
    clScaleModeChange(true);
    cbScale_TuningClick();
}

void TScalePanel::cbScale_TuningClick()
{
    // The root goes to the scale tuning whether or not the box is checked.
    if (roll_.Hooks().scaleRootChanged) roll_.Hooks().scaleRootChanged(clScaleRoot->currentIndex());
}

// Boxes that match a known scale select it; boxes that match none enable the add button and leave
// the list selection as it was.
void TScalePanel::cbKey1Change()
{
    if (applying_) return;
    const uint16_t set = CheckedBoxes();
    const int match = MatchScale(set, userSets_);
    btnAddScale->setEnabled(match < 0);
    if (match >= 0 && match != clScaleMode->currentIndex()) {
        clScaleMode->setCurrentIndex(match);
        clScaleModeChange(true);
    }
    if (cbSnapScale->isChecked()) {
        // Needed for an unmatched set, where clScaleModeChange has not run: the grid then shows
        // the boxes as clicked.
        roll_.SetScalePitchClasses(PitchClassesOf(clScaleRoot->currentIndex(), set));
        roll_.RepaintGrid();
    }
}

// Each rejected name asks again with the last entry filled in; only cancelling or a successful
// store ends the loop.
void TScalePanel::btnAddScaleClick()
{
    for (;;) {
        const std::optional<QString> answer = AskText(this, "Make your own scale", "Name", lastName_);
        if (!answer) return;
        const QString entered = *answer;
        lastName_ = entered;
        const std::string name = StorableScaleName(entered.toStdString());
        // A blank entry is tested first, so it asks again without the error about forbidden
        // characters.
        if (entered.trimmed().isEmpty()) continue;
        if (name.empty()) {
            MessageBoxes::Error("A scale name cannot hold line breaks, \"=\", \"[\" or \"]\", nor begin with \";\".");
            continue;
        }
        const QString qname = QString::fromStdString(name);
        // The comparison ignores case, so a name differing only in case counts as the existing
        // scale and, for a user scale, replaces its spelling in the list.
        int item = -1;
        for (int i = 0; i < clScaleMode->count(); ++i)
            if (clScaleMode->itemText(i).compare(qname, Qt::CaseInsensitive) == 0) item = i;
        if (item >= 0 && item < kBuiltInScaleCount) {
            MessageBoxes::Error("You cannot overwrite one of the inbuilt scales. Give it a new name.");
            continue;
        }
        if (item >= kBuiltInScaleCount) {
            if (MessageBoxes::Confirm("Scale exists. Overwrite?", {Answer::Yes, Answer::No}, Answer::No) != Answer::Yes)
                continue;
            clScaleMode->setItemText(item, qname);
            userSets_[static_cast<size_t>(item - kBuiltInScaleCount)] = CheckedBoxes();
        } else {
            clScaleMode->addItem(qname);
            userSets_.push_back(CheckedBoxes());
            // The new item is last in both list and userSets_: with six built-in scales and two
            // user scales, item 8 maps to set 2.
            item = clScaleMode->count() - 1;
        }
        if (!settingsFile_.empty()) {
            platform::IniFile ini(settingsFile_);
            ini.WriteString("User scales", name, FormatUserScale(CheckedBoxes()));
        }
        clScaleMode->setCurrentIndex(item);
        // Refills the boxes from the set just stored, so the stored set has to be in userSets_ by
        // now.
        clScaleModeChange(true);
        btnAddScale->setEnabled(false);
        return;
    }
}

// The guard covers built-in scales and an empty selection (-1). The settings key is taken from the
// item's text, so it must be deleted before the item is removed.
void TScalePanel::btnDelScaleClick()
{
    const int item = clScaleMode->currentIndex();
    if (item < kBuiltInScaleCount) return;
    if (!settingsFile_.empty()) {
        platform::IniFile ini(settingsFile_);
        ini.DeleteKey("User scales", clScaleMode->itemText(item).toStdString());
    }
    clScaleMode->removeItem(item);
    userSets_.erase(userSets_.begin() + (item - kBuiltInScaleCount));
    // The index stays valid, since the item before the first user scale is the last built-in one.
    clScaleMode->setCurrentIndex(item - 1);
    clScaleModeChange(true);
}

// A root outside 0 to 11 keeps the current one. The scale is applied even if nothing changed,
// without marking the arrangement, and the root is not passed to the scale tuning.
void TScalePanel::Choose(const std::string& scaleName, int root)
{
    if (root >= 0 && root < 12) clScaleRoot->setCurrentIndex(root);
    const int item = clScaleMode->findText(QString::fromStdString(scaleName));
    if (item >= 0) clScaleMode->setCurrentIndex(item);
    clScaleModeChange(false);
}

std::string TScalePanel::ScaleName() const
{
    return clScaleMode->currentText().toStdString();
}

int TScalePanel::Root() const
{
    return clScaleRoot->currentIndex();
}

} // namespace editors::ui
