#pragma once
// A scripted song host for tests: records what the song model shows and asks, and answers
// questions from a queue (the default answer when the queue is empty).
#include "song/Common.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace songtest {

class FakeSongHost : public song::BatchSongHost
{
  public:
    FakeSongHost() { song::SetSongHost(this); }
    ~FakeSongHost() override { song::SetSongHost(nullptr); }

    std::vector<std::string> messages;  // texts of message boxes
    std::vector<std::string> questions; // texts of questions asked
    std::vector<std::string> statusTexts;
    std::deque<int> answers; // answers to give, in order
    std::map<std::string, bool> settings;
    int findPresetCalls = 0;
    std::function<void(int track, int preset, int bank, song::RPresetDataPtr& out)> findPreset;
    std::vector<std::pair<int, int>> shownPresets;
    std::vector<int> progButtons, trackBars;

    void StatusText(std::string_view text) override { statusTexts.emplace_back(text); }
    void Message(song::DlgKind, std::string_view text) override { messages.emplace_back(text); }
    int Ask(song::DlgKind, std::string_view, std::string_view text, unsigned, int def) override
    {
        questions.emplace_back(text);
        if (answers.empty()) return def;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool ReadSettingBool(std::string_view section, std::string_view key, bool def) override
    {
        auto it = settings.find(std::string(section) + "/" + std::string(key));
        return it == settings.end() ? def : it->second;
    }
    void WriteSettingBool(std::string_view section, std::string_view key, bool value) override
    {
        settings[std::string(section) + "/" + std::string(key)] = value;
    }
    // A stand-in for an open bank: only its identity matters here.
    static std::shared_ptr<banks::TSf2Riff> FakeBank()
    {
        static std::shared_ptr<banks::TSf2Riff> bank(reinterpret_cast<banks::TSf2Riff*>(0x5F2),
                                                     [](banks::TSf2Riff*) {});
        return bank;
    }
    void Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>& sf2, int ePreset, int eBank, bool, bool,
                     song::RPresetDataPtr& preset, bool) override
    {
        ++findPresetCalls;
        preset = nullptr;
        if (findPreset) findPreset(track, ePreset, eBank, preset);
        if (preset && !sf2) sf2 = FakeBank();
    }
    std::string BankFileName(const std::shared_ptr<banks::TSf2Riff>& bank) override
    {
        return bank ? "fake.sf2" : "";
    }
    void Show_Preset(int track, int num) override { shownPresets.emplace_back(track, num); }
    void Create_btnMidiProgs(int track) override { progButtons.push_back(track); }
    void CreateTrackBar(int track) override { trackBars.push_back(track); }

    bool HasMessage(std::string_view text) const
    {
        for (const auto& m : messages)
            if (m == text) return true;
        return false;
    }
};

// One event of a track.
inline song::TrackDataRec Ev(int when, uint8_t ctrl, int8_t chnl, uint8_t note, uint8_t vel,
                             int32_t pointr = 0, int32_t len = 0)
{
    song::TrackDataRec e;
    e.When = when;
    e.Ctrl = ctrl;
    e.Chnl = chnl;
    e.Note = note;
    e.Vel = vel;
    e.Pointr = pointr;
    e.NLength = len;
    return e;
}

// A fresh song model: rows reset and a new file object.
inline void FreshSong()
{
    song::ResetTracksForOpen();
    song::ClearMarkerLists();
    song::MidiIO = std::make_shared<song::TMidiIO>();
}

} // namespace songtest
