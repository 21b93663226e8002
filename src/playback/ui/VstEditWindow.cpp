// The VST editor window: building it for an instance, the plug-in's own editor or the slider rows,
// docking and floating, the process-mode group and the window's keys. The program group's
// handlers are in VstEditPrograms.cpp, the editor link in VstEditorLinks.cpp.
#include "playback/ui/VstEditWindow.h"

#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "platform/qt/WindowPlace.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstRack.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace playback::ui {

namespace {

using vst::TVstPlugIn;

constexpr int kRowPitch = 19;       // one slider row
constexpr int kSliderWidth = 370;   // client width of a window of sliders
constexpr int kMaxSliderArea = 500; // taller rows scroll
// Space left below the slider rows of a floating window; the plug-in's own editor gets none.
constexpr int kBottomMargin = 5;
constexpr int kEditorIdleMs = 40; // the plug-in's own editor redraws on its idle calls
constexpr int kGap = 3;

// Shown once until the program restarts: "Ignore" on the channel-0 note.
bool forceMidi0NoteOff = false;

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The plug-in's own editor needs a window of the X server; elsewhere (offscreen) it has none.
bool NativeEditorsPossible()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QPushButton* Button(const char* name, const char* text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Keeps Enter from pressing one of these buttons when their parent window is a dialog.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* Check(const char* name, const char* text, QWidget* parent)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

} // namespace

// One set of hooks serves all editor windows and is created on the first call. The reference is
// writable, so a hook can be set after a window exists. A hook may be empty, so test it before
// calling.
VstEditorHooks& EditorHooks()
{
    static VstEditorHooks hooks;
    return hooks;
}

TVSTEWindow::TVSTEWindow(QWidget* owner) : QWidget(owner, owner ? Qt::Tool : Qt::Window)
{
    setObjectName("VSTEWindow");
    setWindowTitle("VST Effect");
    // CustomizeWindowHint switches off the default title bar buttons, and the other two hints
    // bring back just the title and the close button. ShowAsWindow repeats this, because setParent
    // with new flags replaces these.
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FlowPanel1 = new QWidget(this);
    FlowPanel1->setObjectName("FlowPanel1");
    BuildGroups();
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Panel2 keeps the size the code gives it instead of following the viewport. BuildSliders,
    // SizeEditor, SizeFromEditor and LayOut set that size, and the scroll bars appear when it
    // exceeds the box.
    ScrollBox1->setWidgetResizable(false);
    Panel2 = new QWidget;
    Panel2->setObjectName("Panel2");
    Panel2->resize(463, 1000);
    ScrollBox1->setWidget(Panel2);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TVSTEWindow::Timer1Timer);
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(kEditorIdleMs);
    connect(idleTimer_, &QTimer::timeout, this, [this] {
        // Timer ticks can arrive between instances or after a failed opening, so both conditions
        // are tested on each tick.
        if (AEffect && EditorOpen) AEffect->EditIdle();
    });
    // This reaches only the widgets that exist by now, so it has to follow the building of the
    // groups. Slider rows come later and are registered in BuildSliders.
    WatchKeys(this);
    resize(463, 484);
}

TVSTEWindow::~TVSTEWindow()
{
    Timer1->stop();
    idleTimer_->stop();
    // The plug-in must let go of its editor while the host widget still exists; FreeSliders
    // deletes that widget next.
    ClosePlugInEditor();
    FreeSliders();
    // The link is cleared only if it still points here, so a window that has taken over the
    // instance keeps it.
    if (AEffect && AEffect->EditWindow == this) AEffect->EditWindow = nullptr;
    if (docked_ && EditorHooks().presetDataDocked) EditorHooks().presetDataDocked(false);
}

