// The channel meters as the main window holds them: a slot per channel of the opened song with the
// track's preset, the focused track's channel flagged, clicks selecting tracks, and floating out of
// the "VU Meters" tab and back.
#include "banks/Sf2Riff.h"
#include "engine/ui/FBVUMeter.h"
#include "engine/ui/VUMeters.h"
#include "mainwindow/TrackTexts.h"
#include "mainwindow/ui/ChannelMetersLink.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/TracksGridModel.h"
#include "transport_fixture.h"

#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

using namespace mainwindow::ui;

namespace {

class ChannelMetersWiring : public TransportFixture
{
  protected:
    void SetUp() override
    {
        if (!platform::FileExists(kGmBank)) GTEST_SKIP() << "no GM SoundFont";
        CreateWindows("[Options]\nCurrent page=3\n", false, [this] { meters = InstallChannelMeters(*form); });
        form->show();
        platform::qt::PumpFor(350);
        platform::qt::MessageBoxes::ClearShown();
    }
    QLabel* Label(int chnl) { return meters->findChild<QLabel*>(QString("laChnl%1").arg(chnl)); }

    engine::ui::TfVUMeters* meters = nullptr;
};

} // namespace

TEST_F(ChannelMetersWiring, OpenedSongGetsAMeterPerChannel)
{
    OpenDemo();
    ASSERT_EQ(form->Hooks().openFile(true), 0); // opened as the user opens it
    EXPECT_EQ(meters->addChnls, 3);
    for (int c : {0, 1, 9})
        EXPECT_NE(meters->ChnlMap[std::size_t(c)], 255) << c;
    EXPECT_EQ(Label(9)->text(), "CH 9");
    banks::BankOptions().ChannelNumbers = true; // the settings' "count channels from 1"
    meters->ChangeChnlNumbers();
    EXPECT_EQ(Label(9)->text(), "CH 10");
    banks::BankOptions().ChannelNumbers = false;
    meters->ChangeChnlNumbers();
    EXPECT_EQ(Label(9)->text(), "CH 9");
    const mainwindow::TrackTextContext ctx = form->Grid()->Model()->Context();
    EXPECT_EQ(meters->PresetText(1).toStdString(), mainwindow::GetCurrPresetName(3, ctx))
        << "the bass track's preset";
    EXPECT_EQ(meters->PresetText(1).isEmpty(), false);

    // The focused track's channel is flagged; a click on a meter focuses the channel's track.
    form->Grid()->SetTracksInfoGridRow(4);
    form->Document().SetFocusedTrack(4);
    EXPECT_EQ(Label(9)->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(Label(0)->palette().color(QPalette::WindowText), QColor(Qt::white));
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    form->SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::VuMeters));
    platform::qt::PumpFor(50);
    QTest::mouseClick(meters->AllVUMeters[meters->ChnlMap[1]], Qt::LeftButton);
    EXPECT_EQ(form->Grid()->GetFocusedTrack(), 3);
}

TEST_F(ChannelMetersWiring, FloatsCentredThenWhereItWasLeft)
{
    OpenDemo();
    ASSERT_EQ(form->Hooks().openFile(true), 0);
    TabDockable* dock = form->Dockable(SynthPage::VuMeters);
    ASSERT_TRUE(dock);
    QTabWidget* tabs = form->SynthPageControl();
    meters->Showontop(-1, -1);
    ASSERT_TRUE(meters->isWindow());
    EXPECT_FALSE(tabs->isTabVisible(static_cast<int>(SynthPage::VuMeters)));
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    EXPECT_EQ(meters->width(), std::min(meters->HorzScrollRange() + 40, screenWidth));
    EXPECT_EQ(meters->height(), 250);
    const QPoint centre = form->frameGeometry().center();
    EXPECT_NEAR(meters->pos().x() + meters->width() / 2, centre.x(), 2);
    EXPECT_NEAR(meters->pos().y() + meters->height() / 2, centre.y(), 2);

    meters->move(70, 60);
    meters->close(); // closing docks it back and shows its tab
    EXPECT_FALSE(meters->isWindow());
    EXPECT_TRUE(tabs->isTabVisible(static_cast<int>(SynthPage::VuMeters)));
    EXPECT_EQ(tabs->currentIndex(), static_cast<int>(SynthPage::VuMeters));
    meters->Showontop(-1, -1);
    EXPECT_EQ(meters->pos(), QPoint(70, 60));
    meters->close();
}
