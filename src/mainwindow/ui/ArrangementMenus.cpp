/*
 * Builds the open, recent and save menus and answers the saving and file commands on behalf of the
 * main window. InstallArrangementMenus creates the object as a child of the form, registers its
 * hosts, reads the options, loads the recent list and then wires buttons and File menu. A click
 * starts a file command; the command calls back through Hosts, which passes on to the form's hooks
 * or to this object's own, for example to rebuild the open menu after a save. The current file
 * names are shared through the global SongFiles.
 */
#include "mainwindow/ui/ArrangementMenus.h"

#include "banks/Sf2Pool.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/AskBox.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/OpenDialog.h"
#include "mainwindow/ui/SaveMidiDialog.h"
#include "mainwindow/ui/SongSignals.h"
#include "platform/IniFile.h"
#include "platform/MidiPorts.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/vst/VstCatalogue.h"
#include "shell/SettingsKeys.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace mainwindow::ui {

using platform::qt::MessageBoxes;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The same start file goes to the dialog and to OpenChosenFile. ReadArrData is stored on the form
// before the opening begins, so the choice made in the dialog already holds while the file is
// read. A cancelled dialog leaves the form as it was.
void btnOpenDlgClick(TMainForm& form)
{
    const std::string start = OpenDialogStartFile();
    const std::optional<OpenChoice> choice =
        AskOpenMidiOrArrangement(&form, start, SongFiles.MidiPath, form.ArrFilename);
    if (!choice) return;
    form.ReadArrData = choice->readArrData;
    OpenChosenFile(choice->file, start);
}

} // namespace

