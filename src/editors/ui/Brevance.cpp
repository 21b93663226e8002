/*
 * Runs a practice window that plays a range of bars and beats at a chosen speed. Edits, buttons
 * and menu items change one PracticeRange, and SyncEdits copies it back to the edits. The synth
 * panel is reached through PracticePanel: showEvent saves its range and loop options, btnPlayClick
 * hands it the practice range, and GiveBackPanel restores what was saved; the speed factor is not
 * restored. The shortcut editor writes keys to a file, from which LoadShortcuts gives them to the
 * menu items by tag.
 */
#include "editors/ui/Brevance.h"

#include "editors/ui/ShortcutKeys.h"
#include "engine/Render.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "playback/ui/SynthForm.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace editors::ui {

// ---- The synth panel as the practice window sees it --------------------------------------------

namespace {

// Reaches the synth window's controls partly as members and partly by object name. Values set here
// are also remembered, so without a synth window the panel still answers with what it was last
// given.
class SynthPracticePanel final : public PracticePanel
{
  public:
    explicit SynthPracticePanel(playback::ui::TSynthForm* synth) : synth_(synth) {}

    // Starts from the remembered range and lets every spin box that is found overrule its part, so
    // the remembered numbers count only where a box is missing.
    Range PlayRange() const override
    {
        Range r = range_;
        if (!rangeSet_ && song::MidiIO) {
            // Until a range is set, it runs to the bar after the song's last note.
            int32_t bar = 1, beat = 1, tick = 0;
            song::MidiIO->GetBarBeatTick(song::MidiIO->lastNoteEnd, bar, beat, tick);
            // A last note ending in bar 8 gives stop bar 9; the lower limit of 2 keeps the stop
            // behind bar 1.
            r.stopBar = std::max(2, int(bar) + 1);
        }
        ReadSpin("spedBarStart", r.startBar);
        ReadSpin("spedBeatStart", r.startBeat);
        ReadSpin("spedBarStop", r.stopBar);
        ReadSpin("spedBeatStop", r.stopBeat);
        return r;
    }
    void SetPlayRange(const Range& r) override
    {
        range_ = r;
        // Ends the default that follows the song's length; from now on the stored range is used
        // even if the song changes.
        rangeSet_ = true;
        WriteSpin("spedBarStart", r.startBar);
        WriteSpin("spedBeatStart", r.startBeat);
        WriteSpin("spedBarStop", r.stopBar);
        WriteSpin("spedBeatStop", r.stopBeat);
    }
    // PlayRange reads bars and beats but no ticks, so ticks left in the panel would shift the
    // range without showing in this window.
    void UseBarsAndBeats() override
    {
        WriteSpin("spedTicksStart", 0);
        WriteSpin("spedTicksStop", 0);
        if (auto* unit = Find<QRadioButton>("rbBarBeat")) unit->setChecked(true);
    }
    Loops LoopOptions() const override
    {
        if (!synth_) return loops_;
        return {synth_->cbLoop->isChecked(), synth_->cbStartLoopFrom->isChecked(),
                synth_->cbContAfterLoop->isChecked()};
    }
    void SetLoopOptions(const Loops& l) override
    {
        // Stored before the test for a synth, so that LoopOptions can return it when there is
        // none.
        loops_ = l;
        if (!synth_) return;
        synth_->cbLoop->setChecked(l.loop);
        synth_->cbStartLoopFrom->setChecked(l.startLoopFrom);
        synth_->cbContAfterLoop->setChecked(l.contAfterLoop);
    }
    // Changes the loop switch alone; the other two loop options keep their state.
    void SetLoop(bool on) override
    {
        loops_.loop = on;
        if (synth_) synth_->cbLoop->setChecked(on);
    }
    double BpmFactor() const override { return synth_ ? synth_->edBPM->value() : factor_; }
    void SetBpmFactor(double factor) override
    {
        factor_ = factor;
        if (synth_) synth_->edBPM->setValue(factor);
    }
    QString SongBpmText() const override
    {
        // The label's own text is preferred, so both windows show the same number; the tempo is
        // worked out here, with factor 1.0, only if the label is not found.
        if (auto* label = Find<QLabel>("stBPM")) return label->text();
        return QString::fromStdString(NewBpmText(song::FirstTempo.load(), 1.0));
    }
    QString FactorBpmText() const override
    {
        if (auto* label = Find<QLabel>("stFBPM")) return label->text();
        return QString::fromStdString(NewBpmText(song::FirstTempo.load(), BpmFactor()));
    }
    void Pause() override
    {
        if (synth_) synth_->btnPauseClick();
    }
    // Reads the engine's flag and not a copy, so a caller can ask right after Pause whether it
    // took effect.
    bool Paused() const override { return engine::PlaybackPaused.load(); }

