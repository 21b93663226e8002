/*
 * Keeps a picture per control and turns repaint requests into at most one update per timer tick.
 * RequestPaint sets dirty_ and wakes the FrameTicker shared by all boxes; its Tick has TakeFrame
 * clear the flag and call update(), and Qt then calls paintEvent, which copies the picture. The
 * shared list has no lock, so boxes belong on the GUI thread.
 */
#include "engine/ui/DrawBox.h"

#include "platform/qt/BgrColor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace engine::ui {

namespace {

// Repaints waiting boxes once per display frame; it stops when a frame finds none waiting.
class FrameTicker
{
  public:
    static FrameTicker& Instance()
    {
        static FrameTicker ticker;
        return ticker;
    }
    void Add(TDrawBox* box) { boxes_.push_back(box); }
    void Remove(TDrawBox* box) { boxes_.erase(std::remove(boxes_.begin(), boxes_.end(), box), boxes_.end()); }
    void Wake()
    {
        if (!timer_) {
            timer_ = new QTimer;
            timer_->setInterval(16);
            QObject::connect(timer_, &QTimer::timeout, [this] { Tick(); });
        }
        // Starting a running QTimer restarts its interval, so frequent requests would keep pushing
        // the tick back.
        if (!timer_->isActive()) timer_->start();
    }
    void Tick()
    {
        bool any = false;
        // TakeFrame stands left of the ||, so it runs for each box even after one has reported a
        // repaint.
        for (TDrawBox* b : boxes_)
            any = b->TakeFrame() || any;
        // Half a second without a repaint stops the timer (restarting it costs an allocation).
        idleFrames_ = any ? 0 : idleFrames_ + 1;
        if (idleFrames_ > 30 && timer_) timer_->stop();
    }

  private:
    int idleFrames_ = 0;
    std::vector<TDrawBox*> boxes_;
    QTimer* timer_ = nullptr;
};

} // namespace

TDrawBox::TDrawBox(QWidget* owner) : QWidget(owner)
{
    // The picture covers the whole control: no background is erased under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(50, 50);
    // Inside the constructor the virtual calls reach this class's own Redraw and ChildResize, not
    // a descendant's.
    CheckSize();
    ClearBmp();
    FrameTicker::Instance().Add(this);
}

TDrawBox::~TDrawBox()
{
    FrameTicker::Instance().Remove(this);
}

void TDrawBox::SetBackGroundColor(uint32_t colour)
{
    FBackGroundColor = colour;
    Redraw();
    // Covers a Redraw override that does not ask for a paint; a second request costs nothing.
    RequestPaint();
}

void TDrawBox::Redraw()
{
    ClearBmp();
    RequestPaint();
}

void TDrawBox::ClearBmp()
{
    if (!theBitmap.isNull()) theBitmap.fill(platform::qt::FromBgr(FBackGroundColor));
}

void TDrawBox::CheckSize()
{
    if (width() == myWidth && height() == myHeight && !theBitmap.isNull()) return;
    // A control of 0 by 20 gets a 1 by 20 picture, as a QImage without area would be null.
    theBitmap = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    // The real size is stored before the hooks run, so a CheckSize call from within them returns
    // at once.
    myWidth = width();
    myHeight = height();
    ClearBmp();
    ChildResize();
    Redraw();
    RequestPaint();
}

void TDrawBox::RequestPaint()
{
    if (dirty_) return;
    dirty_ = true;
    FrameTicker::Instance().Wake();
}

bool TDrawBox::TakeFrame()
{
    if (!dirty_) return false;
    dirty_ = false;
    update();
    return true;
}

void TDrawBox::PaintPendingBoxes()
{
    FrameTicker::Instance().Tick();
}

void TDrawBox::paintEvent(QPaintEvent*)
{
    // If the size changed unnoticed, the picture is rebuilt before it is copied.
    CheckSize();
    QPainter p(this);
    p.drawImage(0, 0, theBitmap);
}

void TDrawBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    CheckSize();
}

void TDrawBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(event);
}

} // namespace engine::ui
