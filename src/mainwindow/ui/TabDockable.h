#pragma once
// A window that lives in a tab of the main window and can float as a stay-on-top tool window.
// Floating hides its tab; closing the floating window docks it back into the tab, shows the tab
// and makes it current. The last floating position is remembered for the next undocking.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <functional>

class QTabWidget;
class QWidget;

namespace mainwindow::ui {

class TabDockable : public QObject
{
    Q_OBJECT
  public:
    // page: the tab page of tabs that hosts window; owner: the main window (centres and owns it).
    TabDockable(QTabWidget* tabs, QWidget* page, QWidget* window, QWidget* owner);

    // Floats at (x, y) when both are at least 0, else at the last position, else centred on the
    // owner. A floating window just moves there.
    void Showontop(int x, int y);
    void Dock();

    bool IsFloating() const { return floating_; }
    // The floating position (of the client area), or the last one (-1, -1 when it never floated).
    QPoint Position() const;
    void SetLastPosition(QPoint position) { last_ = position; }
    QWidget* Window() const { return window_; }
    // The size the window floats with (none: its own size, within 900 x 700).
    std::function<QSize()> floatingSize;
    QWidget* Page() const { return page_; }
    int TabIndex() const;

  signals:
    void floatingChanged(bool floating);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTabWidget* tabs_;
    QWidget* page_;
    QPointer<QWidget> window_;
    QWidget* owner_;
    bool floating_ = false;
    QPoint last_{-1, -1};
};

} // namespace mainwindow::ui
