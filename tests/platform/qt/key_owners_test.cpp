// What a key reaches in a window, as the shortcut map decides: the clash finder of the program's
// windows must see the kinds of owners that make Qt refuse a key, and no others.
#include "platform/qt/KeyOwners.h"
#include "qt_test_app.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace platform::qt;

namespace {

QStringList OwnersOf(const QWidget& window, const QKeySequence& key)
{
    QStringList owners;
    for (const KeyOwner& o : LiveKeyOwners(window))
        if (o.key == key) owners << o.owner;
    owners.sort();
    return owners;
}

} // namespace

TEST(KeyOwners, KeysOfMenusButtonsTabsAndLabelsAndOnlyUsableOnes)
{
    TestApp();
    QMainWindow window;
    QMenu* options = window.menuBar()->addMenu("&Options");
    options->setObjectName("Options1");
    QMenu* play = window.menuBar()->addMenu("&Play");
    QAction* input = play->addAction("Activate Midi Input");
    input->setObjectName("ActivateMidiInput");
    input->setShortcut(QKeySequence("Ctrl+I"));
    QMenu* tracks = play->addMenu("Track functions"); // a menu under a menu still reaches the key
    QAction* inactivate = tracks->addAction("Inactivate");
    inactivate->setObjectName("InactivateTrack");
    inactivate->setShortcut(QKeySequence("Ctrl+I"));
    QAction* hidden = play->addAction("Hidden");
    hidden->setShortcut(QKeySequence("Ctrl+H"));
    hidden->setVisible(false);
    QAction* disabled = play->addAction("Disabled");
    disabled->setShortcut(QKeySequence("Ctrl+H"));
    disabled->setEnabled(false);
    QMenu popup; // a menu no one shows: its keys reach nothing
    popup.addAction("Loose")->setShortcut(QKeySequence("Ctrl+H"));

    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    auto* open = new QPushButton("&Open Midi or\nArrangement", central);
    open->setObjectName("btnOpenDlg");
    layout->addWidget(open);
    auto* pages = new QTabWidget(central);
    auto* first = new QWidget;
    auto* second = new QWidget;
    pages->addTab(first, "&1 Files");
    pages->addTab(second, "&2 Roll");
    auto* onSecond = new QPushButton("&Second page", second); // not shown while page 1 is
    (void)onSecond;
    auto* label = new QLabel("&Name:", first);
    label->setBuddy(new QLineEdit(first));
    layout->addWidget(pages);
    window.setCentralWidget(central);
    window.show();

    EXPECT_EQ(OwnersOf(window, QKeySequence("Ctrl+I")),
              (QStringList{"action ActivateMidiInput", "action InactivateTrack"}));
    EXPECT_EQ(OwnersOf(window, QKeySequence("Alt+O")), (QStringList{"button btnOpenDlg", "menu Options1"}));
    EXPECT_TRUE(OwnersOf(window, QKeySequence("Ctrl+H")).isEmpty()) << "hidden, disabled or unreachable";
    EXPECT_EQ(OwnersOf(window, QKeySequence("Alt+1")), (QStringList{"tab 1 Files"}));
    EXPECT_EQ(OwnersOf(window, QKeySequence("Alt+N")), (QStringList{"label Name:"}));
    EXPECT_TRUE(OwnersOf(window, QKeySequence("Alt+S")).isEmpty()) << "on a page that is not shown";
    pages->setCurrentIndex(1);
    EXPECT_EQ(OwnersOf(window, QKeySequence("Alt+S")), (QStringList{"button Second page"}));

    const std::vector<SharedKey> shared = SharedKeys(window);
    ASSERT_EQ(shared.size(), 2u);
    // A button that is disabled now (until a play, say) is counted when asked for.
    auto* later = new QPushButton("&Play later", central);
    layout->addWidget(later);
    later->setEnabled(false);
    later->show();
    EXPECT_EQ(SharedKeys(window).size(), 2u);
    EXPECT_EQ(SharedKeys(window, true).size(), 3u) << "Alt+P: the Play menu and the button";
    delete later;
    // A key given to one of them only is no longer shared.
    inactivate->setShortcut({});
    open->setText("Op&en Midi or\nArrangement");
    EXPECT_TRUE(SharedKeys(window).empty());
}
