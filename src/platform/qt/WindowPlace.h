#pragma once
// Where a floating tool window of the program first appears: over the window that owns it (the
// main window), wholly on that window's screen, instead of wherever the system puts a window that
// was never placed (the screen's top-left corner, over the main window's menus). A window placed
// once, by the program from stored settings or by the user, keeps its place.
//
//   void TMyWindow::showEvent(QShowEvent* e) { PlaceOnFirstShow(*this, owner_, Anchor::BottomCentre); ... }
//   MarkPlaced(*this);   // after a move to a stored position
class QWidget;

namespace platform::qt {

// Where over the owner's content (below its menu bar and tool bars) the window goes.
enum class Anchor { Centre, BottomCentre, TopRight };

void PlaceOverOwner(QWidget& window, const QWidget* owner, Anchor anchor = Anchor::Centre);
// PlaceOverOwner the first time, unless the window was placed already.
void PlaceOnFirstShow(QWidget& window, const QWidget* owner, Anchor anchor = Anchor::Centre);
void MarkPlaced(QWidget& window);
bool WasPlaced(const QWidget& window);

} // namespace platform::qt
