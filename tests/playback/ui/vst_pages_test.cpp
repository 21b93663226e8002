// The plug-in pages: adding a folder scans it on a worker thread while the window keeps running,
// the lists follow the catalogue, drops and removals, single files through the classifier.
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/ui/VstPluginsDialog.h"
#include "playback/ui/VstPluginsPage.h"
#include "playback/ui/VstQtUi.h"
#include "../vst/VstFixtures.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstUi.h"
#include "support/test_paths.h"

#include "TestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace playback;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

// Drives the two plug-in pages of the dialog through their own buttons and checks what the lists,
// the message boxes and the ini file hold afterwards. SetUp gives every test its own folder of
// copied fixture plug-ins and a catalogue over a new ini path, and each test builds a dialog on
// that catalogue. Folder pickers and answers are scripted, so no test waits for a user. A scan
// outlasts the click that starts it, so a test must call WaitForScan before it counts rows. The
// catalogue is declared after the host it refers to and is therefore destroyed first.
class VstPagesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        App();
        ui::InstallQtVstUi();
        dir = testsupport::FreshTempDir("vstpages");
        ini = (dir / "Corvalune.ini").string();
        for (const char* f : {"gain", "synth", "mainonly"}) {
            fs::create_directories(dir / "plugins/sub");
            // The copies drop the "cvtest-" prefix: gain.so and synth.so land in plugins,
            // mainonly.so one level deeper, so that only a scan that descends into subfolders
            // finds it.
            fs::copy_file(vsttest::Fixture(f), dir / (std::string(f) == "mainonly" ? "plugins/sub/" : "plugins/") / (std::string(f) + ".so"));
        }
        catalogue = std::make_unique<vst::TVstCatalogue>(host, ini);
        catalogue->LoadVstLists();
        // The record of shown boxes is shared between tests; a box left from an earlier one would
        // satisfy the check for a non-empty record below.
        MessageBoxes::ClearShown();
    }
    void TearDown() override { vst::SetVstUi(nullptr); }

    vst::TVstHost host;
    fs::path dir;
    std::string ini;
    std::unique_ptr<vst::TVstCatalogue> catalogue;
};

TEST_F(VstPagesTest, AddingAFolderScansItWhileTheWindowRuns)
{
    ui::TVstPluginsDialog dialog(*catalogue);
    ui::TVstPluginsPage& fx = *dialog.VSTEffs;
    EXPECT_EQ(dialog.PageControl1->tabText(0), "VST Effects");
    EXPECT_EQ(dialog.PageControl1->tabText(1), "VST Instruments");
    QString asked;
    // Stands in for the folder picker and keeps the title it was given, so the wording can be
    // checked after the click.
    fx.browseForFolder = [&](const QString& title, const QString&) {
        asked = title;
        return QString::fromStdString((dir / "plugins").string());
    };
    ScriptedAnswers answers({Answer::Yes}); // instruments as well
    fx.btnAddFolder->click();
    EXPECT_EQ(asked, "Add VST effects folder");
    EXPECT_TRUE(fx.Scanning());
    EXPECT_FALSE(fx.btnAddFolder->isEnabled()) << "buttons rest while the scan runs";
    fx.WaitForScan();
    EXPECT_TRUE(fx.btnAddFolder->isEnabled());
    // Two effects, gain and sub/mainonly; synth is the one instrument and goes to the other page.
    EXPECT_EQ(fx.model->rowCount(), 2);
    EXPECT_EQ(dialog.VSTInstr->model->rowCount(), 1);
    EXPECT_EQ(fx.model->data(fx.model->index(0, 0), Qt::DisplayRole).toString(), "gain");
    EXPECT_EQ(fx.model->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), "Path");
    EXPECT_EQ(fx.model->data(fx.model->index(0, 3), Qt::DisplayRole).toString(), "CV Gain");
    const QString folder = QString::fromStdString((dir / "plugins").string());
    EXPECT_EQ(fx.lbFolders->item(0)->text(), folder + "/*/*/...");
    EXPECT_EQ(dialog.VSTInstr->lbFolders->item(0)->text(), folder + "/*/*/...");
    EXPECT_EQ(fx.Panel1Txt->text(), "Manage VST Effects and folders");
    // Read through a separate MemIniFile, so the folder must have reached the file under the
    // instruments' section and not just the list on screen.
    EXPECT_EQ(platform::MemIniFile(ini).ReadString("VSTI Folders", folder.toStdString(), ""), "1");

    // Removing selected rows, then dropping the folder.
    fx.lvList->selectRow(1);
    fx.btnRemove->click();
    EXPECT_EQ(fx.model->rowCount(), 1);
    fx.lbFolders->setCurrentRow(0);
    // Dropping the folder also takes away the one plug-in of it that is still listed.
    fx.btnDropFolder->click();
    EXPECT_EQ(fx.model->rowCount(), 0);
    EXPECT_EQ(fx.lbFolders->count(), 0);
}

TEST_F(VstPagesTest, SingleFilesAreTakenOnlyOnTheirOwnPage)
{
    ui::TVstPluginsDialog dialog(*catalogue);
    ScriptedAnswers answers;
    answers.AddFile(QString::fromStdString((dir / "plugins/synth.so").string()));
    dialog.VSTEffs->btnAddSingle->click();
    EXPECT_EQ(dialog.VSTEffs->model->rowCount(), 0);
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_TRUE(MessageBoxes::Shown().back().text.startsWith("VST Instrument: "));

    // Queued anew, one file for each click on the add button.
    answers.AddFile(QString::fromStdString((dir / "plugins/synth.so").string()));
    dialog.VSTInstr->btnAddSingle->click();
    EXPECT_EQ(dialog.VSTInstr->model->rowCount(), 1);
    EXPECT_EQ(dialog.VSTInstr->SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(dialog.VSTEffs->ApOpenDialog1SelectionChange(QString::fromStdString((dir / "plugins/gain").string())).title,
              "VST Effect") << "a name without extension is tried with .so";
    EXPECT_EQ(dialog.VSTEffs->ApOpenDialog1SelectionChange("/nonexistent/x.txt").title, "NOT a VST file");
}

// CV_VST_SCREENSHOT=file.png (under Xvfb): the effects page after a scan of Debian's folders.
TEST_F(VstPagesTest, ScreenshotOfTheEffectsPage)
{
    const QByteArray out = qgetenv("CV_VST_SCREENSHOT");
    if (out.isEmpty()) GTEST_SKIP() << "set CV_VST_SCREENSHOT to take the picture";
    ui::TVstPluginsDialog dialog(*catalogue);
    dialog.show();
    for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst"}) {
        // The pointer is captured by value, because the lambda stays in the page after this pass
        // of the loop.
        dialog.VSTEffs->browseForFolder = [folder](const QString&, const QString&) { return QString(folder); };
        ScriptedAnswers answers({Answer::Yes});
        dialog.VSTEffs->btnAddFolder->click();
        // Without the wait the second folder would be lost: click() does nothing on a button that
        // is disabled during a scan.
        dialog.VSTEffs->WaitForScan();
    }
    dialog.VSTEffs->lbFolders->setCurrentRow(0);
    dialog.VSTEffs->SelectRow(3);
    // Several rounds, since handling layout and paint events can post further ones; the picture is
    // taken after them.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    dialog.grab().save(QString::fromLocal8Bit(out), "PNG");
}

} // namespace
