/*
 * Builds the first page and the windows around it, namely the favourites playlist, the file
 * browser, the lyrics and the practice window, and joins them to the main window and the
 * transport. ProgramShellMain turns what the playlist and the browser ask for into calls on the
 * main window, the transport and the engine. A batch runs in a circle: the transport signals the
 * end of a song, a short timer runs, and the playlist frame starts the next song.
 * InstallShellWindows needs an existing transport; ShellWindowsShown is called later, when the
 * main window is on screen.
 */
#include "ShellWindows.h"

#include "mainwindow/ArrWriter.h"
#include "mainwindow/FileCommands.h"

#include "editors/ui/Brevance.h"
#include "editors/ui/LyricsMemo.h"
#include "engine/Follower.h"
#include "engine/Render.h"
#include "engine/ui/OutputPanes.h"
#include "mainwindow/Assign.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/ArrangementMenus.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/Transport.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "playback/ui/SynthForm.h"
#include "shell/ArrLookup.h"
#include "shell/BatchList.h"
#include "shell/ui/Explorer.h"
#include "shell/ui/PlaylistFrame.h"
#include "shell/ui/SearchForMidi.h"
#include "shell/ui/TopPane.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using mainwindow::ui::MainPage;
using mainwindow::ui::PlaySender;
using mainwindow::ui::TMainForm;
using mainwindow::ui::TTransport;
using shell::ui::PlaylistSender;

