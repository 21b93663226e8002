// The frame of the main window: floating synth tabs, pages, keys and colour schemes.
#include "main_form_fixture.h"
#include "mainwindow/ui/ColorSchemes.h"

#include <QFrame>
#include <QLineEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

using namespace mainwindow::ui;
using platform::qt::ScriptedAnswers;

namespace {
// A settings file that starts without questions and without a start file.
void QuietStart(MainFormTree& tree, const std::string& more = "")
{
    const std::string bank = tree.Folder("banks") + "bank.sf2";
    std::ofstream(bank) << "RIFF";
    tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=-\n" + more);
}
} // namespace

TEST(MainFormFrame, FloatingTabComesBackAtTheSamePlaceAfterARestart)
{
    MainFormTree tree("mainform_floating");
    QuietStart(tree);
    ScriptedAnswers answers;
    {
        auto form = tree.Start();
        QTabWidget* tabs = form->SynthPageControl();
        tabs->setCurrentIndex(static_cast<int>(SynthPage::TrackEdit));
        form->btnShowtabWindowClick();
        TabDockable* trackEdit = form->Dockable(SynthPage::TrackEdit);
        ASSERT_TRUE(trackEdit->IsFloating());
        EXPECT_FALSE(tabs->isTabVisible(static_cast<int>(SynthPage::TrackEdit)));
        EXPECT_EQ(tabs->currentIndex(),
                  static_cast<int>(SynthPage::SynthRack)); // moved to the first other tab
        EXPECT_TRUE(trackEdit->Window()->isWindow());
        trackEdit->Showontop(140, 90); // the user moves it
        EXPECT_TRUE(form->close());
    }
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Floating tabs", "Track edit", ""), "1;140;90");
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Floating tabs", "Synth", "").substr(0, 2),
              "0;");

    auto form = tree.Start(); // the wait timer's first tick floats it again
    TabDockable* trackEdit = form->Dockable(SynthPage::TrackEdit);
    ASSERT_TRUE(trackEdit->IsFloating());
    EXPECT_EQ(trackEdit->Window()->geometry().topLeft(), QPoint(140, 90)); // where its content sits
    EXPECT_FALSE(form->Dockable(SynthPage::SynthRack)->IsFloating());

    // Closing the floating window docks it back into its tab and shows that tab.
    trackEdit->Window()->close();
    EXPECT_FALSE(trackEdit->IsFloating());
    EXPECT_FALSE(trackEdit->Window()->isWindow());
    EXPECT_TRUE(form->SynthPageControl()->isTabVisible(static_cast<int>(SynthPage::TrackEdit)));
    EXPECT_EQ(form->SynthPageControl()->currentIndex(), static_cast<int>(SynthPage::TrackEdit));
    // The next undocking without a position uses the last one.
    trackEdit->Showontop(-1, -1);
    EXPECT_EQ(trackEdit->Window()->geometry().topLeft(), QPoint(140, 90)); // where its content sits
}

TEST(MainFormFrame, FloatingTabValuesOfOtherShapesStayDocked)
{
    MainFormTree tree("mainform_floating_shapes");
    QuietStart(tree, "[Floating tabs]\nSynth=1;120\nVU meters=1;x;y\nMore options=0;10;20\n");
    ScriptedAnswers answers;
    auto form = tree.Start();
    EXPECT_FALSE(form->Dockable(SynthPage::SynthRack)->IsFloating()); // two fields: docked
    EXPECT_TRUE(form->Dockable(SynthPage::VuMeters)->IsFloating());   // no position: centred
    EXPECT_FALSE(form->Dockable(SynthPage::OtherOptions)->IsFloating());
    EXPECT_EQ(form->Dockable(SynthPage::OtherOptions)->Position(), QPoint(10, 20));
}

TEST(MainFormFrame, ShowTabWindowButtonFollowsThePage)
{
    MainFormTree tree("mainform_tab_button");
    QuietStart(tree);
    ScriptedAnswers answers;
    auto form = tree.Start();
    auto* button = form->findChild<QWidget*>("btnShowtabWindow");
    ASSERT_NE(button, nullptr);
    for (int page = 0; page < kSynthPages; ++page) {
        form->SynthPageControl()->setCurrentIndex(page);
        EXPECT_EQ(button->isEnabled(), page <= 3) << page;
    }
    // Floating the synth rack moves to "Track Edit", the first other visible tab.
    form->SynthPageControl()->setCurrentIndex(0);
    form->btnShowtabWindowClick();
    EXPECT_EQ(form->SynthPageControl()->currentIndex(), 1);
}

