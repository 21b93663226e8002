/*
 * Builds the mixer beside the track grid and keeps it in step with the song: a track with a
 * channel or audio data gets a scroll bar and five edit boxes, placed level with its grid row.
 * view_ selects the value that the bar and the first box show, while udTag_ is the extended column
 * the shared arrows act on, 0 meaning none. Bars, boxes, arrows and menu keys all end in
 * ApplyMixerPosition, and ApplyChange then updates the controls, the running renderer and the
 * document. Song signals come the other way and rebuild or refresh the rows. byCode_ and
 * switching_ keep changes made by code from being taken as user input.
 */
#include "mainwindow/ui/MixerPanel.h"

#include "engine/Render.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/UpDown.h"
#include "platform/qt/MessageBoxes.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace mainwindow::ui {

using song::NumTracks;
using song::Tracks;

namespace {

// Used just to decide whether a row is in sight; the spacing of the rows themselves comes from the
// grid.
constexpr int kRowHeight = 18;
constexpr int kBoxWidth = 34;
constexpr int kBoxHeight = 17;
// The first box ends at 34, which leaves a gap of 4 pixels before the bar.
constexpr int kBarLeft = 38;
// These properties are set on the row controls so that the shared eventFilter can tell which track
// and column an event belongs to. A bar carries the track alone.
const char* const kTrackProperty = "mixerTrack";
const char* const kColumnProperty = "mixerColumn";

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Selected rows have the button-face background, the others the window colour.
void SetBoxColour(QLineEdit* edit, bool selected)
{
    // ColourRow passes every slot of a row, including slots that hold no box.
    if (!edit) return;
    QPalette p = edit->palette();
    const QPalette app = QApplication::palette();
    p.setColor(QPalette::Base, selected ? app.color(QPalette::Button) : app.color(QPalette::Base));
    edit->setPalette(p);
}

QString BarHint(int track)
{
    const song::TrackInfoRec& t = Tracks[track];
    // A track with a parent is named after it: row 5 with ParentTrack 3 is shown as "3L", not "5".
    const QString number = t.ParentTrack > 0 ? QString("%1L").arg(t.ParentTrack) : QString::number(track);
    return "Change Mixer for Track " + number +
           "\r\nUse right button for menu. Use <CTRL> or <SHIFT>\r\nto select and change several tracks at "
           "once.";
}

} // namespace

// BuildShared has to run first, because BuildViewItems sets the texts of the buttons it makes. The
// panel is a child of the form and is destroyed with it.
TMixerPanel::TMixerPanel(TMainForm& form) : QObject(&form), form_(form)
{
    setObjectName("MixerPanel");
    BuildShared();
    BuildViewItems();
    BuildVolumeMenu();

    SongSignals& song = form.Song();
    connect(&song, &SongSignals::songOpened, this, [this] {
        CreateTrackBars();
        // A song without a stored view keeps the current one, and a stored view that is out of
        // range or not usable is ignored.
        const int view = form_.Document().Values().values.mixerState.value_or(static_cast<int>(view_));
        if (view >= 0 && view < kMixerViews && MixerStateUsable(view))
            SetView(static_cast<MixerView>(view), false);
    });
    connect(&song, &SongSignals::rowsChanged, this, &TMixerPanel::CreateTrackBars);
    connect(&song, &SongSignals::trackChanged, this, [this](int track, TrackValue what) {
        // These three kinds of change leave the rows as they are, which saves a needless refresh.
        if (what == TrackValue::Name || what == TrackValue::Color || what == TrackValue::PitchMethod) return;
        if (track == kAllTracks)
            RefreshAll();
        else
            RefreshTrack(track);
    });
    connect(&song, &SongSignals::trackFocused, this, [this] { ColourRows(); });
    connect(&song, &SongSignals::songValueChanged, this, [this](SongValue what) {
        if (what != SongValue::MixerView) return;
        const int view = form_.Document().Values().values.mixerState.value_or(0);
        // SetView stores view_ before it writes to the document, so a signal caused by its own
        // write finds the views equal and stops here.
        if (view != static_cast<int>(view_) && view >= 0 && view < kMixerViews && MixerStateUsable(view))
            SetView(static_cast<MixerView>(view), false);
    });

    TTracksGrid* grid = form.Grid();
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &TMixerPanel::RefreshGridRows);
    // After a reset the grid lays out its rows later, so the positions are read once control is
    // back in the event loop.
    connect(grid->model(), &QAbstractItemModel::modelReset, this,
            [this] { QTimer::singleShot(0, this, &TMixerPanel::RefreshGridRows); });
    connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ColourRows(); });
    // The filter reports when the grid's viewport is resized or shown, since either can shift the
    // rows against the mixer.
    grid->viewport()->installEventFilter(this);
    connect(form.Ui().MixerPageControl, &QTabWidget::currentChanged, this,
            &TMixerPanel::MixerPageControlChange);
}

TMixerPanel::~TMixerPanel() = default;

// ---- building ----------------------------------------------------------------------------------