  private:
    // Returns null for a missing synth as well as for a missing control, so one test at the caller
    // covers both. The name must match the control's object name exactly, as a wrong one is
    // silently skipped.
    template <typename W> W* Find(const char* name) const
    {
        return synth_ ? synth_->findChild<W*>(name) : nullptr;
    }
    void ReadSpin(const char* name, int& value) const
    {
        // The value is left alone when the box is missing, which is how PlayRange keeps its
        // fallback.
        if (auto* spin = Find<QSpinBox>(name)) value = spin->value();
    }
    void WriteSpin(const char* name, int value) const
    {
        if (auto* spin = Find<QSpinBox>(name)) spin->setValue(value);
    }

    // Becomes null by itself when the form is destroyed, so the adapter may outlive it.
    QPointer<playback::ui::TSynthForm> synth_;
    Range range_;
    bool rangeSet_ = false;
    Loops loops_;
    double factor_ = 1.0;
};

QSpinBox* RangeEdit(QWidget* parent, const char* name, const char* hint, int maximum)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setToolTip(hint);
    // The name decides the minimum: "Bar_..." starts at 1 and "Beat_..." at 0. A beat edit can
    // therefore be stepped to 0, which BeatEdited passes on to the range. Renaming an edit can
    // change its minimum.
    spin->setRange(name[0] == 'B' && name[1] == 'a' ? 1 : 0, maximum);
    return spin;
}

} // namespace

std::unique_ptr<PracticePanel> MakeSynthPracticePanel(playback::ui::TSynthForm* synth)
{
    return std::make_unique<SynthPracticePanel>(synth);
}

// ---- Shortcut editor ----------------------------------------------------------------------------

TfBrevanceComs::TfBrevanceComs(std::string shortcutFile, bool terminating, QWidget* parent)
    : QDialog(parent), file_(std::move(shortcutFile))
{
    setObjectName("fBrevanceComs");
    setWindowTitle("Commands & Shortcuts");
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    auto* rows = new QWidget;
    auto* grid = new QGridLayout(rows);
    grid->setVerticalSpacing(2);
    // While the program terminates no entries are read; the list is then empty and btnCloseClick
    // writes nothing.
    if (!terminating) entries_ = shell::ReadShortcutEditorEntries(platform::MemIniFile(file_));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const QString caption = QString::fromStdString(entries_[i].caption);
        auto* label = new QLabel(caption, rows);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setFixedSize(150, 18);
        auto* key = new QKeySequenceEdit(KeySequenceOfText(entries_[i].shortcut), rows);
        key->setFixedWidth(180);
        key->setToolTip(caption);
        label->setBuddy(key);
        label->setFocusPolicy(Qt::StrongFocus);
        // Focus given to the label, by mouse or keyboard, lands in the key edit beside it.
        label->setFocusProxy(key);
        grid->addWidget(label, int(i), 0);
        grid->addWidget(key, int(i), 1);
        // Both lists grow in the order of entries_, because btnCloseClick pairs rows and key edits
        // by index.
        Labels.push_back(label);
        Hotkeys.push_back(key);
    }
    grid->setRowStretch(int(entries_.size()), 1);
    ScrollBox1->setWidget(rows);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setMinimumHeight(300);
    auto* close = new QPushButton("&Close", this);
    close->setObjectName("btnClose");
    connect(close, &QPushButton::clicked, this, &TfBrevanceComs::btnCloseClick);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ScrollBox1);
    layout->addWidget(close, 0, Qt::AlignRight);
}