// FlowPanel1 must exist before this runs, as both groups are its children. It has no layout of its
// own: LayOut places the groups from their size hints. The two radio buttons exclude each other
// because they share the parent Panel4.
void TVSTEWindow::BuildGroups()
{
    Panel3 = new QGroupBox("Program", FlowPanel1);
    Panel3->setObjectName("Panel3");
    auto* program = new QGridLayout(Panel3);
    program->setContentsMargins(4, 2, 4, 2);
    program->setSpacing(2);
    btnProgram = Button("btnProgram", "Select program", Panel3);
    btnName = Button("btnName", "Name", Panel3);
    cbLockProg = Check("cbLockProg", "Lock program (no MIDI)", Panel3);
    btnSaveProg = Button("btnSaveProg", "Save FX file", Panel3);
    btnEffsFile = Button("btnEffsFile", "Open FX file", Panel3);
    btnDeleteprog = Button("btnDeleteprog", "Delete from Arrangement", Panel3);
    stProgFile = new QLabel(Panel3);
    stProgFile->setObjectName("stProgFile");
    program->addWidget(btnProgram, 0, 0, 1, 3);
    program->addWidget(btnName, 1, 0);
    program->addWidget(btnSaveProg, 1, 1);
    program->addWidget(btnEffsFile, 1, 2);
    program->addWidget(cbLockProg, 2, 0, 1, 2);
    program->addWidget(btnDeleteprog, 2, 2);
    program->addWidget(stProgFile, 3, 0, 1, 3);

    Panel4 = new QGroupBox("Process mode", FlowPanel1);
    Panel4->setObjectName("Panel4");
    auto* mode = new QGridLayout(Panel4);
    mode->setContentsMargins(4, 2, 4, 2);
    mode->setSpacing(2);
    cbActive = Check("cbActive", "Active", Panel4);
    btnPanic = Button("btnPanic", "Reset", Panel4);
    cbForceMidi0 = Check("cbForceMidi0", "Force to MIDI channel 0", Panel4);
    rbReplace = new QRadioButton("Replace", Panel4);
    rbReplace->setObjectName("rbReplace");
    rbMix = new QRadioButton("Mix (50/50)", Panel4);
    rbMix->setObjectName("rbMix");
    btnKeyboard = Button("btnKeyboard", "Virtual keyboard", Panel4);
    mode->addWidget(cbActive, 0, 0);
    mode->addWidget(btnPanic, 0, 1);
    mode->addWidget(cbForceMidi0, 1, 0, 1, 2);
    mode->addWidget(rbReplace, 2, 0);
    mode->addWidget(rbMix, 2, 1);
    mode->addWidget(btnKeyboard, 3, 0, 1, 2);

    // The process-mode boxes act on the user's clicks only; the program lock on every change.
    connect(cbActive, &QCheckBox::clicked, this, &TVSTEWindow::cbActiveClick);
    connect(rbReplace, &QRadioButton::clicked, this, &TVSTEWindow::rbReplaceClick);
    connect(rbMix, &QRadioButton::clicked, this, &TVSTEWindow::rbReplaceClick);
    connect(cbForceMidi0, &QCheckBox::clicked, this, &TVSTEWindow::cbForceMidi0Click);
    // Being bound to toggled, this handler also runs when showEvent sets the box from the tracks.
    // The showing_ flag tells it that no user is behind the change.
    connect(cbLockProg, &QCheckBox::toggled, this, &TVSTEWindow::cbLockProgClick);
    connect(btnPanic, &QPushButton::clicked, this, &TVSTEWindow::btnPanicClick);
    connect(btnKeyboard, &QPushButton::clicked, this, &TVSTEWindow::btnKeyboardClick);
    connect(btnProgram, &QPushButton::clicked, this, &TVSTEWindow::btnProgramClick);
    connect(btnName, &QPushButton::clicked, this, &TVSTEWindow::btnNameClick);
    connect(btnSaveProg, &QPushButton::clicked, this, &TVSTEWindow::btnSaveProgClick);
    connect(btnEffsFile, &QPushButton::clicked, this, &TVSTEWindow::btnEffsFileClick);
    connect(btnDeleteprog, &QPushButton::clicked, this, &TVSTEWindow::btnDeleteprogClick);
}

std::string TVSTEWindow::EffectName(bool withInstance) const
{
    return AEffect ? vst::EffectNameOf(*AEffect, withInstance) : std::string();
}

// ---- Building ------------------------------------------------------------------------------

