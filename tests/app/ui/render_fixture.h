#pragma once
// The whole program built as main() builds it in a private tree, a song of its own, and what a
// user does with it: open a file, save the arrangement, "Play to File", and the same render
// through cv2-render.
#include "Program.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/Transport.h"
#include "mainwindow/ui/main_form_fixture.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "support/RunCommand.h"
#include "support/SmfBuilder.h"

#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace programtest {

namespace fs = std::filesystem;

inline constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

inline std::vector<char> Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A catalogue line of the settings file, as a folder scan writes it.
inline std::string CatalogueLine(const std::string& file)
{
    return file + "=;-Test;-1;-name;-vendor;-product\n";
}

// Four bars at 120 bpm: a melody on channel 0 and drums on channel 9, each with its own volume
// and pan, and a program change.
inline testsupport::SmfBuilder FourBars()
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").TimeSig(0, 4, 2).Tempo(0, 500000);
    smf.AddTrack().TrackName(0, "Melody").Program(0, 0, 4).Controller(0, 0, 7, 100).Controller(0, 0, 10, 40);
    smf.AddTrack().TrackName(0, "Drums").Controller(0, 9, 7, 110).Controller(0, 9, 10, 80);
    testsupport::SmfTrack& melody = smf.Track(1);
    testsupport::SmfTrack& drums = smf.Track(2);
    for (int i = 0; i < 16; ++i) {
        melody.NoteOn(i == 0 ? 0 : 48, 0, 60 + (i * 5) % 12, 90 + i).NoteOff(48, 0, 60 + (i * 5) % 12);
        drums.NoteOn(i == 0 ? 0 : 48, 9, i % 2 ? 38 : 36, 110).NoteOff(48, 9, i % 2 ? 38 : 36);
    }
    return smf;
}

class UserProgram
{
  public:
    // The settings hold the bank and the plug-in lists; `extraIni` adds lines to [Options].
    UserProgram(const std::string& name, const std::vector<std::string>& effects,
            const std::vector<std::string>& instruments, const std::string& extraIni = {},
            const std::string& bank = kBank)
        : tree(name)
    {
        // Plug-ins keep files of their own in the home folder (amsynth its banks): a private
        // one, also for cv2-render, keeps runs from seeing each other's.
        qputenv("HOME", QByteArray::fromStdString(tree.Folder("home")));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(tree.Folder("home/.local/share")));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(tree.Folder("home/.config")));
        std::string ini = "[Files]\nDefault SoundFont=" + bank + "\n[Options]\nOpen last file=0\n";
        ini += extraIni;
        ini += "[VST Effects]\n";
        for (const std::string& f : effects)
            ini += CatalogueLine(f);
        ini += "[VST Instruments]\n";
        for (const std::string& f : instruments)
            ini += CatalogueLine(f);
        tree.WriteIni(ini);
        midi = tree.Folder("songs") + "song.mid";
        FourBars().Write(midi);
        block = std::make_unique<::Program>(tree.env);
        shown = block->Show();
        platform::qt::PumpFor(300);
    }
    ~UserProgram()
    {
        if (block) Form().close();
        block.reset();
    }

    mainwindow::ui::TMainForm& Form() const { return block->MainWindow(); }
    mainwindow::ui::TTransport& Transport() const { return *block->Transport(); }

    void Open(const std::string& file)
    {
        Form().MsgOpenAtomFile(QString::fromStdString(file));
        platform::qt::PumpFor(100);
    }
    // "Save Arrangement" as the user answers it; the arrangement's file.
    std::string SaveArrangement()
    {
        platform::qt::ScriptedAnswers answers({platform::qt::Answer::Yes});
        Form().Ui().btnSaveArr->click();
        return Form().ArrFilename;
    }
    // "Play to File" into out/<name>; waits for the render to end.
    std::string PlayToFile(const std::string& name, int timeoutMs = 180000)
    {
        const std::string out = tree.Folder("out") + name;
        Transport().execSaveAudio = [out](mainwindow::ui::TSaveAudioDialog& dialog) {
            dialog.selectFile(QString::fromStdString(out));
            dialog.accept();
            return dialog.result();
        };
        platform::qt::ScriptedAnswers answers;
        Form().Ui().btnPlayToFile->click();
        rendered = platform::qt::WaitPumping(
            [this] { return !Transport().IsPlaying && !Transport().Engine(); }, 10, timeoutMs);
        return out;
    }
    // cv2-render of the same file with the same settings; empty when it failed.
    std::string Tool(const std::string& song, const std::string& name, const std::string& extra = {})
    {
        const std::string out = tree.Folder("out") + name;
        int status = 0;
        testsupport::RunCommand(std::string(CV_BINARY_DIR) + "/bin/cv2-render --bank " + kBank +
                                    " --settings '" + tree.IniFile() + "' " + extra + " -o '" + out + "' '" +
                                    song + "' 2>&1",
                                &status);
        return status == 0 ? out : std::string();
    }
    // The GUI thread still takes its events.
    bool Answers()
    {
        bool ran = false;
        QTimer::singleShot(0, &Form(), [&ran] { ran = true; });
        return platform::qt::WaitPumping([&ran] { return ran; }, 5, 5000);
    }

    MainFormTree tree;
    std::string midi;
    std::unique_ptr<::Program> block;
    bool shown = false;
    bool rendered = false;
};

} // namespace programtest
