/*
 * Lets the user create, change and arm audio tracks and shows the input level of the armed one.
 * Between runs the nested Host can hold an input open just for that level; peaks arrive through
 * the waveInData hook, go into levels_, and the grid model reads them through inputLevel. A run
 * first closes that input, takes its recording options from here, and at its end either finishes
 * the recording or reopens the input. The hooks in form, transport and grid model capture this
 * object, so the destructor has to take them out.
 */
#include "mainwindow/ui/AudioTrackCommands.h"

#include "engine/RenderHost.h"
#include "mainwindow/AudioTracks.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackRows.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "platform/IniFile.h"
#include "platform/WaveIn.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/SettingsKeys.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace mainwindow::ui {

namespace {

using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::NumTracks;
using song::Tracks;

// A red dot: hollow while armed, filled while recording.
QPixmap RecordPixmap(bool recording)
{
    QPixmap pm(13, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.setBrush(recording ? QColor(255, 30, 30) : QColor(255, 255, 255));
    // The ring is 2 wide around a circle from 1.5 to 11.5, so it reaches from 0.5 to 12.5 and fits
    // the 13 pixels uncut.
    p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
    if (!recording) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 0, 0));
        // A small centre dot around the same midpoint as the ring: 4.5 + 2 and 1.5 + 5 are both
        // 6.5.
        p.drawEllipse(QRectF(4.5, 4.5, 4, 4));
    }
    return pm;
}

// The range test comes first because it guards the table access. It also lets callers pass
// ArmedTrack unchecked: 0, no track armed, gives false.
bool IsAudioTrack(int track)
{
    return track >= 1 && track <= NumTracks && Tracks[track].AudioData;
}

} // namespace

// The windows' side of the audio tracks: boxes, the output rate in the settings file, and the
// input that shows an armed track's level.
class TAudioTrackCommands::Host : public AudioTracksHost
{
  public:
    explicit Host(TAudioTrackCommands& owner) : owner_(owner) {}
    void ErrorBox(std::string_view text) override
    {
        MessageBoxes::Error(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }
    bool Confirm(std::string_view text, bool defaultYes) override
    {
        return MessageBoxes::Confirm(QString::fromUtf8(text.data(), qsizetype(text.size())),
                                     {Answer::Yes, Answer::No},
                                     defaultYes ? Answer::Yes : Answer::No) == Answer::Yes;
    }
    uint32_t OutputRate() override
    {
        return shell::ReadOutputSampleRate(platform::MemIniFile(owner_.form_.Settings().iniFile));
    }
    void SetOutputRate(uint32_t rate) override
    {
        // Without a settings file there is nowhere to keep the rate, so the call does nothing.
        if (owner_.form_.Settings().iniFile.empty()) return;
        platform::IniFile ini(owner_.form_.Settings().iniFile);
        shell::WriteString(ini, shell::keys::OutputSampleRate, std::to_string(rate));
    }
    bool OpenInput(int track) override
    {
        // One input at a time: the old one is closed before the new one is opened, as both may
        // want the same device.
        CloseInput();
        auto input = std::make_unique<engine::WaveRecording>(track);
        engine::RecordingInput device = owner_.InputDevice();
        device.sampleRate = OutputRate();
        // On failure the local object is destroyed on return and monitor_ stays empty, so
        // InputOpen() tells the truth.
        if (input->OpenInput(device) != 0 || !input->Start()) return false;
        monitor_ = std::move(input);
        return true;
    }
    void CloseInput() override
    {
        if (!monitor_) return;
        // The track has to be read before the reset destroys the object; its last level is then
        // erased so the grid does not go on showing it.
        const int track = monitor_->Track();
        monitor_.reset(); // finishes: no file, only the level was shown
        owner_.levels_.erase(track);
    }
    bool InputOpen() const { return monitor_ != nullptr; }

  private:
    TAudioTrackCommands& owner_;
    std::unique_ptr<engine::WaveRecording> monitor_;
};

TAudioTrackCommands::TAudioTrackCommands(TMainForm& form, TTransport* transport)
    : QObject(&form), form_(form), transport_(transport), host_(std::make_unique<Host>(*this))
{
    setObjectName("AudioTrackCommands");
    // Registered before the commands exist, so the audio track routines have their host by the
    // first click.
    SetAudioTracksHost(host_.get());
    QMenu* menu = form.Ui().pmTracksInfo;
    menu->addSeparator();
    changeAudio_ = menu->addAction("Change audio track", this, &TAudioTrackCommands::Changeaudiotrack1Click);
    changeAudio_->setObjectName("Changeaudiotrack1");
    changeAudio_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    arm_ = menu->addAction("Arm for recording", this, &TAudioTrackCommands::ArmForRecording1Click);
    arm_->setObjectName("ArmForRecording1");
    arm_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // The keys work while the menu is closed.
    for (QAction* a : {changeAudio_, arm_}) {
        a->setShortcutContext(Qt::WindowShortcut);
        form.addAction(a);
    }

    // The icons are children of the grid's viewport and so lie over the cells. They do not scroll
    // with the rows, which is why both scroll bars call PlaceIcons.
    TTracksGrid* grid = form.Grid();
    for (QLabel** icon : {&imArmRecord_, &imRecording_}) {
        *icon = new QLabel(grid->viewport());
        (*icon)->setPixmap(RecordPixmap(icon == &imRecording_));
        (*icon)->setAttribute(Qt::WA_TransparentForMouseEvents);
        (*icon)->hide();
    }
    imArmRecord_->setObjectName("imArmRecord");
    imArmRecord_->setToolTip("Armed for audio recording");
    imRecording_->setObjectName("imRecording");
    imRecording_->setToolTip("Recording");
    grid->Model()->inputLevel = [this](int track) { return InputLevel(track); };
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &TAudioTrackCommands::PlaceIcons);
    connect(grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TAudioTrackCommands::PlaceIcons);

