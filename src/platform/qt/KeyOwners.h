#pragma once
// Which commands of a window a key would reach now: the shortcuts of its actions (also through
// its menu bar and the menus under it), the mnemonics of its buttons, labels, tab bars and menu
// bar titles, and its own QShortcut objects. Only those that are usable count: enabled, visible
// within the window (a widget on a tab that is not shown does not), and not limited to the
// widget with the focus. Two owners of one key make the key do nothing but complain, so the
// program's windows must never have any.
//
//   for (const KeyOwner& o : LiveKeyOwners(mainWindow)) ...   // every key with what it reaches
//   SharedKeys(mainWindow)                                      // the keys that reach two or more
#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <vector>

class QObject;
class QWidget;

namespace platform::qt {

struct KeyOwner
{
    QKeySequence key;
    QString owner; // what the key reaches, e.g. "action InactivateTrack", "button btnOpenDlg"
    const QObject* object = nullptr; // the action, widget or shortcut itself
};

// buttonsWhenDisabled: a button (or label, or tab) that is disabled just now counts as well, since
// it is enabled at other times (a play, a batch): its mnemonic must not be another command's.
std::vector<KeyOwner> LiveKeyOwners(const QWidget& window, bool buttonsWhenDisabled = false);

struct SharedKey
{
    QKeySequence key;
    QStringList owners;
};
std::vector<SharedKey> SharedKeys(const QWidget& window, bool buttonsWhenDisabled = false);

} // namespace platform::qt
