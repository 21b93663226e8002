/*
 * Lets the user pick a sound file and, beside the file list, one of its presets. A selection in
 * the dialog goes to the pane, which opens the bank quietly or identifies a plug-in, fills the
 * list and publishes the chosen preset as the keyboard's preview source. The pane reports back
 * through two callbacks, one asking for the current file and one showing or hiding the Open
 * button. ChooseSoundFiles sets the pane's fields before the dialog runs and reads them back only
 * after acceptance. The bank's pool use outlives the dialog until the next one is shown.
 */
#include "banks/ui/PresetPane.h"

#include "banks/GroupEditor.h"
#include "banks/ManagerList.h"
#include "banks/PresetLists.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankWindowsHost.h"
#include "banks/ui/PoolUse.h"
#include "banks/ui/SFManagerForm.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "song/Common.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

namespace banks::ui {

// Pairs of label and patterns separated by bars; the dialog converts them to Qt's form, while an
// automatic file request gets the string as it is.
const char* const kSoundFileFilter =
    "All supported files|*.sf2;*.404;*.gig;*.dls;*.wav;*.sfark;*.pat;*.sfgrp;*.sfz|SoundFont files only "
    "(*.sf2)|*.sf2|SFZ files only (*.sfz)|*.sfz|DLS files only (*.dls)|*.dls|GIGA files only (*.gig)|*.gig|"
    "DS404 files only (*.404)|*.404|SfArk files only (*.sfArk)|*.sfArk|GUS Patch files only (*.pat)|*.pat|"
    "Group files only (*.sfgrp)|*.sfgrp|Audio files only (*.wav)|*.wav|All files |*.*";

namespace {

// Empty until SetSoundFileDialogRunner fills it; a runner that is set takes the place of the
// dialog's exec.
TSoundFileDialogRunner& Runner()
{
    static TSoundFileDialogRunner runner;
    return runner;
}

// The pane's last bank keeps its pool use until the next dialog: the caller usually assigns it.
std::shared_ptr<TSf2Riff>& RecentPaneBank()
{
    static std::shared_ptr<TSf2Riff> bank;
    return bank;
}

QString Display(const std::string& text)
{
    return QString::fromStdString(platform::DecodeText(text));
}

std::string FileNameOnly(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

const char* PluginKindText(int kind)
{
    switch (kind) {
    case 1:
        return " IS a VST Instrument";
    case 0:
        return " is NOT a VST Instrument but an EFFECT";
    default:
        return " is NOT a VST file";
    }
}

} // namespace

// ---- the pane ---------------------------------------------------------------------------------

TPresetPaneForm::TPresetPaneForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("PresetPaneForm");
    cbShowPresets = new QCheckBox("Show presets", this);
    cbShowPresets->setObjectName("cbShowPresets");
    cbShowPresets->setChecked(true);
    cbSortByName = new QCheckBox("Sort by name", this);
    cbSortByName->setObjectName("cbSortByName");
    ListBox = new QListWidget(this);
    ListBox->setObjectName("ListBox");
    ListBox->setToolTip("Select preset");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(cbShowPresets);
    layout->addWidget(cbSortByName);
    layout->addWidget(ListBox, 1);
    setMinimumWidth(230);
    connect(cbShowPresets, &QCheckBox::clicked, this, [this] { cbShowPresetsClick(); });
    connect(cbSortByName, &QCheckBox::clicked, this, [this] { cbSortByNameClick(); });
    connect(ListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBoxClick(ListBox->row(item)); });
    // Rows set by the code while the list has no focus must not count as a choice, hence the focus
    // test.
    connect(ListBox, &QListWidget::currentRowChanged, this, [this](int row) {
        if (ListBox->hasFocus()) ListBoxClick(row); // moved with the keys
    });
}

TPresetPaneForm::~TPresetPaneForm()
{
    StopPreview();
}

// Reads the lines back as displayed, so an index into the result is also a row of the list,
// whatever the sorting.
std::vector<std::string> TPresetPaneForm::Lines() const
{
    std::vector<std::string> lines;
    for (int i = 0; i < ListBox->count(); ++i)
        lines.push_back(ListBox->item(i)->text().toStdString());
    return lines;
}

void TPresetPaneForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Keeps the preset the pane was shown with; FindPreset offers it along with the current one
    // when it looks for a line in a newly opened bank.
    Bank0 = Bank;
    Preset0 = Preset;
}

void TPresetPaneForm::hideEvent(QHideEvent* event)
{
    StopPreview();
    IPreviewEngine* engine = BankHost().PreviewEngine();
    // The keyboard is stopped only after the keys are released and events have run for 500 ms, so
    // that sounding notes can fade.
    if (engine && engine->EngineExists() && engine->KeyboardMode()) {
        engine->AllLiveKeysOff();
        platform::qt::PumpFor(500);
        engine->StopKeyboard();
    }
    QWidget::hideEvent(event);
}

// Called after each change of bank or preset. The source holds a shared pointer to the bank, so
// the bank stays alive as long as the source does.
void TPresetPaneForm::PublishPreview()
{
    // The manager's preview wins while it is open.
    if (!selSf2File || !isVisible() || (SFManagerForm && SFManagerForm->isVisible())) {
        StopPreview();
        return;
    }
    // The values are clamped before they are narrowed to 8 bits; without that a bank of 256 would
    // wrap to 0. Bank and Preset themselves stay unchanged.
    SetPreviewSource(std::make_shared<const TPreviewSource>(
        TPreviewSource{selSf2File, static_cast<uint8_t>(std::clamp(Bank, 0, 255)),
                       static_cast<uint8_t>(std::clamp(Preset, 0, 127))}));
    published_ = true;
}

void TPresetPaneForm::StopPreview()
{
    // The source is shared with the manager, so a pane that has published nothing leaves it alone.
    if (!published_) return;
    published_ = false;
    SetPreviewSource(nullptr);
}

void TPresetPaneForm::OpenSoundFont(const std::string& file)
{
    if (!cbShowPresets->isChecked()) return;
    // The file already shown is not opened again, which keeps the list, its selection and the pool
    // use as they are.
    if ((selSf2File && selSf2File->FileName == file) || (!pluginFile_.empty() && pluginFile_ == file)) return;
    if (!platform::FileExists(file)) {
        cbSortByName->setEnabled(false);
        ListBox->clear();
        return;
    }
    // The preview source is withdrawn before the bank is given back, so the source no longer holds
    // on to it.
    StopPreview();
    ReleaseToPool(selSf2File);
    pluginFile_.clear();
    pluginKind_ = -1;
    if (!IsPluginFile(file)) {
        // A plug-in looked at before may have hidden the Open button.
        if (SetOkVisible) SetOkVisible(true);
        selSf2File = OpenFromPoolQuietly(file, BankHost().RomWarning()); // a preview asks nothing
        if (selSf2File)
            FillList();
        else
            ListBox->clear();
        return;
    }
    ListPlugin(file);
}

