/*
 * Shows the preset lines of one sound bank in a list and turns the current row into a bank and
 * preset pair for the tracks, a group callback or a waiting caller. The entry points set the mode
 * flags before the window appears; its show event then runs FormShow, which settles the bank and
 * pair, fills the list and selects the matching row. Clicks, arrow keys, a new sound file and
 * closing lead to Assign, which reads the pair back from the row's text. The bank opened through
 * the combo is remembered in comboUse_ until it is replaced or ReleaseComboUse runs.
 */
#include "banks/ui/PresetsDlg.h"

#include "banks/Alternatives.h"
#include "banks/PresetLists.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/FormParts.h"
#include "banks/ui/GigaDimsForms.h"
#include "banks/ui/PoolUse.h"
#include "platform/Text.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace banks::ui {

namespace {

// Codes that KeyPressed receives from outside. They are not Qt::Key values, which eventFilter
// compares with instead.
constexpr int kKeyEscape = 27;
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;

// A QPointer turns null when Qt deletes the dialog together with its owner, so PresetsDlg() makes
// a new one instead of returning a dangling pointer.
QPointer<TPresetsDlg> presetsDlg;

// Tracks count from 1, so 0 fails here and can stand for "no track chosen yet" in CurrTrack.
bool ValidTrack(int track)
{
    return track >= 1 && track <= song::NumTracks && track <= song::MaxTracks;
}

// Channels count from 0 here: 9 is the MIDI percussion channel, and 25 is 9 + 16, the same place
// in a second block of sixteen.
bool IsDrumChannel(int channel)
{
    return channel == 9 || channel == 25;
}

QString Display(const std::string& text)
{
    return QString::fromStdString(platform::DecodeText(text));
}

} // namespace