void TVSTEWindow::CreateEditor(TVstPlugIn* effect)
{
    // Binds the window to an instance and builds either the host for the plug-in's own editor or
    // the slider rows. Asking again for the same instance only brings the window forward, so an
    // open editor is not rebuilt.
    if (!effect) return;
    if (effect == AEffect) {
        show();
        raise();
        return;
    }
    // The old editor is closed while AEffect still names the old instance; after the reassignment
    // the close would go to the new one.
    ClosePlugInEditor();
    if (AEffect && AEffect->EditWindow == this) AEffect->EditWindow = nullptr;
    AEffect = effect;
    AEffect->EditWindow = this;
    const std::string name = EffectName(true);
    if (name.empty()) return;
    setWindowTitle(Q(name));
    // EditWindow has to be set by now, because the bus slot is found through that link.
    SetProcessMode();
    FreeSliders();
    const int32_t flags = AEffect->EffectOptions();
    // An instance without parameters would give an empty slider page, so it is tried with its own
    // editor even if it does not report one. Where native editors are impossible, sliders are
    // built in every case.
    ownEditor_ = ((flags & vst::effFlagsHasEditor) || AEffect->numParams() == 0) && NativeEditorsPossible();
    if (ownEditor_) {
        editorHost_ = new QWidget(Panel2);
        editorHost_->setObjectName("EditorHost");
        // The host needs a window handle of its own, since OpenPlugInEditor passes that handle to
        // the plug-in.
        editorHost_->setAttribute(Qt::WA_NativeWindow);
        if (const auto rect = AEffect->EditGetRect()) // some plug-ins know it only once open
            editorHost_->setFixedSize(std::max(rect->Right - rect->Left, 1), std::max(rect->Bottom - rect->Top, 1));
        // A hidden window leaves the opening to showEvent.
        if (isVisible()) OpenPlugInEditor();
    } else {
        ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        BuildSliders();
    }
    vst::TVstPrograms& programs = AEffect->Programs;
    programs.Fit(*AEffect);
    // Timer1Timer also reads the enabled state of this button, so a plug-in with one program is
    // not watched for program switches.
    if (AEffect->numPrograms() >= 2) {
        btnProgram->setEnabled(true);
        SetProgramButton(Q(AEffect->GetProgramName()));
    } else {
        btnProgram->setEnabled(false);
        SetProgramButton(Q(std::string(vst::kDefaultProgramCaption)));
    }
    Top1 = y();
    Left1 = x();
    LayOut();
}

// Puts the instance's settings into the boxes. An instrument counts as active and replacing, with
// those boxes locked; an effect takes its values from its bus slot. An effect that cannot replace
// shows Mix whatever its slot says. The setChecked calls emit no clicked signal, so the
// process-mode handlers do not run.
void TVSTEWindow::SetProcessMode()
{
    const bool synth = AEffect->isSynth;
    const bool canReplace = (AEffect->EffectOptions() & vst::effFlagsCanReplacing) != 0;
    bool replace = synth || canReplace;
    bool active = true;
    if (!synth)
        if (const vst::TVSTEffectRec* slot = BusSlot()) {
            active = slot->chk;
            if (canReplace) replace = slot->replace;
        }
    cbActive->setChecked(active);
    cbActive->setEnabled(!synth);
    rbReplace->setEnabled(!synth);
    rbMix->setEnabled(!synth);
    cbLockProg->setEnabled(synth);
    cbForceMidi0->setEnabled(synth);
    rbReplace->setChecked(replace);
    // Both calls are needed: Qt does not uncheck the marked button of an exclusive pair directly.
    // With replace false, rbReplace gives up its mark only when rbMix takes it.
    rbMix->setChecked(!replace);
}

// Deletes the rows and the editor host alike, so a window can change between the two kinds. The
// plug-in's editor must be closed first, as both callers do. The lists are emptied so that no row
// index reaches a deleted widget.
void TVSTEWindow::FreeSliders()
{
    for (auto* list : {&Labels, &Values})
        for (QLabel* w : *list)
            delete w;
    for (QScrollBar* s : ScrollBars)
        delete s;
    ScrollBars.clear();
    Labels.clear();
    Values.clear();
    delete editorHost_;
    editorHost_ = nullptr;
}

