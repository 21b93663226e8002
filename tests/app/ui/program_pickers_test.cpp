// The program pickers on an X display with a window manager, clicked as a user clicks them: the
// program list of amsynth's editor window (some 3600 programs) and the bank and preset drop-down
// of the track-edit window on FluidR3_GM. Each list stays open until a click, shows whole names in
// columns as wide as the list allows, and afterwards the editor, the tracks grid and the plug-in
// agree on the program chosen. CV_SHOT_DIR keeps pictures of both lists.
#include "render_fixture.h"

#include "banks/ui/BankPresetForm.h"
#include "mainwindow/TrackTexts.h"
#include "mainwindow/ui/TrackEditForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/VstMenus.h"
#include "playback/ui/VstEditWindow.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstPlugIn.h"
#include "song/TrackTable.h"
#include "support/XvfbChild.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

using namespace programtest;

namespace {

const std::string kAmsynth = "/usr/lib/vst/amsynth_vst.so";
const std::string kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

bool OnXDisplay()
{
    return qgetenv("CV_X11_CHILD") == "1";
}

// A click as the X server delivers it (through the window manager), not a synthesised event.
void ClickAt(QPoint global)
{
    QProcess::execute("xdotool",
                      {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

// Runs `act` from the event loop once `find` gives a visible window, however late a loaded
// machine shows it (a fixed delay either came too soon, leaving a modal list open for good, or
// slowed every run). Gives up after `limitMs`; the checks that follow then fail.
void WhenShown(std::function<QWidget*()> find, std::function<void()> act, int limitMs = 60000)
{
    auto* timer = new QTimer;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* w = find();
        const bool shown = w && w->isVisible();
        if (!shown && clock.elapsed() < limitMs) return;
        timer->stop();
        timer->deleteLater();
        if (shown) act();
    });
    timer->start(100);
}

void Shot(const char* name)
{
    const QByteArray dir = qgetenv("CV_SHOT_DIR");
    if (dir.isEmpty()) return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + name, "PNG");
}

// The list is open, its names are whole (each column wide enough for its text), and the entry of
// `row` lies where a click reaches it.
void ExpectReadable(banks::ui::TfBankPreset& list, int row)
{
    ASSERT_TRUE(list.isVisible());
    const QFontMetrics metrics = list.ListBox->fontMetrics();
    for (int r : {0, row, list.Count() - 1}) {
        QListWidgetItem* item = list.ListBox->item(r);
        EXPECT_GE(list.ListBox->visualItemRect(item).width(), metrics.horizontalAdvance(item->text())) << r;
    }
}

TEST(ProgramPickers, X11ChildListsStayOpenAreReadableAndTheChoiceIsSeenEverywhere)
{
    if (!OnXDisplay()) GTEST_SKIP() << "runs on the X display its parent starts";
    for (const std::string& f : {kAmsynth, kFluid})
        if (!fs::exists(f)) GTEST_SKIP() << "not installed: " << f;
    QProcess wm;
    wm.start("openbox", {});
    wm.waitForStarted(5000);
    UserProgram p("pickers", {}, {kAmsynth}, "Window state=0\nWindow coords=0,0,1280,800\n", kFluid);
    ASSERT_TRUE(p.shown);
    p.Open(p.midi);
    platform::qt::PumpFor(500);

    // amsynth on the melody, its editor window floating; its program button opens the list.
    auto* menus = p.Form().findChild<mainwindow::ui::TVstMenus*>("VstMenus");
    ASSERT_TRUE(menus);
    p.Form().Grid()->SetTracksInfoGridRow(2);
    menus->pmAssignVSTInstrument(
        playback::vst::VstCatalogue->FindRow(playback::vst::VstKind::Instruments, kAmsynth), -1);
    playback::vst::TVstPlugIn* synth = song::Tracks[2].VSTInstrument;
    ASSERT_TRUE(synth && synth->EditWindow);
    playback::ui::TVSTEWindow& editor = *synth->EditWindow;
    editor.ShowAsWindow();
    editor.show();
    editor.raise();
    platform::qt::PumpFor(1500);
    banks::ui::TfBankPreset* list = nullptr;
    int chosen = -1;
    QString chosenText;
    const auto programList = [&]() -> banks::ui::TfBankPreset* {
        auto* l = p.Form().findChild<banks::ui::TfBankPreset*>();
        return l && l->isVisible() ? l : banks::ui::fBankPreset(nullptr);
    };
    QTimer::singleShot(100, [&] {
        ClickAt(editor.btnProgram->mapToGlobal(editor.btnProgram->rect().center()));
        WhenShown(programList, [&] {
            platform::qt::PumpFor(1500); // it stays open
            list = programList();
            if (!list->isVisible()) return; // found closed: the checks below fail
            ExpectReadable(*list, list->ListBox->currentRow());
            Shot("amsynth-programs.png");
            // A named program in another column than the current one.
            int row = (list->ListBox->currentRow() + 45) % list->Count();
            while (row + 1 < list->Count() && list->ListBox->item(row)->text().endsWith(": "))
                ++row;
            QListWidgetItem* item = list->ListBox->item(row);
            list->ListBox->scrollToItem(item);
            platform::qt::PumpFor(200);
            chosenText = item->text();
            chosen = chosenText.section(':', 0, 0).toInt();
            ClickAt(list->ListBox->viewport()->mapToGlobal(list->ListBox->visualItemRect(item).center()));
        });
    });
    ASSERT_TRUE(
        platform::qt::WaitPumping([&] { return chosen >= 0 && list && !list->isVisible(); }, 20, 120000))
        << "the list stayed open until the click";
    platform::qt::PumpFor(500);
    EXPECT_EQ(synth->GetProgram(), chosen);
    EXPECT_EQ(editor.btnProgram->text().replace("&&", "&"), QString::fromStdString(synth->GetProgramName()));
    EXPECT_EQ(
        QString::fromStdString(mainwindow::CellText(2, mainwindow::colPreset, mainwindow::SongTextContext())),
        chosenText.section(": ", 1));
    platform::qt::PumpFor(1500);
    EXPECT_FALSE(list->isVisible()) << "the list does not open again by itself";
    editor.hide();

    // The melody's bank and preset from the track-edit window's drop-down on FluidR3_GM.
    p.Open(p.midi);
    p.Form().Grid()->SetTracksInfoGridRow(2);
    mainwindow::ui::TTrackEditForm* edit = p.Form().TrackEdit();
    ASSERT_TRUE(edit);
    QString presetText;
    WhenShown([] { return banks::ui::fBankPreset(nullptr); },
              [&] {
                  banks::ui::TfBankPreset* drop = banks::ui::fBankPreset(nullptr);
                  ExpectReadable(*drop, drop->ListBox->currentRow());
                  Shot("fluid-presets.png");
                  QListWidgetItem* item = drop->ListBox->item(std::min(drop->Count() - 1, 40));
                  drop->ListBox->scrollToItem(item);
                  platform::qt::PumpFor(200);
                  presetText = item->text();
                  ClickAt(
                      drop->ListBox->viewport()->mapToGlobal(drop->ListBox->visualItemRect(item).center()));
              });
    edit->btnSelPresetDropDownClick();
    ASSERT_FALSE(presetText.isEmpty()) << "the drop-down was open";
    platform::qt::PumpFor(300);
    const song::TrackInfoRec& melody = song::Tracks[2];
    const song::TProgsRec& program = melody.Progs[melody.currProg];
    EXPECT_EQ(QString::asprintf("%.3d:%.3d", int(program.ArrBank), int(program.ArrPreset)),
              presetText.left(7));
    EXPECT_EQ(
        QString::fromStdString(mainwindow::CellText(2, mainwindow::colPreset, mainwindow::SongTextContext())),
        presetText.mid(8));
    wm.kill();
    wm.waitForFinished(2000);
}

TEST(ProgramPickersX11Slow, OnAVirtualDisplayWithAWindowManager)
{
    if (OnXDisplay()) GTEST_SKIP() << "the child part";
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool missing";
    TestApp();
    const testsupport::ChildRun run = testsupport::RunOnPrivateXvfb("ProgramPickers.X11Child*", 300000);
    ASSERT_TRUE(run.started) << run.log;
    ASSERT_TRUE(run.finished) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("[  PASSED  ] 1 test"), std::string::npos) << run.log;
}

} // namespace