TPresetsDlg::TPresetsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("PresetsDlg");
    setWindowTitle("Presets");
    Heading = new QLabel(this);
    Heading->setObjectName("Heading");
    StaticText1 = new QLabel("SoundFont (&& alternatives)", this);
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setText("SoundFont (& alternatives)");
    cbxSoundFont = new QComboBox(this);
    cbxSoundFont->setObjectName("cbxSoundFont");
    cbSortByName = new QCheckBox("Sort presets by name", this);
    cbSortByName->setObjectName("cbSortByName");
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setToolTip("Click to assign. Double-click to assign and close");
    cbLockPresetLive = new QCheckBox("Lock when playing live from MIDI input", this);
    cbLockPresetLive->setObjectName("cbLockPresetLive");
    auto* buttons = new QHBoxLayout;
    btnShowGigaDims = AddButton(this, "btnShowGigaDims", "Show used GIGA dimensions ", buttons);
    buttons->addStretch();
    btnCancel = AddButton(this, "btnCancel", "&Close", buttons);
    btnCancel->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading);
    layout->addWidget(StaticText1);
    layout->addWidget(cbxSoundFont);
    layout->addWidget(cbSortByName);
    layout->addWidget(ListBox, 1);
    layout->addWidget(cbLockPresetLive);
    layout->addLayout(buttons);
    resize(380, 520);

    ListBox->installEventFilter(this);
    connect(ListBox, &QListWidget::itemClicked, this, [this] { ListBoxClick(); });
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { ListBoxDblClick(); });
    connect(cbSortByName, &QCheckBox::clicked, this, [this] { cbSortByNameClick(); });
    connect(cbxSoundFont, &QComboBox::activated, this, [this](int index) { cbxSoundFontChange(index); });
    connect(cbLockPresetLive, &QCheckBox::clicked, this, [this] { cbLockPresetLiveClick(); });
    connect(btnShowGigaDims, &QPushButton::clicked, this, [this] { btnShowGigaDimsClick(true); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TPresetsDlg::~TPresetsDlg()
{
    ReleaseComboUse();
}

// ---- the callers ----

void TPresetsDlg::ShowForTrack(int track, bool drumsOnly)
{
    if (isVisible() && !TrackMode()) return; // a modal showing runs
    ResetModes();
    // With a valid track, FormShow replaces this by what the track's channel says, so the argument
    // counts only when there is no such track.
    DrumsOnly = drumsOnly;
    CurrTrack = track;
    // show() on a visible window sends no show event, so FormShow has to be called directly to
    // load the new track.
    if (isVisible()) {
        FormShow();
        raise();
    } else {
        show();
    }
}

void TPresetsDlg::ChooseForTrack(int track, std::shared_ptr<TSf2Riff>& bank, int& bankNr, int& presetNr)
{
    // Hiding comes first for two reasons: hideEvent clears CurrTrack, which is set further down,
    // and exec() must cause a fresh show event so that FormShow runs with the new flags.
    if (isVisible()) hide();
    AssignPresetToAllTracks = false;
    DoAssign = false;
    ModalDlg = true;
    setBank = false;
    currSf2File = bank;
    Bank = bankNr;
    Preset = presetNr;
    CurrTrack = track;
    CurrChnl = ValidTrack(track) ? song::Tracks[track].MidiChnl : 0;
    DrumsOnly = CurrChnl == 9;
    // The result of exec() is not looked at: closing runs Assign on the current row as well, so
    // Bank and Preset hold that row's numbers however the window was left.
    exec();
    // FormShow puts the default SoundFont in place of a null bank, so a caller that passed null
    // can get a bank back.
    if (currSf2File) bank = currSf2File;
    bankNr = Bank;
    presetNr = Preset;
    ResetModes();
}

void TPresetsDlg::ChooseForGroup(std::shared_ptr<TSf2Riff> bank, bool drumsOnly, int bankNr, int presetNr,
                                 const QString& heading,
                                 std::function<void(int, int, const std::string&)> setPreset)
{
    if (isVisible()) hide();
    const std::shared_ptr<TSf2Riff> previous = currSf2File;
    setBank = true;
    ModalDlg = true;
    DoAssign = false;
    AssignPresetToAllTracks = false;
    currSf2File = bank ? bank : DefaultSf2;
    DrumsOnly = drumsOnly;
    Bank = bankNr;
    Preset = presetNr;
    GroupHeading = heading;
    GroupSetPreset = std::move(setPreset);
    exec();
    // The callback has to last until exec() returns, because closing the window still calls it
    // through Assign. It is dropped right after, so that no later call reaches the editor.
    GroupSetPreset = nullptr;
    ResetModes();
    DrumsOnly = false;
    currSf2File = previous; // the picker's previous bank
}

// Returns to track mode, the resting state: TrackMode() is true with these values, which
// FocusedTrackChanged and the next ShowForTrack depend on.
void TPresetsDlg::ResetModes()
{
    setBank = false;
    ModalDlg = false;
    DoAssign = true;
    AssignPresetToAllTracks = true;
}

// ---- showing ----

void TPresetsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Loads the window for the mode the flags describe. Track mode takes the bank, pair and channel
// from the track. Choice mode keeps those the caller set and takes just the lock state and the
// default pair. Group mode does not read the track at all.
void TPresetsDlg::FormShow()
{
    // This must come before currSf2File is replaced below, because ReleaseComboUse compares the
    // two pointers.
    ReleaseComboUse(); // the previous showing's choice is the track's own use by now
    if (!setBank) {
        // hideEvent and FocusedTrackChanged leave 0 here to ask for the focused track.
        if (CurrTrack == 0) CurrTrack = BankHost().FocusedTrack();
        if (ValidTrack(CurrTrack)) {
            song::TrackInfoRec& row = song::Tracks[CurrTrack];
            cbLockPresetLive->setChecked(row.LockPresetLive);
            std::shared_ptr<TSf2Riff> source = DefaultSf2;
            if (!row.Progs.empty()) {
                // row is a reference, so an index past the end is put right in the song itself,
                // not just for this window.
                if (row.currProg >= row.Progs.size()) row.currProg = 0;
                const song::TProgsRec& prog = row.Progs[row.currProg];
                source = prog.Sf2;
                // Kept for cbxSoundFontChange, which starts from this pair when another file is
                // chosen.
                defBank = prog.DefBank;
                defPreset = prog.DefPreset;
            }
            if (TrackMode()) {
                DrumsOnly = IsDrumChannel(row.MidiChnl);
                CurrChnl = row.MidiChnl;
                Bank = row.altBank;
                Preset = row.altPreset;
                currSf2File = source;
            }
        }
    }
    if (!currSf2File) currSf2File = DefaultSf2;
    FillList();
    Select(Bank, Preset);
    const int offset = DisplayOffset();
    if (setBank) {
        Heading->setText("Select preset for: " + GroupHeading);
    } else {
        // The offset shifts the preset and channel but not the bank: with an offset of 1, bank 0,
        // preset 24 on channel 3 reads "[000:025] for channel 4".
        Heading->setText(QString::fromStdString(
            song::Fmt("Select preset [%.3d:%.3d] for channel %d", Bank, Preset + offset, CurrChnl + offset)));
        setWindowTitle("Set Preset");
    }
    // btnCancelClick compares with this row to see whether the user moved.
    ListBox_ItemIndex = ListBox->currentRow();
    btnShowGigaDims->setEnabled(currSf2File && currSf2File->FileType == ftGiga);
    cbLockPresetLive->setEnabled(!setBank && ValidTrack(CurrTrack));
    FillSoundFontCombo();
}

// Adds the listed bank first, so that index 0 shows it when there is one. A path that SameBankFile
// matches with an earlier item is skipped, so a default file that is already listed does not
// appear twice.
void TPresetsDlg::FillSoundFontCombo()
{
    filling_ = true;
    cbxSoundFont->clear();
    auto add = [this](const std::string& path) {
        if (path.empty()) return;
        for (int i = 0; i < cbxSoundFont->count(); ++i)
            if (SameBankFile(cbxSoundFont->itemData(i).toString().toStdString(), path)) return;
        const QString full = QString::fromStdString(path);
        cbxSoundFont->addItem(QFileInfo(full).fileName(), full);
        cbxSoundFont->setItemData(cbxSoundFont->count() - 1, full, Qt::ToolTipRole);
    };
    if (currSf2File) add(currSf2File->FileName);
    add(DefaultSf2File);
    for (const std::string& file : Sf2Alternatives().Files())
        add(file);
    cbxSoundFont->setCurrentIndex(0);
    // A group row keeps its own file: its preset comes from that file only.
    cbxSoundFont->setEnabled(!setBank);
    filling_ = false;
}

// Rebuilds the lines and leaves no row current; selecting one is up to the caller. The plain order
// is read first to get the count: with two lines or fewer the sort box is unticked and disabled,
// otherwise a ticked box causes a second read in name order.
void TPresetsDlg::FillList()
{
    filling_ = true;
    ListBox->clear();
    if (currSf2File) {
        std::vector<std::string> lines = PresetLines(*currSf2File, DrumsOnly, false);
        if (lines.size() <= 2) cbSortByName->setChecked(false);
        if (cbSortByName->isChecked()) lines = PresetLines(*currSf2File, DrumsOnly, true);
        for (const std::string& line : lines)
            ListBox->addItem(Display(line));
    }
    cbSortByName->setEnabled(ListBox->count() > 2);
    filling_ = false;
}

// Moves the current row from code. filling_ makes ListBoxClick do nothing meanwhile, so the move
// itself assigns nothing; a negative row leaves the list without a selection.
void TPresetsDlg::SelectRow(int row)
{
    filling_ = true;
    ListBox->setCurrentRow(row);
    if (row < 0) ListBox->clearSelection();
    filling_ = false;
}

// Looks the pair up in the text of the lines rather than by position, so it works in either sort
// order. The list then takes the focus so that the arrow keys reach it.
void TPresetsDlg::Select(int bank, int preset)
{
    std::vector<std::string> lines;
    for (int i = 0; i < ListBox->count(); ++i)
        lines.push_back(ListBox->item(i)->text().toStdString());
    SelectRow(SelectPresetLine(lines, bank, preset));
    ListBox->setFocus();
}

// On false, bank and preset keep the values the caller gave them.
bool TPresetsDlg::LineNumbers(int row, int& bank, int& preset) const
{
    if (row < 0 || row >= ListBox->count()) return false;
    ReadPresetLine(ListBox->item(row)->text().toStdString(), bank, preset);
    return true;
}

// ---- assigning ----

void TPresetsDlg::Assign(int key)
{
    if (ListBox->count() == 0) return;
    // Without a current row the first line is taken, so closing the window with nothing selected
    // still yields a pair.
    if (ListBox->currentRow() < 0) SelectRow(0);
    const int row = ListBox->currentRow();
    // Stored before the modes part, because choice mode has no other way to hand the pair to its
    // caller.
    LineNumbers(row, Bank, Preset);
    if (setBank) {
        if (GroupSetPreset)
            GroupSetPreset(Bank, Preset,
                           std::string(PresetLineName(ListBox->item(row)->text().toStdString())));
        return;
    }
    BankWindowsHost& host = BankHost();
    host.ArrHasChanged();
    if (DoAssign) {
        const std::string file = currSf2File ? currSf2File->FileName : std::string();
        for (int t = 1; t <= song::NumTracks && t <= song::MaxTracks; ++t) {
            song::TrackInfoRec& track = song::Tracks[t];
            if (track.Progs.empty()) continue;
            track.numProgs = static_cast<uint16_t>(track.Progs.size());
            if (track.currProg >= track.numProgs) track.currProg = 0;
            if (track.MidiChnl < 0 || !track.Progs[track.currProg].Sf2) continue;
            // A track is taken if it is selected or if its channel equals key. With key 3, an
            // unselected track on channel 3 gets the preset, and so does a selected track on
            // channel 7; an unselected track on channel 7 does not.
            if (!((AssignPresetToAllTracks && host.TrackSelected(t)) || key == track.MidiChnl)) continue;
            host.AssignPreset(t, -1, file, Bank, Preset, false);
            if (host.EngineRunning()) host.NewPreset(t);
        }
    } else if (host.EngineRunning()) {
        // Choice mode changes no track, but a running engine is still told about the track being
        // edited.
        host.NewPreset(CurrTrack > 0 ? CurrTrack : host.FocusedTrack());
    }
}

void TPresetsDlg::ListBoxClick()
{
    if (!filling_) Assign(CurrChnl);
}

void TPresetsDlg::ListBoxDblClick()
{
    setResult(QDialog::Accepted);
    Assign(CurrChnl);
    // Assign has already run, so closing_ keeps reject() from running it again should closing lead
    // there.
    closing_ = true;
    accept();
    closing_ = false;
}

bool TPresetsDlg::KeyPressed(int key)
{
    switch (key) {
    case kKeyEscape:
        reject();
        return true;
    case kKeyUp:
    case kKeyDown: {
        // With no current row (-1), Down gives 0 and selects the first line, while Up gives -2 and
        // is refused. At either end the key is still reported as handled, so the caller does not
        // act on it.
        const int row = ListBox->currentRow() + (key == kKeyUp ? -1 : 1);
        if (row >= 0 && row < ListBox->count()) {
            SelectRow(row);
            Assign(CurrChnl);
        }
        return true;
    }
    default:
        return false;
    }
}

void TPresetsDlg::FocusedTrackChanged()
{
    // The modal modes stay as they are, since their bank and pair belong to the caller.
    if (!isVisible() || !TrackMode()) return;
    CurrTrack = 0;
    FormShow();
}

// ---- other controls ----

void TPresetsDlg::cbSortByNameClick()
{
    if (ListBox->count() <= 2) {
        cbSortByName->setChecked(false);
        return;
    }
    FillList();
    // The rebuilt list has no current row, so the same pair is looked up again at its new place.
    if (!setBank) Select(Bank, Preset);
}

// Tells a bank that is still listed from one that is not: for the first just this pointer is
// dropped, and only the second goes to ReleaseToPool.
void TPresetsDlg::ReleaseComboUse()
{
    if (!comboUse_) return;
    if (comboUse_ == currSf2File) {
        comboUse_.reset(); // still listed: the use ends with this listing
        return;
    }
    ReleaseToPool(comboUse_);
}

void TPresetsDlg::cbxSoundFontChange(int index)
{
    if (filling_ || index < 0) return;
    const std::string path = cbxSoundFont->itemData(index).toString().toStdString();
    std::shared_ptr<TSf2Riff> bank = OpenFromPool(path);
    if (!bank) {
        platform::qt::MessageBoxes::Error("File not found");
        return;
    }
    // The new bank is opened and made current before the old one is released, so the window does
    // not go on listing a bank it has given up. If the pool returns the same bank again, nothing
    // is released.
    std::shared_ptr<TSf2Riff> previous = std::exchange(comboUse_, bank);
    currSf2File = bank;
    if (previous && previous != bank) ReleaseToPool(previous);
    // The pair picked in the old file says nothing about the new one, so the search starts from
    // the track's default pair.
    Bank = defBank;
    Preset = defPreset;
    FillList();
    btnShowGigaDims->setEnabled(currSf2File->FileType == ftGiga);
    if (!setBank) {
        Select(Bank, Preset);
        Assign(CurrChnl);
    }
}

void TPresetsDlg::cbLockPresetLiveClick()
{
    // Written straight into the song, in choice mode too, whatever the user picks afterwards.
    if (ValidTrack(CurrTrack)) song::Tracks[CurrTrack].LockPresetLive = cbLockPresetLive->isChecked();
}

void TPresetsDlg::btnShowGigaDimsClick(bool fromButton)
{
    int bank = 0, preset = 0;
    RPresetDataPtr pd = nullptr;
    const int row = ListBox->currentRow();
    if (currSf2File && LineNumbers(row, bank, preset))
        currSf2File->GetRPresetData(static_cast<uint16_t>(bank), static_cast<uint16_t>(preset), false, false,
                                    pd, false);
    // Called with null as well when there is no bank or no line, so that the preset passed on
    // earlier does not stay in force.
    BankHost().SetCurrPresetData(pd);
    if (!pd || pd->Layers.size() != 2 || !LayerInstrument(*pd, 1)) {
        platform::qt::MessageBoxes::Info("Nothing to show!");
        return;
    }
    // Remembered so that closing on this same row does not open the window a second time.
    ShownGigDimsix = row;
    fUseGigaDims(this)->ListItems(fromButton);
}

void TPresetsDlg::btnCancelClick()
{
    if (setBank) {
        // Group mode ignores the key, so -1 merely stands for no channel.
        Assign(-1);
        return;
    }
    Assign(CurrChnl);
    const int row = ListBox->currentRow();
    // A GIGA bank shows its dimensions on closing if the row changed and was not the last one
    // shown. Opened on row 4 and closed on row 7, it shows them unless the button has just done so
    // for row 7.
    if (row != ListBox_ItemIndex && btnShowGigaDims->isEnabled() && row != ShownGigDimsix)
        btnShowGigaDimsClick(false);
}

// Escape, the Close button and the window frame end here, and closing keeps the current row's
// preset rather than cancelling it. btnCancelClick may open further windows, so closing_ stops a
// nested call from assigning twice.
void TPresetsDlg::reject()
{
    if (!closing_) {
        closing_ = true;
        btnCancelClick();
        closing_ = false;
    }
    QDialog::reject();
}

void TPresetsDlg::hideEvent(QHideEvent* event)
{
    // The next showing then follows the focus unless its caller names a track.
    CurrTrack = 0;
    QDialog::hideEvent(event);
}

bool TPresetsDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Moving through the list with the keys assigns as a click does.
    if (watched == ListBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) return false;
        const int before = ListBox->currentRow();
        // Delivered by hand so that the row can be compared before and after. Calling event()
        // directly bypasses event filters, so this does not recurse, and returning true below
        // prevents a second delivery.
        watched->event(event);
        if (ListBox->currentRow() != before && ListBox->currentRow() >= 0) ListBoxClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

TPresetsDlg* PresetsDlg(QWidget* owner)
{
    // owner matters only when a dialog is made; an existing one keeps the parent it has.
    if (!presetsDlg) presetsDlg = new TPresetsDlg(owner);
    return presetsDlg;
}

TPresetsDlg* VisiblePresetsDlg()
{
    return presetsDlg && presetsDlg->isVisible() ? presetsDlg.data() : nullptr;
}

} // namespace banks::ui