// Looks for the kind in order of cost: this pane's earlier results, then the host's catalogue,
// then a probe in the background. Without a probe the kind is -1, shown as no VST file.
void TPresetPaneForm::ListPlugin(const std::string& file)
{
    pluginFile_ = file;
    if (auto it = probed_.find(file); it != probed_.end()) {
        ShowPluginKind(file, it->second);
        return;
    }
    if (const std::optional<int> listed = BankHost().VstCatalogueKind(file)) {
        ShowPluginKind(file, *listed);
        return;
    }
    std::function<int(const std::string&)> probe = BankHost().VstProbe();
    if (!probe) {
        ShowPluginKind(file, -1);
        return;
    }
    // Not in the catalogue: identified in a process of its own while the dialog stays usable.
    ListBox->clear();
    ListBox->addItem(Display(FileNameOnly(file)));
    ListBox->addItem(" is being checked...");
    cbSortByName->setEnabled(false);
    // The button stays hidden until the kind is known; ShowPluginKind brings it back only for kind
    // 1.
    if (SetOkVisible) SetOkVisible(false);
    probing_ = file;
    // The pane may be gone before the probe ends. The guarded pointer turns null then, and the
    // queued call tests it before using the pane.
    QPointer<TPresetPaneForm> self(this);
    std::thread([self, probe, file] {
        const int kind = probe(file);
        // The result is handed to the application object's thread, because the widgets and the map
        // of results belong to the GUI.
        QMetaObject::invokeMethod(
            qApp,
            [self, file, kind] {
                if (!self) return;
                self->probed_[file] = kind;
                if (self->probing_ == file) self->probing_.clear();
                // The user may have moved on to another file meanwhile. The result is still
                // remembered for later, but shown only if this plug-in is the one selected.
                if (self->pluginFile_ == file) self->ShowPluginKind(file, kind);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TPresetPaneForm::ShowPluginKind(const std::string& file, int kind)
{
    pluginKind_ = kind;
    ListBox->clear();
    ListBox->addItem(Display(FileNameOnly(file)));
    ListBox->addItem(PluginKindText(kind));
    cbSortByName->setEnabled(false);
    if (SetOkVisible) SetOkVisible(kind == 1);
}

// The unsorted lines are read first because their number decides whether sorting is offered: with
// 2 lines the box is unticked and disabled, with 3 it is enabled. A ticked box then has the lines
// read again in name order.
void TPresetPaneForm::FillList()
{
    ListBox->clear();
    if (!selSf2File) return;
    std::vector<std::string> lines = PresetLines(*selSf2File, DrumsOnly, false);
    if (lines.size() <= 2) cbSortByName->setChecked(false);
    cbSortByName->setEnabled(lines.size() > 2);
    if (cbSortByName->isChecked()) lines = PresetLines(*selSf2File, DrumsOnly, true);
    for (const std::string& line : lines)
        ListBox->addItem(Display(line));
    FindPreset();
}

// Selects the line that fits best and publishes the preview; returns -1 when presets are not
// shown. With a ListTag of 2 or more no row is selected, though the proposed line is still
// returned.
int TPresetPaneForm::FindPreset()
{
    if (!cbShowPresets->isChecked()) return -1;
    const int line = ProposePresetLine(Lines(), Bank0, Preset0, Bank, Preset, DrumsOnly);
    {
        // Blocked so that setting the row does not come back as a click and overwrite Bank and
        // Preset.
        const QSignalBlocker block(ListBox);
        ListBox->setCurrentRow(ListTag >= 2 ? -1 : line);
        if (ListTag >= 2) ListBox->clearSelection();
    }
    PublishPreview();
    return line;
}

// Takes the preset from the text of the line rather than from its position, so it works in either
// sort order. A plug-in's lines are ignored, as no bank is open then.
void TPresetPaneForm::ListBoxClick(int row)
{
    if (!cbShowPresets->isChecked() || !selSf2File) return;
    // In this mode no preset can be chosen, so the selection the click made is taken away again.
    if (ListTag >= 2) {
        const QSignalBlocker block(ListBox);
        ListBox->setCurrentRow(-1);
        ListBox->clearSelection();
        return;
    }
    if (ListBox->count() == 0) return;
    // A row below 0 means that nothing is selected; the first line is taken instead.
    if (row < 0) {
        const QSignalBlocker block(ListBox);
        ListBox->setCurrentRow(0);
        row = 0;
    }
    ReadPresetLine(ListBox->item(row)->text().toStdString(), Bank, Preset);
    PublishPreview();
}

void TPresetPaneForm::cbShowPresetsClick()
{
    const bool on = cbShowPresets->isChecked();
    ListBox->setEnabled(on);
    cbSortByName->setEnabled(on);
    if (!on) {
        ListBox->clear();
        return;
    }
    const std::string current = CurrentFile ? CurrentFile() : std::string();
    // The bank stays open while the list is switched off, so for the same file the list is simply
    // filled again.
    if (selSf2File && selSf2File->FileName == current)
        FillList();
    else if (!current.empty())
        OpenSoundFont(current);
}

void TPresetPaneForm::cbSortByNameClick()
{
    if (!cbShowPresets->isChecked() || !selSf2File || selSf2File->numPresets == 0) return;
    if (ListBox->count() <= 2) {
        cbSortByName->setChecked(false);
        return;
    }
    FillList();
}

// ---- the dialog -------------------------------------------------------------------------------

TSoundFileDialog::TSoundFileDialog(QWidget* parent) : QFileDialog(parent)
{
    setObjectName("ApOpenSF2Dialog");
    // The pane and the keyboard panel are put into the dialog's own layout, and the Open button is
    // looked up among its children; a native dialog offers neither.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilters(platform::qt::QtNameFilters(kSoundFileFilter));

    pane = new TPresetPaneForm(this);
    pane->CurrentFile = [this] { return CurrentFile(); };
    pane->SetOkVisible = [this](bool visible) { SetOkVisible(visible); };
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setMinimumHeight(70);
    auto* keys = new QVBoxLayout(Panel1);
    keys->setContentsMargins(0, 0, 0, 0);
    laNoPreview = new QLabel("Preview of Presets using the Keyboard is not available right now", Panel1);
    laNoPreview->setAlignment(Qt::AlignCenter);
    keys->addWidget(laNoPreview);
    // The pane gets a new column on the right over all existing rows, the keyboard panel a new row
    // below that spans the new column as well.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int rows = grid->rowCount();
        const int columns = grid->columnCount();
        grid->addWidget(pane, 0, columns, rows, 1);
        grid->addWidget(Panel1, rows, 0, 1, columns + 1);
    }
    resize(900, 560);
    PresetPaneForm = pane;
    connect(this, &QFileDialog::currentChanged, this, &TSoundFileDialog::SelectionChange);
}

TSoundFileDialog::~TSoundFileDialog()
{
    // Cleared only if it still points to this dialog's pane; another dialog may have set its own
    // since.
    if (PresetPaneForm == pane) PresetPaneForm = nullptr;
}

// The last file accepted by SelectionChange comes first; the dialog's own selection serves only
// until there is one.
std::string TSoundFileDialog::CurrentFile() const
{
    if (!current_.isEmpty()) return current_.toStdString();
    const QStringList chosen = selectedFiles();
    return chosen.isEmpty() ? std::string() : chosen.front().toStdString();
}

void TSoundFileDialog::SetOkVisible(bool visible)
{
    if (auto* box = findChild<QDialogButtonBox*>())
        if (QPushButton* ok = box->button(QDialogButtonBox::Open)) ok->setVisible(visible);
}

bool TSoundFileDialog::OkVisible() const
{
    auto* box = findChild<QDialogButtonBox*>();
    QPushButton* ok = box ? box->button(QDialogButtonBox::Open) : nullptr;
    // Asks whether the button was hidden explicitly, so the answer also holds while the dialog
    // itself is not on screen.
    return ok && !ok->isHidden();
}

void TSoundFileDialog::DockKeyboard(QWidget* keyboard)
{
    laNoPreview->setVisible(!keyboard);
    if (!keyboard) return;
    // Adding it to the layout makes Panel1 the keyboard's parent, which is why ChooseSoundFiles
    // has to take it out again before the dialog is destroyed.
    Panel1->layout()->addWidget(keyboard);
    keyboard->show();
}

// Folders and unsupported files are passed over, leaving the pane and the current file as they
// were.
void TSoundFileDialog::SelectionChange(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile()) return;
    const std::string file = info.absoluteFilePath().toStdString();
    if (!song::SupportedSoundSourceType(file) && !IsPluginFile(file)) return;
    current_ = info.absoluteFilePath();
    IPreviewEngine* engine = BankHost().PreviewEngine();
    // Live notes are released before OpenSoundFont replaces the bank they are played from.
    if (engine && engine->EngineExists()) {
        engine->AllLiveKeysOff();
        platform::qt::PumpFor(500); // the released notes die away first
    }
    pane->OpenSoundFont(file);
}

// The presets of the file the dialog opens on show at once, not only after another file is
// clicked (the list's own selection signal may come before the pane is ready, or not at all).
void TSoundFileDialog::showEvent(QShowEvent* event)
{
    QFileDialog::showEvent(event);
    const QStringList chosen = selectedFiles();
    if (current_.isEmpty() && chosen.size() == 1) SelectionChange(chosen.front());
}

void TSoundFileDialog::accept()
{
    // A plug-in that is no instrument (or is still being checked) cannot be taken.
    const QStringList chosen = selectedFiles();
    if (chosen.size() == 1 && IsPluginFile(chosen.front().toStdString())) {
        pane->OpenSoundFont(chosen.front().toStdString());
        if (!pane->MayAccept()) return;
    }
    QFileDialog::accept();
}

// ---- showing the dialog -----------------------------------------------------------------------

void SetSoundFileDialogRunner(TSoundFileDialogRunner runner)
{
    Runner() = std::move(runner);
}

bool ChooseSoundFiles(TSoundFileChoice& choice, QWidget* parent)
{
    using platform::qt::MessageBoxes;
    choice.Files.clear();
    // With no runner set and the boxes answered by program, only a file name is asked for. Bank
    // and Preset in the choice keep their values, and an empty name counts as cancelled.
    if (!Runner() && (MessageBoxes::HasFileAnswerer() || MessageBoxes::Automatic())) {
        platform::qt::FileRequest request;
        request.title = QString::fromStdString(choice.Title);
        request.filter = kSoundFileFilter;
        const QFileInfo info(QString::fromStdString(choice.InitialFile));
        request.folder = info.absolutePath();
        request.fileName = info.fileName();
        const QString file = MessageBoxes::AskFileName(request);
        if (file.isEmpty()) return false;
        choice.Files.push_back(file.toStdString());
        return true;
    }
    // The bank kept from the previous dialog is given back now; by this time its caller has had
    // the chance to take a use of its own.
    ReleaseToPool(RecentPaneBank());
    BankWindowsHost& host = BankHost();
    TSoundFileDialog dialog(parent);
    dialog.setWindowTitle(QString::fromStdString(choice.Title));
    dialog.setFileMode(choice.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!choice.InitialFile.empty()) {
        const QFileInfo info(QString::fromStdString(choice.InitialFile));
        dialog.setDirectory(info.absolutePath());
        if (info.isFile()) dialog.selectFile(info.absoluteFilePath());
    }
    // Set before the dialog runs, since the pane copies Bank and Preset as its starting choice
    // when it is shown.
    dialog.pane->Bank = choice.Bank;
    dialog.pane->Preset = choice.Preset;
    dialog.pane->ListTag = choice.ListTag;
    dialog.pane->DrumsOnly = choice.DrumsOnly;
    platform::qt::FileRequest request;
    request.title = QString::fromStdString(choice.Title);
    platform::qt::MessageBoxes::DecorateFileDialog(dialog, request); // the folder history on top
    // A guarded pointer, because the keyboard belongs to the host and may be deleted while the
    // dialog runs.
    QPointer<QWidget> keyboard = host.KeyboardWindow();
    dialog.DockKeyboard(keyboard);
    const int result = Runner() ? Runner()(dialog) : dialog.exec();
    // The keyboard is not the dialog's: it leaves before the dialog goes.
    if (keyboard) {
        host.ReleaseKeyboardWindow();
        // The release may already have moved or deleted the window. If it is still inside the
        // dialog it is detached, otherwise the dialog's destructor would delete it.
        if (keyboard && dialog.isAncestorOf(keyboard)) keyboard->setParent(nullptr);
    }
    // Moved out on cancel too, so the pool use is given back at the next dialog instead of being
    // lost with the pane.
    RecentPaneBank() = std::move(dialog.pane->selSf2File);
    if (result != QDialog::Accepted) return false;
    for (const QString& file : dialog.selectedFiles())
        choice.Files.push_back(file.toStdString());
    if (choice.Files.empty()) return false;
    // Written back only here, so after a cancel the caller's Bank and Preset are unchanged while
    // Files is empty.
    choice.Bank = dialog.pane->Bank;
    choice.Preset = dialog.pane->Preset;
    return true;
}

} // namespace banks::ui
