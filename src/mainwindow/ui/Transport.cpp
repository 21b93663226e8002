/*
 * Carries a play from the click on a button to its end. btnPlayClick() takes clicks for starting
 * and for stopping, sets PlayTo and PlaylistMode, and for a play to a file asks for the name
 * through the save dialog built on OutputFormatList. PlayStart() then locks the windows, gathers
 * the run's values with Options() and creates the engine. The engine reaches the windows through
 * TransportRenderHost, which moves its calls to the GUI thread. The end comes back there as a
 * queued DonePlaying(), which frees the engine and undoes what PlayStart() set up, so code that
 * waits for the end must keep events running.
 */
#include "mainwindow/ui/Transport.h"

#include "mainwindow/Assign.h"
#include "mainwindow/FileCommands.h"

#include "engine/Render.h"
#include "engine/encoders/WmaOut.h"
#include "engine/ui/OutputPanes.h"
#include "engine/ui/VUMeters.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/RunOptions.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/ScaleTuningForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "playback/ui/SynthForm.h"
#include "playback/vst/VstRack.h"
#include "shell/RunOptions.h"
#include "shell/SettingsKeys.h"
#include "shell/SongRun.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <thread>

namespace mainwindow::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

struct FormatText
{
    int type;
    const char* filterItem; // "|Name|*.ext" as the filter lists it
};
// FromEncoders() pairs these entries with its present[] flags by position, so both lists must keep
// the same order and length.
constexpr FormatText kEncoded[] = {
    {aftMp3, "|MP3 files (mp3)|*.mp3"},
    {aftOgg, "|OggVorbis files (ogg)|*.ogg"},
    {aftFlac, "|FLAC files (flac)|*.flac"},
    {aftApe, "|Monkey's Audio files (ape)|*.ape"},
    {aftMp4, "|MP4 files (m4a or aac)|*.m4a;*.aac"},
};
// Kept out of the table because the codec is only looked for at the first play to a file; see
// AddWma().
constexpr const char* kWmaItem = "|Windows Media Audio (wma)|*.wma";

// The file button keeps its "(&Write)" line: "&File" would take the File menu's Alt+F.
constexpr const char* kPlayCaptions[] = {"Play to &Speakers", "Play to File\n(&Write)", "Play to &Both"};
// PlayStart() puts this on the button of the running play; DonePlaying() brings back the caption
// of the same position in kPlayCaptions.
constexpr const char* kStopCaption = "Stop playing";

const char* const kEndlessLoopText =
    "It is not allowed to play to a file while looping indefinitely (Loop Count = \"oo\")";
// %1 takes the track's number, counted from 1 as in the track table.
const char* const kMidiOutText = "Track %1 can not play both to Midi Out and to a file at the same "
                                 "time!\r\nPlease select a SoundFont or a VST "
                                 "instrument.";

// "Name (x)|*.a;*.b" pairs as Qt name filters.
QStringList QtFilters(const QString& filter)
{
    // Names stand at even positions and patterns at odd ones, so "MP4 files (m4a or
    // aac)|*.m4a;*.aac" becomes "MP4 files (m4a or aac) (*.m4a *.aac)". Qt wants spaces between
    // patterns, hence the replaced semicolons. A last name without a pattern is dropped.
    const QStringList parts = filter.split('|');
    QStringList result;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        result << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return result;
}

// Sent after a real play and also when a play is refused or a batch list can't be built, so the
// main form gets the same message in each of these cases.
void PostPlayEnded()
{
    platform::qt::ProgramBus().Post({platform::WindowId::MainForm, engine::WM_PLAYENDED});
}

} // namespace

// ---- Output formats ----------------------------------------------------------------------------

OutputFormatList OutputFormatList::FromEncoders(const shell::EncoderSet& encoders)
{
    OutputFormatList list;
    const bool present[] = {encoders.mp3, encoders.ogg, encoders.flac, encoders.ape, encoders.aac};
    // Slot 0 keeps its default and encoders fill the slots after it without gaps. With only mp3
    // and flac present, slots 1 and 2 hold aftMp3 and aftFlac, which are filter indexes 2 and 3.
    int next = 1;
    for (size_t i = 0; i < std::size(kEncoded); ++i) {
        // An encoder that is not there takes neither a filter entry nor a slot; skipping just one
        // of the two would shift every later filter index against its type.
        if (!present[i]) continue;
        list.filter += kEncoded[i].filterItem;
        list.formats[next++] = static_cast<uint8_t>(kEncoded[i].type);
    }
    return list;
}

void OutputFormatList::AddWma(bool codecPresent)
{
    // The flag is set before the codec is considered, so a negative answer is final for this list
    // too, and the entry can't be added twice.
    if (wmaProbed) return;
    wmaProbed = true;
    song::ods("TWMAOut.Create");
    if (!codecPresent) return;
    // 255 marks a free slot. When all are taken the filter stays as it is, so that it never lists
    // an entry without a type.
    auto free = std::find(formats.begin() + 1, formats.end(), uint8_t(255));
    if (free == formats.end()) return;
    *free = aftWma;
    filter += kWmaItem;
}

// Filter indexes count from 1, slots from 0: a type in slot 2 gives 3. A type that is not listed
// gives 1, the first filter.
int OutputFormatList::FilterIndexOf(int audioFileType) const
{
    for (int i = 0; i < 7; ++i)
        if (formats[i] == audioFileType) return i + 1;
    return 1;
}

// The reverse of FilterIndexOf(). An index outside 1 to 7, or one whose slot is still free (255),
// falls back to aftWav, so callers may pass the 0 that comes from a failed search.
int OutputFormatList::TypeOfFilterIndex(int index) const
{
    if (index < 1 || index > 7 || formats[index - 1] == 255) return aftWav;
    return formats[index - 1];
}

int OutputFormatList::Count() const
{
    return static_cast<int>(
        std::count_if(formats.begin(), formats.end(), [](uint8_t f) { return f != 255; }));
}

int AudioFileTypeOfName(const std::string& fileName)
{
    // Only the part after the last dot counts, in any letter case: "take.1.OGG" is aftOgg. A
    // suffix not tested here, or none at all, ends as aftWma.
    const QString ext = QFileInfo(QString::fromStdString(fileName)).suffix().toLower();
    if (ext == "wav") return aftWav;
    if (ext == "mp3") return aftMp3;
    if (ext == "ogg") return aftOgg;
    if (ext == "flac") return aftFlac;
    if (ext == "ape") return aftApe;
    if (ext == "m4a" || ext == "aac") return aftMp4;
    return aftWma;
}

bool IsLossyType(int t)
{
    return engine::ui::IsLossyAudioType(t);
}

namespace {

// "Done", naming what the play wrote: the file, or the first of the files and how many more.
QString WrittenText(const std::vector<std::string>& files)
{
    // The list is empty when the play wrote nothing, when its output failed or when there was no
    // engine. Three files starting with a.wav give "Done - Created file a.wav and 2 more".
    if (files.empty()) return "Done";
    QString text = "Done - Created file " + QString::fromStdString(files.front());
    if (files.size() > 1) text += QString(" and %1 more").arg(files.size() - 1);
    return text;
}

} // namespace