void TMixerPanel::BuildShared()
{
    const MainFormUi& ui = form_.Ui();
    QTabWidget* pages = ui.MixerPageControl;
    // The tabs sit below the rows, so that the rows start level with the grid's rows.
    pages->setTabPosition(QTabWidget::South);
    pages->setDocumentMode(true);
    // The page control must already hold two pages. Index 0 is the standard page and index 1 the
    // extended one, and ExtendedShown depends on that order.
    for (int i = 0; i < 2; ++i) {
        QWidget* page = pages->widget(i);
        page->setObjectName(i == 0 ? "tabMixer1" : "tabMixer2");
        auto* panel = new QWidget(page);
        panel->setObjectName(i == 0 ? "paTabMixerStd" : "paTabMixerExt");
        auto* layout = new QHBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        panel->installEventFilter(this);
        (i == 0 ? standard_ : extended_) = panel;
    }

    QFrame* scale = ui.paMixerScale;
    auto* row = new QHBoxLayout(scale);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    btnTrackExtras1_ = new QToolButton(scale);
    btnTrackExtras1_->setObjectName("btnTrackExtras1");
    btnTrackExtras1_->setPopupMode(QToolButton::InstantPopup);
    btnTrackExtras1_->setMenu(ui.pmTrackExtras);
    btnTrackExtras1_->setToolTip("Select what the mixer shows");
    row->addWidget(btnTrackExtras1_);
    const char* const names[3] = {"btnMixMin", "btnMix0", "btnMixMax"};
    const MixerLimit limits[3] = {MixerLimit::Minimum, MixerLimit::Default, MixerLimit::Maximum};
    for (int i = 0; i < 3; ++i) {
        scale_[i] = new QToolButton(scale);
        scale_[i]->setObjectName(names[i]);
        // The limit is copied into the lambda, because the limits array is gone when BuildShared
        // returns.
        connect(scale_[i], &QToolButton::clicked, this, [this, limit = limits[i]] { Minimum1Click(limit); });
        row->addWidget(scale_[i]);
    }
    // The extended page's column heads take the place of the scale buttons.
    extendedHeader_ = new QWidget(scale);
    auto* heads = new QHBoxLayout(extendedHeader_);
    heads->setContentsMargins(0, 0, 0, 0);
    heads->setSpacing(0);
    const std::pair<const char*, int> columns[] = {{"Vol", 34}, {"Pan", 34}, {"Dyn", 34}, {"Tra", 35}};
    for (auto [caption, width] : columns) {
        auto* label = new QLabel(caption, extendedHeader_);
        // A 34-pixel column gives a label of 33, the same step that RefreshGridRows uses from one
        // box to the next.
        label->setFixedWidth(width - 1);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::Panel);
        heads->addWidget(label);
    }
    heads->addStretch();
    // The header and the scale buttons share one place; MixerPageControlChange shows one and hides
    // the other.
    extendedHeader_->hide();
    row->addWidget(extendedHeader_, 1);

    // One pair of arrows serves the whole extended page. SetupMixerUpDown moves it to the focused
    // track and the active column.
    udMixer3_ = new TUpDown(extended_);
    udMixer3_->setObjectName("udMixer3");
    udMixer3_->setToolTip("Hold CTRL for smaller changes\r\nOR\r\nUse keys \"F\" and \"C\" (Ctrl+F, Ctrl+C)");
    udMixer3_->hide();
    // Ctrl is read when the hook runs, so pressing or releasing it changes the step without the
    // arrows being set up again.
    udMixer3_->changing = [this] {
        const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
        udMixer3_->SetIncrement(UpDownIncrement(udTag_, ctrl));
    };
    connect(udMixer3_, &TUpDown::clicked, this, [this] { udMixer3Click(); });
    for (QWidget* w : {static_cast<QWidget*>(pages), static_cast<QWidget*>(scale)})
        w->installEventFilter(this);
}

void TMixerPanel::BuildViewItems()
{
    struct ViewItem
    {
        const char* name;
        const char* caption;
        QKeySequence key;
        bool visible;
    };
    // The order must match MixerView, since an index into this table is cast to that type and
    // back.
    const ViewItem items[kMixerViews] = {
        {"TrackVolume1", "Volume", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), true},
        {"TrackPosition1", "Pan position", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), true},
        {"TrackVelDynamics", "Vel dynamics", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), true},
        {"TrackTranspose1", "Transpose", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), true},
        {"TrackTransposeAll", "Transpose all", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), true},
        {"TrackFreqFilterSlope1", "LP filter type", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), false},
        {"TrackLowPassFilter", "LP filter amount", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), true},
    };
    QMenu* menu = form_.Ui().pmTrackExtras;
    viewGroup_ = new QActionGroup(menu);
    for (int i = 0; i < kMixerViews; ++i) {
        QAction* a = menu->addAction(items[i].caption);
        a->setObjectName(items[i].name);
        a->setShortcut(items[i].key);
        a->setCheckable(true);
        a->setVisible(items[i].visible);
        viewGroup_->addAction(a);
        views_[static_cast<size_t>(i)] = a;
        // The LpfType entry exists to keep the indexes aligned, but it gets no handler, and
        // SetView refuses that view as well.
        if (i != static_cast<int>(MixerView::LpfType))
            connect(a, &QAction::triggered, this, [this, i] { SetView(static_cast<MixerView>(i), true); });
    }
    // setChecked does not raise triggered, so SetView does not run here. That is why the button
    // text and the scale texts are set by hand at the end.
    views_[0]->setChecked(true);
    menu->addSeparator();
    QAction* standard = menu->addAction("Standard view", this, &TMixerPanel::MixerStandardClick);
    standard->setObjectName("MixerStandard");
    standard->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    QAction* extended = menu->addAction("Extended view", this, &TMixerPanel::MixerComboClick);
    extended->setObjectName("MixerCombo");
    extended->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QAction* explain = menu->addAction("Explain...");
    explain->setObjectName("Explanations1");
    explain->setVisible(false);
    menu->addSeparator();
    QAction* all = menu->addAction("Select all tracks", form_.Grid(), &TTracksGrid::Selectall1Click);
    all->setObjectName("SelectAll2");
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // Reads the text of the checked action, so it has to come after one has been checked.
    btnTrackExtras1_->setText(GetTrackExtrasView());
    const MixerViewSettings& s = ViewSettings(view_);
    for (int i = 0; i < 3; ++i)
        scale_[static_cast<size_t>(i)]->setText(s.scale[static_cast<size_t>(i)]);
}

