/*
 * Edits the pan spread of tracks in a dialog and writes the result into song::Tracks. The ps*
 * fields carry type and amounts between caller and controls: showing the window copies them to the
 * radio buttons and bars, and the OK and defaults buttons copy them back before the dialog closes.
 * The check boxes have no such fields and are read directly. PanSpreadCommand fills the form, runs
 * it and decides from its result code which tracks receive the values. Defaults and check box
 * states live in the settings file, and an empty file name turns reading and writing them off.
 */
#include "mainwindow/ui/PanSpreadForm.h"

#include "mainwindow/ArrFormat.h"
#include "mainwindow/SongDocument.h"
#include "platform/IniFile.h"
#include "shell/SettingsKeys.h"
#include "song/TrackTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace mainwindow::ui {

namespace {

// One step of the bar stands for 25 percent, so positions 0 to 8 cover 0 to 200 and the start
// position 4 means 100. Whoever reads or sets the bar must convert by 25.
QSlider* AmountBar(QWidget* parent, const char* name)
{
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setRange(0, 8);
    bar->setPageStep(1);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(2);
    bar->setValue(4);
    return bar;
}

QWidget* ScaleLabels(QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    for (const char* text : {"0", "50", "100", "150", "200"}) {
        row->addWidget(new QLabel(text, w));
        // A stretch after each label but the last spreads the five texts evenly and keeps "200" at
        // the right end, under the bar's last position.
        if (std::string(text) != "200") row->addStretch();
    }
    return w;
}

} // namespace

TPanSpreadDefaultsForm::TPanSpreadDefaultsForm(std::string settingsFile, QWidget* parent)
    : QDialog(parent), settingsFile_(std::move(settingsFile))
{
    setObjectName("PanSpreadDefaultsForm");
    setWindowTitle("Pan Spread");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Type, Amount and Volume", this);
    auto* grid = new QGridLayout(group);
    rbNoSpread = new QRadioButton("No spread", group);
    rbNoSpread->setObjectName("rbNoSpread");
    // Matches psType 0 and the bars' start at 100 percent, so controls and fields agree even when
    // no settings file is given and nothing is read.
    rbNoSpread->setChecked(true);
    rbPianoBack = new QRadioButton("Piano back (\"xyz\\\" in Pan)", group);
    rbPianoBack->setObjectName("rbPianoBack");
    rbPianoFront = new QRadioButton("Piano front  (\"xyz/\" in Pan)", group);
    rbPianoFront->setObjectName("rbPianoFront");
    grid->addWidget(rbNoSpread, 0, 0);
    grid->addWidget(rbPianoBack, 1, 0);
    grid->addWidget(rbPianoFront, 2, 0);
    grid->addWidget(new QLabel("Left Amount %", group), 0, 1);
    tbAmountLeft = AmountBar(group, "tbAmountLeft");
    grid->addWidget(tbAmountLeft, 1, 1);
    grid->addWidget(ScaleLabels(group), 2, 1);
    grid->addWidget(new QLabel("Right Amount %", group), 3, 1);
    tbAmountRight = AmountBar(group, "tbAmountRight");
    grid->addWidget(tbAmountRight, 4, 1);
    grid->addWidget(ScaleLabels(group), 5, 1);
    cbSync = new QCheckBox("Sync", group);
    cbSync->setObjectName("cbSync");
    cbSync->setChecked(true);
    grid->addWidget(cbSync, 3, 0);
    cbNoMidiPan = new QCheckBox("Ignore MIDI Pan (CC#10) (but not Balance, CC#8)", group);
    cbNoMidiPan->setObjectName("cbNoMidiPan");
    grid->addWidget(cbNoMidiPan, 6, 0, 1, 2);
    cbUseOnAll = new QCheckBox("Assign to all tracks", group);
    cbUseOnAll->setObjectName("cbUseOnAll");
    grid->addWidget(cbUseOnAll, 7, 0);
    btnReadDefaults = new QPushButton("Read default values", group);
    btnReadDefaults->setObjectName("btnReadDefaults");
    grid->addWidget(btnReadDefaults, 7, 1);
    layout->addWidget(group);

    btnOK = new QPushButton("Save as an Arrangement feature", this);
    btnOK->setObjectName("btnOK");
    btnSetDefaults = new QPushButton("Save as default for any midi file without Arrangement file", this);
    btnSetDefaults->setObjectName("btnSetDefaults");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnOK, btnSetDefaults, btnCancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    connect(btnReadDefaults, &QPushButton::clicked, this, &TPanSpreadDefaultsForm::btnReadDefaultsClick);
    // The fields must be filled before done() ends the dialog, because the caller reads them as
    // soon as exec returns. The result codes are button values, not QDialog::Accepted, so that the
    // caller can tell Ok from Yes.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        btnOKClick();
        done(QDialogButtonBox::Ok);
    });
    connect(btnSetDefaults, &QPushButton::clicked, this, [this] {
        btnSetDefaultsClick();
        done(QDialogButtonBox::Yes);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialogButtonBox::Cancel); });
    connect(cbUseOnAll, &QCheckBox::clicked, this, &TPanSpreadDefaultsForm::cbUseOnAllClick);
    connect(cbSync, &QCheckBox::clicked, this, &TPanSpreadDefaultsForm::cbSyncClick);
    // Each bar drives the other while Sync is ticked. syncing_ stops the second bar's own
    // valueChanged from setting the first one again.
    for (auto [bar, other] : {std::pair{tbAmountLeft, tbAmountRight}, std::pair{tbAmountRight, tbAmountLeft}})
        connect(bar, &QSlider::valueChanged, this, [this, other = other](int value) {
            if (cbSync->isChecked() && !syncing_) {
                syncing_ = true;
                other->setValue(value);
                syncing_ = false;
            }
        });
    // Runs after all controls exist, because it writes to the check boxes, radio buttons and bars.
    btnReadDefaultsClick(); // FormCreate
}