// The header only declares this type, so the destructor of TArrangementMenus, which destroys the
// unique_ptr to it, must stay in this source file where the type is complete. Both hosts hold
// plain pointers that InstallArrangementMenus fills in; they must be set before a command can use
// the host.
struct TArrangementMenus::Hosts
{
    // Saving the arrangement as the main window answers it.
    struct Save final : SaveHost
    {
        TMainForm* form = nullptr;
        TArrangementMenus* menus = nullptr;
        int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int def) override
        {
            return AskBox(kind, text, buttons, def);
        }
        void ErrorBox(std::string_view text) override { MessageBox(song::DlgKind::Error, text); }
        std::optional<std::string> AskSaveArrName(const std::string& folder, const std::string& name) override
        {
            platform::qt::FileRequest request;
            request.title = "Save arrangement";
            request.folder = Q(folder);
            request.fileName = Q(name);
            request.filter = "Arrangements (*.c2arr)|*.c2arr";
            request.save = true;
            QString chosen = MessageBoxes::AskFileName(request);
            // An empty name means that the dialog was cancelled; it becomes nullopt so that it
            // can't be taken for a file name.
            if (chosen.isEmpty()) return std::nullopt;
            return chosen.toStdString();
        }
        bool SaveWhenExitOption() override
        {
            // Read from the settings file on each call and not cached, so an option changed during
            // the session counts at the next save.
            return shell::ReadBool(platform::MemIniFile(SettingsFile()), shell::keys::AskToSave);
        }
        bool SaveMidiInArrOption() override
        {
            return shell::ReadBool(platform::MemIniFile(SettingsFile()), shell::keys::SaveMidiInArrangement);
        }
        // An unfilled hook counts as "no"; the same holds for the two window questions below.
        bool VSTHasChanged() override { return form->Hooks().vstHasChanged && form->Hooks().vstHasChanged(); }
        bool PracticeWindowVisible() override
        {
            return form->Hooks().practiceVisible && form->Hooks().practiceVisible();
        }
        bool PreviewPlaying() override
        {
            return form->Hooks().previewPlaying && form->Hooks().previewPlaying();
        }
        // A preview plays the song it opened.
        std::string PreviewFile() override { return SongFiles.MidiFileName; }
        std::string SettingsFile() override { return form->Settings().iniFile; }
        ArrWindowValues WindowValues() override { return DocumentWindowValues(); }
        std::optional<VstiEntry> VstInstrument(int track) override { return TrackVstInstrument(track); }
        std::string MidiOutPortName(int index) override
        {
            const std::vector<std::string> names = platform::MidiOutPortNames();
            // Port names are listed anew on each call. An index outside the list, such as -1 or
            // one past the last port, gives an empty name.
            return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)]
                                                                        : std::string();
        }
        void SaveOtherOptions(platform::MemIniFile* arr) override
        {
            if (form->Hooks().saveOtherOptions) form->Hooks().saveOtherOptions(arr);
        }
        void SaveVSTConfig(platform::MemIniFile& arr, const ArrWindowValues&) override
        {
            SaveRackVSTConfig(arr);
        }
        void UpdateBankPool() override
        {
            if (banks::Sf2Pool) banks::Sf2Pool->Update(false);
        }
        void MidiSaveEnabled(bool enabled) override { menus->MidiSaveEnabled(enabled); }
        void SaveMidiInArrItemEnabled(bool enabled) override
        {
            if (menus->saveWithMidiData_) menus->saveWithMidiData_->setEnabled(enabled);
        }
        void AutomationSaved(bool volumeLanes) override
        {
            if (form->Hooks().automationSaved) form->Hooks().automationSaved(volumeLanes);
        }
        // Rebuilds the menu from the folder first, so a window told by arrangementsChanged finds
        // the open menu up to date.
        void ArrangementFilesChanged() override
        {
            menus->CreateOpenMenu();
            if (menus->arrangementsChanged) menus->arrangementsChanged();
        }
        void AddFileToMostRecent(const std::string& file) override { menus->AddFileToMostRecent(file); }
    };
    // The file commands as the main window answers them.
    struct Files final : FileCommandsHost
    {
        TMainForm* form = nullptr;
        TArrangementMenus* menus = nullptr;
        int Ask(song::DlgKind kind, std::string_view text, unsigned buttons, int def) override
        {
            return AskBox(kind, text, buttons, def);
        }
        void Message(song::DlgKind kind, std::string_view text) override { MessageBox(kind, text); }
        MidiSaveChoice AskSaveChangedMidi() override
        {
            // The shell's box can return any MidiSaveChoice; the plain question below knows two
            // outcomes only, and every answer other than Yes counts as No.
            if (menus->askSaveChangedMidi) return menus->askSaveChangedMidi();
            // The program's "Save file" box is a window of the shell; without it a plain question.
            return AskBox(song::DlgKind::Confirmation, "The MIDI data has changed. Save now?",
                          song::mbYes | song::mbNo, song::mrYes) == song::mrYes
                       ? MidiSaveChoice::Save
                       : MidiSaveChoice::No;
        }
        RenamedMidiChoice AskRenamedMidi(const std::string& newName) override
        {
            return TfSaveMidiAs::Ask(form, newName);
        }
        // Returns the text as typed, without checking that it is a number; that is left to the
        // caller. Cancelling gives nullopt, which differs from an accepted empty text.
        std::optional<std::string> AskTrackCount() override
        {
            QInputDialog dialog(form);
            dialog.setObjectName("NewMidiFileInput");
            dialog.setWindowTitle("Create new midi file");
            dialog.setLabelText("Initial number of tracks (tempo track will be added)");
            dialog.setTextValue("1");
            if (MessageBoxes::Exec(dialog) != QDialog::Accepted) return std::nullopt;
            return dialog.textValue().toStdString();
        }
        int OpenFile(bool noMessages) override
        {
            // Without a MIDI file name the arrangement's own name stands in for it. The openFile
            // hook is called without a test, unlike the other hooks here, so it must be filled
            // before a file command opens anything.
            if (SongFiles.MidiFileName.empty()) SongFiles.MidiFileName = SongFiles.ArrFilename;
            return form->Hooks().openFile(noMessages);
        }
        void ShowPage(int page) override { form->SetActivePage(page); }
        void StatusText(std::string_view text) override
        {
            // The length is passed along because a string_view need not end with a zero byte.
            form->StatusText(0, QString::fromUtf8(text.data(), qsizetype(text.size())));
        }
        std::string SettingsFile() override { return form->Settings().iniFile; }
        std::optional<std::string> EffectUID(const std::string& pluginFile) override
        {
            if (!playback::vst::VstCatalogue) return std::nullopt;
            std::string uid = playback::vst::VstCatalogue->GetEffectUID(pluginFile);
            // No catalogue and an empty UID both end as nullopt, so the caller has one case to
            // handle.
            return uid.empty() ? std::nullopt : std::optional<std::string>(uid);
        }
        void ArrangementDeleted(const std::string& file) override
        {
            menus->CreateOpenMenu();
            if (menus->arrangementDeleted) menus->arrangementDeleted(file);
            if (menus->arrangementsChanged) menus->arrangementsChanged();
        }
        void MidiSaveEnabled(bool enabled) override { menus->MidiSaveEnabled(enabled); }
        void MarkerListsReset() override { Document().AnnounceValue(SongValue::Markers); }
    };
    Save save;
    Files files;
};