namespace {

// The whole text is compared, with its mnemonic mark, so "&View" is found and "View" is not.
// Callers have to expect null and then make an action that stands outside the menus.
QMenu* MenuOf(TMainForm& form, const QString& title)
{
    for (QAction* a : form.menuBar()->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return nullptr;
}

// The main window and its transport as the first page's windows see them.
class ProgramShellMain final : public shell::ui::ShellMainWindow
{
  public:
    // Holds references only, so the main window and the transport must exist for as long as it is
    // used.
    ProgramShellMain(TMainForm& form, TTransport& transport) : form_(form), transport_(transport) {}

    std::string MidiFileName() override { return form_.MidiFileName; }
    int OpenFile(const std::string& file, bool noMessages) override
    {
        // The open hook below receives only noMessages, so the file has to be in MidiFileName
        // before the call. The name of the previous arrangement is cleared at the same time, so it
        // does not stay attached to the new file.
        form_.MidiFileName = file;
        form_.ArrFilename.clear();
        mainwindow::SongFiles.PlaylistMode = transport_.PlaylistMode;
        const auto* explorer = shell::ui::ExplorerForm;
        // An open counts as a preview only if three things hold together: the preview button is
        // down, a preview is playing, and this file is the previewed one. The flag is cleared
        // right after the open, so the next file is not taken for a preview.
        mainwindow::SongFiles.ForPreview = explorer && explorer->btnPreviewPlay->isChecked() &&
                                           explorer->previewPlaying && file == explorer->previewFile;
        // Without an open hook nothing is opened and the result is 1.
        const int result = form_.Hooks().openFile ? form_.Hooks().openFile(noMessages) : 1;
        mainwindow::SongFiles.ForPreview = false;
        if (shell::ui::PlaylistFrame) shell::ui::PlaylistFrame->UpdateAddCurrent();
        return result;
    }
    int NumTracks() override { return song::NumTracks; }
    bool SaveArr() override { return mainwindow::SaveArr(mainwindow::SaveSender::OnDemand); }
    bool SaveMidiFileIfChanged() override { return mainwindow::SaveMidiFileIfChanged(); }
    bool ArrChanged() override { return song::ArrChanged; }
    bool OpenButtonEnabled() override
    {
        auto* open = form_.findChild<QToolButton*>("btnOpenDlg");
        // If the button cannot be found, opening counts as allowed while nothing plays.
        return open ? open->isEnabled() : !transport_.IsPlaying.load();
    }
    bool Terminating() override { return form_.Terminating(); }
    bool IsPlaying() override { return transport_.IsPlaying.load(); }
    // Either the transport's own engine or the global render thread is enough, so an engine the
    // transport did not start counts too.
    bool EngineRunning() override { return transport_.Engine() || engine::RenderThread.load(); }
    int PlayTo() override { return transport_.PlayTo; }
    int PlaylistMode() override { return transport_.PlaylistMode; }
    void SetPlaylistMode(int mode) override
    {
        // The mode is kept in two places, the transport and SongFiles; setting just one would let
        // them disagree until the next OpenFile copies it.
        transport_.PlaylistMode = mode;
        mainwindow::SongFiles.PlaylistMode = mode;
    }
    void PlayClick(PlaylistSender sender) override
    {
        // A sender other than Speakers or Files plays as an ordinary song and not as a batch.
        transport_.btnPlayClick(sender == PlaylistSender::Speakers ? PlaySender::PlaylistSpeakers
                                : sender == PlaylistSender::Files  ? PlaySender::PlaylistFiles
                                                                   : PlaySender::PlayToLine);
    }
    void PlayStart(int playTo) override
    {
        // PlayStart takes no argument, so the target has to be stored before the call.
        transport_.PlayTo = playTo;
        transport_.PlayStart();
    }
    void PlayStop() override { transport_.PlayStop(); }
    void StopEngine() override
    {
        // Asking the transport to stop does not mean that the engine is gone. The wait returns
        // once the render thread pointer is null, so the caller can rely on no engine being left.
        transport_.PlayStop();
        platform::qt::WaitPumping([] { return engine::RenderThread.load() == nullptr; }, 10, -1);
    }
    void SetPlayPrev(bool previous) override { transport_.PlayPrev = previous; }
    void SetAbortRender(bool abort) override { engine::AbortRender = abort; }
    int ActivePage() override { return form_.PageControl()->currentIndex(); }
    void SetActivePage(int page) override { form_.SetActivePage(page); }
    void StatusText(const QString& text) override
    {
        // Only direct children of the status bar are searched, so a label inside another widget
        // there is not mistaken for the first panel.
        const auto panels = form_.statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        if (!panels.isEmpty()) panels.first()->setText(text);
    }
    bool ShownNormally() override { return form_.isVisible() && !form_.isMinimized(); }
    void SetReadArrData(bool read) override { form_.ReadArrData = read; }
    // The caption says "Preview of:" while the browser's preview plays (it reads the browser's state).
    void SetPreview(bool, const std::string&) override { mainwindow::SetProgramCaption(); }
    void AssignSoundSource(const std::string& file) override { mainwindow::AssignSf2FileClick(file); }
    void EnableButtons() override { form_.EnableButtons1(); }

  private:
    TMainForm& form_;
    TTransport& transport_;
};

// The output-folder dialog offers the types the save-audio dialog offers.
engine::ui::OutputEncoders BatchEncoders(TTransport& transport)
{
    // The list of formats is read anew at each call, which lets the wma answer below see a format
    // added in between.
    auto offered = [&transport](int type) {
        const auto& f = transport.OutputFormats.formats;
        return std::find(f.begin(), f.end(), uint8_t(type)) != f.end();
    };
    engine::ui::OutputEncoders e;
    e.mp3 = offered(mainwindow::ui::aftMp3);
    e.ogg = offered(mainwindow::ui::aftOgg);
    e.flac = offered(mainwindow::ui::aftFlac);
    e.ape = offered(mainwindow::ui::aftApe);
    e.aac = offered(mainwindow::ui::aftMp4);
    // WMA is a function where the others are plain flags, because its answer has to wait for the
    // probe: the format is added first and looked up afterwards. The lambda copies offered, since
    // it outlives this call, but refers to the transport.
    e.wma = [&transport, offered] {
        transport.AddWmaOutputFormat(); // probed once, at the first render to files
        return offered(mainwindow::ui::aftWma);
    };
    return e;
}

// Files dropped on the favourites list are added to it.
class DropOnList : public QObject
{
  public:
    // The frame is also the Qt parent, so the filter is deleted together with the frame it refers
    // to.
    DropOnList(shell::ui::TPlaylistFrame& frame) : QObject(&frame), frame_(frame) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::DragEnter) {
            auto* e = static_cast<QDragEnterEvent*>(event);
            // True is returned whether or not the drag was accepted, so the list's own drag
            // handling does not see the event. A drag without addresses is simply not accepted.
            if (e->mimeData()->hasUrls()) e->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            QStringList files;
            // Addresses that are not local files, such as web links, are left out. If nothing
            // remains, AddFiles gets an empty list.
            for (const QUrl& url : static_cast<QDropEvent*>(event)->mimeData()->urls())
                if (url.isLocalFile()) files << url.toLocalFile();
            frame_.AddFiles(files);
            return true;
        }
        return false;
    }

