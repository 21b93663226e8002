/*
 * Connects the track commands of the tracks grid (new track, layer, delete, channel, output port)
 * to buttons and menus, and turns a click into a call on the song's track table. A command takes
 * its tracks from the grid's focus or selection, and those that add or delete tracks stop playback
 * before the table changes. When such a call yields a row, the grid usually moves there. The Host
 * class serves the opposite direction: the row functions ask their questions and query the engine
 * through it, so it stays registered while TRowCommands lives.
 */
#include "mainwindow/ui/TrackRowCommands.h"

#include "engine/Render.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "platform/IniFile.h"
#include "platform/MidiPorts.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/SettingsKeys.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mainwindow::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

// Takes the note list as plain text and does not check it. NewMidiTrack1Click reads Edit after an
// accepted exec() and parses it with GetRegions. The preset 0-127 covers the whole MIDI note
// range, so pressing OK at once limits nothing.
TFormCopyNotesRange::TFormCopyNotesRange(QWidget* parent) : QDialog(parent)
{
    setObjectName("FormCopyNotesRange");
    setWindowTitle("Copy notes");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Notes to copy (numbers or ranges, separated by commas, e.g. 60-72, 36):", this));
    Edit = new QLineEdit("0-127", this);
    Edit->setObjectName("Edit");
    layout->addWidget(Edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The questions of the row commands as boxes, and the engine's state.
class TRowCommands::Host : public RowsHost
{
  public:
    explicit Host(TMainForm& form) : form_(form) {}
    void ErrorBox(std::string_view text) override
    {
        // A string_view need not end in a null character, so its size is passed along.
        MessageBoxes::Error(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
    bool Confirm(std::string_view text, bool defaultYes) override
    {
        const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // Closing the box without an answer counts as no, because the result is compared with Yes
        // alone.
        return MessageBoxes::Confirm(q, {Answer::Yes, Answer::No}, defaultYes ? Answer::Yes : Answer::No) ==
               Answer::Yes;
    }
    bool EngineExists() override { return engine::RenderThread.load() != nullptr; }
    // True while a render thread exists in a mode other than PlayMidiFile; EngineExists ignores
    // the mode. The atomic pointer is loaded once, so the null test and the use see the same
    // value.
    bool EngineLive() override
    {
        engine::TRender* r = engine::RenderThread.load();
        return r && r->PlayMode.load() != engine::PlayModes::PlayMidiFile;
    }
    bool EngineFollowerRuns() override
    {
        engine::TRender* r = engine::RenderThread.load();
        return r && r->waveOutLine.load();
    }
    bool OpenMidiOutPort(int device) override
    {
        // A song run plays through the transport's ports: the port opens there at once.
        if (device < 0) return false;
        // The transport numbers ports one higher than the device index, as the port menu does with
        // 0 for off: device 0 opens as port 1. Without a transport, a local port object tries the
        // device by its zero-based index, and the result tells whether it opened.
        if (auto* transport = form_.findChild<TTransport*>()) return transport->MidiOut().Open(device + 1);
        platform::MidiOutPort port;
        return port.Open(static_cast<unsigned>(device));
    }

  private:
    TMainForm& form_;
};

// The form is the QObject parent and so deletes this object. Its Ui() and Grid() must be ready by
// now, since BuildMenus uses both.
TRowCommands::TRowCommands(TMainForm& form) : QObject(&form), form_(form), host_(std::make_unique<Host>(form))
{
    setObjectName("RowCommands");
    SetRowsHost(host_.get());
    midiOutDevices = [] { return platform::MidiOutPortNames(); };
    BuildMenus();
}

TRowCommands::~TRowCommands()
{
    // Unregisters the host before host_ is destroyed, but leaves a different host in place if one
    // was registered since.
    if (&RowsHostNow() == host_.get()) SetRowsHost(nullptr);
}

void TRowCommands::BuildMenus()
{
    const MainFormUi& ui = form_.Ui();
    // The lambda drops the button's checked flag, so the command runs with its default sender.
    connect(ui.btnNewTrack, &QPushButton::clicked, this, [this] { NewMidiTrack1Click(); });
    connect(ui.btnAddLayer, &QPushButton::clicked, this, &TRowCommands::btnAddTrackLayerClick);
    connect(ui.btnDeleteTrack, &QPushButton::clicked, this, &TRowCommands::Deletetrack1Click);
    ui.btnNewTrack->setToolTip("Create a new MIDI track");
    ui.btnAddLayer->setToolTip("Add a layer: the track's notes sound a second time with another sound");

    QMenu* tracks = ui.pmTracksInfo;
    // Remembered before inserting, so the new entries and their separator land above the existing
    // ones. In an empty menu this is null, and Qt then appends.
    QAction* first = tracks->actions().value(0);
    auto* layer = new QAction("New midi track layer", tracks);
    layer->setObjectName("Newmiditracklayer1");
    layer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(layer, &QAction::triggered, this, &TRowCommands::btnAddTrackLayerClick);
    auto* del = new QAction("Delete track", tracks);
    del->setObjectName("Deletetrack1");
    connect(del, &QAction::triggered, this, &TRowCommands::Deletetrack1Click);
    auto* slot = new QAction("Change Midi Channel slot", tracks);
    slot->setObjectName("ChannelSlot1");
    connect(slot, &QAction::triggered, this, &TRowCommands::ChannelSlot1Click);
    tracks->insertActions(first, {layer, del, slot});
    tracks->insertSeparator(first);

    // "CHN": None, 0..15 and "Slot 2" with 16..31.
    pmMidiChnl_ = new QMenu(&form_);
    pmMidiChnl_->setObjectName("pmMidiChnl");
    // One exclusive group spans the main menu and the submenu, so checking channel 20 unchecks
    // None or a channel of the first slot.
    auto* group = new QActionGroup(pmMidiChnl_);
    channelNone_ = pmMidiChnl_->addAction("None");
    channelNone_->setCheckable(true);
    group->addAction(channelNone_);
    connect(channelNone_, &QAction::triggered, this, [this] { SetMidiChnl(-1); });
    QMenu* slot2 = nullptr;
    for (int c = 0; c < 32; ++c) {
        // The submenu is created just before channel 16, the first to need it. Items are stored in
        // channel order, so an index into channelItems_ is the channel number.
        if (c == 16) slot2 = pmMidiChnl_->addMenu("Slot 2");
        QAction* a = (c < 16 ? pmMidiChnl_ : slot2)->addAction(QString::number(c));
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, c] { SetMidiChnl(c); });
        channelItems_.push_back(a);
    }
    connect(pmMidiChnl_, &QMenu::aboutToShow, this, &TRowCommands::pmMidiChnlPopup);
    if (QToolButton* chn = form_.Grid()->HeaderButton("btnMidiChannel")) {
        chn->setMenu(pmMidiChnl_);
        chn->setPopupMode(QToolButton::InstantPopup);
    }

    pmMidiOut_ = new QMenu(&form_);
    pmMidiOut_->setObjectName("pmMidiOut");
    connect(pmMidiOut_, &QMenu::aboutToShow, this, &TRowCommands::pmMidiOutPopup);
    if (QToolButton* out = form_.Grid()->HeaderButton("btnMidiOutPort")) {
        out->setMenu(pmMidiOut_);
        out->setPopupMode(QToolButton::InstantPopup);
    }
}

// Track numbers start at 1 and come back in ascending order, audio tracks included, since the loop
// runs to NumTracks and not NumMidiTracks.
std::vector<int> TRowCommands::SelectedTracks() const
{
    std::vector<int> selected;
    for (int t = 1; t <= NumTracks; ++t)
        if (form_.Grid()->IsTrackSelected(t) >= 1) selected.push_back(t);
    return selected;
}

void TRowCommands::StopPlayback()
{
    if (engine::RenderThread.load() && form_.Hooks().stopEngine) form_.Hooks().stopEngine();
}

// Reads the settings on each call, so a changed option applies to the next new track.
bool TRowCommands::CreateTrackMarkers() const
{
    const platform::MemIniFile ini(form_.Settings().iniFile);
    return shell::ReadBool(ini, shell::keys::CreateTrackMarkers);
}

// Gathers the kind, source, note regions and program into one request, then lets NewMidiTrack
// create the track. Returns the new track number, or 0 when the user cancels or no track was made.
int TRowCommands::NewMidiTrack1Click(Sender sender)
{
    StopPlayback();
    NewTrackRequest request;
    const bool split = sender == Sender::Split, merge = sender == Sender::Merge;
    request.kind = split ? NewTrackKind::Split : merge ? NewTrackKind::Merge : NewTrackKind::Empty;
    // Live input arrangement overrides split and merge, and the test below then also keeps the
    // source at 0.
    if (SongFiles.LiveInputArrangement) request.kind = NewTrackKind::LiveInput;
    int source = 0;
    if (sender != Sender::None && !merge && !SongFiles.LiveInputArrangement) {
        source = form_.Grid()->GetFocusedTrack();
        if (source < 1 || source > NumMidiTracks) source = 0;
    }
    if (source > 0 && split) {
        request.regions = GetRegions(splitRanges.toStdString());
    } else if (source > 0) {
        // With track 3 focused, Yes and then 60-72 gives a Copy request with source 3 and those
        // regions. No resets the source to 0 and the kind stays Empty. Cancel or closing the box
        // creates nothing.
        const Answer a = MessageBoxes::Confirm(QString("Copy data from current track (#%1)?").arg(source),
                                               {Answer::Yes, Answer::No, Answer::Cancel}, Answer::No);
        if (a == Answer::Cancel || a == Answer::Closed) return 0;
        if (a == Answer::No) source = 0;
        if (source > 0) {
            // Stays without a value when the dialog is cancelled, which ends the command; an
            // entered text goes on to GetRegions.
            std::optional<QString> ranges;
            if (askNoteRanges) {
                ranges = askNoteRanges();
            } else if (!MessageBoxes::Automatic()) {
                TFormCopyNotesRange dialog(&form_);
                if (dialog.exec() == QDialog::Accepted) ranges = dialog.Edit->text();
            } else {
                ranges = QString(); // all notes
            }
            if (!ranges) return 0;
            request.regions = GetRegions(ranges->toStdString());
            request.kind = NewTrackKind::Copy;
        }
    }
    request.source = source;
    request.newProgram = newProgramNumber ? newProgramNumber() : 0;
    request.createTrackMarkers = CreateTrackMarkers();
    const int n = NewMidiTrack(request);
    if (n == 0) return 0;
    // A split leaves the grid row alone, and neither split nor merge asks for a program.
    if (!split) form_.Grid()->SetTracksInfoGridRow(n);
    if (!SongFiles.LiveInputArrangement && !split && !merge && chooseProgram) chooseProgram();
    return n;
}

int TRowCommands::btnAddTrackLayerClick()
{
    StopPlayback();
    const int focused = form_.Grid()->GetFocusedTrack();
    // Layers are for MIDI tracks: a focused audio track or no focus returns 0.
    if (focused < 1 || focused > NumMidiTracks) return 0;
    const int row = AddLayerTrack(focused);
    if (row > 0) form_.Grid()->SetTracksInfoGridRow(row);
    return row;
}

void TRowCommands::Deletetrack1Click()
{
    if (form_.PageControl()->currentIndex() == static_cast<int>(MainPage::PlugAndPlay))
        form_.Grid()->setFocus();
    // Selection and focus are read before playback stops, so a click with nothing selected leaves
    // the song running.
    const std::vector<int> selected = SelectedTracks();
    const int focused = form_.Grid()->GetFocusedTrack();
    if (selected.empty() || focused < 1) return;
    StopPlayback();
    const int next = DeleteTracks(selected, focused);
    if (next > 0) form_.Grid()->SetTracksInfoGridRow(next);
}

void TRowCommands::ChannelSlot1Click()
{
    ChannelSlot(SelectedTracks());
}

// Refreshes labels and check mark for the focused track. Numbering from one changes the labels
// alone: channel 9 reads "10" but its item still sets 9, and Slot 2 then starts at 17. A channel
// outside 0 to 31, such as -1, checks None.
void TRowCommands::pmMidiChnlPopup()
{
    const int track = form_.Grid()->GetFocusedTrack();
    if (track < 1 || track > NumTracks) return;
    const platform::MemIniFile ini(form_.Settings().iniFile);
    const int base = shell::ReadChannelNumbersFromOne(ini) ? 1 : 0;
    for (int c = 0; c < 32; ++c)
        channelItems_[static_cast<size_t>(c)]->setText(QString::number(c + base));
    const int channel = Tracks[track].MidiChnl;
    if (channel >= 0 && channel < 32)
        channelItems_[static_cast<size_t>(channel)]->setChecked(true);
    else
        channelNone_->setChecked(true);
}

void TRowCommands::SetMidiChnl(int channel)
{
    const int track = form_.Grid()->GetFocusedTrack();
    if (track < 1 || track > NumTracks) return;
    // The qualifier selects the free function; unqualified, the member of the same name would hide
    // it.
    mainwindow::SetMidiChnl(track, channel);
    pmMidiChnlPopup(); // the items show the channel in force
}

void TRowCommands::pmMidiOutPopup()
{
    // The list is rebuilt at each opening, so it follows the devices present at that moment.
    pmMidiOut_->clear();
    auto* group = new QActionGroup(pmMidiOut_);
    std::vector<std::string> devices = midiOutDevices ? midiOutDevices() : std::vector<std::string>{};
    // Runs one past the device count because entry 0 is off: two devices give entries 0 to 2, and
    // entry 2 is devices[1]. The entry's position therefore equals the port number, which the
    // check mark below relies on.
    for (int p = 0; p <= static_cast<int>(devices.size()); ++p) {
        QAction* a = pmMidiOut_->addAction(p == 0 ? QString("- OFF -")
                                                  : QString::fromStdString(devices[size_t(p - 1)]));
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, p] { MidiOutPortOFFClick(p); });
    }
    const int track = form_.Grid()->GetFocusedTrack();
    // Audio tracks and tracks without a channel show no check mark, nor does a port number beyond
    // the present list.
    if (track >= 1 && track <= NumTracks && !Tracks[track].AudioData && Tracks[track].MidiChnl >= 0) {
        const int port = Tracks[track].MidiOutPort;
        if (port >= 0 && port < pmMidiOut_->actions().size()) pmMidiOut_->actions()[port]->setChecked(true);
    }
}

void TRowCommands::MidiOutPortOFFClick(int port)
{
    // Applies to all selected tracks, although the check mark reflects the focused one.
    SetMidiOutPort(SelectedTracks(), port);
}

} // namespace mainwindow::ui