void TVSTEWindow::BuildSliders()
{
    const int params = std::max(AEffect->numParams(), 0);
    Updating = true;
    for (int i = 0; i < params; ++i) {
        const std::string name = AEffect->GetParamName(i);
        // The list ends at the first unnamed parameter. Skipping it instead would break the rule
        // that row i stands for parameter i, on which RefreshSliders and ScrollBar1Change rely.
        if (name.empty()) break;
        const int y = kRowPitch * i;
        auto* bar = new QScrollBar(Qt::Horizontal, Panel2);
        bar->setObjectName(QString("ScrollBar%1").arg(i + 1));
        bar->setRange(0, 1000);
        bar->setProperty("Tag", i);
        bar->setGeometry(4, y + 1, 190, kRowPitch - 2);
        bar->setToolTip(Q(name));
        // Parameters run from 0 to 1 and the bar from 0 to 1000, so 0.25 is shown as 250. The
        // value is set before the signal is connected and thus is not sent back.
        bar->setValue(int(std::nearbyint(AEffect->GetParameter(i) * 1000.0)));
        connect(bar, &QScrollBar::valueChanged, this, [this, i] { ScrollBar1Change(i); });
        auto* label = new QLabel(Panel2);
        label->setObjectName(QString("Label%1").arg(i + 1));
        label->setGeometry(198, y, 96, kRowPitch);
        auto* value = new QLabel(Panel2);
        value->setObjectName(QString("Value%1").arg(i + 1));
        value->setGeometry(296, y, 54, kRowPitch);
        ScrollBars.push_back(bar);
        Labels.push_back(label);
        Values.push_back(value);
        for (QWidget* w : {static_cast<QWidget*>(bar), static_cast<QWidget*>(label), static_cast<QWidget*>(value)}) {
            WatchKeys(w);
            // Children added to a parent that is already visible stay hidden until they are shown
            // explicitly.
            w->show();
        }
    }
    RefreshSliders();
    Updating = false;
    const int range = kRowPitch * int(ScrollBars.size());
    Panel2->resize(kSliderWidth, std::max(range, 1));
    // With 10 rows the area is 190 high. With 40 rows it would be 760, so it is cut to 500 and the
    // rest scrolls, while Panel2 keeps the full 760.
    resize(kSliderWidth, std::min(range, kMaxSliderArea) + FlowHeight(kSliderWidth) + kBottomMargin);
}

void TVSTEWindow::RefreshSliders()
{
    // Without this flag each setValue would run ScrollBar1Change and write the rounded value into
    // the plug-in: 0.1234 becomes 123 on the bar and would return as 0.123. The former state is
    // restored because BuildSliders calls this with the flag already set.
    const bool keep = Updating;
    Updating = true;
    for (size_t i = 0; i < ScrollBars.size(); ++i) {
        const int p = int(i);
        ScrollBars[i]->setValue(int(std::nearbyint(AEffect->GetParameter(p) * 1000.0)));
        std::string text = AEffect->GetParamDisplay(p);
        // A display of "-6.0" with the unit "dB" reads "-6.0 [dB]"; without a unit the brackets
        // are left out.
        if (const std::string unit = AEffect->GetParamLabel(p); !unit.empty()) text += " [" + unit + "]";
        Labels[i]->setText(Q(text));
    }
    Updating = keep;
}

void TVSTEWindow::ScrollBar1Change(int row)
{
    // Bar changes made by the code itself stop here; only those from the user reach the plug-in. A
    // bar at 250 sends 0.25, and the text is then read back from the plug-in in its own format.
    if (Updating || !AEffect || row < 0 || row >= int(ScrollBars.size())) return;
    AEffect->SetParameter(row, float(ScrollBars[size_t(row)]->value()) / 1000.0f);
    Values[size_t(row)]->setText(Q(AEffect->GetParamDisplay(row)));
}

// ---- The plug-in's own editor --------------------------------------------------------------------

void TVSTEWindow::OpenPlugInEditor()
{
    // May be called repeatedly: an editor that is already open, or a window of sliders, returns at
    // once. That is why docking can call it after show(), whose showEvent may have opened the
    // editor already.
    if (!ownEditor_ || EditorOpen || !AEffect || !editorHost_) return;
    try {
        const WId id = editorHost_->winId();
        AEffect->EditOpen(reinterpret_cast<void*>(id));
        // Called without a handle, EditOpen reports whether the editor really opened. An exception
        // counts as not open, so a later show tries again.
        EditorOpen = AEffect->EditOpen();
        AEffect->EditIdle();
    } catch (...) {
        EditorOpen = false;
    }
    SizeFromEditor(51);
    // A window opened while hidden starts its idle calls later, in showEvent.
    if (EditorOpen && isVisible()) idleTimer_->start();
}