void TMixerPanel::BuildVolumeMenu()
{
    // All bars share this menu. Its commands carry no track number: the limits start from the
    // first selected track and the steps from the focused one.
    pmTrackVolume_ = new QMenu(&form_);
    pmTrackVolume_->setObjectName("pmTrackVolume");
    struct Item
    {
        const char* name;
        const char* caption;
        QKeySequence key;
        std::function<void()> run;
    };
    const Item items[] = {
        {"Maximum1", "Maximum", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X),
         [this] { Minimum1Click(MixerLimit::Maximum); }},
        {"Default1", "Default", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W),
         [this] { Minimum1Click(MixerLimit::Default); }},
        {"Minimum1", "Minimum", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
         [this] { Minimum1Click(MixerLimit::Minimum); }},
        {"StepUp1", "Step Up Coarse", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F),
         [this] { StepUp1Click(true, true); }},
        {"StepDn1", "Step Dn Coarse", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
         [this] { StepUp1Click(false, true); }},
        {"StepUpFine1", "Step Up Fine", QKeySequence(Qt::CTRL | Qt::Key_F),
         [this] { StepUp1Click(true, false); }},
        {"StepDnFine1", "Step Dn Fine", QKeySequence(Qt::CTRL | Qt::Key_C),
         [this] { StepUp1Click(false, false); }},
    };
    // The keys act in the mixer and in the grid beside it; text boxes keep their own Ctrl+C.
    QWidget* mixer = form_.Ui().MixerPageControl->parentWidget();
    for (const Item& item : items) {
        QAction* a = pmTrackVolume_->addAction(item.caption);
        a->setObjectName(item.name);
        a->setShortcut(item.key);
        // In this context a shortcut works while the focus is in a widget that owns the action or
        // in a child of it, hence the action is added to both widgets below.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, item.run);
        mixer->addAction(a);
        form_.Grid()->addAction(a);
    }
}

// ---- rows --------------------------------------------------------------------------------------

bool TMixerPanel::HasBar(int track) const
{
    // The array is indexed by track number from 1. Other methods use this test to skip tracks that
    // have no controls.
    return track >= 1 && track <= song::MaxTracks && rows_[static_cast<size_t>(track)].bar;
}

bool TMixerPanel::Selected(int track) const
{
    return form_.Grid()->IsTrackSelected(track) >= 1;
}

int TMixerPanel::FocusedTrack() const
{
    return form_.Grid()->GetFocusedTrack();
}

bool TMixerPanel::ExtendedShown() const
{
    return form_.Ui().MixerPageControl->currentIndex() == 1;
}

QScrollBar* TMixerPanel::TrackBar(int track) const
{
    return track >= 1 && track <= song::MaxTracks ? rows_[static_cast<size_t>(track)].bar.data() : nullptr;
}

QLineEdit* TMixerPanel::MixEdit(int track, int column) const
{
    // Column 0 is the box on the standard page and 1 to 4 are those on the extended page. Callers
    // must expect null for a track without controls.
    if (track < 1 || track > song::MaxTracks || column < 0 || column > 4) return nullptr;
    return rows_[static_cast<size_t>(track)].edits[static_cast<size_t>(column)].data();
}

void TMixerPanel::ReleaseRows()
{
    // Goes through the whole array, not just up to NumTracks, because the rows may date from a
    // song with more tracks.
    for (Row& row : rows_) {
        delete row.bar.data();
        for (auto& edit : row.edits)
            delete edit.data();
        row = Row{};
    }
}

void TMixerPanel::ReleaseTrackBar(int track)
{
    // The check uses the array size, so a row can still be released after NumTracks has dropped
    // below it. The other rows keep their numbers and controls.
    if (track < 1 || track >= static_cast<int>(rows_.size())) return;
    Row& row = rows_[static_cast<size_t>(track)];
    delete row.bar.data();
    for (auto& edit : row.edits)
        delete edit.data();
    row = Row{};
}