void TfBrevanceComs::btnCloseClick()
{
    // Works on a copy, so entries_ keeps the keys as they were read.
    std::vector<shell::ShortcutEntry> rows = entries_;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].shortcut = TextOfKeySequence(Hotkeys[i]->keySequence());
    if (!rows.empty()) {
        // Read from wherever the file was found, written to the user's copy.
        platform::MemIniFile ini(file_);
        shell::WriteShortcutEntries(ini, rows);
        // The new name is set after loading, so only the write goes there. The practice window's
        // shortcutWriteFile, when it has one, takes precedence over this default.
        ini.SetFileName(platform::AppPath() + "Brevance shortcuts.txt");
        if (auto* form = qobject_cast<TfBrevance*>(parent()); form && !form->shortcutWriteFile.empty())
            ini.SetFileName(form->shortcutWriteFile);
        // A failed write is reported, but the dialog closes all the same.
        if (!ini.UpdateFile()) song::Info("Could not write %s", ini.FileName().c_str());
    }
    accept();
}

// ---- Practice window ----------------------------------------------------------------------------

TfBrevance::TfBrevance(PracticePanel& panel, QWidget* parent) : QDialog(parent), panel_(panel)
{
    setObjectName("fBrevance");
    setWindowTitle("The Brevance system");
    // The callback is looked up at each call, so the owner may set beatsPerBar after construction;
    // until then a bar counts 4 beats.
    range.beatsPerBar = [this](int bar) { return beatsPerBar ? beatsPerBar(bar) : 4; };
    BuildControls();
    // The menu has to exist before LoadShortcuts, which uses the entries of tagged_ without
    // testing them for null.
    BuildMenu();
    LoadShortcuts();
}