// ---- Save-audio dialog -------------------------------------------------------------------------

TSaveAudioDialog::TSaveAudioDialog(QWidget* parent, const OutputFormatList& formats)
    : QFileDialog(parent), formats_(formats)
{
    setObjectName("ApSaveAudioDialog");
    // The pane is added to the dialog's own grid layout and reads its name box, and both exist
    // only in Qt's widget dialog, not in the system's.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::DontConfirmOverwrite); // our own question, with the pane's box
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setWindowTitle("Save audio");
    qtFilters_ = QtFilters(formats.filter);
    setNameFilters(qtFilters_);

    // The program's pane is borrowed if there is one, and its parent is remembered so that the
    // destructor can give it back. Otherwise the dialog makes a pane of its own, which Qt deletes
    // with it.
    pane_ = engine::ui::SeparateFilesPane;
    if (pane_)
        paneOwner_ = pane_->parentWidget();
    else
        pane_ = new engine::ui::TSeparateFilesPane(this);
    pane_->setParent(this);
    // The box is looked up by Qt's internal object name, which may not be found; the callback then
    // answers with an empty text.
    auto* fileName = findChild<QLineEdit*>("fileNameEdit");
    pane_->fileNameText = [fileName] { return fileName ? fileName->text() : QString(); };
    pane_->setFileNameText = [this](const QString& name) { selectFile(name); };
    if (auto* main = qobject_cast<QGridLayout*>(layout()))
        main->addWidget(pane_, main->rowCount(), 0, 1, main->columnCount());
    // Changing a widget's parent hides it, even if it was visible before.
    pane_->show();

    connect(this, &QFileDialog::filterSelected, this, &TSaveAudioDialog::TypeChange);
    // Qt sends filterSelected only for a choice by the user, so the pane and the default suffix
    // are matched to the initial type here.
    ChangeFormat();
}

TSaveAudioDialog::~TSaveAudioDialog()
{
    // Without a remembered parent the pane is a child of this dialog and goes with it.
    if (!paneOwner_) return;
    // The program's pane outlives the dialog.
    pane_->fileNameText = {};
    // Both callbacks point into this dialog, at its name box and at the dialog itself, and the
    // pane would call them after these are gone.
    pane_->setFileNameText = {};
    pane_->hide();
    // This has to happen before the base class destructor runs, since that deletes all remaining
    // children, the borrowed pane included.
    pane_->setParent(paneOwner_);
}

void TSaveAudioDialog::SetAudioFileType(int type)
{
    // The type goes through the filter index and back, so that the stored type always belongs to a
    // listed filter. A saved aftWma without a WMA entry gives index 1 and with it the type of the
    // first filter.
    const int index = formats_.FilterIndexOf(type);
    audioFileType_ = formats_.TypeOfFilterIndex(index);
    if (index - 1 < qtFilters_.size()) selectNameFilter(qtFilters_[index - 1]);
    // Selecting the filter from code doesn't send filterSelected, so TypeChange() won't do this.
    ChangeFormat();
}

int TSaveAudioDialog::WaveBitDepth() const
{
    return pane_->WaveBitDepth();
}

void TSaveAudioDialog::SetWaveBitDepth(int depth)
{
    pane_->SetWaveBitDepth(depth);
}

void TSaveAudioDialog::TypeChange(const QString& nameFilter)
{
    // A filter text that is not in the list gives -1 + 1 = 0, which TypeOfFilterIndex() turns into
    // aftWav.
    audioFileType_ = formats_.TypeOfFilterIndex(static_cast<int>(qtFilters_.indexOf(nameFilter)) + 1);
    ChangeFormat();
}

// The pane follows the type (and gives the typed name the type's extension).
void TSaveAudioDialog::ChangeFormat()
{
    pane_->ChangeFormat(audioFileType_);
    // AudioTypeExtension() starts with the dot, while the default suffix is set without it.
    setDefaultSuffix(QString(engine::ui::AudioTypeExtension(audioFileType_)).mid(1));
}

// Empty when nothing is chosen or when the choice is a folder; CanClose() then lets
// QFileDialog::accept() deal with it.
QString TSaveAudioDialog::ChosenPath() const
{
    const QStringList chosen = selectedFiles();
    return chosen.isEmpty() || QFileInfo(chosen.first()).isDir() ? QString() : chosen.first();
}

// The question comes up only for an existing file and only while the pane's overwrite box is off.
// No is the default answer.
bool TSaveAudioDialog::CanClose()
{
    const QString path = ChosenPath();
    if (pane_->cbOverwrite->isChecked() || path.isEmpty() || !QFileInfo::exists(path)) return true;
    return MessageBoxes::Confirm("Overwrite existing file?", {Answer::Yes, Answer::No}, Answer::No) ==
           Answer::Yes;
}

// After a No the dialog simply stays open with the typed name, as the base class is not called.
void TSaveAudioDialog::accept()
{
    if (CanClose()) QFileDialog::accept();
}

// ---- Render host -------------------------------------------------------------------------------

// The engine's view of the windows: boxes and synchronised calls run on the GUI thread; the end
// of play reaches the transport as a queued call.
class TransportRenderHost final : public QObject, public engine::RenderHost
{
  public:
    // The host must be created on the GUI thread: Later(), OnGui() and ProcessMessages() take the
    // thread this object belongs to for the GUI thread.
    explicit TransportRenderHost(TTransport& transport) : transport_(transport) {}

