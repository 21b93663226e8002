#pragma once
// The programs of one plug-in instance as the program keeps them: which were changed since they
// were stored, which have stored data (a program section or a default program file), the note or
// file shown for each, and the reference copy of each program's data that changes are measured
// against. Every instance has one (TVstPlugIn::Programs); its editor window shows and edits it, and
// without windows (tools) it still restores programs from an arrangement.
//
// Stored form (INI; arrangement or settings file):
//   [<effect>(<instance>) Prog<n>]      settings file: [<effect> Prog<n>]
//   Name=<program name, "!NEW" when empty>
//   Blocks=3333,3333,3334               byte counts of the blocks
//   Block0=<hex> ...                    two hexadecimal digits per byte
//   [<effect>(<instance>) FXP]          the default program files of an arrangement
//   <n>=1|<file>|<program name>         "1": loaded before the program's section
// A program's data are the plug-in's program chunk, or its parameters as 32-bit floats.
//
// GUI thread only (the plug-in may process on the engine thread meanwhile).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace playback::vst {

class TVstPlugIn;

inline constexpr std::string_view kDefaultProgramData = "Default program data";
inline constexpr std::string_view kProgramDataInArrangement = "Program data in Arrangement";
inline constexpr std::string_view kProgramDataInConfig = "Program data in Config";
inline constexpr std::string_view kProgramHasChanged = "Program has changed";
inline constexpr std::string_view kDefaultProgramCaption = "Default program";
// Stored program data above this size are refused as damaged.
inline constexpr size_t kMaxStoredProgram = size_t(64) << 20;

// ReadSavedProg's answers.
enum : int { kProgramRestored = 0, kNoStoredProgram = 1, kProgramNotRestored = 2 };

// The byte counts a program of `size` bytes is stored in: k blocks, k the smallest number from 1
// for which size / k is below 4096, the last block taking the rest.
std::vector<size_t> ProgramBlockSizes(size_t size);
// The current program's data: its chunk, or its parameters as floats (empty when there are none).
std::vector<uint8_t> GetProgData(TVstPlugIn& plugIn);

// What a program section stores.
struct StoredProgram
{
    std::string name;
    std::vector<uint8_t> data;
};
// Reads a program section: kProgramRestored with its name and data, kNoStoredProgram when its
// "Blocks" are empty or add up to 0, kProgramNotRestored when a count is unreadable, the counts add
// up beyond kMaxStoredProgram, or a block is missing, no hexadecimal text or not of its length.
int ReadStoredProgram(const platform::MemIniFile& ini, const std::string& section, StoredProgram& out);

// Section names; instance 0 leaves the instance out (the settings file's form).
std::string ProgramSection(std::string_view effectName, int instance, int program);
// How many programs the store keeps for a plug-in: its programs, at least one.
int StoredProgramCount(const TVstPlugIn& plugIn);
std::string DefaultFxpSection(std::string_view effectName, int instance);
// The older sections ("VST-" + unique ID [+ "-" + instance]).
std::string OlderProgramSection(const TVstPlugIn& plugIn, bool withInstance);
// A file name for a program file: effect + "-(" + program + ")" with the characters file names
// cannot hold replaced ("Echo" and "A/B?" give "Echo-(A#B¿)").
std::string ProposedFxpName(std::string_view effectName, std::string_view programName);
// The name the catalogue gives the instance (with " [instance]" when asked), else its file's stem.
std::string EffectNameOf(const TVstPlugIn& plugIn, bool withInstance);

class TVstPrograms
{
  public:
    struct Program
    {
        bool changed = false;          // changed since it was last stored
        bool user = false;             // stored data or a default program file exist
        std::string defFxp;            // the default program file, or a note about the data
        std::vector<uint8_t> reference; // what changes are measured against (empty: none yet)
    };

    // Sized to the plug-in's programs, everything cleared.
    void Bind(int count);
    // Sized when the plug-in's count differs (kept otherwise).
    void Fit(TVstPlugIn& plugIn);
    // Every program unchanged, without stored data or reference (the shown program kept): the
    // instance starts over with another arrangement.
    void Forget(TVstPlugIn& plugIn);
    int Count() const { return int(programs_.size()); }
    bool Valid(int n) const { return n >= 0 && n < Count(); }
    Program& operator[](int n) { return programs_[size_t(n)]; }
    const Program& operator[](int n) const { return programs_[size_t(n)]; }
    bool AnyChanged() const;

    // The program shown (the program button's number).
    int shown = 0;
    // The program button's text for a plug-in with fewer than two programs (its name when stored).
    std::string caption = std::string(kDefaultProgramCaption);

    // Compares the current data of program n with its reference, taking the reference the first
    // time; true when n is marked changed.
    bool CheckChanged(TVstPlugIn& plugIn, int n);
    void MarkChanged(int n);
    // Program n now comes from `source`: its reference goes, the source is shown.
    void Reset(int n, const std::string& source);

    // Restores program n from the file: kProgramRestored, kNoStoredProgram or kProgramNotRestored.
    // instance 0 reads the settings file's form; fromSettings shows "Program data in Config".
    int ReadSavedProg(TVstPlugIn& plugIn, int n, const platform::MemIniFile& ini, int instance, bool fromSettings);
    // Writes the shown program into ini (with the instance unless 0); its data become the reference.
    bool SaveProgToIni(TVstPlugIn& plugIn, platform::MemIniFile& ini, int instance);
    // Writes every changed program into the arrangement, then shows the shown program again.
    void SaveProgsNow(TVstPlugIn& plugIn, platform::MemIniFile& arr);
    // Loads a program file into program n; name: the program name to restore.
    bool LoadDefaultFXP(TVstPlugIn& plugIn, int n, const std::string& file, const std::optional<std::string>& name);
    // Writes the arrangement's default-program-file entry of program n.
    bool WriteDefaultFxp(TVstPlugIn& plugIn, platform::MemIniFile& arr, int n, const std::string& file);
    // Deletes what ini stores for program n: its section, else its default file entry, else its
    // keys of the older section.
    void DeleteStored(TVstPlugIn& plugIn, platform::MemIniFile& ini, int n, int instance);

    // The name stored with the shown program.
    std::string NameForStore(TVstPlugIn& plugIn) const;

  private:
    std::vector<Program> programs_;
};

} // namespace playback::vst