void TfBrevance::BuildControls()
{
    auto* rangeBox = new QGroupBox(this);
    auto* grid = new QGridLayout(rangeBox);
    Bar_From = RangeEdit(rangeBox, "Bar_From", "Play from bar", PracticeRange::kMaxBar);
    Beat_From = RangeEdit(rangeBox, "Beat_From", "Play from beat", 5);
    Bar_To = RangeEdit(rangeBox, "Bar_To", "Play to bar", PracticeRange::kMaxBar);
    Beat_To = RangeEdit(rangeBox, "Beat_To", "Play to beat", 5);
    const std::pair<const char*, QSpinBox*> edits[] = {
        {"From Bar", Bar_From}, {"From Beat", Beat_From}, {"To Bar", Bar_To}, {"To Beat", Beat_To}};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(edits[i].first, rangeBox), 0, i);
        grid->addWidget(edits[i].second, 1, i);
    }
    // Connected only after RangeEdit has set the ranges: raising a bar's minimum to 1 changes its
    // value, and the handler would run SyncEdits, which needs labels that are created further
    // down.
    connect(Bar_From, &QSpinBox::valueChanged, this, [this](int v) { BarEdited(false, v); });
    connect(Bar_To, &QSpinBox::valueChanged, this, [this](int v) { BarEdited(true, v); });
    connect(Beat_From, &QSpinBox::valueChanged, this, [this](int v) { BeatEdited(false, v); });
    connect(Beat_To, &QSpinBox::valueChanged, this, [this](int v) { BeatEdited(true, v); });

    auto* which = new QGroupBox("When using shortcut keys, change:", this);
    which->setObjectName("rgChangeWhich");
    auto* whichLayout = new QHBoxLayout(which);
    const char* captions[] = {"&From", "&Both", "&To"};
    // The buttons stand in the order From, Both, To, and SetChangeWhat relies on these positions
    // when it checks one.
    const int values[] = {cwFrom, cwBoth, cwTo};
    for (int i = 0; i < 3; ++i) {
        rgChangeWhich[size_t(i)] = new QRadioButton(captions[i], which);
        whichLayout->addWidget(rgChangeWhich[size_t(i)]);
        connect(rgChangeWhich[size_t(i)], &QRadioButton::clicked, this, [this, v = values[i]] { SetChangeWhat(v); });
    }
    // Checking a button in code does not emit clicked, so this sets the picture only and leaves
    // range.ChangeWhat as it is.
    rgChangeWhich[0]->setChecked(true);

    auto* position = new QGroupBox("Current position", this);
    auto* posLayout = new QVBoxLayout(position);
    stPlayPos = new QLabel("0001:01", position);
    stPlayPos->setObjectName("stPlayPos");
    posLayout->addWidget(stPlayPos);
    auto* copy = new QGroupBox("Copy current position to...", this);
    auto* copyLayout = new QHBoxLayout(copy);
    btnPosToFrom = new QPushButton("'From' Bar && Beat", copy);
    btnPosToFrom->setObjectName("btnPosToFrom");
    btnPosToTo = new QPushButton("'To' Bar && Beat", copy);
    btnPosToTo->setObjectName("btnPosToTo");
    copyLayout->addWidget(btnPosToFrom);
    copyLayout->addWidget(btnPosToTo);
    connect(btnPosToFrom, &QPushButton::clicked, this, [this] { RangeCommand(&PracticeRange::CopyPositionToFrom); });
    connect(btnPosToTo, &QPushButton::clicked, this, [this] { RangeCommand(&PracticeRange::CopyPositionToTo); });

    btnPlay = new QPushButton("&Play", this);
    btnPlay->setObjectName("btnPlay");
    btnPause = new QPushButton("Pa&use", this);
    btnPause->setObjectName("btnPause");
    // Stays off until SetPlayCaption reports that playing has begun.
    btnPause->setEnabled(false);
    cbRepeat = new QCheckBox("&Repeat", this);
    cbRepeat->setObjectName("cbRepeat");
    connect(btnPlay, &QPushButton::clicked, this, &TfBrevance::btnPlayClick);
    connect(btnPause, &QPushButton::clicked, this, &TfBrevance::btnPauseClick);
    // The signal is clicked and not toggled, so that RepeatClick can set the box itself without
    // being called again.
    connect(cbRepeat, &QCheckBox::clicked, this, [this] { RepeatClick(false); });

    auto* gbBPM = new QGroupBox("Beats Per Minute", this);
    gbBPM->setObjectName("gbBPM");
    gbBPM->setToolTip("Use Ctrl+Shift+U/J or Ctrl+U/J to change speed");
    auto* bpm = new QGridLayout(gbBPM);
    Original_BPM = new QLineEdit(gbBPM);
    Original_BPM->setObjectName("Original_BPM");
    Original_BPM->setToolTip("Original BPM");
    Original_BPM->setReadOnly(true);
    Speed_factor = new QDoubleSpinBox(gbBPM);
    Speed_factor->setObjectName("Speed_factor");
    Speed_factor->setToolTip("BPM speed factor");
    Speed_factor->setRange(kMinSpeedFactor, kMaxSpeedFactor);
    Speed_factor->setDecimals(3);
    Speed_factor->setSingleStep(0.1);
    Speed_factor->setValue(1.0);
    New_BPM = new QLineEdit(gbBPM);
    New_BPM->setObjectName("New_BPM");
    New_BPM->setToolTip("New BPM");
    New_BPM->setReadOnly(true);
    bpm->addWidget(new QLabel("Old BPM", gbBPM), 0, 0);
    bpm->addWidget(new QLabel("Speed factor", gbBPM), 0, 1);
    bpm->addWidget(new QLabel("New BPM", gbBPM), 0, 2);
    bpm->addWidget(Original_BPM, 1, 0);
    bpm->addWidget(Speed_factor, 1, 1);
    bpm->addWidget(New_BPM, 1, 2);
    // Connected after the 1.0 above has been set, so building the window does not overwrite the
    // panel's factor.
    connect(Speed_factor, &QDoubleSpinBox::valueChanged, this, [this] { ApplySpeedFactor(); });

    stRenderInfo = new QLabel(this);
    stRenderInfo->setObjectName("stRenderInfo");
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    // Keeps Enter from pressing Close, as a dialog's push buttons are otherwise candidates for
    // that key.
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    btnShortcuts = new QPushButton("Shortcuts (F10)", this);
    btnShortcuts->setObjectName("btnShortcuts");
    btnShortcuts->hide();
    connect(btnShortcuts, &QPushButton::clicked, this, &TfBrevance::mnuShortcutsClick);

    auto* play = new QHBoxLayout;
    play->addWidget(btnPlay);
    play->addWidget(btnPause);
    play->addWidget(cbRepeat);
    play->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(stRenderInfo, 1);
    bottom->addWidget(btnShortcuts);
    bottom->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rangeBox);
    layout->addWidget(which);
    auto* middle = new QHBoxLayout;
    middle->addWidget(position);
    middle->addWidget(copy, 1);
    layout->addLayout(middle);
    layout->addLayout(play);
    layout->addWidget(gbBPM);
    layout->addLayout(bottom);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu does not exist yet at this point; the lambda reads PopupMenu1 when it is asked for,
    // after BuildMenu has run.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });
}

