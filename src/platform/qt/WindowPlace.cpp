/*
 * Computes a top-left corner for a window from its owner's content and an anchor, then clamps it
 * to the screen's available area. A dynamic property on the window remembers that it was placed,
 * which makes PlaceOnFirstShow act once.
 */
#include "platform/qt/WindowPlace.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform::qt {

namespace {

constexpr const char* kPlaced = "cvPlaced";
constexpr int kMargin = 8;

// The owner's content on the screen: a main window's central widget, else the whole window.
QRect ContentOf(const QWidget& owner)
{
    const QWidget* content = &owner;
    if (const auto* main = qobject_cast<const QMainWindow*>(&owner); main && main->centralWidget())
        content = main->centralWidget();
    return QRect(content->mapToGlobal(QPoint(0, 0)), content->size());
}

} // namespace

void PlaceOverOwner(QWidget& window, const QWidget* owner, Anchor anchor)
{
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // A hidden owner still chooses the screen, but the window is then placed against the whole
    // available area.
    const QRect over = owner && owner->isVisible() ? ContentOf(*owner) : area;
    // The frame is not known before the first show: the window's own size stands for it.
    const QSize size = window.frameGeometry().size().expandedTo(window.size());
    QPoint at = over.center() - QPoint(size.width() / 2, size.height() / 2);
    if (anchor == Anchor::BottomCentre) at.setY(over.bottom() - kMargin - size.height());
    if (anchor == Anchor::TopRight) at = QPoint(over.right() - kMargin - size.width(), over.top() + kMargin);
    // QRect::right() is left + width - 1, hence the + 1: on an area 1920 wide from 0, a window 400
    // wide gets x of at most 1520. The inner max keeps the clamp bounds in order when the window
    // is wider than the area; its left edge then wins.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    window.move(at);
    MarkPlaced(window);
}

void PlaceOnFirstShow(QWidget& window, const QWidget* owner, Anchor anchor)
{
    if (!WasPlaced(window)) PlaceOverOwner(window, owner, anchor);
}

void MarkPlaced(QWidget& window)
{
    window.setProperty(kPlaced, true);
}

bool WasPlaced(const QWidget& window)
{
    return window.property(kPlaced).toBool();
}

} // namespace platform::qt