// The controls are made anew rather than moved, because the track number is fixed in their names,
// properties and signal handlers.
void TMixerPanel::CreateTrackBars()
{
    ReleaseRows();
    // The earlier state is put back at the end, so a BeginUpdate made by the caller stays in
    // force.
    const bool updates = standard_->updatesEnabled();
    standard_->setUpdatesEnabled(false);
    extended_->setUpdatesEnabled(false);
    for (int t = 1; t <= NumTracks; ++t)
        CreateTrackBar(t);
    standard_->setUpdatesEnabled(updates);
    extended_->setUpdatesEnabled(updates);
    // The arrows belonged to a row that may be gone, so no column is active until the user picks
    // one.
    udMixer3_->hide();
    udTag_ = 0;
    RefreshGridRows();
}

// Calls are not counted: the first EndUpdate turns painting on again, however many BeginUpdate
// calls came before it.
void TMixerPanel::BeginUpdate()
{
    standard_->setUpdatesEnabled(false);
    extended_->setUpdatesEnabled(false);
}

void TMixerPanel::EndUpdate()
{
    standard_->setUpdatesEnabled(true);
    extended_->setUpdatesEnabled(true);
}

// Existing controls are kept and missing ones added, so a second call for the same track merely
// refreshes it.
void TMixerPanel::CreateTrackBar(int track)
{
    if (track < 1 || track > NumTracks) return;
    const song::TrackInfoRec& t = Tracks[track];
    // A track with neither a channel nor audio data has nothing to mix and gets no controls.
    if (t.MidiChnl < 0 && !t.AudioData) return;
    Row& row = rows_[static_cast<size_t>(track)];
    if (!row.bar) {
        auto* bar = new QScrollBar(Qt::Horizontal, standard_);
        bar->setObjectName(QString("TrackBar%1").arg(track));
        bar->setProperty(kTrackProperty, track);
        // The bar is 15 pixels high and is placed one pixel down, which centres it on the 17-pixel
        // box.
        bar->setFixedHeight(kBoxHeight - 2);
        bar->setFocusPolicy(Qt::StrongFocus);
        bar->setToolTip(BarHint(track));
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this,
                [this, bar](const QPoint& pos) { pmTrackVolume_->popup(bar->mapToGlobal(pos)); });
        // Moves made by SetBar and ShowRow raise this signal too; without the test they would be
        // applied to the song as user changes.
        connect(bar, &QScrollBar::valueChanged, this, [this, track](int value) {
            if (!byCode_) TrackBarChange(track, value);
        });
        bar->installEventFilter(this);
        row.bar = bar;
    }
    for (int c = 0; c < 5; ++c) {
        if (row.edits[static_cast<size_t>(c)]) continue;
        auto* edit = new QLineEdit(c == 0 ? standard_ : extended_);
        edit->setObjectName(QString("MixEdit%1_%2").arg(track).arg(c));
        edit->setProperty(kTrackProperty, track);
        edit->setProperty(kColumnProperty, c);
        edit->setFixedSize(kBoxWidth, kBoxHeight);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignRight);
        edit->installEventFilter(this);
        // Return raises returnPressed and then editingFinished. Once MixerEditKeyPress has cleared
        // the modified flag, the second signal does not apply the value again.
        connect(edit, &QLineEdit::returnPressed, this, [this, track, c] { MixerEditKeyPress(track, c); });
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, track, c] {
            // Leaving a box applies what was typed (an untouched box changes nothing).
            if (edit->isModified()) MixerEditKeyPress(track, c);
        });
        row.edits[static_cast<size_t>(c)] = edit;
    }
    ShowRow(track);
    ColourRow(track);
}

// Moves a bar without applying the value to the song. The old flag is restored rather than
// cleared, so the call can sit inside another guarded section.
void TMixerPanel::SetBar(int track, int position)
{
    QScrollBar* bar = TrackBar(track);
    if (!bar) return;
    const bool was = byCode_;
    byCode_ = true;
    bar->setValue(position);
    byCode_ = was;
}

void TMixerPanel::ShowRow(int track)
{
    Row& row = rows_[static_cast<size_t>(track)];
    if (!row.bar) return;
    const song::TrackInfoRec& t = Tracks[track];
    const MixerViewSettings& s = ViewSettings(view_);
    const bool was = byCode_;
    // The guard covers the range as well as the value, because narrowing the range can clamp the
    // bar and raise valueChanged.
    byCode_ = true;
    if (view_ == MixerView::Pan) row.bar->setValue(0);
    // The range must be set before the value, since setValue clamps to the range in force: with 0
    // to 100 still set, -20 would end up as 0.
    row.bar->setRange(s.min, s.max);
    row.bar->setSingleStep(s.smallChange);
    row.bar->setPageStep(s.largeChange);
    row.bar->setValue(ViewPosition(t, view_));
    row.bar->setEnabled(ViewBarEnabled(t, view_));
    byCode_ = was;
    for (int c = 0; c < 5; ++c) {
        QLineEdit* edit = row.edits[static_cast<size_t>(c)];
        // A box with the focus may hold half-typed text, which a refresh from elsewhere must not
        // overwrite.
        if (!edit || edit->hasFocus()) continue;
        edit->setText(Q(c == 0 ? ViewText(t, view_) : ColumnText(t, c)));
        edit->setModified(false);
    }
}