void TVSTEWindow::ClosePlugInEditor()
{
    // The timer stops before the test, so it is off even when no editor is open. An exception from
    // the plug-in is swallowed and the state still becomes closed, which lets the next opening go
    // ahead.
    idleTimer_->stop();
    if (!EditorOpen || !AEffect) return;
    try {
        AEffect->EditClose();
    } catch (...) {
    }
    EditorOpen = false;
}

void TVSTEWindow::SizeEditor(int width, int height)
{
    if (!editorHost_ || width <= 0 || height <= 0) return;
    editorHost_->setFixedSize(width, height);
    Panel2->resize(width, height);
    // When docked, the page's layout decides the window size and only the host and Panel2 change.
    // When floating, the minimum width is lowered first if needed, as it would otherwise hold back
    // a shrinking editor.
    if (!docked_) {
        const int w = std::max(width, MinWidth);
        setMinimumWidth(std::min(minimumWidth(), w));
        resize(w, FlowHeight(w) + height);
    }
    LayOut();
}

// The window takes the editor's rectangle: its width when at least `threshold`, its height below
// the groups when at least `threshold`.
void TVSTEWindow::SizeFromEditor(int threshold)
{
    if (!editorHost_ || !AEffect) return;
    const auto rect = AEffect->EditGetRect();
    if (!rect) return;
    // Each side is judged alone. With a threshold of 51, a rectangle of 800 by 40 sets the
    // window's width to at least 800 and leaves its height as it was.
    const int w = rect->Right - rect->Left, h = rect->Bottom - rect->Top;
    if (w > 0 && h > 0) {
        editorHost_->setFixedSize(w, h);
        Panel2->resize(w, h);
    }
    if (docked_) {
        LayOut();
        return;
    }
    int width = this->width(), height = this->height();
    if (w >= threshold) {
        width = std::max(w, MinWidth);
        setMinimumWidth(width);
    }
    // Taken from the new width, because a change of width can move the groups from one row to two.
    const int flow = FlowHeight(width);
    if (h >= threshold) height = h + flow;
    setMinimumHeight(flow + 20);
    resize(width, height);
    LayOut();
}

// ---- Layout ------------------------------------------------------------------------------------

int TVSTEWindow::FlowHeight(int width) const
{
    // The groups share a row if both widths and three gaps fit. Hints of 250 and 180 need 439, so
    // a width of 463 takes one row and 370 stacks them. The sizing methods and LayOut all use this
    // result, which keeps the window's height and the placing of the groups in step.
    const QSize a = Panel3->sizeHint(), b = Panel4->sizeHint();
    if (!docked_ && a.width() + b.width() + 3 * kGap <= width) return std::max(a.height(), b.height()) + 2 * kGap;
    return a.height() + b.height() + 3 * kGap;
}

void TVSTEWindow::LayOut()
{
    const QSize a = Panel3->sizeHint(), b = Panel4->sizeHint();
    int flowHeight = FlowHeight(width());
    if (docked_) {
        // The groups stand on the left of the editor.
        const int flowWidth = std::max(a.width(), b.width()) + 2 * kGap;
        FlowPanel1->setGeometry(0, 0, flowWidth, height());
        Panel3->setGeometry(kGap, kGap, flowWidth - 2 * kGap, a.height());
        Panel4->setGeometry(kGap, 2 * kGap + a.height(), flowWidth - 2 * kGap, b.height());
        ScrollBox1->setGeometry(flowWidth, 0, std::max(width() - flowWidth, 0), height());
    } else {
        FlowPanel1->setGeometry(0, 0, width(), flowHeight);
        Panel3->setGeometry(kGap, kGap, a.width(), a.height());
        // The height itself tells which arrangement FlowHeight chose: a stack is the sum of both
        // heights plus three gaps, which is more than the taller one plus two. A change to either
        // formula there has to be made here as well.
        if (flowHeight == std::max(a.height(), b.height()) + 2 * kGap)
            Panel4->setGeometry(2 * kGap + a.width(), kGap, b.width(), b.height());
        else
            Panel4->setGeometry(kGap, 2 * kGap + a.height(), b.width(), b.height());
        const int margin = ownEditor_ ? 0 : kBottomMargin;
        ScrollBox1->setGeometry(0, flowHeight, width(), std::max(height() - flowHeight - margin, 0));
    }
    if (!ownEditor_ && !ScrollBars.empty()) {
        // The rows take the width the vertical scroll bar leaves (the viewport may not know it yet).
        const int rows = kRowPitch * int(ScrollBars.size());
        // For example, 30 rows need 570; in a box 500 high the vertical bar appears and its width
        // is taken off the rows.
        const int bar = rows > ScrollBox1->height() ? ScrollBox1->verticalScrollBar()->sizeHint().width() : 0;
        Panel2->resize(std::max(ScrollBox1->width() - bar, 1), rows);
    }
}

void TVSTEWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // LayOut sizes only child widgets, never the window itself, so it cannot set off another
    // resize event here.
    LayOut();
}

// ---- Docking -----------------------------------------------------------------------------------

void TVSTEWindow::FitIn_tabPresetData()
{
    // Moves the window into the preset data page. Visibility and floating position are noted
    // first, as ShowAsWindow restores them; the position counts only if the window was ever
    // placed.
    QWidget* page = EditorHooks().presetDataPage ? EditorHooks().presetDataPage() : nullptr;
    if (!page || docked_) return;
    WasVisible = isVisible();
    if (platform::qt::WasPlaced(*this)) {
        Top1 = y();
        Left1 = x();
    }
    hide();
    // Changing the parent can replace the native window handle, so the plug-in gives up the old
    // one before setParent and receives a valid one afterwards.
    ClosePlugInEditor();
    setMinimumHeight(0);
    setMinimumWidth(0);
    // Set before the layout and the reopening, since FlowHeight, LayOut and SizeFromEditor choose
    // the docked arrangement by this flag.
    docked_ = true;
    setParent(page, Qt::Widget);
    if (!page->layout()) {
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    page->layout()->addWidget(this);
    if (EditorHooks().presetDataDocked) EditorHooks().presetDataDocked(true);
    LayOut();
    // setParent leaves a widget hidden, so it has to be shown again.
    show();
    OpenPlugInEditor();
}

void TVSTEWindow::ShowAsWindow()
{
    if (!docked_) return;
    // The reverse of docking in the same order: hide, close the editor, change the parent, then
    // lay out and reopen. If the window was hidden when it was docked, it stays hidden.
    hide();
    ClosePlugInEditor();
    setMinimumHeight(0);
    if (QWidget* page = parentWidget(); page && page->layout()) page->layout()->removeWidget(this);
    QWidget* owner = EditorHooks().owner;
    setParent(owner, owner ? Qt::Tool : Qt::Window);
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    docked_ = false;
    if (EditorHooks().presetDataDocked) EditorHooks().presetDataDocked(false);
    LayOut();
    OpenPlugInEditor();
    // Where it floated before; a window that never floated goes over the main window when shown.
    if (platform::qt::WasPlaced(*this)) move(Left1, Top1);
    if (WasVisible) show();
}

// ---- Process mode --------------------------------------------------------------------------------

bool TVSTEWindow::FindBusSlot(int& bus, int& slot) const
{
    // Searches the chains by their instances' link to this window and takes the first hit. On
    // false, bus and slot are left untouched. An instance that sits in no chain, such as one used
    // only by tracks, is not found.
    if (!vst::VstRack || !AEffect) return false;
    for (int b = vst::kMainExBus; b <= vst::kLastPanelBus; ++b) {
        const auto& chain = vst::VstRack->buses.Chain(b);
        for (size_t i = 0; i < chain.size(); ++i)
            if (chain[i].eff && chain[i].eff->EditWindow == this) {
                bus = b;
                slot = int(i);
                return true;
            }
    }
    return false;
}

// The pointer leads into the chain itself, so writing through it changes the live slot. Use it at
// once and do not keep it, since a change of the chain may move the entry.
vst::TVSTEffectRec* TVSTEWindow::BusSlot() const
{
    int bus = 0, slot = 0;
    if (!FindBusSlot(bus, slot)) return nullptr;
    return &vst::VstRack->buses.Chain(bus)[size_t(slot)];
}

void TVSTEWindow::MarkArrChanged()
{
    const VstEditorHooks& h = EditorHooks();
    // While the override window is visible, the arrangement is not told about changes that come
    // through here.
    if (h.overrideWindowVisible && h.overrideWindowVisible()) return;
    if (h.arrHasChanged) h.arrHasChanged();
}

std::vector<int> TVSTEWindow::InstrumentTracks() const
{
    std::vector<int> tracks;
    // Tracks count from 1, and the second limit keeps the index inside the table. Several tracks
    // may share one instance, so the handlers apply a setting to the whole list.
    for (int t = 1; t <= song::NumTracks && t <= song::MaxTracks; ++t)
        if (AEffect && song::Tracks[t].VSTInstrument == AEffect) tracks.push_back(t);
    return tracks;
}

void TVSTEWindow::cbActiveClick()
{
    int bus = 0, slot = 0;
    if (!FindBusSlot(bus, slot)) return;
    vst::TVstBuses& buses = vst::VstRack->buses;
    buses.Chain(bus)[size_t(slot)].chk = cbActive->isChecked();
    if (bus == buses.CurrentBus && buses.hooks.showBus) buses.hooks.showBus();
    // Called after the new state is stored in the slot, so the effects are taken over with it.
    buses.NewVSTEffects();
    if (EditorHooks().arrHasChanged) EditorHooks().arrHasChanged();
}

void TVSTEWindow::rbReplaceClick()
{
    if (vst::TVSTEffectRec* slot = BusSlot()) {
        // Both radio buttons arrive here; the state of rbReplace alone tells which one was chosen.
        slot->replace = rbReplace->isChecked();
        vst::VstRack->buses.NewVSTEffects(); // a running play takes it at its next block
    }
    MarkArrChanged();
}

void TVSTEWindow::cbForceMidi0Click()
{
    if (!forceMidi0NoteOff) {
        platform::qt::BoxRequest box;
        box.caption = "Check to force all MIDI events to channel 0.";
        box.text = "NOTE: Some VST Instruments require this in order to play.";
        box.buttons = {platform::qt::Answer::Ok, platform::qt::Answer::Ignore};
        // Ignore silences the note for all editor windows until the program ends. Either answer
        // goes on to apply the setting.
        if (platform::qt::MessageBoxes::Show(box) == platform::qt::Answer::Ignore) forceMidi0NoteOff = true;
    }
    MarkArrChanged();
    for (int t : InstrumentTracks())
        song::Tracks[t].VSTIMustBeChnlZero = cbForceMidi0->isChecked();
    if (vst::VstRack) vst::VstRack->render.RebuildInstruments();
}

void TVSTEWindow::cbLockProgClick()
{
    const bool locked = cbLockProg->isChecked();
    const std::vector<int> tracks = InstrumentTracks();
    // Unlocking an instrument that names no MIDI programs asks once for all its tracks.
    const bool risky = std::any_of(tracks.begin(), tracks.end(), [](int t) {
        return song::Tracks[t].VSTILockedProg && !song::Tracks[t].VSTIHasMidiProgs;
    });
    if (!locked && risky && !showing_) {
        const auto answer = platform::qt::MessageBoxes::Confirm(
            "This VST Instrument may not respond correctly to Midi Program Changes.\nAre you sure you want to "
            "unlock?",
            {platform::qt::Answer::Yes, platform::qt::Answer::No}, platform::qt::Answer::No);
        if (answer != platform::qt::Answer::Yes) {
            // Puts the tick back without emitting toggled, which would run this handler a second
            // time.
            const QSignalBlocker block(cbLockProg);
            cbLockProg->setChecked(true);
            return;
        }
    }
    bool changed = false;
    for (int t : tracks) {
        // The comparison must come before the assignment. If tracks that share the instrument
        // disagree, a toggle while showing brings them to one value, and that counts as a change.
        changed = changed || song::Tracks[t].VSTILockedProg != locked;
        song::Tracks[t].VSTILockedProg = locked;
    }
    // Showing the window only shows the tracks' setting: nothing changed then.
    if (!showing_ || changed) MarkArrChanged();
}

void TVSTEWindow::btnPanicClick()
{
    // PumpFor handles events while it waits, so another click could arrive in the middle of the
    // reset. The flag and the disabled button keep the off and on calls from interleaving.
    if (!AEffect || resetting_) return;
    resetting_ = true;
    btnPanic->setEnabled(false);
    // The state calls wait for a block the engine is processing; the waits keep the window going.
    AEffect->MainsChanged(false);
    platform::qt::PumpFor(100);
    AEffect->Idle();
    AEffect->EditIdle();
    platform::qt::PumpFor(0);
    AEffect->MainsChanged(true);
    platform::qt::PumpFor(100);
    AEffect->Idle();
    AEffect->EditIdle();
    btnPanic->setEnabled(true);
    resetting_ = false;
}

void TVSTEWindow::btnKeyboardClick()
{
    if (EditorHooks().showKeyboard) EditorHooks().showKeyboard();
}

// ---- Window events -------------------------------------------------------------------------------

void TVSTEWindow::showEvent(QShowEvent* event)
{
    if (isWindow()) platform::qt::PlaceOnFirstShow(*this, EditorHooks().owner);
    QWidget::showEvent(event);
    if (!AEffect) return;
    SetProcessMode(); // the bus slot may have come after the window
    OpenPlugInEditor();
    // If the editor was open already, OpenPlugInEditor returned before starting the timer that
    // hideEvent had stopped, so it is started here.
    if (EditorOpen) idleTimer_->start();
    // Takes over the program the plug-in is on now, which may have changed while the window was
    // hidden and its timer stood still.
    SelectProg(-1);
    donotclose = false;
    Timer1->start();
    showing_ = true;
    for (int t : InstrumentTracks()) {
        cbForceMidi0->setChecked(song::Tracks[t].VSTIMustBeChnlZero);
        cbLockProg->setChecked(song::Tracks[t].VSTILockedProg);
    }
    showing_ = false;
    if (AEffect->numPrograms() > 0)
        ShowProgramFile();
    else
        stProgFile->setText("Empty");
}

void TVSTEWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Timer1->stop();
    idleTimer_->stop();
    if (!isHidden()) return; // only the tab page went: the window itself stays
    const VstEditorHooks& h = EditorHooks();
    if (!h.keyboardModeRunning || !h.keyboardModeRunning() || !h.keyboardVisible || !h.keyboardVisible()) return;
    if (vst::VstRack) {
        vst::TVstPlugIns& list = vst::VstRack->buses.Host().VstPlugIns();
        // The virtual keyboard is shared, so it goes away only with the last visible editor
        // window.
        for (int i = 0; i < list.Count(); ++i)
            if (TVSTEWindow* other = list[i].EditWindow; other && other != this && other->isVisible()) return;
    }
    if (h.hideKeyboard) h.hideKeyboard();
}