// A tag from 0 up files the item in tagged_, where LoadShortcuts finds it and may replace the key
// given here. Items with tag -1 are not filed and keep their built-in key.
QAction* TfBrevance::AddItem(const char* name, const QString& caption, int tag, const QKeySequence& key)
{
    auto* item = PopupMenu1->addAction(caption);
    item->setObjectName(name);
    item->setShortcut(key);
    item->setShortcutContext(Qt::WindowShortcut);
    addAction(item); // the short cut works while the window is active
    if (tag >= 0 && tag < int(tagged_.size())) tagged_[size_t(tag)] = item;
    return item;
}

// The tags 0 to 22 are the numbers by which LoadShortcuts looks up keys in the file, and
// SetChangeWhat picks 20 to 22 directly. Renumbering an item would give it another command's
// stored key.
void TfBrevance::BuildMenu()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    connect(AddItem("mnuClose", "Close (ESC)", 0, QKeySequence("Ctrl+Alt+.")), &QAction::triggered, this,
            &QDialog::close);
    // The digit serves as key, tag and number of bars at once.
    for (int n = 1; n <= 9; ++n) {
        const QString name = QString("SetspaceTo%1").arg(n);
        QAction* item = AddItem(name.toLatin1().constData(), QString("Set space = %1").arg(n), n,
                                QKeySequence(QString::number(n)));
        connect(item, &QAction::triggered, this, [this, n] { SetSpace(n); });
    }
    struct RangeItem
    {
        const char* name;
        const char* caption;
        int tag;
        const char* key;
        void (PracticeRange::*command)();
    };
    // Each row names the PracticeRange method it runs; all of them go through RangeCommand, so the
    // edits are refreshed after each one.
    const RangeItem rangeItems[] = {
        {"NextBar1", "Next Bar", 10, "Ctrl+Alt+Right", &PracticeRange::NextBar},
        {"NextBeat1", "Next Beat", 11, "Ctrl+Alt+Down", &PracticeRange::NextBeat},
        {"PrevBar1", "Previous Bar", 12, "Ctrl+Alt+Left", &PracticeRange::PrevBar},
        {"PrevBeat1", "Previous Beat", 13, "Ctrl+Alt+Up", &PracticeRange::PrevBeat},
        {"SetplaybackpostoFrom", "Copy playback pos to 'From'", 14, "Alt+A", &PracticeRange::CopyPositionToFrom},
        {"SetplaybackpostoTo", "Copy playback pos to 'To'", 15, "Alt+S", &PracticeRange::CopyPositionToTo},
        {"MoveTo2From", "Copy 'To' to 'From'", 16, "Ctrl+C", &PracticeRange::CopyToToFrom},
    };
    for (const RangeItem& r : rangeItems)
        connect(AddItem(r.name, r.caption, r.tag, QKeySequence(r.key)), &QAction::triggered, this,
                [this, c = r.command] { RangeCommand(c); });
    connect(AddItem("PlayStop", "Play/Stop", 17, QKeySequence("P")), &QAction::triggered, this,
            &TfBrevance::btnPlayClick);
    connect(AddItem("PauseContinue", "Pause/Continue", 18, QKeySequence("E")), &QAction::triggered, this,
            &TfBrevance::btnPauseClick);
    Repeat1 = AddItem("Repeat1", "Repeat/Break", 19, QKeySequence("R"));
    Repeat1->setCheckable(true);
    // A checkable item has already changed its state when triggered arrives, so RepeatClick reads
    // the new state from it.
    connect(Repeat1, &QAction::triggered, this, [this] { RepeatClick(true); });
    // The group is exclusive: checking one item clears the other two, so SetChangeWhat needs to
    // check only one.
    changeGroup_ = new QActionGroup(this);
    const std::tuple<const char*, const char*, int, const char*, int> changeItems[] = {
        {"ChangeFromvalues1", "Change 'From' values", 20, "F", cwFrom},
        {"ChangeTovalues1", "Change 'To' values", 21, "T", cwTo},
        {"ChangeFromAndTo", "Change both 'From' and 'To'", 22, "B", cwBoth},
    };
    for (const auto& [name, caption, tag, key, value] : changeItems) {
        QAction* item = AddItem(name, caption, tag, QKeySequence(key));
        item->setCheckable(true);
        // Agrees with the 'From' radio button that BuildControls checks.
        item->setChecked(value == cwFrom);
        changeGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, v = value] { SetChangeWhat(v); });
    }
    struct SpeedItem
    {
        const char* name;
        const char* caption;
        const char* key;
        bool up;
        double step;
        bool visible;
    };
    const SpeedItem speedItems[] = {
        {"Increasespeed1", "Increase speed", "Shift+Ctrl+U", true, 0.1, true},
        {"Decreasespeed1", "Decrease speed", "Shift+Ctrl+J", false, 0.1, true},
        {"IncreasespeedFine1", "Increase speed - Fine", "Ctrl+U", true, 0.01, false},
        {"DecreasespeedFine1", "Decrease speed - Fine", "Ctrl+J", false, 0.01, false},
    };
    for (const SpeedItem& s : speedItems) {
        QAction* item = AddItem(s.name, s.caption, -1, QKeySequence(s.key));
        item->setVisible(s.visible);
        // The row is captured by value because the table is gone when this method returns.
        connect(item, &QAction::triggered, this, [this, s] { SpeedStep(s.up, s.step); });
    }
    connect(AddItem("mnuShortcuts", "Keyboard shortcuts", -1, QKeySequence("F10")), &QAction::triggered, this,
            &TfBrevance::mnuShortcutsClick);
}

