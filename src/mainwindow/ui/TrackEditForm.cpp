/*
 * Shows the values of one track in a form and applies what the user changes there to the selected
 * tracks, or to all of them if an "All tracks" box is ticked. The constructor builds the widgets,
 * connects them, then calls SetData(0) for an empty start. The scroll bars go through ApplyBar to
 * the mixer code, and the change comes back as a trackChanged signal that makes SetData read the
 * track again. While SetData fills the widgets, loading_ keeps the bars from treating that as
 * input. The other buttons trigger main window actions or call the play-state functions.
 */
#include "mainwindow/ui/TrackEditForm.h"

#include "banks/Sf2Riff.h"
#include "banks/ui/BankPresetForm.h"
#include "mainwindow/Assign.h"
#include "mainwindow/MixerValues.h"
#include "mainwindow/PlayStates.h"
#include "mainwindow/VstCommands.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/PanSpreadForm.h"
#include "mainwindow/ui/ProgramMenusUi.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TabDockable.h"
#include "mainwindow/ui/TrackRowCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstPlugIn.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace mainwindow::ui {

using song::NumTracks;
using song::Tracks;

namespace {

QString Fixed2(double v)
{
    return QString::fromStdString(FormatFixed2(v));
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

// Click and arrow are separate parts of such a button: a click runs the command, the arrow opens
// the menu. ConnectCommands changes this mode for the MIDI output and VST instrument buttons.
QToolButton* DropButton(QWidget* parent, const char* name, const QString& caption, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

// The order is fixed: ConnectCommands needs the widgets that Build creates, and SetData writes to
// them. Track 0 is not a valid track, so the form starts with its track controls disabled.
TTrackEditForm::TTrackEditForm(TMainForm& form, QWidget* parent) : QWidget(parent), form_(form)
{
    setObjectName("TrackEditForm");
    setWindowTitle("Track Edit");
    Build();
    ConnectCommands();
    SetData(0);
}

// The form is the parent at first; adding the bar to a group's layout then moves it under that
// group.
QScrollBar* TTrackEditForm::Bar(int min, int max, const char* name)
{
    auto* bar = new QScrollBar(Qt::Horizontal, this);
    bar->setObjectName(name);
    bar->setRange(min, max);
    bar->setMinimumWidth(140);
    return bar;
}

// Creates the whole content and fills in the widget members as it goes, so nothing may touch those
// members earlier. The returned widget has no parent; the scroll area in Build takes ownership of
// it.
QWidget* TTrackEditForm::Groups()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(4, 4, 4, 4);

    // Synthesizer.
    auto* synth = new QGroupBox("Synthesizer", content);
    auto* synthLayout = new QVBoxLayout(synth);
    btnSelSF2File =
        DropButton(synth, "btnSelSF2File", "SoundFont", "Select Sound Source File for the selected track(s)");
    btnAssignVSTi = DropButton(synth, "btnAssignVSTi", "VST Instr.", "...or, select a VST Instrument");
    btnMidiOut = DropButton(synth, "btnMidiOut", "Midi Out", "...or, select a MIDI output port");
    btnSelPreset =
        DropButton(synth, "btnSelPreset", "Preset", "Select SoundFont or VST Instrument Preset  (=Program)");
    btnSf2Overrides = Button(synth, "btnSf2Overrides", "Sf2 Overrides\r\n&& Banks");
    btnSf2Overrides->setToolTip("Set User Banks ON/OFF, or defined the banks");
    btnGroupFile = Button(synth, "btnGroupFile", "Group file");
    for (QWidget* w : std::initializer_list<QWidget*>{btnSelSF2File, btnAssignVSTi, btnMidiOut, btnSelPreset,
                                                      btnSf2Overrides, btnGroupFile})
        synthLayout->addWidget(w);
    synthLayout->addStretch();
    row->addWidget(synth);

    // Track modifier.
    auto* modifier = new QGroupBox("Track modifier", content);
    modifier->setToolTip(
        "Set the loudness and position of the final sound\r\nUse right mouse button for menu of choices");
    auto* grid = new QGridLayout(modifier);
    // A table row holds the addresses of the member pointers, so the loop below can create the
    // widgets and store them in the right members.
    struct BarRow
    {
        const char* caption;
        QScrollBar** bar;
        QLabel** label;
        QCheckBox** all;
        int min, max;
        const char* barName;
        const char* labelName;
        const char* allName;
    };
    // The limits are in the units of the bars: volume counts whole steps, which sbVolumeChange
    // turns into hundredths.
    const BarRow bars[] = {
        {"Volume", &sbVolume, &laNewVol, &cbVolAllTracks, -24, 24, "sbVolume", "laNewVol", "cbVolAllTracks"},
        {"Pan position", &sbPanPos, &laNewPan, &cbPanAllTracks, -64, 64, "sbPanPos", "laNewPan",
         "cbPanAllTracks"},
        {"Transpose", &sbTranspose, &laTranspose, &cbTraAllTracks, -24, 24, "sbTranspose", "laTranspose",
         "cbTraAllTracks"},
        {"Vel dynamics", &sbVelDynamics, &laVelDyn, &cbVelAllTracks, 0, 255, "sbVelDynamics", "laVelDyn",
         "cbVelAllTracks"},
    };
    // An entry takes two grid rows: caption, value and check box on r, the bar across all three
    // columns on r + 1. The four entries therefore start at rows 0, 2, 4 and 6.
    int r = 0;
    for (const BarRow& b : bars) {
        grid->addWidget(new QLabel(b.caption, modifier), r, 0);
        *b.label = new QLabel(modifier);
        (*b.label)->setObjectName(b.labelName);
        (*b.label)->setMinimumWidth(36);
        grid->addWidget(*b.label, r, 1);
        *b.all = new QCheckBox("All tracks", modifier);
        (*b.all)->setObjectName(b.allName);
        grid->addWidget(*b.all, r, 2);
        *b.bar = Bar(b.min, b.max, b.barName);
        grid->addWidget(*b.bar, r + 1, 0, 1, 3);
        r += 2;
    }
    sbVolume->setPageStep(3);
    row->addWidget(modifier);

    // Pitch quality and low-pass filter.
    auto* column = new QVBoxLayout;
    pitch_ = new QGroupBox("Pitch shift quality", content);
    auto* pitchLayout = new QVBoxLayout(pitch_);
    cbPQAllTracks = new QCheckBox("All tracks", pitch_);
    cbPQAllTracks->setObjectName("cbPQAllTracks");
    pitchLayout->addWidget(cbPQAllTracks);
    rgPitchQuality = new QButtonGroup(this);
    rgPitchQuality->setObjectName("rgPitchQuality");
    const char* const qualities[3] = {"Normal (faster)", "Perfect Pitch (PPS; slower)",
                                      "Die hard      (PPX; slow!)"};
    for (int q = 0; q < 3; ++q) {
        auto* radio = new QRadioButton(qualities[q], pitch_);
        // The id is the number kept in PerfectPitch: SetData looks the radio button up by it and
        // rgPitchQualityClick stores it. The order of the captions must not change on its own.
        rgPitchQuality->addButton(radio, q);
        pitchLayout->addWidget(radio);
    }
    column->addWidget(pitch_);
    lowPass_ = new QGroupBox("Low Pass Filter", content);
    auto* lpf = new QGridLayout(lowPass_);
    cbAllLPFTracks = new QCheckBox("All tracks", lowPass_);
    cbAllLPFTracks->setObjectName("cbAllLPFTracks");
    lpf->addWidget(cbAllLPFTracks, 0, 0, 1, 2);
    lpf->addWidget(new QLabel("Amount", lowPass_), 1, 0);
    laLPFamount = new QLabel(lowPass_);
    laLPFamount->setObjectName("laLPFamount");
    lpf->addWidget(laLPFamount, 1, 1);
    sbLPFamount = Bar(0, 255, "sbLPFamount");
    lpf->addWidget(sbLPFamount, 2, 0, 1, 2);
    lpf->addWidget(new QLabel("Type", lowPass_), 3, 0);
    cbLPFilterType = new QComboBox(lowPass_);
    cbLPFilterType->setObjectName("cbLPFilterType");
    cbLPFilterType->addItems({"Insensitive (3db)", "Polite (6 db)", "Normal (12 db)"});
    cbLPFilterType->setCurrentIndex(2);
    cbLPFilterType->setEnabled(false);
    lpf->addWidget(cbLPFilterType, 3, 1);
    column->addWidget(lowPass_);
    row->addLayout(column);

    // Other and additional functions.
    auto* column2 = new QVBoxLayout;
    other_ = new QGroupBox("Other functions", content);
    auto* otherLayout = new QGridLayout(other_);
    otherLayout->addWidget(new QLabel("FxBus chain", other_), 0, 0);
    cbBusChain = new QComboBox(other_);
    cbBusChain->setObjectName("cbBusChain");
    cbBusChain->addItem("None");
    // "None" has index 0, so the index of an entry equals its bus number, and cbBusChainClick can
    // pass it on unchanged.
    for (int b = 1; b <= 16; ++b)
        cbBusChain->addItem(QString("Bus %1").arg(b));
    cbBusChain->setToolTip(
        "Select VST effects bus. The Main bus is used by all channels.\r\nYou can define up to 16 "
        "Channel Buses as well.");
    otherLayout->addWidget(cbBusChain, 0, 1);
    btnPanSpread = Button(other_, "btnPanSpread", "Pan spread");
    btnPanSpread->setToolTip("Set pan spread values");
    otherLayout->addWidget(btnPanSpread, 1, 0, 1, 2);
    column2->addWidget(other_);
    auto* extra = new QGroupBox("Additional Functions", content);
    auto* extraLayout = new QGridLayout(extra);
    btnNewMidiTrack = Button(extra, "btnNewMidiTrack", "New Midi Track");
    btnDeletetrack = Button(extra, "btnDeletetrack", "Delete track");
    btnAddLayer = Button(extra, "btnAddLayer", "Add Layer");
    btnQuillet = Button(extra, "btnQuillet", "Quillet");
    btnMergeSplit = Button(extra, "btnMergeSplit", "Merge/Split");
    btnMidiChnlSlot = Button(extra, "btnMidiChnlSlot", "Midi Chnl Slot");
    btnMidiChnlSlot->hide();
    btnMidiChnlSlot->setEnabled(false);
    extraLayout->addWidget(btnNewMidiTrack, 0, 0);
    extraLayout->addWidget(btnDeletetrack, 0, 1);
    extraLayout->addWidget(btnAddLayer, 1, 0);
    extraLayout->addWidget(btnQuillet, 1, 1);
    extraLayout->addWidget(btnMergeSplit, 2, 0);
    column2->addWidget(extra);
    row->addLayout(column2);

    // Mute / solo and audio tracks.
    auto* column3 = new QVBoxLayout;
    auto* mute = new QGroupBox("Mute / Solo", content);
    auto* muteLayout = new QHBoxLayout(mute);
    btnMute = Button(mute, "btnMute", "Mute");
    // Being checkable makes clicked carry the new state, which btnMuteClick and btnSoloClick need
    // to tell pressing from releasing.
    btnMute->setCheckable(true);
    btnSolo = Button(mute, "btnSolo", "Solo");
    btnSolo->setCheckable(true);
    btnPlayAll = Button(mute, "btnPlayAll", "Play all");
    for (QPushButton* b : {btnMute, btnSolo, btnPlayAll})
        muteLayout->addWidget(b);
    column3->addWidget(mute);
    auto* audio = new QGroupBox("Audio track", content);
    auto* audioLayout = new QVBoxLayout(audio);
    btnNewAudioTrack = Button(audio, "btnNewAudioTrack", "New Audio Track");
    btnArmForRec = Button(audio, "btnArmForRec", "Record Audio");
    btnArmForRec->setToolTip("Arm for audio recording");
    btnChangeAudioTrack = Button(audio, "btnChangeAudioTrack", "Change Audio");
    for (QPushButton* b : {btnNewAudioTrack, btnArmForRec, btnChangeAudioTrack}) {
        b->setEnabled(false);
        audioLayout->addWidget(b);
    }
    column3->addWidget(audio);
    column3->addStretch();
    row->addLayout(column3);
    row->addStretch();
    return content;
}

void TTrackEditForm::Build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(Groups());
    layout->addWidget(scroll);
}

// Searches the main window's children by object name and gives null if none matches. Renaming an
// action there therefore breaks the button here without a compile error.
QAction* TTrackEditForm::MainAction(const char* name) const
{
    return form_.findChild<QAction*>(name);
}

void TTrackEditForm::ConnectCommands()
{
    // The action is looked up when the button is clicked, not when it is connected. An action
    // created later still works, and a missing one makes the click do nothing.
    auto trigger = [this](const char* name) {
        return [this, name] {
            if (QAction* a = MainAction(name)) a->trigger();
        };
    };
    connect(btnSelSF2File, &QToolButton::clicked, this, trigger("AssignSf2File"));
    // The menus and the row commands are taken once, while the form is being built. If they don't
    // exist by then, these buttons stay without their menu or command.
    if (form_.ProgramMenus()) btnSelSF2File->setMenu(form_.ProgramMenus()->SoundFilesMenu());
    if (form_.RowCommands()) btnMidiOut->setMenu(form_.RowCommands()->MidiOutMenu());
    btnMidiOut->setPopupMode(QToolButton::InstantPopup); // the settings window comes with its issue
    btnAssignVSTi->setPopupMode(QToolButton::DelayedPopup);
    btnAssignVSTi->setEnabled(false);
    connect(btnSelPreset, &QToolButton::clicked, this, trigger("AssignPreset"));
    auto* presetMenu = new QMenu(btnSelPreset);
    presetMenu->addAction("Choose bank and preset...", this, &TTrackEditForm::btnSelPresetDropDownClick);
    btnSelPreset->setMenu(presetMenu);
    connect(btnSf2Overrides, &QPushButton::clicked, this, trigger("DefineSf2Overrides"));
    connect(btnGroupFile, &QPushButton::clicked, this, trigger("CreateGroupfile1"));
    if (QAction* group = MainAction("CreateGroupfile1")) {
        // The signal reports later changes only, so the present state is copied first.
        btnGroupFile->setEnabled(group->isEnabled());
        connect(group, &QAction::changed, btnGroupFile,
                [this, group] { btnGroupFile->setEnabled(group->isEnabled()); });
    }
    connect(btnPanSpread, &QPushButton::clicked, this, &TTrackEditForm::btnPanSpread1Click);
    if (TRowCommands* rows = form_.RowCommands()) {
        connect(btnNewMidiTrack, &QPushButton::clicked, rows, [rows] { rows->NewMidiTrack1Click(); });
        connect(btnDeletetrack, &QPushButton::clicked, rows, &TRowCommands::Deletetrack1Click);
        connect(btnAddLayer, &QPushButton::clicked, rows, &TRowCommands::btnAddTrackLayerClick);
    }
    connect(btnQuillet, &QPushButton::clicked, this, trigger("mnuQuillet"));
    btnMergeSplit->setEnabled(false); // the merge/split window comes with the song tools
    connect(btnMute, &QPushButton::clicked, this, &TTrackEditForm::btnMuteClick);
    connect(btnSolo, &QPushButton::clicked, this, &TTrackEditForm::btnSoloClick);
    connect(btnPlayAll, &QPushButton::clicked, this, [] { mainwindow::ShowAllClick(); });

    const std::pair<QScrollBar*, void (TTrackEditForm::*)(int)> bars[] = {
        {sbVolume, &TTrackEditForm::sbVolumeChange},
        {sbPanPos, &TTrackEditForm::sbPanPosChange},
        {sbTranspose, &TTrackEditForm::sbTransposeChange},
        {sbVelDynamics, &TTrackEditForm::sbVelDynamicsChange},
        {sbLPFamount, &TTrackEditForm::sbLPFamountChange}};
    // A value set by SetData also emits valueChanged, and loading_ keeps it from being applied as
    // if the user had moved the bar. The handler is captured as a copy under its own name because
    // C++17 doesn't let a lambda capture a structured binding directly.
    for (auto [bar, handler] : bars)
        connect(bar, &QScrollBar::valueChanged, this, [this, handler = handler](int v) {
            if (!loading_) (this->*handler)(v);
        });
    // idClicked and activated are sent for user actions, not when SetData sets the values, so
    // these two handlers need no test of loading_.
    connect(rgPitchQuality, &QButtonGroup::idClicked, this, &TTrackEditForm::rgPitchQualityClick);
    connect(cbBusChain, &QComboBox::activated, this, &TTrackEditForm::cbBusChainClick);

    SongSignals& song = form_.Song();
    // A track beyond the MIDI tracks that has a parent is replaced by that parent. With 16 MIDI
    // tracks, focusing track 18 whose ParentTrack is 3 shows track 3.
    connect(&song, &SongSignals::trackFocused, this, [this](int track) {
        SetData(track > song::NumMidiTracks && track <= NumTracks && Tracks[track].ParentTrack > 0
                    ? Tracks[track].ParentTrack
                    : track);
    });
    connect(&song, &SongSignals::songOpened, this, [this] {
        UpdateCaption();
        SetData(form_.Grid()->GetFocusedTrack());
    });
    // Changes to some other single track are ignored. Changes made by this form come back here as
    // well, which refreshes the widgets with what was really stored.
    connect(&song, &SongSignals::trackChanged, this, [this](int track, TrackValue) {
        if (track == kAllTracks || track == thisTrack_) SetData(thisTrack_);
    });
    connect(&song, &SongSignals::rowsChanged, this, [this] { SetData(form_.Grid()->GetFocusedTrack()); });
}

// Works from the bar positions alone. Volume is a power of the step, so position 0 reads 1.00.
// Velocity dynamics divides by 51 and adds 1: position 0 reads 1.00, 51 reads 2.00 and 255 reads
// 6.00.
void TTrackEditForm::ShowLabels()
{
    laNewVol->setText(Fixed2(std::pow(kVolumeStep, sbVolume->value())));
    laNewPan->setText(QString::number(sbPanPos->value()));
    laTranspose->setText(QString::number(sbTranspose->value()));
    laVelDyn->setText(Fixed2(sbVelDynamics->value() / 51.0 + 1));
    laLPFamount->setText(QString::fromStdString(LpfText(sbLPFamount->value())));
}

// Makes the given track the shown one and fills the widgets from the track table. An invalid
// track, such as 0, is still remembered; its controls are disabled and the old values stay
// visible.
void TTrackEditForm::SetData(int track)
{
    thisTrack_ = track;
    const bool valid = track >= 1 && track <= NumTracks;
    // Volume, pan and the other sound controls are usable only if the mixer has a bar for the
    // track, the same condition that Targets applies.
    const bool hasBar = valid && form_.Mixer() && form_.Mixer()->TrackBar(track);
    for (QWidget* w : std::initializer_list<QWidget*>{sbVolume, sbPanPos, sbTranspose, sbVelDynamics,
                                                      lowPass_, pitch_, other_})
        w->setEnabled(hasBar);
    if (!valid) return;
    const song::TrackInfoRec& t = Tracks[track];
    // Set before the first setValue and cleared after the last widget is filled. A return in
    // between would leave the bars without effect.
    loading_ = true;
    // The bar counts whole volume steps; the track keeps hundredths of a step.
    sbVolume->setValue(static_cast<int>(std::nearbyint(t.NewVolDB / 100.0)));
    sbPanPos->setValue(t.NewPan);
    sbTranspose->setValue(t.Transpose);
    sbVelDynamics->setValue(t.VelDyn);
    sbLPFamount->setValue(t.LPFIlterAmount);
    ShowLabels();
    // Replaces the volume text that ShowLabels has just worked out from the rounded bar, so the
    // label gives the track's real gain.
    laNewVol->setText(QString::fromStdString(GainText(t.NewVol)));
    // A PerfectPitch without a radio button gives null, and the choice then stays as it was.
    if (QAbstractButton* q = rgPitchQuality->button(t.PerfectPitch)) q->setChecked(true);
    btnMute->setChecked(!t.Play);
    const auto& buses = playback::vst::BusRouting.MidiChnlToVSTBus;
    // The bus belongs to the MIDI channel, not to the track, so tracks on the same channel show
    // the same one. A channel outside 0 to 31 shows "None", and the stored bus is held within the
    // 17 entries of the list.
    cbBusChain->setCurrentIndex(
        t.MidiChnl >= 0 && t.MidiChnl < 32 ? std::clamp<int>(buses[size_t(t.MidiChnl)], 0, 16) : 0);
    // Solo appears pressed when no track with a different OrigTrack plays. Tracks 1 and 5 that
    // both have OrigTrack 1 don't count against each other, but a playing track 2 with its own
    // OrigTrack releases the button. With no other tracks at all it appears pressed too.
    bool othersPlay = false;
    for (int o = 1; o <= NumTracks; ++o)
        if (Tracks[o].OrigTrack != t.OrigTrack && Tracks[o].Play) othersPlay = true;
    btnSolo->setChecked(!othersPlay);
    loading_ = false;
    // Choosing a file or preset needs notes, a MIDI channel and no MIDI output port. The output
    // button leaves the port out of its own test, so a track sent to a port can still be changed
    // back.
    const bool sound = !t.AudioData && t.MidiChnl >= 0 && t.MidiOutPort == 0 && t.NumNotes > 0;
    btnSelSF2File->setEnabled(sound);
    btnSelPreset->setEnabled(sound);
    btnMidiOut->setEnabled(!t.AudioData && t.MidiChnl >= 0);
}

void TTrackEditForm::UpdateCaption()
{
    // ArrLoaded decides between the arrangement's name and the MIDI file's name; the path is left
    // out of the caption.
    const std::string& file = SongFiles.ArrLoaded ? form_.ArrFilename : form_.MidiFileName;
    setWindowTitle("Track editor - " + QFileInfo(QString::fromStdString(file)).fileName());
}

void TTrackEditForm::Showontop(int x, int y)
{
    if (TabDockable* dock = form_.Dockable(SynthPage::TrackEdit)) dock->Showontop(x, y);
}

// Lists the tracks that a bar acts on: those with a mixer bar, narrowed to the grid selection
// unless all is set. The list is empty when there is no mixer.
std::vector<int> TTrackEditForm::Targets(bool all) const
{
    std::vector<int> tracks;
    TMixerPanel* mixer = form_.Mixer();
    for (int t = 1; t <= NumTracks; ++t)
        if (mixer && mixer->TrackBar(t) && (all || form_.Grid()->IsTrackSelected(t) > 0)) tracks.push_back(t);
    return tracks;
}

// The common path of the five bars. position is in the units of the track's field, not of the
// scroll bar, so the volume has to be converted by the caller. With no target nothing is stored or
// announced.
void TTrackEditForm::ApplyBar(int viewIndex, int position, bool all)
{
    const auto view = static_cast<MixerView>(viewIndex);
    const std::vector<int> targets = Targets(all);
    if (targets.empty()) return;
    auto in = [&targets](int t) { return std::find(targets.begin(), targets.end(), t) != targets.end(); };
    // The lowest target track leads, and the same membership test is passed for both conditions,
    // so the change stays within the targets.
    const MixerChange change = ApplyMixerPosition(view, targets.front(), position, in, in);
    ShowLabels();
    if (TMixerPanel* mixer = form_.Mixer()) mixer->SetView(view, false);
    // One changed track is announced by its number, any other count as kAllTracks: three changed
    // tracks give one signal, not three. SetData answers it under loading_, so it doesn't lead
    // back here.
    form_.Document().TrackChanged(change.changed.size() == 1 ? change.changed.front() : kAllTracks,
                                  TrackValue::Mixer);
}

void TTrackEditForm::sbVolumeChange(int position)
{
    // The track keeps hundredths of a step, so bar position 3 becomes 300. SetData divides by 100
    // on the way back.
    ApplyBar(static_cast<int>(MixerView::Volume), position * 100, cbVolAllTracks->isChecked());
}

// Pan, like the three handlers that follow, passes the position on unscaled, just as SetData reads
// those fields back.
void TTrackEditForm::sbPanPosChange(int position)
{
    ApplyBar(static_cast<int>(MixerView::Pan), position, cbPanAllTracks->isChecked());
}

void TTrackEditForm::sbTransposeChange(int position)
{
    ApplyBar(static_cast<int>(MixerView::Transpose), position, cbTraAllTracks->isChecked());
}

void TTrackEditForm::sbVelDynamicsChange(int position)
{
    ApplyBar(static_cast<int>(MixerView::VelDyn), position, cbVelAllTracks->isChecked());
}

void TTrackEditForm::sbLPFamountChange(int position)
{
    ApplyBar(static_cast<int>(MixerView::LpfAmount), position, cbAllLPFTracks->isChecked());
}

// Doesn't use Targets: here a track needs notes and must have no VST instrument, and ticking "All
// tracks" lifts only the need to be selected. The tracks are announced one by one.
void TTrackEditForm::rgPitchQualityClick(int quality)
{
    const bool all = cbPQAllTracks->isChecked();
    for (int t = 1; t <= NumTracks; ++t) {
        song::TrackInfoRec& row = Tracks[t];
        if (row.NumNotes <= 0 || row.VSTInstrument || (!all && form_.Grid()->IsTrackSelected(t) <= 0))
            continue;
        row.PerfectPitch = static_cast<uint8_t>(quality);
        form_.Document().TrackChanged(t, TrackValue::PitchMethod);
    }
}

// Selected tracks without notes are left out. On refusal SetData puts the list back to the stored
// bus, which doesn't send activated and so doesn't call this again.
void TTrackEditForm::cbBusChainClick(int bus)
{
    std::vector<int> selected;
    for (int t = 1; t <= NumTracks; ++t)
        if (form_.Grid()->IsTrackSelected(t) > 0 && Tracks[t].NumNotes > 0) selected.push_back(t);
    // Refused while the synth panel forbids it (it says why): the list shows the bus in force.
    if (!AssignTracksToBus(bus, selected)) SetData(thisTrack_);
}

void TTrackEditForm::btnMuteClick(bool down)
{
    TrackChoice choice;
    choice.focused = form_.Grid()->GetFocusedTrack();
    choice.modifierHeld = true; // the button acts on the selection
    for (int t = 1; t <= NumTracks; ++t)
        if (form_.Grid()->IsTrackSelected(t) > 0) choice.selected.push_back(t);
    // Pressing the button leaves the work to the shared mute function; releasing it is handled
    // below.
    if (down) {
        mainwindow::MuteTracksClick(choice, false, true);
        return;
    }
    PlayStatesHost& host = PlayStatesHostNow();
    for (int t : choice.selected) {
        song::TrackInfoRec& row = Tracks[t];
        // Releasing restores the default state and doesn't simply switch the track on. A track
        // whose DefPlay is false stays silent, so its sounding notes are ended, and SetData then
        // shows the button as pressed again.
        row.Play = row.DefPlay;
        if (row.Play)
            row.Active = true;
        else if (host.EngineExists())
            host.AllTrackNotesOff(t);
    }
    // Repaint and announcement come after the loop, so the listeners see the finished table and
    // get one signal for the whole selection.
    host.SetTracksCheckedStatus();
    form_.Document().TrackChanged(kAllTracks, TrackValue::PlayState);
}

// Releasing Solo restores the play states through ShowAllClick, whatever the selection is.
void TTrackEditForm::btnSoloClick(bool down)
{
    if (!down) {
        mainwindow::ShowAllClick();
        return;
    }
    TrackChoice choice;
    choice.focused = form_.Grid()->GetFocusedTrack();
    // Unlike Mute, Solo passes on the real state of the keys, so Ctrl or Shift decides whether the
    // selection or just the focused track is meant.
    choice.modifierHeld = QGuiApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    for (int t = 1; t <= NumTracks; ++t)
        if (form_.Grid()->IsTrackSelected(t) > 0) choice.selected.push_back(t);
    mainwindow::SoloClick(choice);
}

void TTrackEditForm::btnSelPresetDropDownClick()
{
    // Copied because the dialog below runs its own event loop, in which another track could be
    // focused and thisTrack_ could change. The choice has to go to the track the dialog was opened
    // for.
    const int track = thisTrack_;
    if (track < 1 || track > NumTracks) return;
    banks::ui::TfBankPreset* chooser = banks::ui::fBankPreset(this);
    chooser->move(btnSelPreset->mapToGlobal(QPoint(0, btnSelPreset->height())));
    chooser->Fillup(track, 0, 0);
    // Anything but a picked entry, such as closing the dialog, leaves the track unchanged.
    if (chooser->exec() != banks::ui::TfBankPreset::mrPicked) return;
    song::TrackInfoRec& t = Tracks[track];
    if (t.VSTInstrument) {
        // No program chosen, or the one already in use, ends here without an announcement.
        if (chooser->selProgram < 0 || chooser->selProgram == t.VSTInstrument->GetProgram()) return;
        t.VSTInstrument->SetProgram(chooser->selProgram);
        playback::vst::EditorLink().SelectProgram(*t.VSTInstrument, chooser->selProgram); // its window shows it
    } else {
        const banks::RPresetData* preset = chooser->selPresetPtr;
        if (!preset) return;
        Assign_Preset(track, -1, "", false, TUSEWHAT{1, 5}, preset->Preset, preset->Bank);
    }
    // Reached only after a program or preset has been applied, by either branch.
    form_.Document().TrackChanged(track, TrackValue::SoundSource);
}

void TTrackEditForm::btnPanSpread1Click()
{
    form_.PanSpreadCommand();
}

} // namespace mainwindow::ui
