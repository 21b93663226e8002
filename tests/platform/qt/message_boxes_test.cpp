// Boxes are answered from a script in tests and recorded with their texts.
#include "platform/qt/MessageBoxes.h"
#include "qt_test_app.h"

#include <gtest/gtest.h>

using namespace platform::qt;

TEST(MessageBoxes, ScriptedAnswersThenDefaults)
{
    TestApp();
    {
        ScriptedAnswers answers({Answer::Cancel});
        answers.AddFile("/x/bank.sf2");
        EXPECT_EQ(MessageBoxes::Info("first", {Answer::Ok, Answer::Cancel}), Answer::Cancel);
        EXPECT_EQ(MessageBoxes::Confirm("second", {Answer::Yes, Answer::No}, Answer::No), Answer::No);
        EXPECT_EQ(MessageBoxes::AskFileName({"Find", "", "", "*.sf2", false}), "/x/bank.sf2");
        EXPECT_EQ(MessageBoxes::AskFileName({"Find", "", "", "*.sf2", false}), "");
        ASSERT_EQ(MessageBoxes::Shown().size(), 2u);
        EXPECT_EQ(MessageBoxes::Shown()[0].text, "first");
        EXPECT_EQ(MessageBoxes::Shown()[1].kind, BoxKind::Confirmation);
    }
    // Automatic answers (CV_NO_MESSAGES) take each box's default and never open a window.
    qputenv("CV_NO_MESSAGES", "1");
    EXPECT_EQ(MessageBoxes::Error("failed"), Answer::Ok);
    EXPECT_EQ(MessageBoxes::Info("q", {Answer::Ok, Answer::Cancel}, Answer::Cancel), Answer::Cancel);
    EXPECT_EQ(MessageBoxes::AskFileName({}), "");
    qunsetenv("CV_NO_MESSAGES");
}