void TMixerPanel::ColourRow(int track)
{
    // Takes the flag straight from the track table, so code that sets Selected has to recolour the
    // rows afterwards.
    const bool selected = Tracks[track].Selected;
    for (auto& edit : rows_[static_cast<size_t>(track)].edits)
        SetBoxColour(edit, selected);
}

void TMixerPanel::ColourRows()
{
    for (int t = 1; t <= NumTracks; ++t)
        if (HasBar(t)) ColourRow(t);
}

void TMixerPanel::RefreshTrack(int track)
{
    // A refresh creates no controls; a track that comes to need them must go through
    // CreateTrackBar.
    if (!HasBar(track) || track > NumTracks) return;
    ShowRow(track);
    ColourRow(track);
}

void TMixerPanel::RefreshAll()
{
    for (int t = 1; t <= NumTracks; ++t)
        RefreshTrack(t);
}

// Places every box and bar from the grid's current scroll position. The grid and the mixer have
// different parents, so tops are compared in window coordinates: with the viewport at 100 and the
// page at 96 the offset is 4, and a grid row at 36 lands at 40.
void TMixerPanel::RefreshGridRows()
{
    TTracksGrid* grid = form_.Grid();
    QWidget* viewport = grid->viewport();
    // The extended page's boxes stand under their column heads.
    const int extendedLeft = extendedHeader_->isVisible()
                                 ? std::max(0, extendedHeader_->mapTo(extended_->window(), QPoint(0, 0)).x() -
                                                   extended_->mapTo(extended_->window(), QPoint(0, 0)).x())
                                 : 0;
    for (QWidget* page : {standard_, extended_}) {
        // Both pages are placed: the hidden one is right when it is shown.
        const int offset =
            viewport->mapTo(grid->window(), QPoint(0, 0)).y() - page->mapTo(page->window(), QPoint(0, 0)).y();
        const int height = page->height();
        for (int t = 1; t <= NumTracks; ++t) {
            const Row& row = rows_[static_cast<size_t>(t)];
            if (!row.bar) continue;
            const int gridRow = Tracks[t].GridRow;
            // GridRow counts from 1 and the grid from 0. A track without a grid row is moved far
            // above the page and hidden.
            const int y = gridRow >= 1 ? grid->rowViewportPosition(gridRow - 1) + offset : -1000;
            // A row partly scrolled out at the top still counts: y = -17 is visible and y = -18 is
            // not.
            const bool visible = gridRow >= 1 && y > -kRowHeight && y < height;
            if (page == standard_) {
                row.edits[0]->setGeometry(0, y, kBoxWidth, kBoxHeight);
                // A page 200 pixels wide gives a bar of 200 - 38 - 2 = 160. On a very narrow page
                // the width stops at 10 instead of going negative.
                row.bar->setGeometry(kBarLeft, y + 1, std::max(10, page->width() - kBarLeft - 2),
                                     kBoxHeight - 2);
                row.edits[0]->setVisible(visible);
                row.bar->setVisible(visible);
            } else {
                for (int c = 1; c <= 4; ++c) {
                    QLineEdit* edit = row.edits[static_cast<size_t>(c)];
                    // Boxes 34 wide stand 33 apart, at 0, 33, 66 and 99 from the left edge, so
                    // neighbours overlap by one pixel.
                    edit->setGeometry(extendedLeft + (c - 1) * 33, y, kBoxWidth, kBoxHeight);
                    edit->setVisible(visible);
                }
            }
        }
    }
    // The arrows are not part of a row, so they have to follow the focused track after the rows
    // have moved.
    if (udMixer3_->isVisible()) SetupMixerUpDown();
}

// ---- applying values -----------------------------------------------------------------------------

void TMixerPanel::Announce(const std::vector<int>& tracks)
{
    if (tracks.empty()) return;
    // A single message goes out for any number of tracks: a change to track 3 names track 3, while
    // a change to 3 and 5 is sent as kAllTracks.
    form_.Document().TrackChanged(tracks.size() == 1 ? tracks[0] : kAllTracks, TrackValue::Mixer);
}

void TMixerPanel::ShowChanged(const MixerChange& change, int fromTrack)
{
    for (int t : change.changed) {
        if (!HasBar(t)) continue;
        // The bar that started the change is left alone, since the user may still be dragging it.
        // Callers pass -1 when every changed bar has to follow.
        if (t != fromTrack) SetBar(t, ViewPosition(Tracks[t], view_));
        Row& row = rows_[static_cast<size_t>(t)];
        for (int c = 0; c < 5; ++c) {
            QLineEdit* edit = row.edits[static_cast<size_t>(c)];
            if (!edit) continue;
            // Unlike ShowRow, this also rewrites the box with the focus, so typed text gives way
            // to the value that was applied.
            edit->setText(Q(c == 0 ? ViewText(Tracks[t], view_) : ColumnText(Tracks[t], c)));
            edit->setModified(false);
        }
    }
}

// The values are already in the track table at this point; what remains is to show them, pass them
// to playback and tell the document.
void TMixerPanel::ApplyChange(const MixerChange& change, int fromTrack)
{
    ShowChanged(change, fromTrack);
    // The pointer is loaded once and tested, since there may be no renderer. The change then stays
    // in the song data and the controls.
    if (engine::TRender* r = engine::RenderThread.load()) {
        for (int t : change.volumeTracks)
            r->VolumeTrack(t);
        for (auto [channel, pan] : change.pans)
            if (channel >= 0) r->ChangePan(channel, pan);
    }
    Announce(change.changed);
}