    SongSignals& song = form.Song();
    // Inserted, removed or moved rows can change the armed track's number, so it is followed first
    // and the icons are placed after that.
    connect(&song, &SongSignals::rowsChanged, this, [this] {
        FollowArmedTrack();
        ShowArmed();
    });
    connect(&song, &SongSignals::songOpened, this, [this] {
        // Another song: nothing of the old one stays armed.
        if (ArmedTrack != 0 && !IsAudioTrack(ArmedTrack)) ArmForRecording(ArmedTrack);
        FollowArmedTrack();
        ShowArmed();
    });
    connect(&song, &SongSignals::trackFocused, this, &TAudioTrackCommands::Stabilize);
    connect(&song, &SongSignals::playStateChanged, this, &TAudioTrackCommands::Stabilize);
    form.Hooks().waveInData = [this](int track, int peak) { MsgWaveInBlock(track, peak); };
    form.Hooks().armedTrack = [] { return ArmedTrack; };
    // The transport is optional; without one the tracks can still be armed, but no run reports
    // here.
    if (transport) {
        transport->recordingOptions = [this](engine::RenderOptions& o, int playTo) { RunOptions(o, playTo); };
        transport->runStarting = [this] { RunStarting(); };
        transport->runEnded = [this](int track) { RunEnded(track); };
    }
    Stabilize();
}

TAudioTrackCommands::~TAudioTrackCommands()
{
    // Closing the input also erases its entry in levels_, so this has to happen while the members
    // are alive.
    host_->CloseInput();
    if (&AudioHost() == host_.get()) SetAudioTracksHost(nullptr);
    // While the main window itself is destroyed its members and grid are already gone.
    if (MainForm != &form_) return;
    form_.Hooks().waveInData = nullptr;
    form_.Hooks().armedTrack = nullptr;
    if (transport_) {
        transport_->recordingOptions = nullptr;
        transport_->runStarting = nullptr;
        transport_->runEnded = nullptr;
    }
    if (form_.Grid()) form_.Grid()->Model()->inputLevel = nullptr;
}