// Covers the widget and the children it has at this moment; anything created later needs its own
// call. Qt keeps a filter once per object, so a repeated call does no harm.
void TVSTEWindow::WatchKeys(QWidget* widget)
{
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool TVSTEWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The window sees every key first, whichever of its controls has the focus.
    if (event->type() == QEvent::KeyPress && watched != this) {
        auto* key = static_cast<QKeyEvent*>(event);
        const VstEditorHooks& h = EditorHooks();
        if (h.keyDown && h.keyDown(key->key(), key->modifiers())) return true;
    } else if (event->type() == QEvent::KeyRelease && watched != this &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The release of Esc is passed on directly, because a focused control might otherwise keep
        // it from the window.
        keyReleaseEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TVSTEWindow::keyPressEvent(QKeyEvent* event)
{
    const VstEditorHooks& h = EditorHooks();
    if (h.keyDown && h.keyDown(event->key(), event->modifiers())) return;
    QWidget::keyPressEvent(event);
}

void TVSTEWindow::keyReleaseEvent(QKeyEvent* event)
{
    // The window closes on the release of Esc, not on its press, and a held key's repeated
    // releases do not count.
    if (event->key() != Qt::Key_Escape || event->isAutoRepeat()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // The Esc that closed the program picker is not meant for this window.
    if (donotclose) {
        donotclose = false;
    } else if (isVisible() && !docked_) {
        close();
    }
}

} // namespace playback::ui