void TMixerPanel::TrackBarChange(int track, int pos)
{
    // While SetView is changing ranges, bar movements are side effects and must not alter the
    // tracks.
    if (switching_ || !HasBar(track)) return;
    // The two callbacks tell ApplyMixerPosition which tracks have controls and which are selected,
    // so one bar can change several tracks.
    const MixerChange change = ApplyMixerPosition(
        view_, track, pos, [this](int t) { return HasBar(t); }, [this](int t) { return Selected(t); });
    ApplyChange(change, track);
}

void TMixerPanel::TrackBarScrollEnd(int track)
{
    // Applies the bar's present position even if it has not moved; callers use it after SetBar,
    // which applies nothing itself.
    if (QScrollBar* bar = TrackBar(track)) TrackBarChange(track, bar->value());
}

void TMixerPanel::TrackBarEnter(int track)
{
    if (track < 1 || track > NumTracks) return;
    TTracksGrid* grid = form_.Grid();
    if (grid->GetFocusedTrack() != track) grid->SetTracksInfoGridRow(track);
    // Adds the track to the selection and clears no other flag here, so a bar can be used on
    // several selected tracks.
    Tracks[track].Selected = true;
    ColourRows();
}

// Starts from the lowest-numbered selected track that has a bar and does nothing if there is none.
void TMixerPanel::Minimum1Click(MixerLimit limit)
{
    int first = 0;
    for (int t = 1; t <= NumTracks && !first; ++t)
        if (HasBar(t) && Selected(t)) first = t;
    if (!first) return;
    const int pos = LimitPosition(view_, limit);
    if (ExtendedShown()) {
        // On the extended page the limits work for these three views; in the others the command
        // does nothing.
        if (view_ != MixerView::Volume && view_ != MixerView::Pan && view_ != MixerView::VelDyn) return;
        // A column already active is kept. With none active, the one belonging to the current view
        // is taken, so that udMixer3Click does not show its hint instead.
        if (udTag_ == 0) udTag_ = ViewColumn(view_);
        udMixer3_->SetPosition(pos);
        udMixer3Click();
        return;
    }
    // The bar is moved silently and the value then applied explicitly. Relying on valueChanged
    // would do nothing if this bar already stood at the limit while other selected tracks did not.
    SetBar(first, pos);
    TrackBarScrollEnd(first);
}

void TMixerPanel::StepUp1Click(bool up, bool coarse)
{
    const int track = FocusedTrack();
    if (!HasBar(track)) return;
    if (ExtendedShown()) {
        if (!udMixer3_->isVisible()) {
            // With no arrows on show, the keys start at the first column. SetupMixerUpDown may
            // change view_ and sets the position, so both are read after it.
            udTag_ = 1;
            SetupMixerUpDown();
        }
        const int start = udMixer3_->Position();
        const int next = StepPosition(start, view_, up, coarse);
        // If the step leads nowhere, nothing is applied or announced.
        if (next == start) return;
        udMixer3_->SetPosition(next);
        udMixer3Click();
        return;
    }
    const int start = TrackBar(track)->value();
    const int next = StepPosition(start, view_, up, coarse);
    if (next == start) return;
    SetBar(track, next);
    TrackBarScrollEnd(track);
}

// Returns false just for text that is not a valid number; a missing box and ignored text count as
// handled.
bool TMixerPanel::MixerEditKeyPress(int track, int column)
{
    QLineEdit* edit = MixEdit(track, column);
    if (!edit || track > NumTracks) return true;
    const TypedValue v = ParseMixerText(view_, column, edit->text().toStdString());
    if (v.kind == TypedValue::Ignore) return true;
    if (v.kind == TypedValue::Invalid) {
        ShowRow(track); // the box shows the value in force again
        // Cleared before the message opens: the message takes the focus from the box, and
        // editingFinished would otherwise report the same error again.
        edit->setModified(false);
        platform::qt::MessageBoxes::Error(kInvalidNumberText);
        return false;
    }
    edit->setModified(false);
    // An extended box has a view fixed by its column, while box 0 follows whatever view is
    // selected.
    const MixerView view = column >= 1 ? ColumnView(column) : view_;
    const MixerViewSettings& s = ViewSettings(view);
    // Numbers outside the view's range are accepted and cut: with limits of 0 and 127, a typed 200
    // is applied as 127.
    const int pos = std::clamp(v.position, s.min, s.max);
    const MixerChange change = ApplyMixerPosition(
        view, track, pos, [this](int t) { return HasBar(t); }, [this](int t) { return Selected(t); });
    ApplyChange(change, -1);
    // The arrows go on from the value typed.
    if (column >= 1 && column == udTag_) udMixer3_->SetPosition(pos);
    return true;
}