QAction* TfBrevance::TaggedItem(int tag) const
{
    return tag >= 0 && tag < int(tagged_.size()) ? tagged_[size_t(tag)] : nullptr;
}

// Also runs again after the shortcut editor closes. A tag without an entry in the file keeps the
// key it has, and without a file all built-in keys stay.
void TfBrevance::LoadShortcuts()
{
    if (shortcutFile.empty()) return;
    const platform::MemIniFile ini(shortcutFile);
    for (int tag = 0; tag < int(tagged_.size()); ++tag) {
        shell::ShortcutEntry entry;
        if (!shell::ReadShortcutEntry(ini, tag, entry)) continue;
        const QKeySequence key = KeySequenceOfText(entry.shortcut);
        tagged_[size_t(tag)]->setShortcut(key);
        // The key of tag 0 closes this window; mainMenuItem, if set, gets the same one so that the
        // two stay equal.
        if (tag == 0 && mainMenuItem) mainMenuItem->setShortcut(key);
    }
}

// Copies the range to the four edits. The flag makes BarEdited and BeatEdited ignore the signals
// this causes; without it a half-copied state would be written back into the range.
void TfBrevance::SyncEdits()
{
    syncing_ = true;
    // The maxima come first because a spin box clips its value: with a maximum left at 4, beat 5
    // would be shown as 4. They depend on the bar, since bars can differ in length.
    Beat_From->setMaximum(range.BeatMaximum(range.FromBar));
    Beat_To->setMaximum(range.BeatMaximum(range.ToBar));
    Bar_From->setValue(range.FromBar);
    Beat_From->setValue(range.FromBeat);
    Bar_To->setValue(range.ToBar);
    Beat_To->setValue(range.ToBeat);
    syncing_ = false;
    UpdateRenderInfo();
}

void TfBrevance::BarEdited(bool toEnd, int value)
{
    if (syncing_) return;
    QSpinBox* edit = toEnd ? Bar_To : Bar_From;
    // Focus tells a user's change from one made by code. The user's goes through UserSetBar, where
    // the range applies its own rules; the other is stored as it is, for this end alone.
    if (edit->hasFocus())
        range.UserSetBar(toEnd, value);
    else
        (toEnd ? range.ToBar : range.FromBar) = value;
    SyncEdits();
}

void TfBrevance::BeatEdited(bool toEnd, int value)
{
    if (syncing_) return;
    QSpinBox* edit = toEnd ? Beat_To : Beat_From;
    // As with the bars, focus marks the user's change, but here the other case goes through the
    // range as well, by SetBeat.
    if (edit->hasFocus())
        range.UserSetBeat(toEnd, value);
    else
        range.SetBeat(toEnd, value);
    // The range may have settled on another bar or beat than the one entered, so the edits are
    // refreshed from it.
    SyncEdits();
}

