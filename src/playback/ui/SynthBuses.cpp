// The synth panel's VST effect buses: the bus menu and the chain of the bus shown, with its check
// marks, order, drops, "Bypass all", the MainEx use mode, "Assign Bus", the "Add Fx" menu, the
// default chains of the settings file and the plug-ins' idle timer. What the buttons do to the
// chains is vst::TVstBuses'; this file shows it.
#include "playback/ui/SynthForm.h"

#include "platform/qt/MessageBoxes.h"
#include "platform/qt/TextButtons.h"
#include "song/Common.h"

#include <QAction>
#include <QActionGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace playback::ui {

namespace {

using vst::kMainBus;
using vst::kMainExBus;

const char* const kListHint =
    "Add effects here.\r\nClick effect to show the edit window.\r\nNote: edit windows may be "
    "hidden behind each other.";
const char* const kNoEffectsText =
    "You have no VST effects in the Setup list yet! You need to add some at first.";

QString BusCaption(int bus)
{
    if (bus == kMainExBus) return "Main X";
    if (bus == kMainBus) return "Main";
    return QString("Bus %1").arg(bus);
}

// A left click on the empty list asks for effects first.
class EmptyListClick : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            // The filter sits on the list's viewport, so the watched object's parent is the list
            // itself.
            auto* list = static_cast<QListWidget*>(watched->parent());
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && list->count() == 0)
                platform::qt::MessageBoxes::Info(
                    "You need to insert some effects at first. Use the \"Add Effects..\" button.");
        }
        // The event is never consumed, so the list still handles the click in its usual way.
        return false;
    }
};

} // namespace