void TPanSpreadDefaultsForm::ShowValues()
{
    (psType == 1 ? rbPianoBack : psType == 2 ? rbPianoFront : rbNoSpread)->setChecked(true);
    syncing_ = true; // two bars set by code do not pull each other
    // Integer division rounds down to a bar step: an amount of 110 shows at position 4, and OK
    // then stores 100.
    tbAmountLeft->setValue(psAmountL / 25);
    tbAmountRight->setValue(psAmountR / 25);
    syncing_ = false;
}

// Loads the stored defaults into fields and controls. A missing or unreadable value keeps the
// type, amounts and pan box as they were, while the other two boxes are still read.
void TPanSpreadDefaultsForm::btnReadDefaultsClick()
{
    if (settingsFile_.empty()) return;
    const platform::MemIniFile ini(settingsFile_);
    const std::string defaults = shell::ReadString(ini, shell::keys::PanSpreadDefaults);
    // A value without four whole numbers counts as missing.
    try {
        if (!defaults.empty()) {
            // Parsing into a local first means that a value that throws changes none of the
            // fields.
            const PanSpread ps = ParsePanSpread(defaults);
            psType = ps.type;
            psAmountL = ps.left;
            psAmountR = ps.right;
            cbNoMidiPan->setChecked(ps.noPan);
        }
    } catch (const ArrValueError&) {
    }
    // setChecked does not emit clicked, so loading the boxes does not trigger the handlers that
    // write to the settings file.
    cbUseOnAll->setChecked(shell::ReadBool(ini, shell::keys::PanSpreadUseOnAll));
    cbSync->setChecked(shell::ReadBool(ini, shell::keys::PanSpreadLRSync));
    ShowValues();
}

void TPanSpreadDefaultsForm::FormShow()
{
    ShowValues();
}

// Copies the fields to the controls before the window appears, so values that a caller put into
// psType, psAmountL and psAmountR beforehand are the ones shown.
void TPanSpreadDefaultsForm::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