    // Boxes the engine's thread asks for are shown without making it wait.
    void ErrorBox(std::string_view text) override
    {
        // The text is copied into a QString first, since the view may point to characters that are
        // gone when the queued call runs.
        Later([t = QString::fromUtf8(text.data(), qsizetype(text.size()))] { MessageBoxes::Error(t); });
    }
    void InfoBox(std::string_view text) override
    {
        Later([t = QString::fromUtf8(text.data(), qsizetype(text.size()))] { MessageBoxes::Info(t); });
    }
    bool AskYesNo(std::string_view text, bool defaultYes) override
    {
        // An answer is needed here, so unlike the two boxes above this makes the engine's thread
        // wait. That is also why the lambda may refer to the local variables: OnGui() returns only
        // after it has run.
        bool yes = defaultYes;
        OnGui([&] {
            yes = MessageBoxes::Confirm(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                        {Answer::Yes, Answer::No},
                                        defaultYes ? Answer::Yes : Answer::No) == Answer::Yes;
        });
        return yes;
    }
    void Log(std::string_view text) override { song::ods(std::string(text)); }
    void StatusText(int panel, std::string_view text) override
    {
        // Queued from every thread, the GUI thread included, so status texts keep the order in
        // which they were sent.
        QMetaObject::invokeMethod(
            this,
            [this, panel, t = QString::fromUtf8(text.data(), qsizetype(text.size()))] {
                transport_.StatusText(panel, t);
            },
            Qt::QueuedConnection);
    }
    // The queued status text above shows when the GUI thread next paints; on the GUI thread
    // nothing else may run meanwhile.
    void ProcessMessages() override
    {
        // Widgets may only be painted on the GUI thread, so a call from the engine's thread does
        // nothing.
        if (QThread::currentThread() == thread() && MainForm) MainForm->statusBar()->repaint();
    }
    void Synchronize(const std::function<void()>& fn) override { OnGui(fn); }
    void Post(std::function<void()> fn) override
    {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    }
    void DonePlaying() override
    {
        // DonePlaying() waits for the engine and frees it, so it must not run inside a call made
        // by the engine itself. Queued, it starts when the GUI thread is back in its event loop.
        QMetaObject::invokeMethod(
            this, [this] { transport_.DonePlaying(); }, Qt::QueuedConnection);
    }
    std::string CurrentPresetName(int track) override { return mainwindow::TrackPresetName(track); }
    std::string CurrentVstiName(int track) override { return shell::RunVstiName(track); }
    // A paused song holds the engine at its next block.
    void BlockLevels(int, int) override
    {
        // Looks again every 5 ms. A stop request and the transport's end break the wait as well as
        // a resume does; otherwise a song stopped while paused would never get to its end.
        while (engine::PlaybackPaused.load() && !engine::StopRequested.load() && !terminating.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool Terminating() override { return terminating.load(); }

    // Set on the GUI thread by ~TTransport() and read on the engine's thread, hence atomic.
    std::atomic<bool> terminating{false};

  private:
    // For calls whose result nobody waits for. A queued call is tied to this object, and Qt drops
    // it if the host is deleted first.
    void Later(std::function<void()> fn)
    {
        if (QThread::currentThread() == thread())
            fn();
        else
            QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    }
    // Blocks the calling thread until fn has run. A blocking call to one's own thread would
    // deadlock, hence the direct call. For the same reason the GUI thread must process events
    // while it waits for the engine.
    void OnGui(const std::function<void()>& fn)
    {
        if (QThread::currentThread() == thread())
            fn();
        else
            QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
    }

    TTransport& transport_;
};

// ---- Transport ---------------------------------------------------------------------------------

TTransport::TTransport(TMainForm& form, playback::ui::TSynthForm* synth)
    : QObject(&form), form_(form), synth_(synth), host_(std::make_unique<TransportRenderHost>(*this)),
      midiOut_(std::make_unique<engine::TMidiOutPorts>())
{
    setObjectName("Transport");
    // The formats known from the encoders only; WMA is added when a file is first asked for.
    OutputFormats = OutputFormatList::FromEncoders(form.Encoders);
    // The WMA writer lists the codecs it can use (libavcodec's "wmav2" here).
    wmaCodecPresent = [] { return engine::TWMAOut().GetCodecsCount() > 0; };
    // The dialog runs through a replaceable function, so a caller can answer it without showing a
    // window.
    execSaveAudio = [](TSaveAudioDialog& dialog) { return dialog.exec(); };
    ConnectButtons();

    MainFormHooks& hooks = form.Hooks();
    hooks.playClick = [this] { btnPlayClick(PlaySender::PlayToLine); };
    // Targets other than file and both, ptIdle and ptTest among them, start a play to the
    // speakers.
    hooks.startPlay = [this](int playTo) {
        btnPlayClick(playTo == ptFile   ? PlaySender::PlayToFile
                     : playTo == ptBoth ? PlaySender::PlayToBoth
                                        : PlaySender::PlayToLine);
    };
    // The render thread is tested too, because an engine that this object did not create, such as
    // one in PlayKeyboard mode, may be running while engine_ is null.
    hooks.enginePlaying = [this] { return engine_ != nullptr || engine::RenderThread.load() != nullptr; };
    hooks.stopEngine = [this] { PlayStop(); };
    hooks.playEnded = [this] { MsgPlayEnded(); };

    // The transport also works without the synth panel; that is why synth_ is tested throughout.
    if (synth_) {
        synth_->onPlay = [this] { btnPlayClick(PlaySender::PlayToLine); };
        synth_->onPlayTestmode = [this] { btnPlayClick(PlaySender::Testmode); };
        synth_->statusText = [this](const QString& text) { StatusText(0, text); };
    }
}

TTransport::~TTransport()
{
    // First of all, because a paused engine sits in BlockLevels() and only leaves it when it sees
    // this flag, a stop request or a resume.
    host_->terminating = true;
    // Makes DonePlaying() return right after freeing the engine, before it touches any window.
    destroying_ = true;
    if (engine_) {
        // The engine's last synchronised call needs the GUI thread: pump until its end has run.
        engine_->Stop();
        // engine_ becomes null in the queued DonePlaying(), so waiting without processing events
        // would never succeed. This wait can give up, unlike those that pass -1.
        platform::qt::WaitPumping([this] { return !engine_; }, 5, 30000);
        // Covers an engine whose thread has ended although DonePlaying() has not run. With the
        // thread still going, WaitAndFree() could block the program's exit, so the engine is left
        // alone.
        if (engine::RenderThread.load() == nullptr) FreeEngine();
    }
    // An engine that would not end keeps the ports it may still use.
    if (engine::RenderThread.load()) (void)midiOut_.release();
}

void TTransport::ConnectButtons()
{
    btnPlayToLine_ = form_.Ui().btnPlayToLine;
    btnPlayToFile_ = form_.Ui().btnPlayToFile;
    btnPlayToBoth_ = form_.Ui().btnPlayToBoth;
    const std::pair<QToolButton*, PlaySender> buttons[] = {{btnPlayToLine_, PlaySender::PlayToLine},
                                                           {btnPlayToFile_, PlaySender::PlayToFile},
                                                           {btnPlayToBoth_, PlaySender::PlayToBoth}};
    for (auto [button, sender] : buttons) {
        if (!button) continue;
        // Drops every earlier connection of the click, whoever made it, so that one click starts
        // one play.
        disconnect(button, &QToolButton::clicked, nullptr, nullptr);
        connect(button, &QToolButton::clicked, this, [this, s = sender] { btnPlayClick(s); });
    }
    // A menu that already has items is left alone, which keeps the entries from being added twice.
    if (form_.Ui().mnuPlay->actions().isEmpty()) BuildPlayMenu(form_.Ui().mnuPlay);
}

// Alt+S, Alt+W and Alt+B are the play buttons' mnemonics; the same keys on the menu items would
// make both ambiguous, so the items carry none.
void TTransport::BuildPlayMenu(QMenu* menu)
{
    // Each item is also filed in actions_ under its name, which is how Action(), Stabilize() and
    // the loop mirrors find it later.
    auto item = [&](const char* name, const QString& text, QKeySequence key, std::function<void()> fn) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, std::move(fn));
        actions_[name] = a;
        return a;
    };
    item("PlaytoSpeakers", "Play to &Speakers", QKeySequence(),
         [this] { btnPlayClick(PlaySender::PlayToLine); });
    item("PlaytoFile", "Play to File (&Write)", QKeySequence(),
         [this] { btnPlayClick(PlaySender::PlayToFile); });
    item("PlaytoBoth", "Play to &Both", QKeySequence(), [this] { btnPlayClick(PlaySender::PlayToBoth); });
    // While a play runs btnPlayClick() stops it whatever the sender is. Without the IsPlaying
    // test, None would fall to the default target and start a play to the speakers.
    item("StopPlaying", "Stop", QKeySequence(Qt::Key_Escape), [this] {
        if (IsPlaying) btnPlayClick(PlaySender::None);
    })->setEnabled(false);
    QAction* pause = item("PlayPause", "Pause (Shortcut: Pause/Break)", QKeySequence(Qt::Key_Pause),
                          [this] { PlayPauseClick(); });
    pause->setCheckable(true);
    pause->setEnabled(false);
    menu->addSeparator();
    QAction* metronome = item("PlayMetronome", "Metronome", QKeySequence(Qt::CTRL | Qt::Key_M), [] {});
    metronome->setCheckable(true);
    // Ctrl+M mutes tracks on the tracks page.
    connect(&form_, &TMainForm::pageChanged, metronome, [metronome](int page) {
        metronome->setShortcut(page == static_cast<int>(MainPage::PlugAndPlay)
                                   ? QKeySequence()
                                   : QKeySequence(Qt::CTRL | Qt::Key_M));
    });
    item("BeforeLoopFromStart", "Before Loop - play from start", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L),
         [this] {
             // Triggering flips the item's own check mark and the click flips the box the same
             // way, so the two stay equal. The box then does its usual work as if clicked on the
             // panel.
             if (synth_) synth_->cbStartLoopFrom->click();
         })
        ->setEnabled(false);
    item("AfterLoopPlaytoEnd", "After loop - play to end", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_L),
         [this] {
             if (synth_) synth_->cbContAfterLoop->click();
         })
        ->setEnabled(false);
    BuildPolyphonyMenu(menu->addMenu("Polyphony"));

    // Items with keys only: they are not shown in the menu.
    auto hidden = [&](const char* name, const QString& text, QKeySequence key, std::function<void()> fn) {
        auto* a = new QAction(text, &form_);
        a->setObjectName(name);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, std::move(fn));
        // A shortcut works only while its action belongs to a widget; as these are in no menu, the
        // form itself takes them.
        form_.addAction(a);
        actions_[name] = a;
        return a;
    };
    hidden("LoopCount", "Loop Count", QKeySequence(Qt::ALT | Qt::Key_C), [this] {
        LoopCountClick();
    })->setEnabled(false);
    const std::tuple<const char*, const char*, QKeySequence, double> bpmSteps[] = {
        {"BPMUp1", "BPM Up", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), 0.1},
        {"BPMUpFine", "BPM Up fine", QKeySequence(Qt::CTRL | Qt::Key_U), 0.01},
        {"BPMDown1", "BPM Down", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), -0.1},
        {"BPMDownFine", "BPM Down fine", QKeySequence(Qt::CTRL | Qt::Key_J), -0.01}};
    for (const auto& [name, text, key, step] : bpmSteps)
        hidden(name, text, key, [this, step = step] {
            if (synth_) synth_->Change_edBPM(step);
        });
    hidden("VolUp", "Vol Up", QKeySequence(Qt::CTRL | Qt::Key_V), [this] {
        if (synth_) synth_->StepVolumes(10);
    });
    hidden("VolDown", "Vol down", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V), [this] {
        if (synth_) synth_->StepVolumes(-10);
    });
    // The loop items follow the panel's loop controls: the two boxes' items show each box's state
    // and are usable exactly when the box is.
    if (synth_) {
        // Comes after the items are made, since Action() finds them by name. MirrorBox() also
        // makes them checkable.
        MirrorBox(synth_->cbStartLoopFrom, Action("BeforeLoopFromStart"));
        MirrorBox(synth_->cbContAfterLoop, Action("AfterLoopPlaytoEnd"));
        // A count only matters with the loop on, and it stays locked while this transport's engine
        // exists.
        auto follow = [this] { Action("LoopCount")->setEnabled(synth_->LoopOn() && !engine_); };
        connect(synth_, &playback::ui::TSynthForm::loopStateChanged, this, follow);
    }
}

