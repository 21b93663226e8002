#pragma once
// The default-bank override table: for every program number and every known bank variant of it
// (GM, GS, SC-88, MT-32, XG, drum kits, and variants only found in alternative SoundFonts) the
// sound file and bank:preset that supply it. Rows come from the default instrument table
// "GM,GS,XG.txt"; suppliers are filled from the default SoundFont, the alternatives and the
// sound-file index; rows the user assigned win and are kept in the settings file.
//
// Threads: the table is rebuilt and edited on the GUI thread; GetSfOverride is also asked from
// the engine and the MIDI input callback, so every access takes the table's lock.
#include "banks/Sf2Types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace banks {

class TSf2Riff;

// Group codes of a row.
enum TOverrideGroup : uint8_t { grGM = 0, grGS = 1, grSC = 2, grMT = 3, grXG = 4, grPE = 5, grNG = 6 };

// One row of the table.
struct TBanksPresets
{
    bool Defined = false; // a user assignment: only such rows are stored
    uint8_t Group = grGM;
    uint8_t BankL = 0; // bank select LSB of the variant
    uint8_t BankH = 0; // bank select MSB; 128 for drum kits
    TString30 MidiName;
    TString30 PresetName;
    std::string SoundFont; // supplying file; empty = supplies nothing
    uint8_t Sf2Bank = 0;
    uint8_t Sf2Preset = 0;
    int8_t Volume = 0;

    // The bank the row answers for: LSB for XG rows, MSB otherwise.
    uint8_t RowBank() const { return Group == grXG ? BankL : BankH; }
    // "%d-%d-%d": the row's key in the settings file.
    std::string Key() const;
};

// What the table reads from other parts: the alternative SoundFonts in list order and the
// sound-file manager's lookup of a bank:preset among the known files.
struct TOverrideSources
{
    std::vector<std::string> Alternatives; // opened for the read
    std::function<RPresetDataPtr(int bank, int preset)> FindDefBankPreset;
    std::vector<std::shared_ptr<TSf2Riff>> AlternativeBanks; // already open, after those
};

inline constexpr std::string_view kInstrumentTableName = "GM,GS,XG.txt";

class TSf2OverrideTable
{
  public:
    static constexpr int kLists = 129; // programs 0..127; list 128 stays empty

    // ---- the default instrument table ----
    // Reads the table text: the first four lines are dropped, "#" and empty lines skipped, every
    // other line must give five fields (group, program 1..128, MSB, LSB, name).
    void LoadInstrumentTable(std::string_view text);
    // Finds "GM,GS,XG.txt" in the program's folders (writing the built-in copy to the
    // application-data folder when there is none) and reads it.
    void LoadInstrumentTableFile();
    // The built-in copy of the shipped table (GM, GS, SC-88, MT-32 and XG variants, drum kits).
    static std::string BuiltInInstrumentTable();

    // ---- lookups ----
    // The supplier of Bank:Preset: true with file, bank and preset replaced. Without a row that
    // answers: false for banks below 128; for 128 and above true with the default SoundFont,
    // bank 128 and its closest drum kit. Volume is left as it is.
    bool GetSfOverride(std::string& Sf2File, uint8_t& Bank, uint8_t& Preset, int8_t& Volume) const;
    // The same for a track: bank from and to its altBank, preset from and to its DefPreset.
    bool GetSfOverride(std::string& Sf2File, int Track) const;

    // ---- reading, storing, default changes ----
    // Builds the suppliers from the sources and the stored user rows of fromFile (the settings
    // file when empty).
    void ReadOverrides(const std::string& fromFile, const TOverrideSources& sources);
    // Rows that named the old default now name the new one where it holds their preset.
    void ChangeDefaultSoundFont(const std::string& oldSf2);
    // Writes the user rows into the settings file (only after an edit). False when it cannot.
    bool SaveOverrides();

    // ---- state ----
    std::vector<TBanksPresets> Rows(int program) const;
    // Replaces a row (the override window's edits); marks the table changed.
    void SetRow(int program, std::size_t index, const TBanksPresets& row);
    // Rows read from another file through the window count as the user's edits: they are saved.
    void MarkChanged();
    void SetDisabled(bool disabled);
    bool Disabled() const;
    bool Changed() const;
    void SetSettingsFile(std::string file);
    void Clear();

  private:
    void AddNoGroupRows(const std::vector<std::shared_ptr<TSf2Riff>>& alternatives);
    void ResolveSuppliers(const std::vector<std::shared_ptr<TSf2Riff>>& alternatives,
                          const TOverrideSources& sources);
    void ReadOlderLayout(const std::string& fromFile);
    void ReadCurrentLayout(const std::string& fromFile);

    mutable std::mutex mutex_;
    std::array<std::vector<TBanksPresets>, kLists> lists_;
    bool overridesChanged_ = false;
    bool overridesDisabled_ = false;
    std::string settingsFile_;
};

// The one table of the program.
TSf2OverrideTable& Sf2Overrides();

} // namespace banks