// Picks the input in order of precedence: the ALSA name set on this object, then the name in the
// settings if such a device is present now, then the stored number. When the name is missing from
// the device list, alsaName stays empty and the number counts.
engine::RecordingInput TAudioTrackCommands::InputDevice() const
{
    engine::RecordingInput in;
    in.alsaName = alsaInputDevice;
    if (!in.alsaName.empty() || form_.Settings().iniFile.empty()) return in;
    const platform::MemIniFile ini(form_.Settings().iniFile);
    in.device = shell::ReadInt(ini, shell::keys::AudioInputPort);
    // A device listed under the chosen name wins over the stored number.
    const std::string name = shell::ReadString(ini, shell::keys::AudioInputPortName);
    if (!name.empty()) {
        const auto names = platform::WaveIn::DeviceNames();
        if (std::find(names.begin(), names.end(), name) != names.end()) in.alsaName = name;
    }
    return in;
}

void TAudioTrackCommands::StopPlayback()
{
    if (transport_ && transport_->IsPlaying) transport_->PlayStop();
}

bool TAudioTrackCommands::SelectAudioFile(std::string& fileName)
{
    std::optional<std::string> chosen;
    // A function set from outside replaces the dialog; an empty answer counts as a cancel either
    // way.
    if (askAudioFile) {
        chosen = askAudioFile(fileName);
    } else {
        platform::qt::FileRequest request;
        request.title = "Select audio file, or enter a new file name";
        const QString current = QString::fromStdString(fileName);
        // Splits at the last slash: for "/rec/take1.wav" it is at 4, giving folder "/rec" and name
        // "take1.wav". Without a slash the result is -1, and the form's audio folder is used with
        // the whole text as name.
        const qsizetype slash = current.lastIndexOf('/');
        request.folder = slash >= 0 ? current.left(slash) : QString::fromStdString(form_.AudioFilesPath);
        request.fileName = slash >= 0 ? current.mid(slash + 1) : current;
        request.filter = "Audio WAV files|*.wav";
        // Allows a name that does not exist yet, since a new recording needs a new file.
        request.anyName = true;
        const QString answer = MessageBoxes::AskFileName(request);
        if (!answer.isEmpty()) chosen = answer.toStdString();
    }
    if (!chosen || chosen->empty()) return false;
    // Written only after a choice, so on false the caller's name is unchanged.
    fileName = *chosen;
    return true;
}

void TAudioTrackCommands::NewAudioTrack1Click()
{
    StopPlayback();
    // The channel is looked for before the file is asked, so the user does not pick a file for a
    // track that cannot be made.
    const int channel = FindFreeMidiChannel(2);
    if (channel < 0) {
        MessageBoxes::Error(
            QString::fromUtf8(kNoFreeChannelText.data(), qsizetype(kNoFreeChannelText.size())));
        return;
    }
    std::string fileName;
    if (!SelectAudioFile(fileName)) return;
    const int row = NewAudioTrack(fileName, channel);
    // Row 0 means that no track was made; the focus then stays where it was.
    if (row == 0) return;
    form_.Grid()->SetTracksInfoGridRow(row);
    form_.Document().SetFocusedTrack(row);
    ShowArmed();
    ArmedChanged(0);
}

void TAudioTrackCommands::Changeaudiotrack1Click()
{
    const int track = form_.Grid()->GetFocusedTrack();
    if (!IsAudioTrack(track)) return;
    StopPlayback();
    // A copy, so the dialog can propose the present file and a cancel leaves the track untouched.
    std::string fileName = Tracks[track].AudioData->FileName;
    if (!SelectAudioFile(fileName)) return;
    ChangeAudioTrack(track, fileName);
}

void TAudioTrackCommands::ArmForRecording1Click()
{
    const int track = form_.Grid()->GetFocusedTrack();
    if (track < 1 || track > NumTracks) return;
    StopPlayback();
    // Kept because ArmForRecording can change ArmedTrack, and both the old and the new track have
    // to be announced.
    const int before = ArmedTrack;
    ArmForRecording(track);
    ShowArmed();
    ArmedChanged(before);
}

