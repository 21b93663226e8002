// The bank windows in the running main window: the index starts with the window, the override
// table reads its suppliers from the alternatives and the index, the commands open the windows,
// and the index is kept at close.
#include "banks/Overrides.h"
#include "banks/SoundFileIndex.h"
#include "banks/ui/SFManagerForm.h"
#include "banks/ui/Sf2OverrideForm.h"
#include "main_form_fixture.h"
#include "mainwindow/Assign.h"
#include "support/Sf2Builder.h"

#include <QAction>
#include <QPushButton>
#include <QTimer>

using namespace mainwindow::ui;

TEST(MainFormBankWindows, IndexOverridesAndCommands)
{
    MainFormTree tree("mainform_bank_windows");
    tree.env.systemGmBanks.clear(); // no built-in GM bank among the alternatives
    const auto sounds = tree.root / "sounds";
    const std::string def = testsupport::WritePresetBank(sounds / "def.sf2", {{0, 0}}).string();
    const std::string alt =
        testsupport::WritePresetBank(tree.root / "alt.sf2", {{0, 5}, {3, 5}}, "A").string();
    testsupport::WritePresetBank(sounds / "extra.sf2", {{9, 5}}, "X");
    tree.WriteIni("[Files]\nDefault SoundFont=" + def + "\n[Def Sf2 Alternatives]\n0=" + alt +
                  "\n[Sound File Folders]\n" + sounds.string() + "=0\n[Last Sf2 files]\n0=" + alt + "\n");
    auto form = tree.Start();
    ASSERT_TRUE(form->StartedUp());
    banks::SoundFileIndex().WaitScanDone();
    EXPECT_EQ(banks::SoundFileIndex().IndexSize(), 2u);
    // The alternative supplies program 5 and its own variant 3:5, which no row of the instrument
    // table names: it is added after them.
    const auto rows = banks::Sf2Overrides().Rows(5);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].SoundFont, alt);
    EXPECT_EQ(rows.back().Group, banks::grNG);
    EXPECT_EQ(rows.back().RowBank(), 3);

    // The manager opens from its command, modally; with no MIDI track it stays closed.
    QAction* manager = form->findChild<QAction*>("SoundFileManager");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    const int tracks = song::NumMidiTracks;
    song::NumMidiTracks = std::max(tracks, 1);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<banks::ui::TSFManagerForm*>(QApplication::activeModalWidget())) {
            shown = true;
            w->Playing = true; // the song the manager started ends
            form->Hooks().playEnded();
            EXPECT_FALSE(w->Playing);
            w->btnClose->click();
        }
    });
    manager->trigger();
    EXPECT_TRUE(shown);
    song::NumMidiTracks = tracks;

    QAction* overrides = form->findChild<QAction*>("DefineSf2Overrides");
    ASSERT_NE(overrides, nullptr);
    shown = false;
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<banks::ui::TSf2OverrideForm*>(QApplication::activeModalWidget())) {
            shown = true;
            w->reject();
        }
    });
    overrides->trigger();
    EXPECT_TRUE(shown);

    form->close();
    const platform::MemIniFile ini(tree.IniFile());
    EXPECT_EQ(ini.ReadSection(banks::kKnownSf2Files).size(), 2u);
}
