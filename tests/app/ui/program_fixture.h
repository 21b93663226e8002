#pragma once
// The whole program as main() builds it (Program.h), in a private tree, started and shown; the
// questions are answered through the program's own message boxes and dialogs.
#include "Program.h"
#include "mainwindow/ui/SaveMidiDialog.h"
#include "mainwindow/ui/main_form_fixture.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"

#include <QDialog>
#include <QInputDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

class ProgramFixture : public ::testing::Test
{
  protected:
    void SetUp() override { Start("[Options]\nCurrent page=3\nOpen last file=0\n"); }
    void TearDown() override
    {
        platform::qt::MessageBoxes::SetDialogAnswerer(nullptr);
        ReleaseProgram(std::move(program));
        tree.reset();
    }

    void Start(const std::string& ini)
    {
        tree =
            std::make_unique<MainFormTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tree->WriteIni(ini);
        program = CreateProgram(tree->env);
        ASSERT_TRUE(ShowProgram(*program));
        form = program->mainWindow.get();
        platform::qt::PumpFor(350); // the start-up messages and the wait timer
    }

    // The program's own dialogs are answered in turn by these functions (each fills in the dialog
    // it is given and returns its result); a dialog nobody expects is rejected and recorded.
    void AnswerDialogs(std::deque<std::function<int(QDialog&)>> answers)
    {
        dialogAnswers = std::move(answers);
        dialogsShown.clear();
        platform::qt::MessageBoxes::SetDialogAnswerer([this](QDialog& d) {
            dialogsShown.push_back(d.objectName().toStdString());
            if (dialogAnswers.empty()) return int(QDialog::Rejected);
            auto answer = std::move(dialogAnswers.front());
            dialogAnswers.pop_front();
            return answer(d);
        });
    }
    // The "Save MIDI file" dialog: the file and the format chosen, then OK. The format preselected
    // when it was shown goes to *preselected.
    static std::function<int(QDialog&)> SaveMidiAs(std::string file, int format, int* preselected = nullptr)
    {
        return [file, format, preselected](QDialog& d) {
            auto& dialog = dynamic_cast<mainwindow::ui::TSaveMidiDialog&>(d);
            if (preselected) *preselected = dialog.Format();
            dialog.selectFile(QString::fromStdString(file));
            dialog.FormatForm()->SetFormat(format);
            return int(QDialog::Accepted);
        };
    }
    // A button of the "Save file" box ("&Save", "&No", "Save &As...", "Save in A&rrangement").
    static std::function<int(QDialog&)> Press(const char* button)
    {
        return [button](QDialog& d) {
            auto* b = d.findChild<QPushButton*>(button);
            if (!b) return int(QDialog::Rejected);
            b->click();
            return d.result();
        };
    }
    // The input box of "New MIDI file".
    static std::function<int(QDialog&)> Type(QString text)
    {
        return [text](QDialog& d) {
            dynamic_cast<QInputDialog&>(d).setTextValue(text);
            return int(QDialog::Accepted);
        };
    }
    static std::function<int(QDialog&)> Cancel()
    {
        return [](QDialog&) { return int(QDialog::Rejected); };
    }

    // Opens a file as the open dialog does.
    bool Open(const std::string& file)
    {
        mainwindow::SongFiles.MidiFileName = file;
        mainwindow::SongFiles.ArrFilename.clear();
        return form->Hooks().openFile(false) == 0;
    }
    QAction* Action(const char* name) const { return form->findChild<QAction*>(name); }

    std::unique_ptr<MainFormTree> tree;
    std::unique_ptr<Program> program;
    mainwindow::ui::TMainForm* form = nullptr;
    std::deque<std::function<int(QDialog&)>> dialogAnswers;
    std::vector<std::string> dialogsShown;
};