  private:
    shell::ui::TPlaylistFrame& frame_;
};

} // namespace

// The hooks it fills in the main window and the transport capture this object, so whoever holds it
// must keep it until those two are gone.
class ShellWindows : public QObject
{
  public:
    ShellWindows(TMainForm& form, const mainwindow::ui::MainFormEnvironment& env, TTransport& transport)
        : form_(form), transport_(transport), main_(form, transport)
    {
        // The order matters. The first page comes early because the batch code uses its frame, and
        // ConnectHooks comes last because it copies the transport's previewPlaying hook, which
        // BuildBatch fills.
        shell::ui::InstallTopPanes();
        BuildFirstPage(env);
        BuildBatch();
        BuildLyrics();
        BuildPractice(env);
        ConnectHooks();
    }
    ~ShellWindows() override
    {
        // The body deletes no windows; it clears the global pointers so that later code testing
        // them finds null.
        shell::ui::PlaylistFrame = nullptr;
        shell::ui::ExplorerForm = nullptr;
        editors::ui::LyricsMemoForm = nullptr;
        editors::ui::fBrevance = nullptr;
    }

    void Shown()
    {
        // The index of arrangements is read before the playlist is set up and before a browser may
        // be made.
        shell::FindArrFiles();
        frame_->Init();
        platform::MemIniFile ini(form_.Settings().iniFile);
        if (ini.ReadBool("Karaoke", "Show lyrics", false)) ShowLyrics(true);
        // If the first page is already in front, the tab change that normally creates the browser
        // does not occur, so it is made here.
        if (form_.PageControl()->currentIndex() == 0) CreateExplorer();
    }