// Converts the controls back to fields: bar positions 3 and 8 become 75 and 200. The pan box is
// left out because its readers ask the control itself.
void TPanSpreadDefaultsForm::btnOKClick()
{
    psType = rbPianoBack->isChecked() ? 1 : rbPianoFront->isChecked() ? 2 : 0;
    psAmountL = tbAmountLeft->value() * 25;
    psAmountR = tbAmountRight->value() * 25;
}

void TPanSpreadDefaultsForm::btnSetDefaultsClick()
{
    // Fields are refreshed even without a settings file, since the caller may still apply them to
    // tracks after this button.
    btnOKClick();
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    // The casts lose nothing here: the type is 0 to 2 and the amounts end at 200, which fits in
    // eight bits.
    shell::WriteString(ini, shell::keys::PanSpreadDefaults,
                       FormatPanSpread({static_cast<uint8_t>(psType), static_cast<uint8_t>(psAmountL),
                                        static_cast<uint8_t>(psAmountR), cbNoMidiPan->isChecked()}));
    shell::WriteBool(ini, shell::keys::PanSpreadUseOnAll, cbUseOnAll->isChecked());
}

// A click on the box stores the type, amounts and pan box along with it at once, and the window
// stays open.
void TPanSpreadDefaultsForm::cbUseOnAllClick()
{
    btnSetDefaultsClick();
}

// Stores the Sync state at the click, without touching the other defaults.
void TPanSpreadDefaultsForm::cbSyncClick()
{
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    shell::WriteBool(ini, shell::keys::PanSpreadLRSync, cbSync->isChecked());
}

void PanSpreadCommand(TPanSpreadDefaultsForm& form, int focusedTrack,
                      const std::function<bool(int)>& selected,
                      const std::function<int(TPanSpreadDefaultsForm&)>& exec)
{
    // The form is one shared window, so a second call while it is open brings it to the front and
    // leaves its values alone.
    if (form.isVisible()) {
        form.raise();
        return;
    }
    const bool arrangement = SongFiles.ArrLoaded;
    // Without an arrangement, or with no valid focused track, the form keeps the values it already
    // holds.
    if (arrangement && focusedTrack >= 1 && focusedTrack <= song::NumTracks) {
        const song::TrackInfoRec& t = song::Tracks[focusedTrack];
        form.psType = t.PanSpreadType;
        form.psAmountL = t.PanSpreadAmountLeft;
        form.psAmountR = t.PanSpreadAmountRight;
        form.cbNoMidiPan->setChecked(t.PanSpreadNoPan);
    }
    const int result = exec ? exec(form) : form.exec();
    // The Cancel button ends with the button code, while Escape or closing the window gives
    // Rejected; both must leave the tracks unchanged.
    if (result == QDialogButtonBox::Cancel || result == QDialog::Rejected) return;
    // With an arrangement in use, saving defaults concerns only the settings file. Without one,
    // the same button also goes on to apply the values to tracks.
    if (result == QDialogButtonBox::Yes && arrangement) return;
    const bool ok = result == QDialogButtonBox::Ok;
    const bool all = !arrangement && form.cbUseOnAll->isChecked();
    std::vector<int> changed;
    for (int t = 1; t <= song::NumTracks; ++t) {
        if (!all && !selected(t)) continue;
        song::TrackInfoRec& row = song::Tracks[t];
        // Clamping comes before the narrowing cast because the fields are public ints: 300 becomes
        // 200 here, whereas the cast alone would wrap it to 44.
        row.PanSpreadType = static_cast<uint8_t>(std::clamp(form.psType, 0, 2));
        row.PanSpreadAmountLeft = static_cast<uint8_t>(std::clamp(form.psAmountL, 0, 200));
        row.PanSpreadAmountRight = static_cast<uint8_t>(std::clamp(form.psAmountR, 0, 200));
        row.PanSpreadNoPan = form.cbNoMidiPan->isChecked();
        changed.push_back(t);
    }
    // Notifies after every row is written, so a listener that looks at several tracks does not
    // meet a half-applied change.
    for (int t : changed)
        Document().TrackChanged(t, TrackValue::PanSpread, ok);
}

} // namespace mainwindow::ui