// Creates the bus controls and wires them to the handlers below. It has to run before ShowBus,
// SelectVSTBus or the timer handler, which use these widgets without testing them for null.
void TSynthForm::BuildBuses()
{
    // The panel's effects group holds "Bypass all" and the use-mode button already.
    QGroupBox* box = gbVSTFx;
    // The cast is unchecked: the group must already have a vertical box layout, to which the two
    // new rows are added at the end.
    auto* rows = static_cast<QVBoxLayout*>(box->layout());

    btnBusChain =
        platform::qt::TextToolButton(box, "btnBusChain", "Main", "Select the bus whose effects are listed");
    btnBusChain->setPopupMode(QToolButton::InstantPopup);
    pmVSTBus = new QMenu(btnBusChain);
    pmVSTBus->setObjectName("pmVSTBus");
    auto* busGroup = new QActionGroup(pmVSTBus);
    for (int bus = kMainExBus; bus <= vst::kLastPanelBus; ++bus) {
        QAction* a = pmVSTBus->addAction(bus == kMainExBus ? "MainEx (X)"
                                         : bus == kMainBus ? "Main (M)"
                                                           : QString("Bus %1").arg(bus));
        // The bus number travels as the action's data; SelectVSTBus, mAnyVSTBus and ShowBus find
        // the bus by it and not by the caption.
        a->setData(bus);
        a->setCheckable(true);
        a->setChecked(bus == kMainBus);
        busGroup->addAction(a);
        // triggered comes from the user's choice and not from setChecked, so ShowBus can move the
        // check mark without selecting the bus again.
        connect(a, &QAction::triggered, this, [this, a] { mAnyVSTBus(a); });
    }
    btnBusChain->setMenu(pmVSTBus);
    btnBusChain->setProperty("Tag", kMainBus);

    // The MainEx use mode (the button sits beside "Bypass all").
    btnPreProc->setEnabled(false);
    btnPreProc->setPopupMode(QToolButton::InstantPopup);
    btnPreProc->setToolTip("When the extra main effects are used");
    pmPreProc = new QMenu(btnPreProc);
    pmPreProc->setObjectName("pmPreProc");
    auto* modes = new QActionGroup(pmPreProc);
    const std::tuple<const char*, const char*, int> items[] = {
        {"UseToSpeakers", "Use when playing to speakers", vst::kUseToSpeakers},
        {"UseToFile", "Use when playing to file", vst::kUseToFile},
        {"UseForboth", "Use for both", vst::kUseForBoth}};
    for (const auto& [name, caption, mode] : items) {
        QAction* a = pmPreProc->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(true);
        a->setData(mode);
        modes->addAction(a);
        // The mode is copied into the lambda because the local items array is gone when the click
        // comes.
        connect(a, &QAction::triggered, this, [this, m = mode] {
            m == vst::kUseToSpeakers ? UseToSpeakersClick()
            : m == vst::kUseToFile   ? UseToFileClick()
                                     : UseForbothClick();
        });
    }
    btnPreProc->setMenu(pmPreProc);
    // A starting label only; ShowBus replaces it with the use mode that the rack's buses hold.
    SetUseModeButton(vst::kUseForBoth);

    btnBypassAllEffects->setEnabled(true);
    btnBypassAllEffects->setText("Bypass all");
    btnBypassAllEffects->setToolTip("Temporarily inactivate all effects");
    // clicked, unlike toggled, is not emitted by setChecked, so ShowBus can set the button from
    // the buses without coming back here.
    connect(btnBypassAllEffects, &QToolButton::clicked, this, [this] { btnBypassAllEffectsClick(); });

    cklVSTEffects = new QListWidget(box);
    cklVSTEffects->setObjectName("cklVSTEffects");
    cklVSTEffects->setMinimumHeight(90);
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss them. The list owns the filter and deletes it.
    cklVSTEffects->viewport()->installEventFilter(new EmptyListClick(cklVSTEffects));
    connect(cklVSTEffects, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Filling the list sets check states, which also emits itemChanged. Without this test
        // ShowBus would send its own rebuild back to the buses as if the user had toggled the
        // effects.
        if (!listing_) cklVSTEffectsClickCheck(item);
    });
    connect(cklVSTEffects, &QListWidget::itemClicked, this, [this] { cklVSTEffectsClick(); });
    connect(cklVSTEffects, &QListWidget::currentRowChanged, this, [this] { UpdateUpDown(); });

    btnVSTEffUp = platform::qt::TextToolButton(box, "btnVSTEffUp", "Up", "Move the effect up");
    btnVSTEffDn = platform::qt::TextToolButton(box, "btnVSTEffDn", "Down", "Move the effect down");
    btnAddEffects = platform::qt::TextToolButton(box, "btnAddEffects", "Add Fx", "Add effects to the bus");
    btnAddEffects->setPopupMode(QToolButton::InstantPopup);
    pmVstEffs = new QMenu(btnAddEffects);
    pmVstEffs->setObjectName("pmVstEffs");
    btnAddEffects->setMenu(pmVstEffs);
    // The menu is filled each time it opens, so it follows the catalogue as it is at that moment.
    connect(pmVstEffs, &QMenu::aboutToShow, this, [this] { pmVstEffsPopup(); });
    btnDropEffect = platform::qt::TextToolButton(box, "btnDropEffect", "Drop effect");
    btnDropALLEffects = platform::qt::TextToolButton(box, "btnDropALLEffects", "Drop all");
    btnVSTBus = platform::qt::TextToolButton(box, "btnVSTBus", "Assign Bus",
                                             "Assign this bus to the selected tracks' channels");
    btnVSTSetAsDefault = platform::qt::TextToolButton(box, "btnVSTSetAsDefault", " Set default");
    btnVSTSetAsDefault->setPopupMode(QToolButton::InstantPopup);
    auto* defaults = new QMenu(btnVSTSetAsDefault);
    defaults->setObjectName("pmSetDefault");
    using vst::DefaultChains;
    for (const auto& [caption, which] : {std::pair{"Save All", DefaultChains::All},
                                         {"Save Main", DefaultChains::Main},
                                         {"Save Main Extended", DefaultChains::MainEx},
                                         {"Save all Aux buses", DefaultChains::AllAux},
                                         {"Save current Aux bus", DefaultChains::CurrentAux}}) {
        QAction* a = defaults->addAction(caption);
        // The name is the mark by which ShowBus finds this one entry to enable or disable it; the
        // other entries stay available for any bus.
        a->setObjectName(which == DefaultChains::CurrentAux ? "SaveCurrentAuxBus" : "");
        connect(a, &QAction::triggered, this, [this, w = which] { SaveFxDefaultClick(w); });
    }
    defaults->addSeparator();
    connect(defaults->addAction("Erase all"), &QAction::triggered, this, [this] { EraseAllDefVSTFxClick(); });
    btnVSTSetAsDefault->setMenu(defaults);

    connect(btnVSTEffUp, &QToolButton::clicked, this, [this] { btnVSTEffUpClick(); });
    connect(btnVSTEffDn, &QToolButton::clicked, this, [this] { btnVSTEffDnClick(); });
    connect(btnDropEffect, &QToolButton::clicked, this, [this] { btnDropEffectClick(); });
    connect(btnDropALLEffects, &QToolButton::clicked, this, [this] { btnDropAllEffectsClick(); });
    connect(btnVSTBus, &QToolButton::clicked, this, [this] { btnVSTBusClick(); });

    // The bus and what acts on it above; the chain with its buttons beside it below.
    auto* top = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(btnBusChain), static_cast<QWidget*>(btnVSTBus),
                       static_cast<QWidget*>(btnVSTSetAsDefault)})
        top->addWidget(w);
    top->addStretch(1);
    rows->addLayout(top);
    auto* chain = new QHBoxLayout;
    chain->addWidget(cklVSTEffects, 3);
    auto* buttons = new QVBoxLayout;
    for (QToolButton* b : {btnAddEffects, btnVSTEffUp, btnVSTEffDn, btnDropEffect, btnDropALLEffects}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    chain->addLayout(buttons);
    chain->addStretch(1);
    rows->addLayout(chain, 1);

    VSTIdleTimer = new QTimer(this);
    VSTIdleTimer->setObjectName("VSTIdleTimer");
    // In milliseconds, counted from the end of one round to the start of the next, since the
    // handler stops the timer while it works.
    VSTIdleTimer->setInterval(100);
    connect(VSTIdleTimer, &QTimer::timeout, this, [this] { VSTIdleTimerTimer(); });
    VSTIdleTimer->start();
}