// Handles focus arriving in a box, making the track selection follow the same Ctrl and Shift
// habits as a list.
void TMixerPanel::MixerEditEnter(int track, int column, Qt::KeyboardModifiers modifiers)
{
    if (track < 1 || track > NumTracks || !HasBar(track)) return;
    if (column >= 1 && column <= 4) {
        SetView(ColumnView(column), false);
        // Set after SetView, which can set udTag_ itself on the standard page; the column just
        // entered has to win.
        udTag_ = column;
    }
    for (auto& edit : rows_[static_cast<size_t>(track)].edits)
        SetBoxColour(edit, true);
    TTracksGrid* grid = form_.Grid();
    if (modifiers & Qt::ControlModifier) {
        grid->SetTracksInfoGridRow(track);
        Tracks[track].Selected = true;
    } else if (modifiers & Qt::ShiftModifier) {
        // The range runs from the grid's current row to this one: with 3 current and 6 entered,
        // rows 4 to 6 are selected and row 3 keeps its state. Without a current row the range
        // starts at 0, so everything from the top is selected.
        const int current = grid->currentIndex().isValid() ? grid->currentIndex().row() + 1 : 0;
        const int here = Tracks[track].GridRow;
        for (int t = 1; t <= NumTracks; ++t) {
            const int r = Tracks[t].GridRow;
            if (!HasBar(t) || r == current) continue;
            if ((r >= std::min(here, current) && r <= std::max(here, current))) Tracks[t].Selected = true;
        }
    } else if (!Tracks[track].Selected) {
        // Reached when an unselected track is entered without a modifier, and the selection then
        // shrinks to it. Entering a selected track keeps the group, so that a value can be typed
        // for all of it.
        grid->SetTracksInfoGridRow(track);
        for (int t = 1; t <= NumTracks; ++t)
            Tracks[t].Selected = t == track;
    }
    ColourRows();
    grid->viewport()->update();
    SetupMixerUpDown();
}

// Needs an active column and a focused track with boxes; otherwise the arrows stay as they are. It
// is called again after every move of the rows, so it must be repeatable.
void TMixerPanel::SetupMixerUpDown()
{
    const int track = FocusedTrack();
    if (NumTracks == 0 || track < 1 || track > NumTracks || !MixEdit(track, 1) || udTag_ < 1 || udTag_ > 4)
        return;
    const song::TrackInfoRec& t = Tracks[track];
    const MixerView view = ColumnView(udTag_);
    const MixerViewSettings& s = ViewSettings(view);
    // The bars and the arrows are kept on the same value. The comparison spares a full redraw when
    // the view is already right.
    if (view_ != view) SetView(view, false);
    // The range goes in before the position, so that the position is judged against the limits of
    // this view.
    udMixer3_->SetRange(s.min, s.max);
    udMixer3_->SetPosition(ViewPosition(t, view));
    udMixer3_->SetIncrement(UpDownIncrement(udTag_, false));
    const QRect box1 = MixEdit(track, 1)->geometry();
    const int w = udMixer3_->width();
    // For columns 2 and 3 the arrows cover the start of the next box. Column 4 has no box after
    // it, so they go to its left.
    const int left = udTag_ == 1   ? box1.width()
                     : udTag_ == 2 ? MixEdit(track, 3)->x()
                     : udTag_ == 3 ? MixEdit(track, 4)->x()
                                   : MixEdit(track, 4)->x() - w;
    // Centres the arrows on the box, whose middle is 8 pixels down: with a top of 36 and arrows 24
    // high, they go to 36 + 8 - 12 = 32.
    udMixer3_->move(left, box1.top() + 8 - udMixer3_->height() / 2);
    udMixer3_->show();
    udMixer3_->raise();
}

// Applies the arrows' position to the active column. Menu commands call it too, after setting the
// position themselves.
void TMixerPanel::udMixer3Click()
{
    if (NumTracks == 0) return;
    if (udTag_ == 0) {
        // Shown once the click that got here has finished.
        QTimer::singleShot(0, this, [] { platform::qt::MessageBoxes::Info(kMixerHintText); });
        return;
    }
    int track = FocusedTrack();
    // If the focused track has no controls, the first selected track that has them is used, and
    // the loop ends as soon as one is found.
    if (!HasBar(track))
        for (int t = 1; t <= NumTracks && !HasBar(track); ++t)
            if (HasBar(t) && Selected(t)) track = t;
    if (!HasBar(track)) return;
    const MixerChange change = ApplyMixerPosition(
        ColumnView(udTag_), track, udMixer3_->Position(), [this](int t) { return HasBar(t); },
        [this](int t) { return Selected(t); });
    // No bar started this change, so -1 lets the bars of all changed tracks move.
    ApplyChange(change, -1);
}

// ---- views and pages -------------------------------------------------------------------------------

QString TMixerPanel::GetTrackExtrasView() const
{
    for (int i = 0; i < kMixerViews; ++i)
        if (views_[static_cast<size_t>(i)]->isChecked()) return views_[static_cast<size_t>(i)]->text();
    return btnTrackExtras1_->text();
}