// Creates the menus with their fixed items only; arrangements and recent files are added later by
// CreateOpenMenu and FillRecentMenus. The three top menus have no parent and are deleted in the
// destructor, while pmMostRecent_ belongs to OpenMenu_ and goes with it.
TArrangementMenus::TArrangementMenus(std::string settingsFile, QObject* parent)
    : QObject(parent), settingsFile_(std::move(settingsFile))
{
    OpenMenu_ = new QMenu("Open");
    OpenMenu_->setObjectName("OpenMenu");
    auto item = [this](const char* name, const char* caption, std::function<void()> run) {
        QAction* a = OpenMenu_->addAction(caption);
        a->setObjectName(name);
        // The inner lambda drops the checked flag that triggered carries. The hooks used by the
        // items are tested at the click, so they may be filled in after construction.
        connect(a, &QAction::triggered, this, [run] { run(); });
        return a;
    };
    Erasearrangement1_ = item("Erasearrangement1", "Delete Arrangement", [this] {
        if (deleteArrangement) deleteArrangement();
    });
    item("mnuSelArrFolder", "Select Folder", [this] {
        if (selectFolder) selectFolder();
    });
    pmMostRecent_ = OpenMenu_->addMenu("Most recent");
    pmMostRecent_->setObjectName("pmMostRecent");
    OpenMenu_->addSeparator();
    // An action group is exclusive by default: checking one sort item unchecks the other, so the
    // code never has to clear a check mark itself.
    auto* sortGroup = new QActionGroup(this);
    SortByName_ = item("SortByName", "Sort by name", [this] { SortByNameClick(); });
    SortByDateTime_ = item("SortByDateTime", "Sort by date/time", [this] { SortByDateTimeClick(); });
    for (QAction* a : {SortByName_, SortByDateTime_}) {
        a->setCheckable(true);
        sortGroup->addAction(a);
    }
    // setChecked does not emit triggered, so this default neither writes the settings nor rebuilds
    // the menu.
    SortByName_->setChecked(true);
    UseAlphasubmenus_ = item("UseAlphasubmenus", "Use Alpha-submenus", [this] { UseAlphasubmenusClick(); });
    UseAlphasubmenus_->setCheckable(true);
    QAction* readFromArr = OpenMenu_->addAction("Read MIDI from Arrangement (when available)");
    readFromArr->setObjectName("mnuReadMIDIfromArr");
    readFromArr->setVisible(false);
    OpenMenu_->addSeparator();
    item("FindlostMIDIfiles", "Find lost Midi files", [this] {
        if (findLostFiles) findLostFiles();
    });
    // Everything added up to here survives a rebuild. Separators, the submenu and the hidden item
    // count too, which makes 10, so generated items start at index 10. A new fixed item must be
    // added above this line, or the next CreateOpenMenu removes it.
    fixedItems_ = static_cast<int>(OpenMenu_->actions().size());

    mnuRecentFiles_ = new QMenu("Recent files");
    mnuRecentFiles_->setObjectName("mnuRecentFiles");
    pmSaveArrAs_ = new QMenu("Save");
    pmSaveArrAs_->setObjectName("pmSaveArrAs");
    // The default opener; as a public hook it can be replaced, and file items look it up at each
    // click.
    openArrangement = [](const std::string& file) { OpenArrangementFromMenu(file); };
}