namespace {

// Keeps a menu item's check mark and enabled state those of a check box.
class BoxMirror : public QObject
{
  public:
    // The mirror is a child of the item and is deleted with it, so nobody needs to keep the
    // pointer.
    BoxMirror(QCheckBox* box, QAction* item) : QObject(item), box_(box), item_(item)
    {
        item->setCheckable(true);
        connect(box, &QCheckBox::toggled, item, &QAction::setChecked);
        // QCheckBox has a signal for its check state but none for being enabled or disabled, so
        // that change is caught as an event.
        box->installEventFilter(this);
        Follow();
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange) Follow();
        // False passes the event on; the box must still handle it itself.
        return false;
    }

  private:
    void Follow()
    {
        // Setting the check mark from code sends toggled but not triggered, so the item's handler
        // doesn't click the box again and no loop arises.
        item_->setChecked(box_->isChecked());
        item_->setEnabled(box_->isEnabled());
    }
    QCheckBox* box_;
    QAction* item_;
};

} // namespace

void TTransport::MirrorBox(QCheckBox* box, QAction* item)
{
    if (box && item) new BoxMirror(box, item);
}

// "Polyphony": the voice limit of the arrangement.
void TTransport::BuildPolyphonyMenu(QMenu* menu)
{
    menu->setObjectName("pmPolyphony");
    auto* group = new QActionGroup(menu);
    // "No limit" is stored as the number 10000 and handled like the other limits.
    const std::pair<const char*, int> limits[] = {{"100", 100},       {"150", 150}, {"200", 200},
                                                  {"250", 250},       {"512", 512}, {"1024", 1024},
                                                  {"No limit", 10000}};
    for (const auto& [caption, limit] : limits) {
        QAction* a = menu->addAction(caption);
        a->setCheckable(true);
        a->setData(limit);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, limit = limit] {
            form_.Document().ChangeValues(
                mainwindow::SongValue::Polyphony,
                [limit](mainwindow::ArrWindowValues& v) { v.values.maxPolyphony = limit; });
        });
    }
    // Checks the item that matches the open song. Limits above 10000 are cut to it, so 20000 shows
    // as "No limit". It runs once now and again for every opened song.
    auto show = [menu, this] {
        const int limit = form_.Document().Values().values.maxPolyphony;
        for (QAction* a : menu->actions())
            a->setChecked(a->data().toInt() == std::min(limit, 10000));
    };
    connect(&form_.Song(), &SongSignals::songOpened, menu, show);
    show();
}