// The common way for buttons and menu items to run a range method, so that none of them can forget
// to refresh the edits.
void TfBrevance::RangeCommand(void (PracticeRange::*command)())
{
    (range.*command)();
    SyncEdits();
}

void TfBrevance::SetSpace(int bars)
{
    range.SetSpace(bars);
    SyncEdits();
}

// Keeps the range, the radio buttons and the menu in step. Setting the checks in code emits
// neither clicked nor triggered, so it does not call itself.
void TfBrevance::SetChangeWhat(int changeWhat)
{
    range.ChangeWhat = changeWhat;
    const int item = changeWhat == cwFrom ? 0 : changeWhat == cwBoth ? 1 : 2;
    rgChangeWhich[size_t(item)]->setChecked(true);
    // The menu's order differs from the buttons': cwBoth is button 1 but tag 22, cwTo is button 2
    // but tag 21.
    const int tag = changeWhat == cwFrom ? 20 : changeWhat == cwTo ? 21 : 22;
    tagged_[size_t(tag)]->setChecked(true);
}

void TfBrevance::UpdateRenderInfo()
{
    stRenderInfo->setText(QString::fromStdString(song::Fmt("Bar %s, From %d:%d, To %d:%d",
                                                           stPlayPos->text().toStdString().c_str(), range.FromBar,
                                                           range.FromBeat, range.ToBar, range.ToBeat)));
}

void TfBrevance::PlayPosition(int bar, int beat, int /*tick*/)
{
    // The label is set first because UpdateRenderInfo takes the position from its text.
    stPlayPos->setText(QString("%1:%2").arg(bar).arg(beat));
    range.PPBar = bar;
    range.PPBeat = beat;
    UpdateRenderInfo();
}

// `done` means that nothing is playing: the button then offers Play, and there is nothing to
// pause.
void TfBrevance::SetPlayCaption(bool done)
{
    btnPlay->setText(done ? "&Play" : "Sto&p");
    btnPause->setEnabled(!done);
}

void TfBrevance::btnPlayClick()
{
    // The panel gets the range before playClick, so that a start uses the values shown in this
    // window.
    panel_.SetPlayRange({range.FromBar, range.FromBeat, range.ToBar, range.ToBeat});
    // The state is read before the click changes it. If the engine is playing, the click will stop
    // it, so the caption becomes Play; if not, it becomes Stop.
    SetPlayCaption(enginePlaying && enginePlaying());
    if (playClick) playClick();
}

void TfBrevance::btnPauseClick()
{
    panel_.Pause();
    // The caption follows the engine's flag after the call, so it stays right even when the panel
    // did nothing.
    btnPause->setText(panel_.Paused() ? "Contin&ue" : "Pa&use");
}

void TfBrevance::RepeatClick(bool fromMenu)
{
    // The control that was used already holds the new state; it is copied to the other one and
    // then to the panel.
    const bool on = fromMenu ? Repeat1->isChecked() : cbRepeat->isChecked();
    Repeat1->setChecked(on);
    cbRepeat->setChecked(on);
    panel_.SetLoop(on);
}

void TfBrevance::ApplySpeedFactor()
{
    panel_.SetBpmFactor(Speed_factor->value());
    // Without a firstTempo callback the text is worked out from a tempo of 0.
    New_BPM->setText(QString::fromStdString(NewBpmText(firstTempo ? firstTempo() : 0, Speed_factor->value())));
}

void TfBrevance::SpeedStep(bool up, double step)
{
    const double f = Speed_factor->value();
    const double next = up ? IncreasedSpeed(f, step) : DecreasedSpeed(f, step);
    // The signal is held back and the factor applied by hand below, so a step reaches the panel
    // exactly once, even at the limit where the value no longer changes.
    QSignalBlocker block(Speed_factor);
    Speed_factor->setValue(next);
    ApplySpeedFactor();
}