// The registered hosts live inside this object, so they are withdrawn before the members are
// destroyed. The address test leaves a host alone that someone else has registered in the
// meantime.
TArrangementMenus::~TArrangementMenus()
{
    if (hosts) {
        if (&SaveHostNow() == &hosts->save) SetSaveHost(nullptr);
        if (&FileHost() == &hosts->files) SetFileCommandsHost(nullptr);
    }
    delete OpenMenu_;
    delete mnuRecentFiles_;
    delete pmSaveArrAs_;
}

void TArrangementMenus::MidiSaveEnabled(bool enabled)
{
    // Both pointers stay null until InstallArrangementMenus has set them, so an earlier call
    // simply does nothing.
    if (saveMidi_) saveMidi_->setEnabled(enabled);
    if (btnSaveMidi_) btnSaveMidi_->setEnabled(enabled);
}

void TArrangementMenus::ApplicationActivated()
{
    // With no parent, or one that is not a TMainForm, the cast gives null and the check is
    // skipped.
    auto* form = qobject_cast<TMainForm*>(parent());
    if (!form || !form->StartedUp() || form->Terminating()) return;
    if (form->Hooks().enginePlaying && form->Hooks().enginePlaying()) return;
    // Before the first open the form's pending start file stays as it is.
    if (SongFiles.MidiFileName.empty()) return;
    CheckChangedFiles(SongFiles.Loading);
}

// The list is kept by hand: a hook added to the class needs its own line here, or the walk does
// not see it.
void TArrangementMenus::VisitHooks(const std::function<void(const char* name, bool filled)>& visit) const
{
    visit("openArrangement", bool(openArrangement));
    visit("deleteArrangement", bool(deleteArrangement));
    visit("selectFolder", bool(selectFolder));
    visit("findLostFiles", bool(findLostFiles));
    visit("arrangementsChanged", bool(arrangementsChanged));
    visit("arrangementDeleted", bool(arrangementDeleted));
    visit("askSaveChangedMidi", bool(askSaveChangedMidi));
    visit("recentChanged", bool(recentChanged));
}

// The path is stored as tool tip and as data, and the lambda holds its own copy, because the item
// outlives the string passed in. Used for generated arrangements and for both recent menus, so all
// of them open through the same hook.
QAction* TArrangementMenus::FileItem(QMenu* menu, const std::string& caption, const std::string& path)
{
    QAction* a = menu->addAction(Q(caption));
    a->setToolTip(Q(path));
    a->setData(Q(path));
    connect(a, &QAction::triggered, this, [this, path] {
        if (openArrangement) openArrangement(path);
    });
    return a;
}

// Calls itself for each entry that is not a file, so the menus nest as deeply as the model does.
// The action of a submenu carries 2 for a letter group and 0 for any other group.
void TArrangementMenus::AddItems(QMenu* menu, const std::vector<OpenMenuItem>& items)
{
    for (const OpenMenuItem& it : items) {
        if (it.kind == OpenMenuItem::File) {
            FileItem(menu, it.caption, it.path);
        } else {
            QMenu* sub = menu->addMenu(Q(it.caption));
            sub->menuAction()->setData(it.kind == OpenMenuItem::Letter ? 2 : 0);
            AddItems(sub, it.items);
        }
    }
}

// Replaces all items from fixedItems_ on with those of a new model. Sort order and letter grouping
// are taken from the check marks, so these must be set before the call.
void TArrangementMenus::CreateOpenMenu()
{
    // Works on a copy of the list, so removing items from the menu does not shift the indices.
    // With 10 fixed items and 13 in total, entries 10, 11 and 12 go.
    const QList<QAction*> actions = OpenMenu_->actions();
    for (int i = fixedItems_; i < actions.size(); ++i) {
        OpenMenu_->removeAction(actions[i]);
        // Deletion waits for the event loop, because a rebuild can start from a click in this very
        // menu. A submenu is a separate object and has to be deleted besides its action.
        if (QMenu* sub = actions[i]->menu()) sub->deleteLater();
        actions[i]->deleteLater();
    }
    const bool alpha = UseAlphasubmenus_->isChecked();
    // Letter submenus win over the date order: with both checked, byDate is false.
    const bool byDate = !SortByName_->isChecked() && !alpha;
    // The qualified name is needed; inside this method a plain CreateOpenMenu would mean the
    // method itself.
    OpenMenuModel model = mainwindow::CreateOpenMenu(song::ArrPath, byDate, alpha);
    AddItems(OpenMenu_, model.items);
    Erasearrangement1_->setEnabled(model.deleteEnabled());
    SortByName_->setEnabled(model.sortEnabled());
    SortByDateTime_->setEnabled(model.sortEnabled());
}

