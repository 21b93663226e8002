// An sfArk bank assigned in the program: the "Processing..." window shows the file, the folder and
// the percent done while the bank is extracted, and a failure names the file and the reason.
#include "program_fixture.h"

#include "banks/SfArk.h"
#include "mainwindow/Assign.h"
#include "mainwindow/ui/SfArkWait.h"
#include "support/SmfBuilder.h"

#include <QLabel>
#include <QProgressBar>

namespace fs = std::filesystem;
using platform::qt::MessageBoxes;

namespace {

// Stands in for the decompression library: reports half the work, then fails as a damaged file.
struct HalfThenDamaged
{
    // The library table takes plain function pointers, which carry no object, so what the calls
    // see is kept in static members for the test to read afterwards.
    static inline void (*progress)(int) = nullptr;
    // These start at the opposite of what the test expects, as percentShown does with -1, so a run
    // that never finds the wait window fails.
    static inline bool waitShown = false, mainEnabled = true;
    static inline int percentShown = -1;
    static inline QString text;
    static int SetCallback(int, void (*cb)(int))
    {
        progress = cb;
        return 1;
    }
    static int Decompress(const char*, const char*)
    {
        // The progress call comes first and returns before the windows are searched, so the values
        // read below are those the window shows at 50 percent.
        if (progress) progress(50);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<mainwindow::ui::TWaitForm*>(w)) {
                waitShown = wait->isVisible();
                percentShown = wait->ProgressBar1->value();
                text = wait->Label1->text();
                mainEnabled = mainwindow::ui::MainForm->isEnabled();
                // A picture for a look (CV_SAVE_SCREENSHOTS=folder).
                const QString folder = QString::fromLocal8Bit(qgetenv("CV_SAVE_SCREENSHOTS"));
                if (!folder.isEmpty()) wait->grab().save(folder + "/sfark_wait.png", "PNG");
            }
        // The 0 is taken as failure, and GetLastError then supplies the -7 that ends up in the
        // status panel.
        return 0;
    }
    static int GetLastError() { return -7; }
};
const banks::TSfArkLibrary halfThenDamaged{HalfThenDamaged::SetCallback, HalfThenDamaged::Decompress,
                                           HalfThenDamaged::GetLastError};

} // namespace

TEST_F(ProgramFixture, AnSfArkExtractionShowsItsProgressAndAFailureNamesTheFile)
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    ASSERT_TRUE(Open(smf.Write(tree->root / "song.mid").string()));
    const fs::path archive = tree->root / "Strings.sfArk";
    testsupport::WriteBytes(archive, {'s', 'f', 'A', 'r', 'k'});
    banks::SetSfArkLibrary(&halfThenDamaged);
    platform::qt::ScriptedAnswers boxes;
    mainwindow::AssignSf2FileAll(archive.string(), 0, mainwindow::TUSEWHAT{2}, false);
    banks::SetSfArkLibrary(nullptr);

    EXPECT_TRUE(HalfThenDamaged::waitShown);
    EXPECT_FALSE(HalfThenDamaged::mainEnabled); // the main window waits
    EXPECT_EQ(HalfThenDamaged::percentShown, 50);
    // Zero-width spaces are taken out before the path is compared. The removal changes the stored
    // text itself, so the percent check below works on the stripped text too.
    EXPECT_TRUE(HalfThenDamaged::text.remove(QChar(0x200B))
                    .startsWith("Decompressing file " + QString::fromStdString(archive.string())));
    EXPECT_TRUE(HalfThenDamaged::text.endsWith("\n50%"));
    EXPECT_TRUE(form->isEnabled());
    // The window object may live on after the extraction; being hidden is enough.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wait = qobject_cast<mainwindow::ui::TWaitForm*>(w)) {
            EXPECT_FALSE(wait->isVisible());
        }
    EXPECT_EQ(form->Ui().StatusPanels[0]->text(), "sfArk failed with error code: -7");
    bool named = false;
    for (const auto& box : MessageBoxes::Shown())
        named = named || box.text == "The sfArk file " + QString::fromStdString(archive.string()) +
                                         " could not be extracted: its compressed data is damaged.";
    EXPECT_TRUE(named);
}