// "Loop Count": the panel's loop count from an input box ("For ever" is 0).
void TTransport::LoopCountClick()
{
    if (!synth_) return;
    // A count of 0 is shown as the words, and the same words in any letter case are taken back as
    // 0 below. A typed 0 means the same.
    QString text = synth_->LoopCount() == 0 ? QString("For ever") : QString::number(synth_->LoopCount());
    for (;;) {
        std::optional<QString> answer;
        // An answer function, if set, replaces the input box. With boxes answered automatically
        // and no such function, answer stays empty and the count is left as it was.
        if (askLoopCount) {
            answer = askLoopCount(text);
        } else if (!MessageBoxes::Automatic()) {
            bool ok = false;
            const QString typed =
                QInputDialog::getText(&form_, "Loop count", "Count", QLineEdit::Normal, text, &ok);
            if (ok) answer = typed;
        }
        if (!answer) return;
        if (answer->trimmed().compare("For ever", Qt::CaseInsensitive) == 0) {
            synth_->SetLoopCount(0);
            return;
        }
        bool ok = false;
        const int count = answer->trimmed().toInt(&ok);
        // Valid counts run from 0 to 65535. "70000" or "abc" brings the error box, and then the
        // question again with the refused text in it.
        if (ok && count >= 0 && count <= 65535) {
            synth_->SetLoopCount(count);
            return;
        }
        MessageBoxes::Error("Invalid value");
        if (!askLoopCount && MessageBoxes::Automatic()) return;
        text = *answer;
    }
}

