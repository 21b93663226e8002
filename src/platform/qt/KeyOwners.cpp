/*
 * Lists the keys that would trigger something in a window at this moment and finds those claimed
 * more than once. Three collectors walk the window's child objects and append to one list: actions
 * first, then buttons, then mnemonics and QShortcut objects. Each applies the same kind of test,
 * that the owner is enabled, shown within the window and not tied to the focus. SharedKeys groups
 * that list by key text and keeps the keys with two or more different owners. Nothing is cached,
 * so the result holds only until the window's state changes.
 */
#include "platform/qt/KeyOwners.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QShortcut>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <map>

namespace platform::qt {

namespace {

// The object name is preferred because it does not change with the caption; without one, "&Open
// file" becomes "Open file".
QString NameOf(const QObject& o, const QString& text)
{
    QString name = o.objectName();
    if (name.isEmpty()) name = QString(text).remove('&').simplified();
    return name;
}

// A widget of this window that a window shortcut reaches: shown (as far as the window is
// concerned) and enabled.
bool LiveWidget(const QWidget* w, const QWidget& window, bool whenDisabled = false)
{
    // findChildren also returns widgets inside child dialogs, which are windows of their own;
    // comparing window() leaves those out. whenDisabled lifts the enabled test but not the
    // visibility test.
    if (!w || w->window() != &window || (!whenDisabled && !w->isEnabled())) return false;
    // isVisibleTo ignores whether the window itself is on screen, so a window not shown yet can be
    // examined, while a widget on a hidden tab page still fails.
    return w == &window || w->isVisibleTo(&window);
}

// As the shortcut map decides for an action: one of the widgets it was added to is live; an
// action in a menu counts where the menu's own item counts (a menu bar, or a menu above it).
bool LiveAction(const QAction* a, const QWidget& window, QSet<const QAction*>& seen)
{
    // An action already visited adds nothing new, and stopping here ends the recursion should
    // menus lead back to each other.
    if (!a || seen.contains(a)) return false;
    seen.insert(a);
    for (const QObject* o : a->associatedObjects()) {
        // Menus are tested first because a QMenu is also a QWidget, and as a window of its own it
        // would fail LiveWidget. Its menu action is followed upwards instead until a widget of
        // this window is reached.
        if (const auto* menu = qobject_cast<const QMenu*>(o)) {
            if (LiveAction(menu->menuAction(), window, seen)) return true;
        } else if (const auto* w = qobject_cast<const QWidget*>(o)) {
            if (LiveWidget(w, window)) return true;
        }
    }
    return false;
}

bool LiveAction(const QAction* a, const QWidget& window)
{
    // Each question needs a fresh set: with a shared one, the second action of a menu would find
    // the menu's action already seen and be taken for dead.
    QSet<const QAction*> seen;
    return LiveAction(a, window, seen);
}

// Keys with these contexts work only while a certain widget or its children have the focus, so
// they do not compete across the window.
bool FocusOnly(Qt::ShortcutContext context)
{
    return context == Qt::WidgetShortcut || context == Qt::WidgetWithChildrenShortcut;
}

void AddActions(const QWidget& window, std::vector<KeyOwner>& out)
{
    // An action can be a child of the window and also be added to several widgets; the set makes
    // it count once. Its iteration order is not fixed, so neither is the order of actions in the
    // result.
    QSet<QAction*> actions;
    for (QAction* a : window.findChildren<QAction*>())
        actions.insert(a);
    // Finds actions shown by widgets of the window but owned by an object elsewhere, which
    // findChildren on the window misses.
    for (QWidget* w : window.findChildren<QWidget*>())
        for (QAction* a : w->actions())
            actions.insert(a);
    // findChildren does not return the window itself, so its own actions are added separately.
    for (QAction* a : window.actions())
        actions.insert(a);
    for (QAction* a : actions) {
        if (a->shortcuts().isEmpty() || !a->isEnabled() || !a->isVisible()) continue;
        if (FocusOnly(a->shortcutContext()) || !LiveAction(a, window)) continue;
        // An action with two shortcuts gives two entries, one for each key.
        for (const QKeySequence& key : a->shortcuts())
            if (!key.isEmpty()) out.push_back({key, "action " + NameOf(*a, a->text()), a});
    }
}

// A button's mnemonic or shortcut; a tool button that shows an action has the action's key.
void AddButtons(const QWidget& window, bool whenDisabled, std::vector<KeyOwner>& out)
{
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
        const QKeySequence key = b->shortcut();
        if (key.isEmpty() || !LiveWidget(b, window, whenDisabled)) continue;
        // AddActions deals with the action's key, and listing the button too would report one
        // command as a clash with itself. A button key that differs from the action's is still
        // listed.
        if (const auto* tool = qobject_cast<QToolButton*>(b))
            if (tool->defaultAction() && tool->defaultAction()->shortcuts().contains(key)) continue;
        out.push_back({key, "button " + NameOf(*b, b->text()), b});
    }
}

void AddMnemonics(const QWidget& window, bool whenDisabled, std::vector<KeyOwner>& out)
{
    for (QLabel* l : window.findChildren<QLabel*>()) {
        const QKeySequence key = QKeySequence::mnemonic(l->text());
        // A label's mnemonic moves the focus to its buddy, so without a buddy the key does
        // nothing.
        if (!key.isEmpty() && l->buddy() && LiveWidget(l, window, whenDisabled))
            out.push_back({key, "label " + NameOf(*l, l->text()), l});
    }
    for (QTabBar* bar : window.findChildren<QTabBar*>()) {
        // whenDisabled is not passed here: it covers single disabled tabs, not a disabled bar.
        if (!LiveWidget(bar, window)) continue;
        for (int i = 0; i < bar->count(); ++i) {
            const QKeySequence key = QKeySequence::mnemonic(bar->tabText(i));
            // A hidden tab is left out even with whenDisabled, since that is about being disabled
            // and not about being hidden.
            if (!key.isEmpty() && (whenDisabled || bar->isTabEnabled(i)) && bar->isTabVisible(i))
                out.push_back({key, "tab " + QString(bar->tabText(i)).remove('&'), bar});
        }
    }
    for (QMenuBar* bar : window.findChildren<QMenuBar*>()) {
        if (!LiveWidget(bar, window)) continue;
        for (QAction* a : bar->actions()) {
            const QKeySequence key = QKeySequence::mnemonic(a->text());
            // A title with a menu is named after the QMenu, one without after the action itself.
            if (!key.isEmpty() && a->isVisible() && a->isEnabled())
                out.push_back(
                    {key, "menu " + NameOf(a->menu() ? *static_cast<QObject*>(a->menu()) : *a, a->text()),
                     a});
        }
    }
    for (QShortcut* s : window.findChildren<QShortcut*>()) {
        const auto* parent = qobject_cast<const QWidget*>(s->parent());
        // A shortcut whose parent is not a widget gives a null pointer here, which LiveWidget
        // rejects.
        if (!s->isEnabled() || FocusOnly(s->context()) || !LiveWidget(parent, window)) continue;
        for (const QKeySequence& key : s->keys())
            out.push_back({key, "shortcut " + NameOf(*s, QString()), s});
    }
}

} // namespace

