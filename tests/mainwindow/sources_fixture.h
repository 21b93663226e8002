/*
 * Puts the process-wide sound-source state into a known condition for each test and replaces the
 * dialogs by queued replies. SetUp registers the host, renews the pool, the overrides and the
 * track table, then writes and loads a small default bank. A test fills rows with AddTrack, queues
 * replies in the host and runs a command, which calls back into the host for files and settings.
 * Afterwards the test compares the texts from Sound with the banks it expects and looks at what
 * the host recorded. TearDown has to release the same globals, because they outlive the fixture.
 */
#pragma once
// Small banks made in code, a track table filled by hand and a host that scripts the windows of
// the sound-source assignment.
#include "answering_host.h"
#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "mainwindow/Assign.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SoundSources.h"
#include "song/TrackTable.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace srctest {

namespace fs = std::filesystem;

// Replies held in a deque are used once each, front first, and an empty deque means the user
// cancelled. The questions and answers that tests use come from the base class.
struct ScriptedHost : mwtest::AnsweringHost<mainwindow::BatchAssignHost>
{
    void Message(song::DlgKind, std::string_view text) override { messages.emplace_back(text); }
    // bank and preset are changed only when choice is set; otherwise the caller's values stand, as
    // after a cancelled chooser. The call is recorded either way.
    void ChoosePreset(int track, std::shared_ptr<banks::TSf2Riff>&, int& bank, int& preset) override
    {
        chooserCalls.push_back(track);
        if (choice) {
            bank = choice->first;
            preset = choice->second;
        }
    }
    std::optional<std::string> LookForMissingBank(std::string_view title, const std::string&,
                                                  const std::string&) override
    {
        dialogTitles.emplace_back(title);
        if (located.empty()) return std::nullopt;
        std::string f = located.front();
        located.pop_front();
        return f;
    }
    std::optional<std::string> ChooseDefaultSoundFont(const std::string&) override
    {
        if (defaultChoices.empty()) return std::nullopt;
        std::string f = defaultChoices.front();
        defaultChoices.pop_front();
        return f;
    }
    std::optional<std::string> ChooseSoundFile(std::string_view, const std::string&, int&, int&) override
    {
        // The hook runs before the reply is read, so it may still change chosenSoundFile. Unlike
        // the queued replies, this one is not used up and comes back on each call.
        if (onChooseSoundFile) onChooseSoundFile();
        return chosenSoundFile;
    }
    std::string SettingsFile() override { return settingsFile; }
    bool MidiInputOn() override { return midiInput; }
    int FocusedTrack() override { return focused; }
    void CloseMainWindow() override { closed = true; }

    std::vector<std::string> messages, dialogTitles;
    std::deque<std::string> located, defaultChoices;
    std::optional<std::pair<int, int>> choice;
    std::function<void()> onChooseSoundFile; // a preview while the dialog is open
    std::optional<std::string> chosenSoundFile;
    std::vector<int> chooserCalls;
    std::string settingsFile;
    bool midiInput = false;
    bool closed = false;
    // Rows count from 1, so 0 names no track.
    int focused = 0;
};

// "P0_25": built step by step (GCC 12 warns falsely about a chain of string additions).
inline std::string PresetName(const char* prefix, int bank, int preset)
{
    std::string name = prefix;
    name += std::to_string(bank);
    name += '_';
    name += std::to_string(preset);
    return name;
}

// A bank whose presets all play one short sine; pairs are bank:preset.
inline std::string WriteBank(const fs::path& path, const std::vector<std::pair<int, int>>& pairs)
{
    testsupport::Sf2Builder b;
    int s = b.AddSample("sine", testsupport::Sf2Builder::Sine(2000, 100.0), 100, 1900);
    // One sample and one instrument serve all presets, so even a bank of 128 presets stays small
    // and quick to write.
    int inst = b.AddInstrument("inst", {testsupport::SampleZone(s, {testsupport::Gen(54, 1)})});
    for (auto [bank, preset] : pairs)
        b.AddPreset(PresetName("P", bank, preset), static_cast<uint16_t>(bank), static_cast<uint16_t>(preset),
                    {testsupport::InstZone(inst)});
    // The builder gets a folder that exists; a folder that is already there is no error.
    fs::create_directories(path.parent_path());
    b.Write(path);
    return path.string();
}

class SourcesFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The folder carries the name of the running test, so tests with different names do not
        // share files.
        dir = testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        host.settingsFile = (dir / "Corvalune.ini").string();
        // The assignment code keeps a pointer to a member of this fixture, so TearDown has to take
        // it back before the fixture is destroyed.
        mainwindow::SetAssignHost(&host);
        mainwindow::Assigning = {};
        mainwindow::DefaultSoundFont = {};
        mainwindow::SongFiles = {};
        banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
        banks::Sf2Overrides().Clear();
        // The bank is sparse on purpose: a test can ask for a preset that is present, such as
        // 0:25, or one that is absent, such as 0:99.
        defaultFile = WriteBank(dir / "default.sf2", {{0, 0}, {0, 25}, {0, 30}, {128, 0}, {128, 16}});
        SetDefault(defaultFile);
        song::ResetTracksForOpen();
    }
    void TearDown() override
    {
        mainwindow::SetAssignHost(nullptr);
        // Program entries share ownership of their banks, so the rows are emptied along with the
        // pool and the default pointer; one remaining owner would carry a bank into the next test.
        song::ResetTracksForOpen();
        banks::Sf2Pool->Clear();
        banks::DefaultSf2.reset();
        banks::DefaultSf2File.clear();
        banks::Sf2Overrides().Clear();
        // The environment belongs to the whole process, so a value set by one test would still be
        // there in the next.
        unsetenv("CV_MOUNT_POINTS");
    }

    static void SetDefault(const std::string& file)
    {
        // The name and the loaded bank belong together and are set as a pair; tests look at both.
        banks::DefaultSf2File = file;
        banks::DefaultSf2 = banks::TSf2Riff::Create(file, false, false);
    }

    // A MIDI row with notes and one program entry per (bank, preset).
    static song::TrackInfoRec& AddTrack(int chnl, std::vector<std::pair<int, int>> programs)
    {
        // The first row is 1. NumMidiTracks is set to the new total, which is right only while the
        // table holds nothing but MIDI rows.
        int t = ++song::NumTracks;
        song::NumMidiTracks = t;
        song::TrackInfoRec& row = song::Tracks[t];
        row.MidiChnl = row.DefMidiChnl = static_cast<int8_t>(chnl);
        row.OrigTrack = static_cast<uint16_t>(t);
        row.Play = row.Active = true;
        // One note is claimed and one default event stored, so the row does not look empty.
        row.NumNotes = 1;
        row.Data.resize(1);
        for (auto [b, p] : programs) {
            song::TProgsRec prog;
            // Banks go up to 128 here, which fits an unsigned byte but would not fit a signed one.
            prog.DefBank = prog.ArrBank = static_cast<uint8_t>(b);
            prog.DefPreset = prog.ArrPreset = static_cast<uint8_t>(p);
            row.Progs.push_back(prog);
        }
        row.numProgs = static_cast<uint16_t>(row.Progs.size());
        // The row's own defaults follow its first program; without programs they keep the values
        // they had.
        if (!row.Progs.empty()) {
            row.DefBank = row.Progs[0].DefBank;
            row.DefPreset = row.Progs[0].DefPreset;
        }
        return row;
    }

    // "file bank:preset" of a program's resolved preset.
    static std::string Sound(int track, int prog = 0)
    {
        // at() throws for a program the row does not have, which fails the test instead of reading
        // past the end.
        const song::TProgsRec& p = song::Tracks[track].Progs.at(static_cast<size_t>(prog));
        if (!p.PPreset || !p.Sf2) return "none";
        // Only the file name is used, without the temporary folder, so tests can compare with
        // fixed texts such as "default.sf2 0:25".
        return fs::path(p.Sf2->FileName).filename().string() + " " + std::to_string(p.PPreset->Bank) + ":" +
               std::to_string(p.PPreset->Preset);
    }

    bool HasMessage(std::string_view text) const
    {
        for (const auto& m : host.messages)
            if (m.find(text) != std::string::npos) return true;
        return false;
    }

    fs::path dir;
    std::string defaultFile;
    ScriptedHost host;
};

} // namespace srctest
