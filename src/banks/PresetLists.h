#pragma once
// Preset lists as the preset choosers show them. A line is "%.3d:%.3d = name" (bank, preset plus
// the display offset); it is read back from its text. Also here: the proposal rules of the open
// dialog's preset pane, the entries of the bank and preset drop-down (every bank:preset a track
// can play, with the default-bank overrides marked) and the program lists of a plug-in.
//
// GUI thread only.
#include "banks/Sf2Types.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace banks {

class TSf2Riff;

// 1 when programs are shown counting from 1, else 0.
int DisplayOffset();
// "%.3d:%.3d" of the bank and the preset plus the display offset.
std::string PresetLinePrefix(int bank, int preset);
// Bank from characters 1..3, preset from characters 5..7 minus the display offset; a part that is
// not a number reads as 0.
void ReadPresetLine(std::string_view line, int& bank, int& preset);
// The name part of a line (from character 11).
std::string_view PresetLineName(std::string_view line);

// The preset lines of a bank (only percussion presets with drumsOnly, when it has any), sorted
// by their text, or with byName by the name (ignoring case), the lines themselves unchanged.
std::vector<std::string> PresetLines(const TSf2Riff& bank, bool drumsOnly, bool byName);
// The first line that begins with the prefix of bank:preset; -1 when none.
int FindPresetLine(const std::vector<std::string>& lines, int bank, int preset);
// As FindPresetLine; a bank of 1..127 that is not listed falls back to bank 0.
int SelectPresetLine(const std::vector<std::string>& lines, int bank, int preset);

// The preset pane's proposal for a file: bank0/preset0 are the values the owner gave when the
// pane was shown, bank/preset the current proposal. The chosen line (-1 when the list is empty);
// bank and preset become its numbers.
int ProposePresetLine(const std::vector<std::string>& lines, int bank0, int preset0, int& bank, int& preset,
                      bool drumsOnly);

// ---- the bank and preset drop-down ----

struct TBankPresetEntry
{
    std::string Text; // "%.3d:%.3d%s%s": bank, preset, the override marker or a blank, the name
    RPresetDataPtr Preset = nullptr;
};

// What the drop-down asks of the program for one track.
struct TTrackPresetSources
{
    std::shared_ptr<TSf2Riff> Source; // the bank of the track's current program change
    bool DrumTrack = false;
    // The default-bank override for bank:preset (banks 0 and 128): true with file, bank and preset.
    std::function<bool(std::string& file, uint8_t& bank, uint8_t& preset)> Override;
    // Opens a file through the pool; nil when it cannot be opened.
    std::function<std::shared_ptr<TSf2Riff>(const std::string& file)> Open;
    std::shared_ptr<TSf2Riff> DefaultBank;
    std::string DefaultFile;
};

// Every bank:preset the track can play, sorted by text: banks 0..127 for a melodic track, then
// banks 128..255. Presets are found through a bank:preset hash of each bank (no bank fallback).
std::vector<TBankPresetEntry> TrackPresetEntries(const TTrackPresetSources& sources);

// ---- the programs of a plug-in ----

// A plug-in's programs as the drop-down reads them.
class IProgramSource
{
  public:
    virtual ~IProgramSource() = default;
    virtual int NumPrograms() = 0;
    // The name of a program by its index; false when the plug-in does not answer.
    virtual bool ProgramNameIndexed(int index, std::string& name) = 0;
    virtual int GetProgram() = 0;
    virtual void SetProgram(int program) = 0;
    virtual void EditIdle() = 0;
    virtual std::string GetProgramName() = 0;
    // Selecting programs one by one loses the current one as it is (a program the user changed,
    // or a sound that is no stored program): it is kept first and put back afterwards.
    virtual void KeepCurrent() = 0;
    virtual void RestoreCurrent() = 0;
};

struct TProgramEntry
{
    std::string Text; // the number ("%.2d", "%.3d" or "%.4d" by the count) + ": " + name
    int Program = 0;
};

struct TProgramList
{
    std::vector<TProgramEntry> Entries; // sorted by text, without repeated lines
    int Current = -1;                   // the entry of the plug-in's current program
};

// Lists the programs by index while the plug-in answers, else by selecting each in turn; the
// program that was current before, as it was, is set again afterwards, and the plug-in's editor
// gets one idle call then (not one per program: an open editor would draw them all).
TProgramList ListPrograms(IProgramSource& plugin);

} // namespace banks