// Only sets the check marks; the caller has to run CreateOpenMenu afterwards for them to show.
// Without a settings file the defaults of the constructor stay.
void TArrangementMenus::ReadOptions()
{
    if (settingsFile_.empty()) return;
    const platform::MemIniFile ini(settingsFile_);
    // Only the value 1 means by date; a missing key or any other number gives the order by name.
    const bool byDate = ini.ReadInteger("Options", "Sort Arrangements", 0) == 1;
    (byDate ? SortByDateTime_ : SortByName_)->setChecked(true);
    UseAlphasubmenus_->setChecked(ini.ReadBool("Options", "Use Alpha submenus", false));
}

void TArrangementMenus::SortByNameClick()
{
    // A click has checked the item already; setting it here makes a direct call of the method work
    // the same way. Without a settings file the choice lasts for this session only.
    SortByName_->setChecked(true);
    if (!settingsFile_.empty())
        platform::IniFile(settingsFile_).WriteInteger("Options", "Sort Arrangements", 0);
    CreateOpenMenu();
}

void TArrangementMenus::SortByDateTimeClick()
{
    SortByDateTime_->setChecked(true);
    if (!settingsFile_.empty())
        platform::IniFile(settingsFile_).WriteInteger("Options", "Sort Arrangements", 1);
    CreateOpenMenu();
}

void TArrangementMenus::UseAlphasubmenusClick()
{
    // Qt switches a checkable item before it emits triggered, so isChecked is the new state. A
    // direct call does not toggle anything: it stores the state as it is and rebuilds.
    if (!settingsFile_.empty())
        platform::IniFile(settingsFile_)
            .WriteBool("Options", "Use Alpha submenus", UseAlphasubmenus_->isChecked());
    CreateOpenMenu();
}

// Empties and refills both recent menus from recent_, then reports through recentChanged, so a
// listener sees lists and menus in agreement.
void TArrangementMenus::FillRecentMenus()
{
    for (QMenu* menu : {pmMostRecent_, mnuRecentFiles_}) {
        for (QAction* a : menu->actions())
            a->deleteLater();
        menu->clear();
    }
    // The clear item and its separator appear only when there is a history to clear.
    if (!recent_.MostRecent().empty()) {
        QAction* clear = pmMostRecent_->addAction("Clear the history");
        clear->setObjectName("ClearTheHistory");
        connect(clear, &QAction::triggered, this, &TArrangementMenus::ClearRecentHistory);
        pmMostRecent_->addSeparator();
    }
    // "/songs/a.c2arr" has its last slash at 6, so the name starts at 7: "a.c2arr". Without a
    // slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole string.
    auto name = [](const std::string& path) { return path.substr(path.find_last_of('/') + 1); };
    for (const std::string& f : recent_.MostRecent())
        FileItem(pmMostRecent_, name(f), f);
    for (const std::string& f : recent_.RecentFiles())
        FileItem(mnuRecentFiles_, name(f), f);
    if (recentChanged) recentChanged();
}

void TArrangementMenus::AddFileToMostRecent(const std::string& file)
{
    // The menus are rebuilt, and recentChanged sent, only when the list reports a change.
    if (recent_.AddFileToMostRecent(file)) FillRecentMenus();
}

// Refilling the menus also sends recentChanged, through which the installed form gets the empty
// list; the stored section is erased after that.
void TArrangementMenus::ClearRecentHistory()
{
    recent_.ClearRecentHistory();
    FillRecentMenus();
    if (!settingsFile_.empty()) platform::IniFile(settingsFile_).EraseSection("Most recent files");
}

