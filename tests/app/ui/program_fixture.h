#pragma once
// The whole program on a private tree, as a user runs it: started, used through its windows,
// closed, and started again on the same settings file. Modal dialogs the program opens are
// answered by steps the test queues (ModalSteps); message boxes by ScriptedAnswers.
#include "Program.h"
#include "mainwindow/ui/SaveMidiDialog.h"
#include "mainwindow/ui/Transport.h"
#include "mainwindow/ui/main_form_fixture.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "support/Sf2Builder.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <functional>

inline constexpr const char* kProgramGmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Acts on the modal dialogs that come up, one step per dialog, in the order queued. A step waits
// for a modal window of its type; a dialog nobody answers within the time limit is rejected so a
// failing test ends instead of waiting for a click.
class ModalSteps : public QObject
{
  public:
    explicit ModalSteps(int limitMs = 20000) : limitMs_(limitMs)
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
        clock_.start();
    }
    template <class T> ModalSteps& Then(std::function<void(T&)> act)
    {
        steps_.push_back({[](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; },
                          [act](QWidget* w) { act(*dynamic_cast<T*>(w)); }});
        return *this;
    }
    bool Done() const { return steps_.empty() && !timedOut_; }

  private:
    struct Step
    {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act;
    };
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        // A step that opened a dialog nobody expects is still running: only the time limit acts.
        if (!busy_ && !steps_.empty() && steps_.front().matches(modal)) {
            Step step = std::move(steps_.front());
            steps_.pop_front();
            busy_ = true;
            step.act(modal);
            busy_ = false;
            clock_.restart();
        } else if (clock_.elapsed() > limitMs_) {
            timedOut_ = true;
            ADD_FAILURE() << "a modal window was left unanswered: " << modal->metaObject()->className()
                          << " \"" << modal->windowTitle().toStdString() << "\"";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            clock_.restart();
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    std::deque<Step> steps_;
    int limitMs_;
    bool busy_ = false;
    bool timedOut_ = false;
};

// Clicks a button after the step that found it has returned (the click may open the next dialog).
inline void ClickLater(QObject* button)
{
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

class ProgramRuns : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!platform::FileExists(kProgramGmBank)) GTEST_SKIP() << "no GM SoundFont installed";
        tree =
            std::make_unique<MainFormTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tree->WriteIni(std::string("[Files]\nDefault SoundFont=") + kProgramGmBank +
                       "\nLast 2=-\n[Options]\nWindow state=0\nWindow coords=0,0,1200,800\nCurrent page=3\n");
        platform::qt::MessageBoxes::ClearShown();
    }
    void TearDown() override
    {
        if (program) Close();
    }

    // Starts the program on the tree's settings and lets its start-up run.
    Program& Start()
    {
        program = std::make_unique<Program>(tree->env);
        EXPECT_TRUE(program->Show());
        platform::qt::PumpFor(350);
        return *program;
    }
    // Closes the main window as the user does (no question is expected) and ends the program.
    void Close()
    {
        if (Transport() && Transport()->IsPlaying) Transport()->PlayStop();
        WaitIdle();
        EXPECT_TRUE(Form().close());
        program.reset();
        song::NumTracks = 0;
    }
    void Restart()
    {
        Close();
        Start();
    }

    // A key of the settings file as the program finds it at its next start.
    void SetSetting(const std::string& section, const std::string& key, const std::string& value)
    {
        platform::IniFile(tree->IniFile()).WriteString(section, key, value);
    }

    mainwindow::ui::TMainForm& Form() { return program->MainWindow(); }
    mainwindow::ui::TTransport* Transport() { return program ? program->Transport() : nullptr; }
    platform::MemIniFile Settings() const { return platform::MemIniFile(tree->IniFile()); }

    // Opens a file as another program asks for it.
    void Open(const std::string& file)
    {
        Form().MsgOpenAtomFile(QString::fromStdString(file));
        platform::qt::PumpFor(50);
    }
    bool WaitIdle(int timeoutMs = 60000)
    {
        auto* t = Transport();
        return !t || platform::qt::WaitPumping([t] { return !t->IsPlaying && !t->Engine(); }, 10, timeoutMs);
    }
    // Renders the open song to a WAV file through "Play to File", the save dialog answered with file.
    void RenderToFile(const std::string& file)
    {
        auto* t = Transport();
        ASSERT_NE(t, nullptr);
        t->execSaveAudio = [file](mainwindow::ui::TSaveAudioDialog& dialog) {
            dialog.selectFile(QString::fromStdString(file));
            dialog.accept();
            return dialog.result();
        };
        Form().Ui().btnPlayToFile->click();
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
    }

    std::unique_ptr<MainFormTree> tree;
    std::unique_ptr<Program> program;
};

// The program started on a private tree without a bank of its own; the questions are answered
// through the program's own message boxes and dialogs, one answer per dialog in turn.
class ProgramFixture : public ::testing::Test
{
  protected:
    void SetUp() override { Start("[Options]\nCurrent page=3\nOpen last file=0\n"); }
    void TearDown() override
    {
        platform::qt::MessageBoxes::SetDialogAnswerer(nullptr);
        program.reset();
        tree.reset();
    }

    void Start(const std::string& ini)
    {
        tree =
            std::make_unique<MainFormTree>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tree->WriteIni(ini);
        program = std::make_unique<Program>(tree->env);
        ASSERT_TRUE(program->Show());
        form = &program->MainWindow();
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

// A bank whose program 0 plays a low tone and program 19 a high one (looped sines at key 60).
inline std::string TonesBank(const std::filesystem::path& dir)
{
    testsupport::Sf2Builder b;
    const std::vector<testsupport::Sf2Gen> gens = {testsupport::Gen(54, 1), testsupport::Gen(38, -12000),
                                                   testsupport::Gen(34, -12000)};
    auto tone = [&](const char* name, int period) {
        const int periods = 20000 / period;
        const int sid =
            b.AddSample(name, testsupport::Sf2Builder::Sine(std::size_t(period * periods), period),
                        uint32_t(period * 2), uint32_t(period * (periods - 2)), 60);
        return b.AddInstrument(name, {testsupport::SampleZone(sid, gens)});
    };
    b.AddPreset("Low", 0, 0, {testsupport::InstZone(tone("low", 200))});
    b.AddPreset("High", 0, 19, {testsupport::InstZone(tone("high", 25))});
    return b.Write(dir / "tones.sf2").string();
}

// The 16-bit stereo samples of a WAV file's data chunk.
inline std::vector<int16_t> WavSamples(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t i = 12; i + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::string(&bytes[i], 4) == "data") {
            std::vector<int16_t> samples(std::min<std::size_t>(size, bytes.size() - i - 8) / 2);
            std::memcpy(samples.data(), &bytes[i + 8], samples.size() * 2);
            return samples;
        }
        i += 8 + size + (size & 1);
    }
    return {};
}

// Sign changes of the left channel: how high a steady tone sounds.
inline int ZeroCrossings(const std::vector<int16_t>& stereo)
{
    int crossings = 0;
    int last = 0;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        const int s = stereo[i] > 0 ? 1 : stereo[i] < 0 ? -1 : 0;
        if (s != 0 && last != 0 && s != last) ++crossings;
        if (s != 0) last = s;
    }
    return crossings;
}
