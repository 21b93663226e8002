/*
 * Waits by running nested event loops, so handlers can run, and change state, before either
 * function returns.
 */
#include "platform/qt/Waits.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace platform::qt {

void PumpFor(int milliseconds)
{
    if (milliseconds <= 0) {
        QEventLoop loop;
        loop.processEvents(QEventLoop::AllEvents);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitPumping(const std::function<bool()>& done, int stepMs, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done()) return true;
        if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) return false;
        int step = stepMs;
        // The last step shrinks to the time left: with stepMs 50 and timeoutMs 120, the step at
        // 100 ms is 20.
        if (timeoutMs >= 0) step = std::min<qint64>(step, timeoutMs - clock.elapsed());
        PumpFor(std::max(step, 1));
    }
}

} // namespace platform::qt