    void RemoveFromPlaylist(const std::string& file)
    {
        QListWidget* list = frame_->lbPlayList;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().compare(QString::fromStdString(file), Qt::CaseInsensitive) == 0) {
                // takeItem removes the row and hands the item to the caller, hence the delete. The
                // loop must end here, since the rows below have moved up and only the first match
                // is to go.
                delete list->takeItem(row);
                frame_->HasChanged(true);
                return;
            }
    }

    void FindLostFiles()
    {
        shell::ui::TSearchForMidiForm search(&form_);
        // The dialog is told the current song before it runs, and it is gone when the function
        // returns.
        search.CurrentMidi = form_.MidiFileName;
        search.exec();
    }

  private:
    void BuildFirstPage(const mainwindow::ui::MainFormEnvironment& env)
    {
        // The arrangement folder is read when a batch needs it (the settings window may move it).
        shell::ui::ShellFolders folders{env.exePath, env.appPath, env.shareDir, {}, form_.Settings().iniFile};
        // The frame receives main_ by reference and speaks to the program through it.
        frame_ = new shell::ui::TPlaylistFrame(main_, folders);
        shell::ui::PlaylistFrame = frame_;
        form_.SetPageWindow(MainPage::Files, frame_);
        frame_->lbPlayList->setAcceptDrops(true);
        frame_->lbPlayList->viewport()->setAcceptDrops(true);
        // Qt delivers the drag and drop events of a list to its viewport, so the filter has to sit
        // there and not on the list itself.
        frame_->lbPlayList->viewport()->installEventFilter(new DropOnList(*frame_));
        connect(form_.PageControl(), &QTabWidget::currentChanged, this, [this](int page) {
            if (page == 0) CreateExplorer();
        });
        // The caption follows every open; "Add current" follows it once the open has finished.
        connect(&form_, &QWidget::windowTitleChanged, frame_,
                [this] { QTimer::singleShot(0, frame_, [this] { frame_->UpdateAddCurrent(); }); });
    }

    // The browser is made the first time the first page is shown.
    void CreateExplorer()
    {
        // Several callers ask for the browser without knowing whether it exists; after the first
        // time the call does nothing.
        if (shell::ui::ExplorerForm) return;
        auto* explorer =
            new shell::ui::TExplorerForm(main_, *frame_, form_.Settings().iniFile, frame_->FilesPanel);
        frame_->FilesPanel->layout()->addWidget(explorer);
        frame_->SetExplorer(explorer);
        shell::ui::ExplorerForm = explorer;
        explorer->GetSavedFolder();
        // The browser's setup is stored when the application quits, but not if the main window is
        // ending by itself. With the browser as context, Qt drops the connection if the browser
        // goes first.
        connect(qApp, &QCoreApplication::aboutToQuit, explorer, [this, explorer] {
            if (!form_.Terminating()) explorer->SaveSetup();
        });
    }

    void BuildBatch()
    {
        transport_.favouritesChosen = [this] { return frame_->rbPlayFavList->isChecked(); };
        // False means that the choice of a folder was given up, and the transport then keeps its
        // earlier values. Otherwise the frame's output settings are copied across.
        transport_.askBatchFolder = [this] {
            if (!frame_->GetPlayListToFolder()) return false;
            transport_.AudioFileType = frame_->output.audioFileType;
            // A bit depth has no meaning for a lossy type, so it becomes 0. For another type a
            // chosen depth of 24 stays 24.
            transport_.WavBitDepth =
                mainwindow::ui::IsLossyType(transport_.AudioFileType) ? 0 : frame_->output.wavBitDepth;
            transport_.BatchDestFolder = frame_->output.destFolder;
            return true;
        };
        frame_->askOutputFolder = [this](shell::ui::BatchOutput& output) {
            engine::ui::TOutputFolderForm* dialog = engine::ui::OutputFolderForm;
            if (!dialog) return false;
            // The encoders are handed over anew each time the dialog is used, so they reflect the
            // transport's present list.
            dialog->encoders = BatchEncoders(transport_);
            // The destination stays as the last batch left it (the dialog reads it at the start).
            const QString folder = QString::fromStdString(output.folder);
            // A folder that cannot be selected is reported, but the dialog still opens so that
            // another can be chosen.
            if (!dialog->SelectFolder(folder))
                platform::qt::MessageBoxes::Error(QString("The folder \"%1\" is invalid!").arg(folder));
            // Up to this point output is unchanged, so cancelling leaves the settings of the last
            // batch intact.
            if (dialog->exec() != QDialog::Accepted) return false;
            output.destFolder = dialog->DestFolder();
            // An empty selection keeps the folder that was there before.
            if (const QString chosen = dialog->SelectedFolder(); !chosen.isEmpty())
                output.folder = chosen.toStdString();
            output.audioFileType = dialog->AudioFileType;
            output.wavBitDepth = dialog->WaveBitDepth();
            output.skipConverted = dialog->cbSkipConverted->isChecked();
            // These two are positions in the dialog's lists, not rates, and go straight to the
            // transport; the other choices go back through output.
            transport_.BitRateItem = dialog->cbBitRate->currentIndex();
            transport_.VbrPreset = dialog->cbVBRPresets->currentIndex();
            return true;
        };
        transport_.buildBatchList = [this](int mode) {
            // Mode 1 takes the favourites. Another mode takes the browser's files, and the browser
            // is made first, since the first page may not have been opened yet.
            if (mode == 1) return frame_->BuildPlayList();
            CreateExplorer();
            return shell::ui::ExplorerForm->BuildPlayList();
        };
        transport_.batchExists = [this] { return frame_->batch.Exists(); };
        transport_.previewPlaying = [] {
            return shell::ui::ExplorerForm && shell::ui::ExplorerForm->previewPlaying;
        };
        transport_.enablePlaylistButtons = [this] { frame_->EnablePlayListButtons(true); };
        // After each song of a batch the next one starts 200 ms later; a stopped batch ends there.
        waitTimer_ = new QTimer(this);
        waitTimer_->setSingleShot(true);
        waitTimer_->setInterval(200);
        connect(waitTimer_, &QTimer::timeout, this, [this] {
            // The batch may have ended during the wait, so its existence is asked again.
            if (!frame_->batch.Exists()) return;
            // A mode of 0 marks a batch that was stopped. Otherwise the frame moves on, with
            // PlayPrev choosing the direction.
            if (transport_.PlaylistMode != 0)
                frame_->NextSong(transport_.PlayPrev);
            else
                frame_->BatchStopped();
        });
        // The end of a song outside a batch stops the timer, so a wait left over from an earlier
        // batch cannot start a song.
        connect(&transport_, &TTransport::songEnded, this, [this] {
            if (frame_->batch.Exists())
                waitTimer_->start();
            else
                waitTimer_->stop();
            if (editors::ui::fBrevance) editors::ui::fBrevance->SetPlayCaption(true);
        });
        if (auto* synth = playback::ui::SynthForm)
            synth->onPlayNextSong = [this] { frame_->btnPlaySpeakersClick(); };
    }

    void BuildLyrics()
    {
        auto* lyrics = new editors::ui::TLyricsMemoForm(&form_);
        editors::ui::LyricsMemoForm = lyrics;
        lyrics->IniFile = form_.Settings().iniFile;
        QMenu* view = MenuOf(form_, "&View");
        // Without a View menu the action stands alone, owned by this object, so that the code
        // below has an item in either case.
        lyricsItem_ =
            view ? view->addAction("Show Karaoke Lyrics") : new QAction("Show Karaoke Lyrics", this);
        lyricsItem_->setObjectName("KaraokeLyrics");
        lyricsItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
        lyrics->menuItem = lyricsItem_;
        // Whether to show or hide is decided by the window's state at the click, so closing the
        // window by other means does not put the command out of step.
        connect(lyricsItem_, &QAction::triggered, this,
                [this] { ShowLyrics(!editors::ui::LyricsMemoForm->isVisible()); });
    }

    void ShowLyrics(bool show)
    {
        auto* lyrics = editors::ui::LyricsMemoForm;
        if (!lyrics) return;
        if (!show) {
            lyrics->hide();
            return;
        }
        lyrics->show();
        lyricsItem_->setText("Hide Karaoke Lyrics");
    }

    void BuildPractice(const mainwindow::ui::MainFormEnvironment& env)
    {
        // The practice window takes the panel by reference. The panel is a member here and the
        // window a child of the main window, so the panel must stay until that window has been
        // destroyed.
        panel_ = editors::ui::MakeSynthPracticePanel(playback::ui::SynthForm);
        auto* practice = new editors::ui::TfBrevance(*panel_, &form_);
        editors::ui::fBrevance = practice;
        practice->playClick = [this] { transport_.btnPlayClick(PlaySender::PlayToLine); };
        practice->enginePlaying = [this] { return transport_.Engine() || engine::RenderThread.load(); };
        practice->firstTempo = [] { return song::FirstTempo.load(); };
        practice->beatsPerBar = [](int bar) {
            // With no song loaded a bar counts as 4 beats.
            return song::MidiIO ? int(song::MidiIO->GetBeatsPerBar(bar)) : 4;
        };
        practice->terminating = [this] { return form_.Terminating(); };
        const std::string name = "Brevance shortcuts.txt";
        // Shortcuts are written to the application folder but read from the first of three folders
        // that has the file. If only the program's own folder has one, it is read there; once a
        // file is written to the application folder, that one comes first. If none exists, the
        // reading path stays equal to the writing path.
        practice->shortcutWriteFile = env.appPath + name;
        practice->shortcutFile = practice->shortcutWriteFile;
        for (const std::string& folder : {env.appPath, env.exePath, env.shareDir})
            if (platform::FileExists(folder + name)) {
                practice->shortcutFile = folder + name;
                break;
            }
        QMenu* view = MenuOf(form_, "&View");
        QAction* item = view ? view->addAction("Brevance system") : new QAction("Brevance system", this);
        item->setObjectName("Brevance1");
        item->setShortcut(QKeySequence("Ctrl+Alt+."));
        practice->mainMenuItem = item;
        // The shortcuts are loaded after both paths are set, since the call takes none.
        practice->LoadShortcuts();
        connect(item, &QAction::triggered, this, [practice] {
            // The window opens only for a song that has a file name.
            if (song::MidiIO && !song::MidiIO->Filename.empty()) practice->exec();
        });
        // The panel's beat reports reach the practice window while it is open.
        if (auto* synth = playback::ui::SynthForm)
            synth->positionShown = [practice, shown = synth->positionShown](uint32_t tick) {
                if (shown) shown(tick);
                if (!practice->isVisible() || !song::MidiIO) return;
                int32_t bar = 1, beat = 1, t = 0;
                // Turns the tick into bar, beat and remaining ticks; the starting values 1, 1 and
                // 0 name the very beginning of a song.
                song::MidiIO->GetBarBeatTick(tick, bar, beat, t);
                practice->PlayPosition(bar, beat, t);
            };
    }

    void ConnectHooks()
    {
        auto& h = form_.Hooks();
        h.playlistChanged = [this] { return frame_->PlaylistHasChanged; };
        h.savePlaylist = [this] { frame_->btnSavePlayListClick(); };
        h.rememberFileSource = [this] { return frame_->cbRememberChoice->isChecked(); };
        h.favouritesSelected = [this] { return frame_->rbPlayFavList->isChecked(); };
        h.favoritesHeight = [this] { return frame_->Panel3->height(); };
        // The hooks that read a global pointer test it first, because the browser is made late and
        // the destructor sets these pointers back to null.
        h.lyricsVisible = [] {
            return editors::ui::LyricsMemoForm && editors::ui::LyricsMemoForm->isVisible();
        };
        h.practiceVisible = [] { return editors::ui::fBrevance && editors::ui::fBrevance->isVisible(); };
        h.previewAsPercussion = [] {
            return shell::ui::ExplorerForm && shell::ui::ExplorerForm->IsPercussionTrack->isChecked();
        };
        h.findArrFile = [](const std::string& midi) { return shell::FindArrFile(midi); };
        // Files dropped on the main window off its tracks page go to the favourites.
        h.addFilesToPlaylist = [this](const QStringList& files) { frame_->AddFiles(files); };
        // The first page: the playlist panel with its play buttons (unless a batch runs).
        h.filesPageShown = [this] {
            frame_->setVisible(true);
            if (!frame_->batch.Exists()) frame_->EnablePlayListButtons(true);
        };
        // This is a copy of the hook and not a link to it: replacing the transport's hook later
        // would not change what the main window asks.
        h.previewPlaying = transport_.previewPlaying;
        // On the first page the play key starts a batch, as the favourites frame's "To Speakers".
        h.playKey = [this] {
            transport_.btnPlayClick(form_.PageControl()->currentIndex() == 0 ? PlaySender::PlaylistSpeakers
                                                                             : PlaySender::PlayToLine);
        };
        // The scheme handler set earlier is copied before the hook is replaced and is called
        // first; the playlist frame then follows with the same number.
        auto scheme = h.colorSchemeChanged;
        h.colorSchemeChanged = [this, scheme](int s) {
            if (scheme) scheme(s);
            frame_->SetColorScheme(s);
        };
    }

    TMainForm& form_;
    TTransport& transport_;
    ProgramShellMain main_;
    // Not owned here: the frame is handed to the main window as its Files page.
    shell::ui::TPlaylistFrame* frame_ = nullptr;
    std::unique_ptr<editors::ui::PracticePanel> panel_;
    QAction* lyricsItem_ = nullptr;
    // Made in BuildBatch with this object as its parent.
    QTimer* waitTimer_ = nullptr;
};