TEST(MainFormFrame, Keys)
{
    MainFormTree tree("mainform_keys");
    QuietStart(tree);
    ScriptedAnswers answers;
    auto form = tree.Start();
    int plays = 0;
    form->Hooks().playClick = [&] { ++plays; };

    for (int page = 0; page < 4; ++page) { // Alt+1..Alt+4
        EXPECT_TRUE(form->FormKeyDown(Qt::Key_1 + page, Qt::AltModifier));
        EXPECT_EQ(form->PageControl()->currentIndex(), page);
    }
    EXPECT_FALSE(form->FormKeyDown(Qt::Key_3, Qt::ControlModifier));
    EXPECT_EQ(form->PageControl()->currentIndex(), 3);

    EXPECT_TRUE(form->FormKeyDown(Qt::Key_Space, Qt::NoModifier)); // play/stop, swallowed
    EXPECT_TRUE(form->FormKeyDown(Qt::Key_Home, Qt::NoModifier));  // swallowed, nothing else
    EXPECT_EQ(plays, 1);
    EXPECT_FALSE(form->FormKeyDown(Qt::Key_X, Qt::NoModifier)); // X does not block the next close
    EXPECT_FALSE(form->CannotClose);

    // Through the window's key preview: a text box keeps its Space.
    auto* edit = new QLineEdit(form->SynthTabWindow(SynthPage::SynthRack));
    edit->show();
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(edit->text(), " ");
    QTest::keyClick(form->PageControl(), Qt::Key_Space);
    EXPECT_EQ(plays, 2);
    QTest::keyClick(form->PageControl(), Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(form->PageControl()->currentIndex(), 1);
}

TEST(MainFormFrame, HomeKeyOption)
{
    MainFormTree tree("mainform_home_key");
    QuietStart(tree, "[Options]\nUse HOME Key=1\n");
    ScriptedAnswers answers;
    auto form = tree.Start();
    int plays = 0;
    form->Hooks().playClick = [&] { ++plays; };
    EXPECT_TRUE(form->FormKeyDown(Qt::Key_Space, Qt::NoModifier)); // neither plays nor reaches the control
    EXPECT_EQ(plays, 0);
    EXPECT_TRUE(form->FormKeyDown(Qt::Key_Home, Qt::NoModifier));
    EXPECT_EQ(plays, 1);
}

TEST(MainFormFrame, LiveMidiInputKeepsTheTracksPage)
{
    MainFormTree tree("mainform_live_input");
    QuietStart(tree);
    ScriptedAnswers answers;
    auto form = tree.Start();
    form->SetActivePage(3);
    form->SetLiveMidiInput(true);
    form->PageControl()->setCurrentIndex(1);
    EXPECT_EQ(form->PageControl()->currentIndex(), 3);
    form->SetLiveMidiInput(false);
    form->PageControl()->setCurrentIndex(1);
    EXPECT_EQ(form->PageControl()->currentIndex(), 1);
}

TEST(MainFormFrame, ColorSchemes)
{
    MainFormTree tree("mainform_colors");
    QuietStart(tree, "[Options]\nColor scheme=2\n");
    ScriptedAnswers answers;
    auto form = tree.Start();
    std::vector<int> passedOn;
    form->Hooks().colorSchemeChanged = [&](int s) { passedOn.push_back(s); };
    auto panel = [&] { return form->TrackToolsPanel()->palette().color(QPalette::Window); };

    // The stored scheme is applied at start without being written again.
    EXPECT_EQ(form->CurrentColorScheme(), 2);
    EXPECT_EQ(panel(), QColor(0xC2, 0xCF, 0xC0)); // $C0CFC2 is blue-green-red
    const struct
    {
        int scheme;
        QColor color;
    } cases[] = {{0, QColor(0xC0, 0xDC, 0xC0)},
                 {3, QColor(0xC0, 0xC0, 0xC0)},
                 {4, QColor(0xC0, 0xDC, 0xC0)},
                 {7, QColor(0xC0, 0xC0, 0xC0)}}; // any other sender counts as scheme 3
    for (const auto& c : cases) {
        form->ColorScheme(c.scheme);
        EXPECT_EQ(panel(), c.color) << c.scheme;
        EXPECT_EQ(form->MixerScalePanel()->palette().color(QPalette::Window), c.color) << c.scheme;
    }
    EXPECT_EQ(passedOn, (std::vector<int>{0, 3, 4, 3}));
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadInteger("Options", "Color scheme", -1), 3);
    auto* item = form->findChild<QAction*>("ColorSilver");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    form->ColorScheme(1); // the system's colours
    EXPECT_EQ(panel(), QApplication::style()->standardPalette().color(QPalette::Button));
}

// A tall page elsewhere does not take the tracks grid's room while the synth rack is shown, and
// coming back to the rack gives the grid its room again.
TEST(MainFormFrame, OnlyTheShownSynthTabSetsTheSmallestHeight)
{
    MainFormTree tree("mainform_tab_heights");
    QuietStart(tree);
    auto form = tree.Create();
    auto* tall = new QWidget;
    tall->setMinimumHeight(500);
    form->SetSynthTabWindow(SynthPage::OtherOptions, tall);
    QTabWidget* tabs = form->SynthPageControl();
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    tabs->setCurrentIndex(static_cast<int>(SynthPage::SynthRack));
    form->resize(1280, 900);
    form->show();
    platform::qt::PumpFor(100);
    EXPECT_LT(tabs->minimumSizeHint().height(), 500);
    const int rackHeight = tabs->height();
    EXPECT_LT(rackHeight, 500);

    tabs->setCurrentIndex(static_cast<int>(SynthPage::OtherOptions));
    platform::qt::PumpFor(100);
    EXPECT_GE(tabs->minimumSizeHint().height(), 500);
    EXPECT_GE(tabs->height(), 500) << "the splitter makes room for the page";
    tabs->setCurrentIndex(static_cast<int>(SynthPage::SynthRack));
    platform::qt::PumpFor(100);
    EXPECT_EQ(tabs->height(), rackHeight);
}