// True means the edit is refused. Without a rack the answer is false, so a caller that goes on to
// use the rack has to test it separately, as mnuAddVstEffectClick does.
bool TSynthForm::NotAllowedNow(const QString& msg)
{
    return Rack && Rack->buses.NotAllowedNow(msg.toStdString());
}

// ---- The bus shown ---------------------------------------------------------------------------------

void TSynthForm::SelectVSTBus(int bus)
{
    for (QAction* a : pmVSTBus->actions())
        if (a->data().toInt() == bus) {
            // Checking the action does not emit triggered, so the selection has to be passed on by
            // the direct call that follows. A bus without a menu entry changes nothing.
            a->setChecked(true);
            mAnyVSTBus(a);
            return;
        }
}

void TSynthForm::mAnyVSTBus(QAction* item)
{
    // A null item stands for the entry now checked in the menu; all entries share one action
    // group, so the first one is enough to reach it.
    if (!item)
        item =
            pmVSTBus->actions().isEmpty() ? nullptr : pmVSTBus->actions()[0]->actionGroup()->checkedAction();
    if (!item || !Rack) return;
    Rack->buses.SelectVSTBus(item->data().toInt()); // shows it through the chains' showBus
}

// Rebuilds the panel from the rack's buses, which hold the real state; the widgets are just a
// copy. The edit handlers change the buses first and then call this, so a refused or altered edit
// shows as it really ended.
void TSynthForm::ShowBus()
{
    if (!Rack) return;
    vst::TVstBuses& b = Rack->buses;
    const int bus = b.CurrentBus;
    btnBusChain->setText(BusCaption(bus));
    btnBusChain->setProperty("Tag", bus);
    // The current bus can change without a click in this menu, so the check mark is brought into
    // line here.
    for (QAction* a : pmVSTBus->actions())
        if (a->data().toInt() == bus && !a->isChecked()) a->setChecked(true);
    btnPreProc->setEnabled(bus == kMainExBus);
    SetUseModeButton(b.UseMode);
    btnBypassAllEffects->setChecked(b.BypassAll);
    // Saving the current aux chain makes sense for a numbered bus alone, so the entry is disabled
    // while Main or MainEx is shown.
    for (QAction* a : btnVSTSetAsDefault->menu()->actions())
        if (a->objectName() == "SaveCurrentAuxBus") a->setEnabled(bus >= 1 && bus <= vst::kLastPanelBus);

    // Row and count have to be read before clear(), which loses both; they decide the new
    // selection below.
    const int selected = cklVSTEffects->currentRow();
    const int before = cklVSTEffects->count();
    // Keeps itemChanged from reaching cklVSTEffectsClickCheck until the list is complete.
    listing_ = true;
    cklVSTEffects->clear();
    for (const vst::TVSTEffectRec& slot : b.Chain(bus)) {
        std::string text = b.SlotText(slot);
        if (text.empty()) continue;
        auto* item = new QListWidgetItem(QString::fromStdString(text), cklVSTEffects);
        // Under bypass the items lose the enabled and checkable flags, so they are greyed and
        // cannot be toggled, while the check marks still show what each slot holds.
        item->setFlags(b.BypassAll ? Qt::ItemIsSelectable
                                   : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(slot.chk ? Qt::Checked : Qt::Unchecked);
    }
    cklVSTEffects->setToolTip(cklVSTEffects->count() > 0 ? kListHint : QString());
    // A slot just added is selected; otherwise the selection stays where it was.
    const int n = cklVSTEffects->count();
    // The count may grow merely because another bus is shown, so growth counts as an addition only
    // on the bus shown last time. That is why shownBus_ is updated after this test.
    const bool added = n > before && shownBus_ == bus;
    // With row 1 of 3 selected, an added effect makes n 4 and selects row 3. If a removal leaves 2
    // rows, row 1 stays selected, but a former row 2 no longer exists and the last row, 1, is
    // taken. An empty list gets -1.
    cklVSTEffects->setCurrentRow(n == 0 ? -1 : !added && selected >= 0 && selected < n ? selected : n - 1);
    shownBus_ = bus;
    listing_ = false;
    UpdateUpDown();
}

// Up needs a row above and Down a row below: of three rows, row 0 can only go down and row 2 only
// up. With no selection the row is -1 and both buttons are off.
void TSynthForm::UpdateUpDown()
{
    const int row = cklVSTEffects->currentRow();
    btnVSTEffUp->setEnabled(row > 0);
    btnVSTEffDn->setEnabled(row >= 0 && row < cklVSTEffects->count() - 1);
}

// Changes the display alone; the buses learn of a new mode through the click handlers. A mode that
// is neither speakers nor file is labelled "Both".
void TSynthForm::SetUseModeButton(int mode)
{
    btnPreProc->setText(mode == vst::kUseToSpeakers ? "Spkrs" : mode == vst::kUseToFile ? "File" : "Both");
    btnPreProc->setProperty("Tag", mode);
    for (QAction* a : pmPreProc->actions())
        a->setChecked(a->data().toInt() == mode);
}

// ---- Edits ---------------------------------------------------------------------------------------

void TSynthForm::cklVSTEffectsClick()
{
    // Without this test, a click on a check mark would also open the effect's edit window.
    if (checkToggled_) {
        checkToggled_ = false; // the click belonged to a check mark
        return;
    }
    const int row = cklVSTEffects->currentRow();
    if (Rack && row >= 0) Rack->buses.ShowBusEffectEditor(Rack->buses.CurrentBus, row);
    UpdateUpDown();
}

void TSynthForm::cklVSTEffectsClickCheck(QListWidgetItem* item)
{
    if (!Rack) return;
    const int row = cklVSTEffects->row(item);
    // For a mouse click on the check box, itemChanged arrives before itemClicked; the flag tells
    // cklVSTEffectsClick to ignore that second signal.
    checkToggled_ = true;
    // When the buses refuse the change, the list is rebuilt and the check mark returns to the
    // slot's own state.
    if (!Rack->buses.SetEffectActive(row, item->checkState() == Qt::Checked)) ShowBus();
    UpdateUpDown();
}

void TSynthForm::btnDropEffectClick()
{
    if (!Rack || cklVSTEffects->currentRow() < 0) return;
    // The buses return the row to select afterwards. It is set after ShowBus, whose own choice of
    // row would otherwise win.
    const int next = Rack->buses.DropEffect(cklVSTEffects->currentRow());
    ShowBus();
    cklVSTEffects->setCurrentRow(next);
}

void TSynthForm::btnDropAllEffectsClick()
{
    if (!Rack) return;
    Rack->buses.DropAllEffects();
    ShowBus();
    // Leaves nothing selected, whatever row the rebuild chose.
    cklVSTEffects->setCurrentRow(-1);
}

void TSynthForm::btnBypassAllEffectsClick()
{
    // The click has already flipped the button, so its state is the wanted one. ShowBus then reads
    // the value back from the buses and redraws the items' flags.
    if (Rack) Rack->buses.SetBypassAll(btnBypassAllEffects->isChecked());
    ShowBus();
}

void TSynthForm::btnVSTEffUpClick()
{
    if (!Rack) return;
    // The result is the effect's new row, or negative when there is none to select. ShowBus keeps
    // the old row number, where a different effect now stands, so the selection has to be moved
    // after it to follow the effect.
    const int to = Rack->buses.MoveEffect(cklVSTEffects->currentRow(), true);
    ShowBus();
    if (to >= 0) cklVSTEffects->setCurrentRow(to);
}

void TSynthForm::btnVSTEffDnClick()
{
    if (!Rack) return;
    // As for moving up: the returned row is selected after the rebuild, so repeated clicks carry
    // the same effect further down.
    const int to = Rack->buses.MoveEffect(cklVSTEffects->currentRow(), false);
    ShowBus();
    if (to >= 0) cklVSTEffects->setCurrentRow(to);
}

void TSynthForm::btnVSTBusClick()
{
    if (Rack) Rack->buses.AssignBusToSelectedTracks();
}

void TSynthForm::UseToSpeakersClick()
{
    if (Rack) Rack->buses.SetUseMode(vst::kUseToSpeakers);
    SetUseModeButton(vst::kUseToSpeakers);
}

void TSynthForm::UseToFileClick()
{
    // The button takes the new label even without a rack; with one, the mode is stored in the
    // buses first, where the next ShowBus reads it.
    if (Rack) Rack->buses.SetUseMode(vst::kUseToFile);
    SetUseModeButton(vst::kUseToFile);
}

void TSynthForm::UseForbothClick()
{
    if (Rack) Rack->buses.SetUseMode(vst::kUseForBoth);
    SetUseModeButton(vst::kUseForBoth);
}

// ---- Adding effects ------------------------------------------------------------------------------

void TSynthForm::btnAddEffectsClick()
{
    // Opens the plug-in pages with AddToChain raised, so the flag must be set before the pages
    // appear and cleared once they return. With an empty catalogue the user is told so first, and
    // the pages open all the same.
    if (NotAllowedNow("Cannot add effect now!")) return;
    vst::TVstCatalogue* catalogue = vst::VstCatalogue;
    if (catalogue && catalogue->NumVSTeffs > 0)
        catalogue->AddToChain = true;
    else
        platform::qt::MessageBoxes::Info(kNoEffectsText);
    // An exception from the pages ends here, so the flag is still cleared and the chain still
    // shown.
    try {
        if (showPlugInPages) showPlugInPages(vst::VstKind::Effects);
    } catch (...) {
    }
    if (catalogue) catalogue->AddToChain = false;
    if (Rack) Rack->buses.NewVSTEffects();
    ShowBus();
}

void TSynthForm::pmVstEffsPopup()
{
    // clear() deletes the actions the menu owns, and their connections go with them, so entries do
    // not pile up from one opening to the next.
    pmVstEffs->clear();
    vst::TVstCatalogue* catalogue = vst::VstCatalogue;
    if (!catalogue || catalogue->NumVSTeffs == 0) return;
    connect(pmVstEffs->addAction("Manage VST Effects"), &QAction::triggered, this,
            [this] { btnAddEffectsClick(); });
    connect(pmVstEffs->addAction("Add default VST Effects"), &QAction::triggered, this,
            [this] { ReadVSTDefaults(); });
    pmVstEffs->addSeparator();
    const auto& rows = catalogue->Rows(vst::VstKind::Effects);
    for (int row = 0; row < int(rows.size()); ++row) {
        QAction* a = pmVstEffs->addAction(QString::fromStdString(rows[size_t(row)].Caption));
        // The lambda keeps the catalogue's row number, not the effect. It fits the catalogue
        // because the entries are rebuilt whenever the menu opens.
        connect(a, &QAction::triggered, this, [this, row] { mnuAddVstEffectClick(row); });
    }
}

void TSynthForm::mnuAddVstEffectClick(int row)
{
    if (NotAllowedNow("Cannot add effect now!") || !Rack) return;
    vst::TVstCatalogue* catalogue = vst::VstCatalogue;
    // The catalogue is tested again because it may have changed since the menu was filled; when it
    // is empty, the plug-in pages open instead of adding anything.
    if (!catalogue || catalogue->NumVSTeffs == 0) {
        platform::qt::MessageBoxes::Info(kNoEffectsText);
        if (showPlugInPages) showPlugInPages(vst::VstKind::Effects);
        return;
    }
    vst::TVstBuses& b = Rack->buses;
    std::string name;
    // GetEffectAtRow may be unset, which counts as finding no effect: nothing is added. Otherwise
    // it also receives name, which is passed to AddVSTEffect below.
    vst::TVstPlugIn* p =
        catalogue->GetEffectAtRow ? catalogue->GetEffectAtRow(row, b.CurrentBus, name) : nullptr;
    if (!p) return;
    // One instance must not stand twice in the same chain. Picking an effect that is already there
    // replaces p with the result of GetVSTEffect for the same file, and the loop stops since the
    // comparison was meant for the old p.
    for (const vst::TVSTEffectRec& s : b.Chain(b.CurrentBus))
        if (s.eff == p) {
            // That instance is in this chain already: another one of its file.
            p = b.GetVSTEffect(p->DLLFileName(), -1, 0, -1);
            break;
        }
    // The second request can fail as well, so p is tested again before it goes into the chain.
    if (!p) return;
    b.AddVSTEffect(-1, name, true, true, -1, -1, 0, true, true, p);
    b.NewVSTEffects();
    ShowBus();
}

// ---- Default chains ------------------------------------------------------------------------------

void TSynthForm::SaveFxDefaultClick(vst::DefaultChains which)
{
    if (Rack) vst::SaveFxDefault(Rack->buses, song::INIFILEX, which);
}

void TSynthForm::ReadVSTDefaults()
{
    if (!Rack) return;
    // The buses are loaded first; the button and list are then drawn from what they hold,
    // including the bypass state.
    vst::ReadVSTDefaults(Rack->buses, song::INIFILEX);
    btnBypassAllEffects->setChecked(Rack->buses.BypassAll);
    ShowBus();
}

void TSynthForm::EraseAllDefVSTFxClick()
{
    // Works on the settings file alone, so it needs no rack, and the chains now loaded stay as
    // shown.
    vst::EraseAllDefVSTFx(song::INIFILEX);
}

// ---- Idle calls ----------------------------------------------------------------------------------

void TSynthForm::VSTIdleTimerTimer()
{
    // Stopped for the length of the round, so a slow plug-in, or one that runs its own event loop,
    // cannot bring a second round in on top of this one.
    VSTIdleTimer->stop();
    if (terminating && terminating()) return; // the timer stays off
    if (Rack) {
        // idleTimerRunning_ holds back the plug-ins' idle calls alone; Collect runs in each round
        // that has a rack.
        if (idleTimerRunning_) Rack->buses.IdleAll();
        Rack->render.Collect();
    }
    VSTIdleTimer->start();
}

} // namespace playback::ui