// Owners of one key stay apart here and are not merged; a caller wanting clashes uses SharedKeys.
std::vector<KeyOwner> LiveKeyOwners(const QWidget& window, bool buttonsWhenDisabled)
{
    std::vector<KeyOwner> out;
    AddActions(window, out);
    AddButtons(window, buttonsWhenDisabled, out);
    AddMnemonics(window, buttonsWhenDisabled, out);
    return out;
}

std::vector<SharedKey> SharedKeys(const QWidget& window, bool buttonsWhenDisabled)
{
    std::map<QString, SharedKey> byKey;
    std::map<QString, QSet<QString>> seen; // one command found twice counts once
    for (const KeyOwner& o : LiveKeyOwners(window, buttonsWhenDisabled)) {
        // Portable text does not depend on the user's language, and as the map's key it also sorts
        // the result.
        const QString text = o.key.toString(QKeySequence::PortableText);
        // The address separates two objects of the same name, and the owner text separates two
        // tabs, which share their bar as object.
        const QString who = QString::number(quintptr(o.object)) + o.owner;
        if (seen[text].contains(who)) continue;
        seen[text].insert(who);
        SharedKey& k = byKey[text];
        k.key = o.key;
        k.owners << o.owner;
    }
    std::vector<SharedKey> shared;
    // If an action and a button both have Ctrl+S, that entry holds two owners and is returned; a
    // key with one owner is dropped.
    for (auto& [text, k] : byKey)
        if (k.owners.size() > 1) shared.push_back(k);
    return shared;
}

} // namespace platform::qt