void TfBrevance::mnuShortcutsClick()
{
    // Passing this window as parent matters: the editor reads shortcutWriteFile from it to decide
    // where to save.
    TfBrevanceComs editor(shortcutFile, terminating && terminating(), this);
    editor.exec();
    // The editor may have written the user's copy: read the short cuts from there.
    if (!shortcutWriteFile.empty() && platform::FileExists(shortcutWriteFile)) shortcutFile = shortcutWriteFile;
    LoadShortcuts();
}

// Takes over the synth panel for as long as the window is open. Playback is stopped and the panel
// switched to bars and beats before its range is read, and range and loop options are saved before
// they are changed.
void TfBrevance::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    btnClose->setText("&Close (ESC)");
    // playClick toggles, so it is called only while the engine plays; otherwise it would start
    // playback.
    if (enginePlaying && enginePlaying() && playClick) playClick();
    btnPause->setEnabled(false);
    panel_.UseBarsAndBeats();
    savedRange_ = panel_.PlayRange();
    // Values below 1 are raised to 1, and the playback position starts at the beginning of the
    // range until PlayPosition reports a real one.
    range.FromBar = range.PPBar = std::max(1, savedRange_.startBar);
    range.FromBeat = range.PPBeat = std::max(1, savedRange_.startBeat);
    range.ToBar = std::max(1, savedRange_.stopBar);
    range.ToBeat = std::max(1, savedRange_.stopBeat);
    savedLoops_ = panel_.LoopOptions();
    // Tells GiveBackPanel that saved values exist; without it a hide before the first show would
    // write empty ones to the panel.
    holdsPanel_ = true;
    panel_.SetLoopOptions({});
    cbRepeat->setChecked(false);
    Repeat1->setChecked(false);
    SyncEdits();
    {
        // The edit holds three decimals and a limited range, so letting its signal through could
        // send a rounded or clipped factor back to the panel that supplied it.
        QSignalBlocker block(Speed_factor);
        Speed_factor->setValue(panel_.BpmFactor());
    }
    // With the signal held back ApplySpeedFactor does not run, so the tempo text is fetched from
    // the panel.
    New_BPM->setText(panel_.FactorBpmText());
    Original_BPM->setText(panel_.SongBpmText());
}

void TfBrevance::done(int result)
{
    // The panel gets its own values back while the window still counts as open, so giving them
    // back marks no change of the arrangement.
    GiveBackPanel();
    // This hides the window, and hideEvent then finds nothing left to give back.
    QDialog::done(result);
}

// Covers a window that is hidden without passing through done, such as by a plain hide().
void TfBrevance::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    GiveBackPanel();
}

void TfBrevance::GiveBackPanel()
{
    if (!holdsPanel_) return;
    // Cleared before the calls below, so the panel is restored once for each show even if they
    // lead back here.
    holdsPanel_ = false;
    panel_.SetPlayRange(savedRange_);
    panel_.SetLoopOptions(savedLoops_);
    // Playback started from this window does not go on after it has closed.
    if (enginePlaying && enginePlaying() && playClick) playClick();
    btnPause->setEnabled(false);
}

// A refusal works once: asking clears the flag, so the next close request goes through.
bool TfBrevance::RefuseClose()
{
    const bool refuse = CannotClose;
    CannotClose = false;
    return refuse;
}

// QDialog::closeEvent calls reject for a visible dialog. The flag has been read and cleared by
// then, so reject does not refuse a close that was allowed here.
void TfBrevance::closeEvent(QCloseEvent* event)
{
    if (RefuseClose())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TfBrevance::reject()
{
    // A close request through the dialog's own keys obeys the same refusal.
    if (!RefuseClose()) QDialog::reject();
}

void TfBrevance::keyPressEvent(QKeyEvent* event)
{
    // A plain C, with or without Shift, arms the refusal and goes no further. With Ctrl or Alt it
    // is left to the short cuts, as Ctrl+C copies 'To' to 'From'.
    if (event->key() == Qt::Key_C && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        CannotClose = true;
        return;
    }
    // Swallowed here because QDialog would reject at once on the press.
    if (event->key() == Qt::Key_Escape) return; // closes on release
    QDialog::keyPressEvent(event);
}

void TfBrevance::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_C) {
        // Nothing here closes on C itself, so the refusal it armed ends with the key.
        CannotClose = false;
    } else if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent, so an armed refusal holds here too: with C held down, releasing
        // Escape leaves the window open and clears the flag.
        close();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

} // namespace editors::ui