void TAudioTrackCommands::MsgWaveInBlock(int track, int peak)
{
    if (track < 1 || track != ArmedTrack || !IsAudioTrack(track))
        return; // a message of an input already closed
    // The limits keep InputLevel within 0 to 1: a peak of 16384 gives 0.5, one of 40000 is cut to
    // 32768 and gives 1.
    levels_[track] = std::clamp(peak, 0, 32768);
    form_.Grid()->Model()->RefreshTrack(track, colName);
}

// No value means that no level is to be shown, which differs from a level of 0 on an open but
// silent input.
std::optional<double> TAudioTrackCommands::InputLevel(int track) const
{
    const auto it = levels_.find(track);
    if (it == levels_.end() || track != ArmedTrack) return std::nullopt;
    return it->second / 32768.0;
}

void TAudioTrackCommands::RunOptions(engine::RenderOptions& options, int playTo) const
{
    // A render to a file alone runs faster than the clock: a recording needs a play heard in time.
    const bool heard = playTo == ptSpeakers || playTo == ptBoth;
    options.recordTrack = heard && IsAudioTrack(ArmedTrack) ? ArmedTrack : 0;
    // Nothing is recorded, so the input settings of the run stay as the caller had them.
    if (options.recordTrack == 0) return;
    const engine::RecordingInput in = InputDevice();
    options.audioInputPort = in.device;
    options.alsaInputDevice = in.alsaName;
}

void TAudioTrackCommands::RunStarting()
{
    // The run opens the input itself.
    host_->CloseInput();
    // Uses the same test for a heard play as RunOptions, so the recording icon does not appear
    // during a render to a file.
    recording_ =
        ArmedTrack != 0 && transport_ && (transport_->PlayTo == ptSpeakers || transport_->PlayTo == ptBoth);
    ShowArmed();
}

void TAudioTrackCommands::RunEnded(int recordedTrack)
{
    // Read first, because finishing the recording may change the armed track.
    const int before = ArmedTrack;
    // Reset before ShowArmed, which chooses the icon by this flag.
    recording_ = false;
    levels_.clear();
    if (recordedTrack != 0) {
        RecordingFinished(recordedTrack);
    } else if (ArmedTrack != 0 && !host_->InputOpen()) {
        // Armed, not recorded: the level shows again (its failure was reported when arming).
        host_->OpenInput(ArmedTrack);
    }
    ShowArmed();
    Stabilize();
    ArmedChanged(before);
}

void TAudioTrackCommands::ShowArmed()
{
    PlaceIcons();
    if (ArmedTrack == 0) levels_.clear();
}

void TAudioTrackCommands::PlaceIcons()
{
    TTracksGrid* grid = form_.Grid();
    const int row = ArmedTrack != 0 ? grid->GetRowForTrack(ArmedTrack) : 0;
    // Grid rows count from 1 and model rows from 0, so row 3 is index 2. With no armed track, or
    // one without a row, the rectangle is empty and both icons are hidden.
    const QRect cell = row >= 1 ? grid->visualRect(grid->Model()->index(row - 1, colColor)) : QRect();
    for (QLabel* icon : {imArmRecord_, imRecording_}) {
        // Picks one of the two icons: with recording_ false the armed icon passes the comparison
        // and the recording icon fails, with true the other way round.
        const bool shown = cell.isValid() && (icon == imRecording_) == recording_;
        icon->move(cell.left() + 3, cell.top() + 1);
        icon->setVisible(shown);
    }
}

// The main window enables "Arm for recording" and "Change audio track" by the armed track.
void TAudioTrackCommands::ArmedChanged(int before)
{
    // From track 2 to track 5 both are announced, so each updates its state; a 0 on either side is
    // skipped by the test.
    for (int track : {before, ArmedTrack})
        if (IsAudioTrack(track)) form_.Document().TrackChanged(track, TrackValue::Audio, false);
}

// The focus or the play state has changed; only the icons depend on that here.
void TAudioTrackCommands::Stabilize()
{
    PlaceIcons();
}

} // namespace mainwindow::ui
