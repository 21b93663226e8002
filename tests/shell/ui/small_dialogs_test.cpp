// Small shared windows.
#include "mainwindow/ui/main_form_fixture.h" // TestApp()
#include "platform/IniFile.h"
#include "shell/ui/SmallDialogs.h"
#include "support/test_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

using namespace shell::ui;
using platform::qt::Answer;

// Ticks are made by calling Timer1Timer directly, so the whole fade runs without waiting. Opacity
// starts at 15 and rises by 25; 240 + 25 would be 265 and is capped at 255.
TEST(SmallDialogs, FadingNoticeRunsItsOpacitySteps)
{
    TestApp();
    TMessageHint hint;
    hint.WaitTime = 3000;
    hint.show();
    std::vector<int> seen{hint.AlphaBlendValue()};
    while (hint.Starting()) {
        hint.Timer1Timer();
        seen.push_back(hint.AlphaBlendValue());
    }
    EXPECT_EQ(seen, (std::vector<int>{15, 40, 65, 90, 115, 140, 165, 190, 215, 240, 255}));
    EXPECT_EQ(hint.Interval(), 3000); // fully visible for the wait time
    seen.clear();
    while (hint.isVisible()) {
        hint.Timer1Timer();
        // Read after the tick, so the value of the closing tick is included: 230 down to 5 in
        // steps of 25 makes ten values.
        seen.push_back(hint.AlphaBlendValue());
    }
    EXPECT_EQ(seen.front(), 230);
    EXPECT_EQ(seen[1], 205);
    EXPECT_EQ(seen.back(), 5); // 5 is below 25: closed
    EXPECT_EQ(seen.size(), 10u);

    // A negative wait time keeps it up until it is closed.
    TMessageHint untilClosed;
    untilClosed.WaitTime = -1;
    untilClosed.show();
    while (untilClosed.Starting())
        untilClosed.Timer1Timer();
    EXPECT_EQ(untilClosed.Interval(), -1);
    EXPECT_TRUE(untilClosed.isVisible());
}

TEST(SmallDialogs, FadingNoticeRemembersDoNotShowAgain)
{
    TestApp();
    const auto ini = testsupport::FreshTempDir("message_hint") / "Corvalune.ini";
    // Both passes share one settings file, so the second one also shows that "0" replaces the "1"
    // already stored.
    for (bool tick : {true, false}) {
        TMessageHint hint;
        hint.IniOption = "Hide Note Colors Hint";
        hint.IniFile = ini.string();
        hint.show();
        // Starts from the opposite state, because the click below toggles the box into the wanted
        // one.
        hint.cbShowAgain->setChecked(!tick);
        // Clicks near the left edge: a check box reacts on its indicator and text, which the
        // middle of a wide widget can miss.
        QTest::mouseClick(hint.cbShowAgain, Qt::LeftButton, {}, QPoint(5, hint.cbShowAgain->height() / 2));
        EXPECT_FALSE(hint.isVisible());
        EXPECT_EQ(platform::MemIniFile(ini.string()).ReadString("Options", "Hide Note Colors Hint", "?"),
                  tick ? "1" : "0");
    }
}

TEST(SmallDialogs, NotAllowedClosesItself)
{
    TestApp();
    TNotAllowedForm form;
    EXPECT_EQ(form.Label1->text(), "Not allowed while playing!");
    // Shortened before show(), which is expected to start the timer. The 30 seconds below are just
    // an upper limit for slow machines.
    form.Timer1->setInterval(50);
    form.show();
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 30000));
    EXPECT_FALSE(form.Timer1->isActive());
}

TEST(SmallDialogs, SaveFileQuestion)
{
    TestApp();
    const std::pair<const char*, Answer> cases[] = {{"&Save", Answer::Yes},
                                                    {"&No", Answer::No},
                                                    {"Save &As...", Answer::Ok},
                                                    {"Save in A&rrangement", Answer::Ignore}};
    for (const auto& [button, expected] : cases) {
        TfCustomMsgBox box;
        // The note about changes is expected just in the "Save As" case, so both of its states are
        // covered.
        const bool changed = expected == Answer::Ok;
        // The box is answered as the program's dialogs are: its own button is pressed.
        platform::qt::MessageBoxes::SetDialogAnswerer([&box, name = button, changed](QDialog& shown) {
            // The buttons are looked up by object name, which here equals the caption including
            // its ampersand.
            EXPECT_EQ(&shown, &box);
            EXPECT_EQ(!box.Note()->isHidden(), changed);
            box.findChild<QPushButton*>(name)->click();
            return box.result();
        });
        EXPECT_EQ(box.Ask(changed), expected) << button;
    }
    // The last answerer holds a reference to a box that no longer exists, so it has to go before
    // another box asks.
    platform::qt::MessageBoxes::SetDialogAnswerer(nullptr);
    // Without anyone to ask (automatic runs) the box counts as closed.
    TfCustomMsgBox box;
    EXPECT_EQ(box.Ask(false), Answer::Closed);
}

TEST(SmallDialogs, KeyboardShortcutsList)
{
    TestApp();
    const auto dir = testsupport::FreshTempDir("shortkeys");
    // Built before the file is written, so this window shows the fallback text.
    TfKeyShortcuts missing((dir / "ShortKeys.txt").string());
    EXPECT_EQ(missing.Memo->toPlainText(), "File not found");
    std::ofstream(dir / "ShortKeys.txt", std::ios::binary) << "Space\tPlay/stop\nF\xFC"
                                                              "nf\n"; // Windows-1252
    // Byte 0xFC is "ü" in Windows-1252. Read as UTF-8 it would be invalid, so the expected "Fünf"
    // proves the conversion.
    TfKeyShortcuts list((dir / "ShortKeys.txt").string());
    EXPECT_EQ(list.Memo->toPlainText(), QString::fromUtf8("Space\tPlay/stop\nFünf\n"));
    EXPECT_TRUE(list.Memo->isReadOnly());

    // The list shipped with the program.
    TfKeyShortcuts shipped((testsupport::SourceDir() / "data/ShortKeys.txt").string());
    EXPECT_TRUE(shipped.Memo->toPlainText().contains("Alt+4"));
}
