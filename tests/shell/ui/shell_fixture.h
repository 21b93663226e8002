/*
 * Gives the shell tests a Qt application, a scripted host window and a throwaway folder tree that
 * the global song paths point into. A test creates a ShellTree, connects a FakeShellMain with the
 * frame under test and stores that frame in its frame pointer. Clicks then go through PlayClick
 * into the frame's list building, the frame can call back through OpenFile and PlayStart, and
 * SongEnds hands over to the next song. The playing state sits in plain public fields, so no audio
 * engine or clock is involved.
 */
#pragma once
// A fake main window for the favourites frame and the browser: it records what they ask of it and
// "plays" a song until the test ends it.
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/ui/Explorer.h"
#include "shell/ui/PlaylistFrame.h"
#include "song/Common.h"
#include "support/qt_test_app.h"
#include "support/test_paths.h"

#include <QApplication>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

// The comma expression sets the variable before the application is created, and the static makes
// both happen once, on the first call.
inline QApplication& ShellTestApp()
{
    // A box no test answers must never wait for a click.
    static QApplication& app = (qputenv("CV_NO_MESSAGES", "1"), testsupport::QtTestApp());
    return app;
}

class FakeShellMain : public shell::ui::ShellMainWindow
{
  public:
    std::string MidiFileName() override { return midiFile; }
    // Returns 0 for success and 1 for failure. A failed open sets tracks to 0 but leaves midiFile
    // on the previous song.
    int OpenFile(const std::string& file, bool noMessages) override
    {
        opened.emplace_back(file, noMessages);
        // "<<" goes back to the last song opened outside list play; the file is not checked again
        // and tracks keeps its value.
        if (file == "<<") {
            midiFile = lastFile;
            return 0;
        }
        if (!platform::FileExists(file) || unopenable.count(file)) {
            tracks = 0;
            return 1;
        }
        midiFile = file;
        // Songs opened by a running list (mode 1 or 2) must not replace the song that "<<"
        // restores.
        if (mode == 0) lastFile = file;
        tracks = 2;
        return 0;
    }
    int NumTracks() override { return tracks; }
    bool SaveArr() override { return true; }
    bool SaveMidiFileIfChanged() override { return true; }
    bool ArrChanged() override { return false; }
    bool Terminating() override { return false; }
    bool EngineRunning() override { return IsPlaying(); }
    void StopEngine() override { PlayStop(); }
    bool ShownNormally() override { return true; }
    void EnableButtons() override {}
    bool OpenButtonEnabled() override { return !playing; }
    bool IsPlaying() override { return playing; }
    int PlayTo() override { return playTo; }
    int PlaylistMode() override { return mode; }
    void SetPlaylistMode(int m) override { mode = m; }
    void PlayClick(shell::ui::PlaylistSender sender) override
    {
        clicks.push_back(sender);
        // A click during play is a stop. Clearing mode here is what makes a later SongEnds call
        // BatchStopped instead of NextSong.
        if (playing) {
            playing = false;
            mode = 0;
            return;
        }
        if (sender == shell::ui::PlaylistSender::Other || !frame || ActivePage() != 0) {
            playTo = 1;
            PlayStart(1);
            return;
        }
        playTo = sender == shell::ui::PlaylistSender::Files ? 2 : 1;
        mode = frame->rbPlayFavList->isChecked() ? 1 : 2;
        // Files play needs a target folder first; without one the click leaves no trace in mode
        // and playTo.
        if (playTo == 2 && !frame->GetPlayListToFolder()) {
            mode = playTo = 0;
            return;
        }
        const bool built = mode == 1 ? frame->BuildPlayList() : frame->Explorer()->BuildPlayList();
        if (!built) mode = playTo = 0;
    }
    void PlayStart(int target) override
    {
        playing = true;
        // Stores the file current at this moment, so the song has to be opened before PlayStart.
        played.emplace_back(midiFile, target);
    }
    void PlayStop() override { playing = false; }
    void SetPlayPrev(bool p) override { playPrev = p; }
    void SetAbortRender(bool) override {}
    int ActivePage() override { return page; }
    void SetActivePage(int p) override { page = p; }
    void StatusText(const QString& text) override { status = text; }
    void SetPreview(bool on, const std::string& file) override { preview = on ? file : std::string(); }
    void SetReadArrData(bool read) override { readArrData = read; }
    void AssignSoundSource(const std::string& file) override { assigned = file; }

    // A song ended: the main window's done-playing routine and its wait timer.
    void SongEnds()
    {
        // Cleared before the frame is called, so that its callbacks see a stopped player; playPrev
        // is reset last because NextSong still needs it.
        playing = false;
        playTo = 0;
        if (frame && frame->batch.Exists()) {
            if (mode != 0)
                frame->NextSong(playPrev);
            else
                frame->BatchStopped();
        }
        playPrev = false;
    }

    // Not owned. While it is null, PlayClick starts the current song directly and SongEnds moves
    // no list on.
    shell::ui::TPlaylistFrame* frame = nullptr;
    std::string midiFile, lastFile, assigned, preview;
    bool playing = false, playPrev = false, readArrData = true;
    int tracks = 0, mode = 0, playTo = 0, page = 0;
    // Existing files that OpenFile must refuse all the same.
    std::set<std::string> unopenable;
    std::vector<std::pair<std::string, bool>> opened;
    std::vector<std::pair<std::string, int>> played;
    std::vector<shell::ui::PlaylistSender> clicks;
    QString status;
};

// A private tree: settings file, program folders and a few songs.
struct ShellTree
{
    std::filesystem::path root;
    shell::ui::ShellFolders folders;

    explicit ShellTree(const std::string& name) : root(testsupport::FreshTempDir(name))
    {
        ShellTestApp();
        for (const char* d : {"exe", "app", "share", "arr", "songs"})
            std::filesystem::create_directories(root / d);
        folders.exePath = P("exe/");
        folders.appPath = P("app/");
        folders.shareDir = P("share/");
        folders.arrPath = P("arr/");
        folders.settingsFile = P("app/Corvalune.ini");
        std::ofstream(folders.settingsFile) << "[Options]\n";
        // The song code reads these globals, so two trees alive at once would overwrite each
        // other's paths.
        song::INIFILEX = folders.settingsFile;
        song::ArrPath = folders.arrPath;
        platform::qt::MessageBoxes::ClearShown();
    }
    ~ShellTree()
    {
        song::ArrPath.clear();
        song::AudioOutputFolder.clear();
    }
    std::string P(const std::string& rel) const { return (root / rel).string(); }
    std::string Touch(const std::string& rel, const std::string& text = "x") const
    {
        // Parent folders are made on demand, so rel may name a new subfolder; the returned path is
        // the full one.
        std::filesystem::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
        return P(rel);
    }
};
