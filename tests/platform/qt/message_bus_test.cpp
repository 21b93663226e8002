// Messages posted from threads arrive on the GUI thread at the window they are meant for.
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "qt_test_app.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;
using platform::qt::QtMessageBus;

TEST(QtMessageBus, DeliversPostsFromThreadsToTheirWindowOnly)
{
    TestApp();
    QtMessageBus bus;
    bus.Install();
    QWidget mainForm, pianoRoll;
    std::vector<Message> atMain, atRoll;
    std::vector<bool> onGuiThread;
    bus.Register(WindowId::MainForm, &mainForm, [&](const Message& m) {
        onGuiThread.push_back(QThread::currentThread() == mainForm.thread());
        atMain.push_back(m);
        return 0;
    });
    bus.Register(WindowId::PianoRoll, &pianoRoll, [&](const Message& m) {
        atRoll.push_back(m);
        return 0;
    });

    // The same number means different things on two windows: each gets only its own.
    std::thread worker([] {
        Bus().Post({WindowId::MainForm, WM_USER + 23, 1, 2});
        Bus().Post({WindowId::PianoRoll, WM_USER + 23, 3, 4});
        Bus().Post({WindowId::MainForm, WM_USER + 22, 5, 6});
        Bus().Post({WindowId::Lyrics, WM_USER + 1, 0, 0}); // no such window: dropped
    });
    worker.join();
    EXPECT_TRUE(atMain.empty()); // nothing runs before the GUI thread processes its events
    ASSERT_TRUE(qt::WaitPumping([&] { return atMain.size() == 2 && atRoll.size() == 1; }, 10, 30000));
    EXPECT_EQ(atMain[0].wParam, 1);
    EXPECT_EQ(atMain[1].msg, WM_USER + 22); // posting order kept
    EXPECT_EQ(atRoll[0].lParam, 4);
    EXPECT_EQ(onGuiThread, std::vector<bool>({true, true}));
}

TEST(QtMessageBus, SendAnswersAndDestroyedWindowsStopReceiving)
{
    TestApp();
    QtMessageBus bus;
    int received = 0;
    {
        QWidget window;
        bus.Register(WindowId::MainForm, &window, [&](const Message& m) {
            ++received;
            return m.wParam * 2;
        });
        EXPECT_EQ(bus.Send({WindowId::MainForm, WM_USER + 19, 21, 0}), 42);
        bus.Post({WindowId::MainForm, WM_USER + 19, 1, 0}); // queued, then the window goes away
    }
    EXPECT_FALSE(bus.IsRegistered(WindowId::MainForm));
    bus.Post({WindowId::MainForm, WM_USER + 19, 1, 0});
    qt::PumpFor(20);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(bus.Send({WindowId::MainForm, WM_USER + 19, 1, 0}), 0);
}

TEST(Waits, PumpWhileWaiting)
{
    TestApp();
    bool flag = false;
    QTimer::singleShot(30, [&] { flag = true; });
    EXPECT_TRUE(qt::WaitPumping([&] { return flag; }, 10, 30000)); // the timer fires only if events run
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(qt::WaitPumping([] { return false; }, 50, 120));
    EXPECT_GE(clock.elapsed(), 110);
    EXPECT_LT(clock.elapsed(), 10000) << "gives up at its time limit"; // wide: only a hang fails it
}