std::shared_ptr<ShellWindows> InstallShellWindows(TMainForm& form,
                                                  const mainwindow::ui::MainFormEnvironment& env,
                                                  mainwindow::ui::TArrangementMenus* menus)
{
    auto* transport = form.findChild<TTransport*>();
    // Without a transport there is nothing to connect, and the caller gets null.
    if (!transport) return nullptr;
    auto shell = std::make_shared<ShellWindows>(form, env, *transport);
    if (menus) {
        // The menu hooks hold a plain pointer, so they do not keep the object alive; the caller
        // must hold the returned pointer for as long as the menus can be used.
        ShellWindows* s = shell.get();
        menus->findLostFiles = [s] { s->FindLostFiles(); };
        // A deleted arrangement leaves the favourites (its first entry, letter case ignored).
        menus->arrangementDeleted = [s](const std::string& file) { s->RemoveFromPlaylist(file); };
        // The index of arrangements is read again first, then the browser's view is refreshed if
        // there is a browser.
        menus->arrangementsChanged = [] {
            shell::FindArrFiles();
            if (shell::ui::ExplorerForm) shell::ui::ExplorerForm->Model()->Refresh();
        };
    }
    return shell;
}

// Lets callers that know the class only by its declaration report that the main window is on
// screen. It belongs after the show, since it may open the lyrics and create the browser.
void ShellWindowsShown(ShellWindows& shell)
{
    shell.Shown();
}