// Switches every row to another value. fromUser separates a choice in the menu, which marks the
// song changed and moves the focus, from a switch made by code.
void TMixerPanel::SetView(MixerView view, bool fromUser)
{
    if (view == MixerView::LpfType) return;
    if (view == MixerView::Pan && fromUser) {
        const int t = FocusedTrack();
        if (t >= 1 && t <= NumTracks && Tracks[t].PanSpreadType != 0 && panSpreadCommand) {
            // The click has already checked the Pan entry, so the check goes back to the view
            // still in force before the pan spread command takes over.
            views_[static_cast<size_t>(view_)]->setChecked(true);
            panSpreadCommand();
            return;
        }
    }
    // Must be set before the rows are redrawn, and view_ must already hold the new view, because
    // ShowRow takes ranges and texts from it.
    switching_ = true;
    view_ = view;
    views_[static_cast<size_t>(view)]->setChecked(true);
    btnTrackExtras1_->setText(GetTrackExtrasView());
    const MixerViewSettings& s = ViewSettings(view);
    for (int i = 0; i < 3; ++i)
        scale_[static_cast<size_t>(i)]->setText(s.scale[static_cast<size_t>(i)]);
    standard_->setUpdatesEnabled(false);
    for (int t = 1; t <= NumTracks; ++t)
        if (HasBar(t)) ShowRow(t);
    standard_->setUpdatesEnabled(true);
    if (s.upDownIncrement) udMixer3_->SetIncrement(*s.upDownIncrement);
    switching_ = false;
    // On the extended page the column is chosen by the box entered, so a view change does not
    // touch it there.
    if (s.upDownColumn && !ExtendedShown()) udTag_ = *s.upDownColumn;

    // The arrangement keeps the view; the user's choice marks it changed.
    const int state = static_cast<int>(view);
    // Choosing the view that is already stored writes nothing, so the song is not marked changed
    // for it.
    if (form_.Document().Values().values.mixerState != state) {
        if (fromUser)
            form_.Document().ChangeValues(SongValue::MixerView,
                                          [state](ArrWindowValues& v) { v.values.mixerState = state; });
        else
            form_.Document().UpdateValues([state](ArrWindowValues& v) { v.values.mixerState = state; });
    }
    if (!fromUser) return;
    // For these two views the focus goes straight to the pages, without FocusMixer and therefore
    // without setting up the arrows.
    if (view == MixerView::TransposeAll || view == MixerView::LpfAmount) {
        if (form_.PageControl()->currentIndex() == static_cast<int>(MainPage::PlugAndPlay))
            form_.Ui().MixerPageControl->setFocus();
    } else {
        FocusMixer(true);
    }
}

void TMixerPanel::FocusMixer(bool fromUser)
{
    // Taking the focus during loading or from another main page would disturb what the user sees
    // there, so the call is dropped.
    if (SongFiles.Loading || form_.PageControl()->currentIndex() != static_cast<int>(MainPage::PlugAndPlay))
        return;
    form_.Ui().MixerPageControl->setFocus();
    if (fromUser && ExtendedShown()) SetupMixerUpDown();
}

void TMixerPanel::MixerStandardClick()
{
    form_.SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    form_.Ui().MixerPageControl->setCurrentIndex(0);
}

void TMixerPanel::MixerComboClick()
{
    // The main page is switched first, so that the mixer is in view when its own page changes.
    form_.SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    form_.Ui().MixerPageControl->setCurrentIndex(1);
}

void TMixerPanel::MixerPageControlChange()
{
    // The arrows belong to one page and column, so a page switch drops both; the next step key on
    // the extended page starts at column 1 again.
    udMixer3_->hide();
    udTag_ = 0;
    const bool extended = ExtendedShown();
    extendedHeader_->setVisible(extended);
    for (QToolButton* b : scale_)
        b->setVisible(!extended);
    // The header and buttons above are swapped even without a song, while the rows are refreshed
    // just when there are tracks and loading is over.
    if (SongFiles.Loading || NumTracks == 0) return;
    RefreshAll();
    // The column heads are placed once the header's layout has run.
    QTimer::singleShot(0, this, &TMixerPanel::RefreshGridRows);
}

// ---- events ---------------------------------------------------------------------------------------

bool TMixerPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        const QVariant track = watched->property(kTrackProperty);
        // Widgets without the track property are panels or the grid, and their focus changes mean
        // nothing here.
        if (!track.isValid()) break;
        const QVariant column = watched->property(kColumnProperty);
        const auto mods = QGuiApplication::keyboardModifiers();
        // A column marks an edit box; a track without a column is a bar. The event is then passed
        // on, so the control still receives its focus.
        if (column.isValid())
            MixerEditEnter(track.toInt(), column.toInt(), mods);
        else
            TrackBarEnter(track.toInt());
        break;
    }
    case QEvent::Resize:
    case QEvent::Show:
        // Placement waits for the event loop, because the other widgets may not have their new
        // sizes yet. Several such events just place the rows again.
        if (watched == form_.Grid()->viewport() || watched == standard_ || watched == extended_)
            QTimer::singleShot(0, this, &TMixerPanel::RefreshGridRows);
        break;
    case QEvent::Wheel:
        // The mixer's rows scroll with the grid.
        if (watched == standard_ || watched == extended_ || watched->property(kTrackProperty).isValid()) {
            if (qobject_cast<QScrollBar*>(watched)) break; // a bar's own wheel changes its value
            // The wheel event is handed to the grid's scroll bar, whose valueChanged signal brings
            // the mixer rows along. Returning true stops the widget under the pointer from
            // handling it as well.
            QApplication::sendEvent(form_.Grid()->verticalScrollBar(), event);
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mainwindow::ui
