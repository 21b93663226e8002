/*
 * Moves one window between its tab page and a stay-on-top tool window by giving it a new parent.
 * floating_ holds the state, and last_ carries the position from one floating spell to the next.
 * Showontop and Dock update both before they emit floatingChanged, so listeners see the new state.
 * The event filter turns closing into docking.
 */
#include "mainwindow/ui/TabDockable.h"

#include <QCloseEvent>
#include <QLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace mainwindow::ui {

TabDockable::TabDockable(QTabWidget* tabs, QWidget* page, QWidget* window, QWidget* owner)
    : QObject(owner), tabs_(tabs), page_(page), window_(window), owner_(owner)
{
    // Showontop and Dock use the page's layout without testing it, so a page lacking one gets it
    // here.
    if (!page_->layout()) {
        auto* layout = new QVBoxLayout(page_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    page_->layout()->addWidget(window_);
    window_->show();
    window_->installEventFilter(this);
}

int TabDockable::TabIndex() const
{
    return tabs_->indexOf(page_);
}

// Positions are those of the window's client area: a window manager's frame is not known when
// the window is placed, so a frame position read back would move the window at every restart.
QPoint TabDockable::Position() const
{
    return floating_ && window_ ? window_->geometry().topLeft() : last_;
}

void TabDockable::Showontop(int x, int y)
{
    if (!window_) return;
    QPoint target(x, y);
    // One negative coordinate is enough: (-1, 40) falls back to last_, and if that is negative
    // too, the owner's centre is taken below.
    if (x < 0 || y < 0) target = last_;
    if (!floating_) {
        const QSize size = floatingSize ? floatingSize()
                                        : window_->size()
                                              .expandedTo(window_->sizeHint())
                                              .boundedTo(QSize(900, 700))
                                              .expandedTo(QSize(320, 200));
        page_->layout()->removeWidget(window_);
        // Changing the parent hides a widget, hence the show() further down.
        window_->setParent(owner_, Qt::Tool | Qt::WindowStaysOnTopHint);
        window_->resize(size);
        tabs_->setTabVisible(TabIndex(), false);
        floating_ = true;
    }
    if (target.x() < 0 || target.y() < 0) {
        const QRect frame = owner_->frameGeometry();
        target = frame.center() - QPoint(window_->width() / 2, window_->height() / 2);
    }
    window_->setGeometry(QRect(target, window_->size()));
    window_->show();
    window_->raise();
    last_ = target;
    emit floatingChanged(true);
}

void TabDockable::Dock()
{
    if (!floating_ || !window_) return;
    // Read before the new parent is set; afterwards the geometry is relative to the page.
    last_ = window_->geometry().topLeft();
    window_->hide();
    window_->setParent(page_, Qt::Widget);
    page_->layout()->addWidget(window_);
    window_->show();
    floating_ = false;
    const int index = TabIndex();
    tabs_->setTabVisible(index, true);
    tabs_->setCurrentIndex(index);
    emit floatingChanged(false);
}

bool TabDockable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && floating_) {
        if (event->type() == QEvent::Close) {
            // The close is refused so that the window lives on in its tab.
            event->ignore();
            Dock();
            return true;
        }
        // Moves inside the tab are not recorded, as their coordinates belong to the page.
        if (event->type() == QEvent::Move) last_ = window_->geometry().topLeft();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mainwindow::ui