// Gives null for a name that was not registered, for instance when the Play menu was already
// filled and BuildPlayMenu() did not run.
QAction* TTransport::Action(const char* name) const
{
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QToolButton* TTransport::PlayButton(int playTo) const
{
    switch (playTo) {
    case ptFile:
        return btnPlayToFile_;
    case ptBoth:
        return btnPlayToBoth_;
    default:
        return btnPlayToLine_;
    }
}

void TTransport::StatusText(int panel, const QString& text)
{
    form_.StatusText(panel, text);
}

// The Play menu's own items follow the play state; other windows follow the document.
void TTransport::Stabilize(bool playing)
{
    for (const char* name : {"PlaytoSpeakers", "PlaytoFile", "PlaytoBoth"})
        if (QAction* a = Action(name)) a->setEnabled(!playing);
    if (QAction* stop = Action("StopPlaying")) stop->setEnabled(playing);
    if (QAction* pause = Action("PlayPause")) {
        // The check mark is cleared with the play, so the next one doesn't start with a ticked
        // pause item.
        if (!playing) pause->setChecked(false);
        pause->setEnabled(playing);
    }
}

void TTransport::btnPlayClick(PlaySender sender)
{
    // The boxes and waits below process events, so another click can arrive while this one is
    // still being handled. InPlayClick drops it, and clicks are also ignored while
    // engine::PlaybackEnded is set.
    if (engine::PlaybackEnded.load() || InPlayClick) return;
    // A run waits for the song being opened: its tracks, banks and plug-ins are not all there yet.
    if (mainwindow::SongFiles.Loading) {
        // One timer at a time: further clicks during the wait are dropped and the first sender
        // counts. The flag is cleared before the new try, so that it can start another timer if
        // the song is still loading.
        if (!playWaitsForOpen_) {
            playWaitsForOpen_ = true;
            QTimer::singleShot(kOpenWaitMs, this, [this, sender] {
                playWaitsForOpen_ = false;
                btnPlayClick(sender);
            });
        }
        return;
    }
    if (form_.MidiFileName.empty()) {
        if (MessageBoxes::Info("No midi file loaded! Do you want to load one now?", {Answer::Yes, Answer::No},
                               Answer::No) != Answer::Yes)
            return;
        form_.Ui().OpenDlg->trigger();
        // No name after the open dialog means that no song was loaded, so there is nothing to
        // play.
        if (form_.MidiFileName.empty()) return;
    }
    // From here on every way out has to clear this flag, directly or through Refuse(); a return
    // that forgets it would leave the play buttons dead.
    InPlayClick = true;
    // Read before the waits below, during which DonePlaying() may set PlayTo to ptIdle.
    const int previousPlayTo = PlayTo;
    if (engine_ || engine::RenderThread.load()) {
        PlaylistMode = 0;
        if (engine::TRender* r = engine::RenderThread.load();
            r && r->PlayMode.load() == engine::PlayModes::PlayKeyboard) {
            // The one running engine that doesn't turn the click into a stop: it is ended, its
            // thread is waited for, and the code goes on to start the song.
            r->Stop();
            platform::qt::WaitPumping([] { return engine::RenderThread.load() == nullptr; }, 5, -1);
        } else {
            // A stop is already under way, so it is only waited for. IsPlaying is then false, and
            // neither the question nor a second stop follows.
            if (engine::StopRequested.load())
                platform::qt::WaitPumping([this] { return !IsPlaying.load(); }, 50, -1);
            // A batch to files ends after this song; the user may let the song's file be finished.
            if (IsPlaying && previousPlayTo >= ptFile && batchExists && batchExists() &&
                MessageBoxes::Confirm("Do you want to play this file to the end before stopping?",
                                      {Answer::Yes, Answer::No}, Answer::No) == Answer::Yes) {
                QToolButton* target = PlayButton(previousPlayTo == ptTest ? ptBoth : previousPlayTo);
                const std::vector<QWidget*> buttons{target, synth_ ? synth_->btnPlay : nullptr};
                for (QWidget* b : buttons)
                    if (b) b->setEnabled(false);
                // The song's own end clears IsPlaying, so PlayStop() below is skipped. No time
                // limit is passed, as the rest of the song may take long.
                platform::qt::WaitPumping([this] { return !IsPlaying.load(); }, 50, -1);
                for (QWidget* b : buttons)
                    if (b) b->setEnabled(true);
            }
            if (IsPlaying) {
                PlayStop();
                // PlayStop() swallows exceptions and reports nothing, so the flag is the only sign
                // of whether the stop worked.
                if (IsPlaying) {
                    MessageBoxes::Error("Cannot stop synth engine!");
                    InPlayClick = false;
                    return;
                }
            }
            if (enablePlaylistButtons) enablePlaylistButtons();
            InPlayClick = false;
            PlaylistMode = 0;
            // A click that stopped a song ends here; starting again takes another click.
            return;
        }
    }

    // Also the target for PlayToLine and None, which have no case of their own below.
    PlayTo = ptSpeakers;
    PlaylistMode = 0;
    switch (sender) {
    case PlaySender::PlayToFile:
        PlayTo = ptFile;
        break;
    case PlaySender::PlayToBoth:
        PlayTo = ptBoth;
        break;
    case PlaySender::Testmode:
        PlayTo = ptTest;
        break;
    case PlaySender::PlaylistSpeakers:
    case PlaySender::PlaylistFiles:
        // The playlist senders count only while the Files page is open. On another page
        // PlaylistMode stays 0 and the loaded song plays to the speakers.
        if (form_.PageControl()->currentIndex() == static_cast<int>(MainPage::Files)) {
            PlayTo = sender == PlaySender::PlaylistFiles ? ptFile : ptSpeakers;
            // 1 stands for the favourites and 2 for the other list; anything but 0 makes the play
            // a batch.
            PlaylistMode = favouritesChosen && favouritesChosen() ? 1 : 2;
        }
        break;
    default:
        break;
    }
    // Checked before a file name is asked for, so the user doesn't fill in the dialog for a play
    // that can't start.
    if (WriteOutputRefused()) {
        Refuse();
        return;
    }
    if (PlayTo == ptFile || PlayTo == ptBoth) {
        // Must come before the question, because the dialog copies the format list when it is
        // made.
        AddWmaOutputFormat();
        if (!AskOutputAudioFile()) {
            Refuse();
            return;
        }
    }
    if (PlaylistMode != 0 && !LeaveSong()) {
        // The batch would replace a song whose changes the user keeps.
        Refuse();
        PlaylistMode = 0;
        return;
    }
    // There is a next song to go to only in a batch.
    if (synth_) synth_->btnPlayNextSong->setEnabled(PlaylistMode != 0);
    if (PlaylistMode != 0) {
        // Building the batch list starts its first song.
        if (!buildBatchList || !buildBatchList(PlaylistMode)) {
            PlayTo = ptIdle;
            PlaylistMode = 0;
            PostPlayEnded();
        }
        InPlayClick = false;
        return;
    }
    // Stays usable only if this play was started from it; DonePlaying() enables it again.
    if (synth_) synth_->btnPlayTestmode->setEnabled(sender == PlaySender::Testmode);
    PlayStart();
    // PlayStart() returns while the engine goes on in its own thread, so the flag is cleared now
    // and the next click can stop the play.
    InPlayClick = false;
}

// A single play that writes output refuses endless loops and MIDI-out tracks.
bool TTransport::WriteOutputRefused()
{
    // Relies on the order of the target values: targets that write output must be greater than
    // ptSpeakers. Batches are not checked here.
    if (PlaylistMode != 0 || PlayTo <= ptSpeakers) return false;
    // A count of 0 loops for ever, so the file would never be finished.
    if (synth_ && synth_->LoopOn() && synth_->LoopCount() == 0) {
        MessageBoxes::Error(kEndlessLoopText);
        return true;
    }
    return !CheckMidiOutTracks();
}

void TTransport::Refuse()
{
    // The target goes back to idle and the flag is cleared, so the next click is a fresh start.
    // PlaylistMode is left to the caller.
    PlayTo = ptIdle;
    PostPlayEnded();
    InPlayClick = false;
}

// True means that no track goes to a MIDI-out port. The check ends at the first one that does, so
// the user gets one box and not one per track.
bool TTransport::CheckMidiOutTracks()
{
    for (int t = 1; t <= song::NumTracks; ++t)
        if (song::Tracks[t].MidiOutPort > 0) {
            MessageBoxes::Error(QString(kMidiOutText).arg(t));
            return false;
        }
    return true;
}

void TTransport::CheckSoloPlayMode(int track)
{
    if (PlayTo != ptSpeakers || form_.PageControl()->currentIndex() != static_cast<int>(MainPage::PianoRoll))
        return;
    // Solo play saves the tracks' Play flags and leaves only the given track on. With three tracks
    // and track 2 given, the table's flags become off, on, off. If solo is off and saved flags are
    // still there, they are put back instead.
    const int n = song::NumTracks;
    if (pianoRollSolo && pianoRollSolo()) {
        // The saved list counts from 0 and the track table from 1, hence the t - 1. Its length
        // also serves as a check: flags saved for another number of tracks are not put back here.
        TrackInfoPlay.assign(static_cast<size_t>(n), false);
        for (int t = 1; t <= n; ++t) {
            TrackInfoPlay[static_cast<size_t>(t - 1)] = song::Tracks[t].Play;
            song::Tracks[t].Play = t == track;
        }
    } else if (static_cast<int>(TrackInfoPlay.size()) == n) {
        for (int t = 1; t <= n; ++t)
            song::Tracks[t].Play = TrackInfoPlay[static_cast<size_t>(t - 1)];
        TrackInfoPlay.clear();
    }
}

void TTransport::AddWmaOutputFormat()
{
    // AddWma() has the same test, but its argument is worked out before the call; returning here
    // spares asking for the codecs again.
    if (OutputFormats.wmaProbed) return;
    OutputFormats.AddWma(wmaCodecPresent && wmaCodecPresent());
}

// A note the user can silence for good with "Yes to All" ([Options] key). With Cancel offered,
// false means the user cancelled.
bool TTransport::ShowNote(const char* key, const QString& text, bool withCancel)
{
    platform::MemIniFile ini(form_.Settings().iniFile);
    // True under the key means that the user silenced this note; it then counts as accepted.
    if (ini.ReadBool("Options", key, false)) return true;
    std::vector<Answer> buttons{Answer::Yes};
    if (withCancel) buttons.push_back(Answer::Cancel);
    buttons.push_back(Answer::YesToAll);
    const Answer answer = MessageBoxes::Info(text, buttons, Answer::Yes);
    if (answer == Answer::Cancel) return false;
    // Cancel has returned above and stores nothing. A plain Yes stores false, so the note appears
    // again next time.
    ini.WriteBool("Options", key, answer == Answer::YesToAll);
    ini.UpdateFile();
    return true;
}

bool TTransport::CheckMainVSTEffects() const
{
    const playback::vst::TVstRack* rack = playback::vst::VstRack;
    if (!rack || playback::vst::BusRouting.BypassAll || rack->buses.Chain(playback::vst::kMainBus).empty())
        return false;
    auto switchedOn = [rack](int bus) {
        // An effect counts only if it is both ticked and loaded.
        for (const playback::vst::TVSTEffectRec& s : rack->buses.Chain(bus))
            if (s.chk && s.eff) return true;
        return false;
    };
    const int mode = playback::vst::BusRouting.UseMode;
    // The second bus matters only in the modes that use it for file output; in other modes its
    // effects are not considered.
    return switchedOn(playback::vst::kMainBus) ||
           ((mode == playback::vst::kUseForBoth || mode == playback::vst::kUseToFile) &&
            switchedOn(playback::vst::kMainExBus));
}

bool TTransport::AskOutputAudioFile()
{
    if (PlaylistMode != 0) {
        // A batch asks for a folder instead of a name and never splits channels, so choices left
        // from a single render are cleared.
        SeparateChannelFiles = LongChannelFileNames = false;
        // A bit depth of 0 goes with the lossy types; the single-file path below does the same.
        if (IsLossyType(AudioFileType)) WavBitDepth = 0;
        return askBatchFolder && askBatchFolder();
    }
    QString note;
    if (PlayTo == ptBoth) note = "NOTE: \"Play to File\" only would be faster!\n";
    note += "Be sure to set the Start and Stop markers at the correct\npositions and to activate the VST "
            "Effects you "
            "want.\nPress Cancel now if you want to change something.\nPress Yes to All to never see this "
            "message "
            "again.";
    // Cancel gives the user the chance to change markers or effects first, and the caller then
    // refuses the play.
    if (!ShowNote("Ign2", note, true)) return false;

    TSaveAudioDialog dialog(&form_, OutputFormats);
    dialog.setWindowTitle("Save audio (and select file format)");
    // The proposed name comes from the arrangement if there is one, else from the MIDI file. The
    // folder is chosen on its own: the audio folder if set, else that of the MIDI file.
    const std::string& source = !form_.ArrFilename.empty() ? form_.ArrFilename : form_.MidiFileName;
    const QFileInfo sourceInfo(QString::fromStdString(source));
    const QString folder = !form_.AudioFilesPath.empty()
                               ? QString::fromStdString(form_.AudioFilesPath)
                               : QFileInfo(QString::fromStdString(form_.MidiFileName)).path();
    dialog.setDirectory(folder);
    dialog.SetAudioFileType(AudioFileType);
    dialog.SetWaveBitDepth(WavBitDepth);
    // The extension comes from the type the dialog settled on, which may differ from AudioFileType
    // if that is not listed. completeBaseName() cuts only the last suffix: "song.v2.mid" proposes
    // "song.v2.mp3" for MP3.
    dialog.selectFile(sourceInfo.completeBaseName() + engine::ui::AudioTypeExtension(dialog.AudioFileType()));
    if (!OutAudioFileName.empty()) {
        // A name chosen for a render that never started is offered again.
        dialog.selectFile(QString::fromStdString(OutAudioFileName));
        dialog.SetAudioFileType(AudioFileTypeOfName(OutAudioFileName));
        // Cleared before the dialog runs, so a cancelled one leaves no old name behind as the
        // output file.
        OutAudioFileName.clear();
    }
    platform::qt::FileRequest historyRequest;
    historyRequest.title = dialog.windowTitle();
    historyRequest.save = true;
    historyRequest.historyOwner = 3; // the save-audio dialog's folder history
    MessageBoxes::DecorateFileDialog(dialog, historyRequest);
    int result = 0;
    try {
        result = execSaveAudio(dialog);
    } catch (...) {
        MessageBoxes::Error("Could not display File Open or Save dialog. Please try again later.");
        return false;
    }
    // All choices are copied after this test, so Cancel leaves the type, bit rate and depth as
    // they were.
    if (result != QDialog::Accepted) return false;
    OutAudioFileName = dialog.ChosenPath().toStdString();
    AudioFileType = dialog.AudioFileType();
    // The pane belongs to the dialog only until this method returns, so its boxes are read now.
    const engine::ui::TSeparateFilesPane& pane = *dialog.Pane();
    BitRateItem = pane.cbBitRate->currentIndex();
    VbrPreset = pane.cbVBRPresets->currentIndex();
    // A list of songs rendered later starts from the same choices.
    if (auto* folderForm = engine::ui::OutputFolderForm) {
        folderForm->cbBitRate->setCurrentIndex(BitRateItem);
        folderForm->cbVBRPresets->setCurrentIndex(VbrPreset);
    }
    LongChannelFileNames = pane.cbLongFileName->isChecked();
    SeparateChannelFiles = pane.cbSeparateChannels->isChecked();
    WavBitDepth = IsLossyType(AudioFileType) ? 0 : dialog.WaveBitDepth();

    // These are notes only: they have no Cancel button, their results are not used, and the play
    // goes ahead.
    if (SeparateChannelFiles && CheckMainVSTEffects()) {
        ShowNote(
            "Ign0",
            "When rendering midi channels to separate files the Main VST effects cannot\nbe processed for "
            "the "
            "channels, as audio signals cannot be split after prosessing.\nThe Main VST will be used for the "
            "speaker output, though.\n\nIf you want to use VST effects, create busses and assign these to "
            "the "
            "channels.",
            false);
        bool shared = false;
        const auto& buses = playback::vst::BusRouting.MidiChnlToVSTBus;
        // Compares each pair of channels and ends at the first match. Bus numbers of 0 don't
        // count: 0, 3, 0, 3 is shared because of the two threes, while 0, 0, 1 is not.
        for (size_t a = 0; a < buses.size() && !shared; ++a)
            for (size_t b = a + 1; b < buses.size() && !shared; ++b)
                shared = buses[a] > 0 && buses[a] == buses[b];
        if (shared)
            ShowNote(
                "Ign1",
                "When rendering midi channels to separate files each channel would preferebly\nhave it's own "
                "VST Bus, but now two or more channels share the same bus(es).\nThese channels will be "
                "combined and saved into separate bus ([BUSzz]) files.\n»»»» NOTE, that only limited editing "
                "features are enabled in this mode. ««««",
                false);
    }
    return true;
}

// The run's options through the one set-up the program and cv2-render share, from what the
// windows show.
engine::RenderOptions TTransport::Options() const
{
    shell::SongRunValues v;
    const platform::MemIniFile ini(form_.Settings().iniFile);
    v.audioOutputPort = shell::ReadInt(ini, shell::keys::AudioOutputPort);
    shell::ReadOtherOptions(ini, shell::OptionsFile::Settings, v.other); // the page shows these first
    // The document's values come first, as the panel's volumes are written over two of them below.
    v.song = form_.Document().Values().values;
    if (form_.ScaleTuning()) v.tuning = form_.ScaleTuning()->Cents();
    if (synth_) {
        // The range as the panel shows it (its tick edits included), and the lanes it replays.
        v.range = synth_->PlayRange();
        v.song.volL = synth_->CurrentVolL; // frozen volumes stay on the panel only
        v.song.volR = synth_->CurrentVolR;
        const playback::ui::TSynthForm::RunLanes lanes = synth_->LanesToReplay();
        // Only whether there is something to replay is passed on here, not the lanes themselves.
        v.replayVolumeLanes = !lanes.volL.empty();
        v.replayTempoLane = !lanes.bpm.empty();
        v.volumeScale = synth_->VolScaleTag();
    }
    shell::FillSongRunValues(v); // the other-options page and the settings window
    v.output.file = OutAudioFileName;
    v.output.audioFileType = AudioFileType;
    v.output.wavBitDepth = WavBitDepth;
    v.output.separateChannelFiles = SeparateChannelFiles;
    v.output.longChannelFileNames = LongChannelFileNames;
    v.output.bitRateItem = BitRateItem;
    v.output.vbrPreset = VbrPreset;
    // Without the loudness window the file volume is on, as if its box were checked.
    v.output.fileVolume = !engine::ui::fFileLoudness || engine::ui::fFileLoudness->cbFileVolume->isChecked();
    engine::RenderOptions o = shell::SongRunOptions(v);
    o.audioFolder = form_.AudioFilesPath;
    o.previewPlaying = previewPlaying && previewPlaying();
    // A batch replaces the audio folder set just above: it takes the common output folder, or the
    // program's own folder if none is set.
    if (PlaylistMode != 0) {
        o.destFolder = BatchDestFolder;
        o.arrPath = song::ArrPath;
        o.audioFolder =
            !song::AudioOutputFolder.empty() ? song::AudioOutputFolder : form_.Environment().appPath;
    }
    // Called last, so it sees the finished options and has the final say over them.
    if (recordingOptions) recordingOptions(o, PlayTo);
    return o;
}

void TTransport::PlayStart()
{
    // Nothing starts on top of a running play, or after a refusal, which leaves PlayTo at ptIdle.
    if (IsPlaying || PlayTo == ptIdle) return;
    // Has to come before the engine is created, because it changes which tracks play.
    if (focusedTrack) CheckSoloPlayMode(focusedTrack());

    // Every window locks what would change the song while it plays (SongSignals::playStateChanged).
    form_.Document().SetPlaying(true, PlayTo);
    Stabilize(true);
    QToolButton* target = PlayButton(PlayTo);
    const int targetIndex = PlayTo == ptFile ? 1 : PlayTo == ptBoth ? 2 : 0;
    buttonTag_[static_cast<size_t>(targetIndex)] = 1;
    // Only the target's button stays usable, and it becomes the stop button; btnPlayClick() treats
    // a click during a play as a stop.
    for (QToolButton* b : {btnPlayToLine_, btnPlayToFile_, btnPlayToBoth_})
        if (b) b->setEnabled(b == target);
    if (target) target->setText(kStopCaption);
    // ptTest sets neither flag, so a test play is created without file and without speaker output.
    const bool toSpeakers = PlayTo == ptSpeakers || PlayTo == ptBoth;
    const bool toFile = PlayTo == ptFile || PlayTo == ptBoth;
    IsPlaying = true;
    PlayPrev = false;
    if (auto* meters = engine::ui::fVUMeters; meters && toSpeakers) meters->NullMax();
    if (synth_) {
        synth_->SetIdleTimerRunning(false);
        synth_->SetPlaying(true);
        synth_->ResetVolumes();
        synth_->ClearPlayStats();
        synth_->LevelFeed.Reset(); // the level history starts with the play
    }

    // Called before Options(), so that whatever it changes is already in the values read there.
    if (runStarting) runStarting();
    engine::RenderOptions options = Options();
    if (synth_) synth_->PlayStarting();
    engine::RenderPlugins plugins;
    {
        engine::RenderOptions live; // what the windows give live play; a song run takes its plug-ins
        shell::FillRunOptions(live, plugins);
    }
    if (synth_) synth_->SetRunStartTick(options.playStartTick);
    plugins.midiOut = midiOut_.get(); // the run plays its MIDI-out tracks through the program's ports
    if (playback::vst::VstRack) plugins.vst = &playback::vst::VstRack->render;
    // The engine keeps using host_ and the MIDI ports while it runs, so both must stay alive until
    // FreeEngine() has waited for it.
    engine_ = engine::TRender::Create(engine::PlayModes::PlayMidiFile, toFile, toSpeakers, PlaylistMode != 0,
                                      options, host_.get(), plugins);
    QApplication::setApplicationDisplayName(QFileInfo(QString::fromStdString(form_.MidiFileName)).fileName());
}

void TTransport::PlayStop()
{
    if (!engine_ && !engine::RenderThread.load()) return;
    try {
        if (synth_)
            synth_->Stop();
        else if (engine::TRender* r = engine::RenderThread.load())
            r->Stop();
        // IsPlaying is cleared by the queued DonePlaying(), which needs this thread to process
        // events; a plain blocking wait would never end.
        platform::qt::WaitPumping([this] { return !IsPlaying.load(); }, 50, -1);
    } catch (...) {
    }
}

void TTransport::FreeEngine()
{
    // May be called when there is no engine. Setting the pointer to null afterwards is what the
    // destructor waits for and what tells the hooks that the play is over.
    if (!engine_) return;
    engine::TRender::WaitAndFree(engine_);
    engine_ = nullptr;
}

void TTransport::DonePlaying()
{
    // The waits in btnPlayClick() and PlayStop() watch this flag.
    IsPlaying = false;
    // The recorded track and the file names live in the engine, so both are fetched before it is
    // freed. A failed output counts as no files.
    const int recordedTrack = engine_ ? engine_->RecordedTrack() : 0;
    const std::vector<std::string> written =
        engine_ && !engine_->OutputFailed() ? engine_->OutputFileNames() : std::vector<std::string>{};
    FreeEngine();
    if (destroying_) return; // the windows may be half gone
    if (form_.Terminating()) return;
    // AskOutputAudioFile() offers a name that is still set once more; this one has been used.
    OutAudioFileName.clear();
    form_.SetDefVolAndPan();

    if (synth_) {
        synth_->btnPlayTestmode->setChecked(false);
        synth_->btnPlayTestmode->setEnabled(true);
        synth_->SetIdleTimerRunning(true);
        synth_->SetPlaying(false);
        // The play's statistics; the processor meter keeps its mean load.
        if (const QString stats = synth_->PlayStatistics(); !stats.isEmpty()) {
            StatusText(1, stats);
            if (synth_->ports.cpuMeter) synth_->ports.cpuMeter(synth_->CpuStats().Mean());
        }
        synth_->ResetVolumes();
        synth_->EnableFixVolumes(true);
    }
    QApplication::setApplicationDisplayName("Corvalune2");
    // PlayTo still holds the target of the ended play here and in the next test, so it may be
    // reset only after both.
    if (auto* meters = engine::ui::fVUMeters; meters && (PlayTo == ptSpeakers || PlayTo == ptBoth)) {
        meters->ShowMaxLevels();
        meters->ResetLevels();
    }
    // One file per channel is chosen anew for every single-file render.
    if ((PlayTo == ptFile || PlayTo == ptBoth) && PlaylistMode == 0) {
        SeparateChannelFiles = false;
        if (auto* pane = engine::ui::SeparateFilesPane) pane->cbSeparateChannels->setChecked(false);
    }
    PlayTo = ptIdle;

    // With a port number below -1 the two buttons that need the speakers stay disabled, while
    // playing to a file remains possible.
    const bool audioDevice =
        shell::ReadInt(platform::MemIniFile(form_.Settings().iniFile), shell::keys::AudioOutputPort) >= -1;
    const std::pair<QToolButton*, bool> buttons[] = {
        {btnPlayToLine_, audioDevice}, {btnPlayToFile_, true}, {btnPlayToBoth_, audioDevice}};
    // buttons[] follows the order of kPlayCaptions: speakers, file, both.
    for (size_t i = 0; i < 3; ++i)
        if (QToolButton* b = buttons[i].first) {
            b->setText(kPlayCaptions[i]);
            b->setEnabled(buttons[i].second);
        }
    PostPlayEnded();
    Stabilize(false);
    StatusText(0, WrittenText(written));

    // Puts back the Play flags saved for a solo play and tells the windows. If the number of
    // tracks has changed since, the flags no longer fit and are left alone.
    if (static_cast<int>(TrackInfoPlay.size()) == song::NumTracks && !TrackInfoPlay.empty()) {
        for (int t = 1; t <= song::NumTracks; ++t)
            song::Tracks[t].Play = TrackInfoPlay[static_cast<size_t>(t - 1)];
        TrackInfoPlay.clear();
        form_.Document().TrackChanged(mainwindow::kAllTracks, mainwindow::TrackValue::PlayState, false);
    }
    // Comes after the tracks are restored, so windows that unlock now already see the song's own
    // flags.
    form_.Document().SetPlaying(false);
    if (runEnded) runEnded(recordedTrack);
    // Sent last, when the engine is gone and PlayTo and IsPlaying are back to idle, so a listener
    // finds the transport ready for another play.
    emit songEnded();
}

void TTransport::PlayPauseClick()
{
    if (synth_) synth_->btnPauseClick();
    // Triggering has already flipped the item's check mark; it is set again from the engine's real
    // state, in case the panel did not pause.
    if (QAction* pause = Action("PlayPause")) pause->setChecked(engine::PlaybackPaused.load());
}

void TTransport::MsgPlayEnded()
{
    buttonTag_ = {0, 0, 0};
}

} // namespace mainwindow::ui