// Called once the form's buttons and File menu exist, since it attaches to them. The returned
// object is owned by the form. The order of the steps matters: hosts before any command can run,
// options before the first CreateOpenMenu.
TArrangementMenus* InstallArrangementMenus(TMainForm& form)
{
    auto* menus = new TArrangementMenus(form.Settings().iniFile, &form);
    menus->hosts = std::make_unique<TArrangementMenus::Hosts>();
    menus->hosts->save.form = menus->hosts->files.form = &form;
    menus->hosts->save.menus = menus->hosts->files.menus = menus;
    SetSaveHost(&menus->hosts->save);
    SetFileCommandsHost(&menus->hosts->files);
    menus->ReadOptions();
    // The stored list, oldest first so that the newest ends on top.
    for (auto it = form.RecentFiles().rbegin(); it != form.RecentFiles().rend(); ++it)
        menus->AddFileToMostRecent(it->toStdString());
    // Set only after the stored list has been loaded. Set earlier, each added file would make the
    // form replace its recent list while the loop above is still walking through it.
    menus->recentChanged = [&form, menus] {
        QStringList files;
        for (const std::string& f : menus->RecentLists().MostRecent())
            files << Q(f);
        form.SetRecentFiles(files);
    };
    menus->CreateOpenMenu();
    menus->deleteArrangement = [&form] {
        platform::qt::FileRequest request;
        request.title = "Erase Arrangement";
        request.folder = Q(song::ArrPath);
        request.filter = "Arrangements (V2) (*.c2arr)|*.c2arr";
        // An empty answer means cancelled, and nothing is deleted.
        const QString chosen = MessageBoxes::AskFileName(request);
        if (!chosen.isEmpty()) DeleteArrangement(chosen.toStdString());
    };

    // The form is the context object, so these connections end when the form is destroyed.
    auto on = [&form](QAction* a, std::function<void()> run) {
        QObject::connect(a, &QAction::triggered, &form, [run] { run(); });
    };
    const MainFormUi& ui = form.Ui();
    ui.btnOpenDlg->setMenu(menus->OpenMenu());
    // In this mode the arrow opens the menu while the button itself still sends clicked, which the
    // next connection uses for the dialog.
    ui.btnOpenDlg->setPopupMode(QToolButton::MenuButtonPopup);
    QObject::connect(ui.btnOpenDlg, &QToolButton::clicked, &form, [&form] { btnOpenDlgClick(form); });
    // Banks and a MIDI file changed by another program are offered for reloading when we become active.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, menus,
                     [menus](Qt::ApplicationState state) {
                         // Only the change to active counts. The connection has menus as its
                         // context, so the application can't call into it once it has been
                         // deleted.
                         if (state == Qt::ApplicationActive) menus->ApplicationActivated();
                     });
    QMenu* saveAs = menus->SaveArrAsMenu();
    on(saveAs->addAction("Save As..."), [] { SaveArr(SaveSender::SaveAs); });
    on(saveAs->addAction("Rewrite (with backup)"), [] { RewriteWithBackup(); });
    // Kept in a member because SaveMidiInArrItemEnabled switches this item on and off later.
    menus->saveWithMidiData_ = saveAs->addAction("Save with MIDI data");
    menus->saveWithMidiData_->setObjectName("mnuSaveMIDIinArr");
    on(menus->saveWithMidiData_, [] { SaveWithMidiData(); });
    on(saveAs->addAction("Save Arrangement for MIDI Input mode..."), [] { SaveForMidiInputMode(); });
    ui.btnSaveArr->setMenu(saveAs);
    ui.btnSaveArr->setPopupMode(QToolButton::MenuButtonPopup);
    QObject::connect(ui.btnSaveArr, &QToolButton::clicked, &form, [] { SaveArr(SaveSender::Button); });
    QObject::connect(ui.btnSaveMidi, &QToolButton::clicked, &form, [] { SaveMIDIfile(false, true); });
    menus->btnSaveMidi_ = ui.btnSaveMidi;

    QMenu* file = ui.mnuFile;
    {
        // After "Open MIDI/Arrangment file".
        const QList<QAction*> items = file->actions();
        const qsizetype open = items.indexOf(ui.OpenDlg);
        // The new items go in front of the one that follows the open item. If the open item is
        // last or not found, before is null, and insertAction then appends at the end of the menu.
        QAction* before = open >= 0 && open + 1 < items.size() ? items[open + 1] : nullptr;
        auto add = [&](const char* name, const char* caption, QKeySequence key, std::function<void()> run) {
            auto* a = new QAction(caption, file);
            a->setObjectName(name);
            if (!key.isEmpty()) a->setShortcut(key);
            // Each item goes directly in front of the same action, so the items end up in the
            // order of the add calls.
            file->insertAction(before, a);
            on(a, std::move(run));
            return a;
        };
        QAction* newFile =
            add("NewMidiFile1", "New MIDI file", QKeySequence(Qt::CTRL | Qt::Key_N), [] { NewMidiFile(); });
        QAction* save = add("SaveArrangement1", "Save Arrangement", QKeySequence(Qt::CTRL | Qt::Key_S),
                            [] { SaveArr(SaveSender::Button); });
        QAction* saveAsItem =
            add("SaveArrangementAs", "Save Arrangement as...", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
                [] { SaveArr(SaveSender::SaveAs); });
        QAction* saveMidi = menus->saveMidi_ =
            add("SaveMIDIfile1", "Save MIDI file", QKeySequence(Qt::CTRL | Qt::Key_A),
                [] { SaveMIDIfile(false, false); });
        // On the tracks page Ctrl+A selects all tracks.
        QObject::connect(&form, &TMainForm::pageChanged, saveMidi, [saveMidi](int page) {
            // Only the shortcut is taken away, so the item can still be chosen from the menu on
            // the tracks page. Every other page gives the key back.
            saveMidi->setShortcut(page == static_cast<int>(MainPage::PlugAndPlay)
                                      ? QKeySequence()
                                      : QKeySequence(Qt::CTRL | Qt::Key_A));
        });
        add("SaveMIDIfileAs1", "Save MIDI file as...", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A),
            [] { SaveMIDIfile(true, false); });
        QAction* reload = add("ReOpenMIDIfile", "Re-load MIDI file",
                              QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O), [] { ReOpenMIDIfile(); });
        add("OpenExternalEditor", "Open MIDI in external editor", {}, [] {
            // The editor gets the file name as one argument; no shell sees it.
            if (auto command = ExternalEditorCommand()) {
                QStringList args;
                for (const std::string& a : command->arguments)
                    args << Q(a);
                QProcess::startDetached(Q(command->program), args, Q(song::ExePath));
            }
        });
        // Goes through the hook at the time of the click, so this item and "Delete Arrangement" in
        // the open menu stay the same command even if the hook is replaced.
        QAction* erase = add("Deletearrangement1", "Delete arrangement", {}, [menus] {
            if (menus->deleteArrangement) menus->deleteArrangement();
        });
        file->insertMenu(before, menus->RecentFilesMenu());
        file->insertSeparator(before);
        // The song cannot be replaced, reloaded or saved while it plays.
        QObject::connect(&form.Song(), &SongSignals::playStateChanged, menus,
                         [newFile, save, saveAsItem, reload, erase](bool playing) {
                             // The "Save MIDI file" item is not in this list; MidiSaveEnabled sets
                             // its state.
                             for (QAction* a : {newFile, save, saveAsItem, reload, erase})
                                 a->setEnabled(!playing);
                         });
    }
    // Opened and saved files go to the recent lists; a new arrangement file to the open menu.
    QObject::connect(&form.Song(), &SongSignals::songOpened, menus, [menus] {
        const SongFileState& files = SongFiles;
        // The arrangement comes first: a song opened from an arrangement is listed under that
        // file, and the MIDI file is listed only when there is no arrangement name.
        const std::string& opened = !files.ArrFilename.empty() ? files.ArrFilename : files.MidiFileName;
        // A name without a file on disk, such as that of a song not saved yet, stays out of the
        // recent lists.
        if (!opened.empty() && platform::FileExists(opened)) menus->AddFileToMostRecent(opened);
    });
    // From here on the form can save through these two hooks without knowing the commands behind
    // them; the results are handed back unchanged.
    form.Hooks().saveArrangement = [] { return SaveArr(SaveSender::OnDemand); };
    form.Hooks().saveMidiFileIfChanged = [] { return SaveMidiFileIfChanged(); };
    return menus;
}

} // namespace mainwindow::ui
