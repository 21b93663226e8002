// The floating tool windows of the main window (play controls, player piano): the first show puts
// them over the main window, not at the screen's corner over its menus; a place they were given is
// kept; they stay above the main window without standing on top of every other window (dialogs),
// unless the user keeps them on the desktop.
#include "editors/ui/PlayControls.h"
#include "editors/ui/SimpleKeyboard.h"
#include "engine/NowPlayingKeys.h"
#include "platform/qt/QtMessageBus.h"
#include "support/qt_test_app.h"
#include "support/test_paths.h"

#include <QAction>
#include <QCheckBox>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

using namespace editors::ui;

namespace {

struct Floating
{
    const char* name;
    std::function<std::unique_ptr<QWidget>(const std::string& ini, QWidget* owner)> make;
    std::function<void(QWidget&)> keepOnDesktop; // the window's own "on top of everything" choice
};

} // namespace

TEST(FloatingWindows, FirstShowOverTheMainWindowPlaceKeptNotOnTopOfDialogs)
{
    testsupport::QtTestApp();
    platform::qt::ProgramBus();
    const auto dir = testsupport::FreshTempDir("floating_windows");
    const std::string ini = (dir / "Corvalune.ini").string();
    std::ofstream(ini) << "[Options]\n";
    QMainWindow main;
    main.setGeometry(300, 200, 1000, 700);
    main.show();
    static engine::TNowPlayingKeys keys;
    const Floating windows[] = {
        {"play controls",
         [](const std::string& file, QWidget* owner) {
             return std::make_unique<TPlayControlsForm>(file, owner);
         },
         [](QWidget& w) { static_cast<TPlayControlsForm&>(w).Alwaysontop1->trigger(); }},
        {"player piano",
         [](const std::string& file, QWidget* owner) {
             return std::make_unique<TSKeyboardForm>(file, owner, &keys);
         },
         [](QWidget& w) { static_cast<TSKeyboardForm&>(w).cbKeepOnTop->click(); }},
    };
    for (const Floating& f : windows) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<QWidget> w = f.make(ini, &main);
        w->show();
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(w->parentWidget(), &main) << "a tool window of the main window, kept above it";
        EXPECT_FALSE(w->windowFlags() & Qt::WindowStaysOnTopHint) << "not above the program's dialogs";
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(main.frameGeometry().contains(frame.center())) << "over the main window";
        EXPECT_NE(frame.topLeft(), QPoint(0, 0));
        // A place given since is kept over hiding and showing.
        w->move(420, 330);
        w->hide();
        w->show();
        EXPECT_EQ(w->pos(), QPoint(420, 330));
        // Kept on the desktop by the user's choice: on top of everything, where it was.
        f.keepOnDesktop(*w);
        EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w->parentWidget(), nullptr);
        EXPECT_EQ(w->pos(), QPoint(420, 330));
        w->hide();
    }
}
