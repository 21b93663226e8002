#pragma once
// The default-SoundFont alternatives: extra SoundFonts searched, after the default SoundFont,
// for a bank:preset it lacks. Each entry keeps its path, its bank opened in just-open mode and
// the bank:preset pairs of its raw preset headers together, so adding or dropping a file keeps
// all three in step. Stored as "Def Sf2 Alternatives" keys "0".."127" in the settings file.
//
// GUI thread only.
#include "banks/SoundFileIndex.h"

#include <memory>
#include <string>
#include <vector>

namespace banks {

class TSf2Riff;

struct TAlternative
{
    std::string File;
    std::shared_ptr<TSf2Riff> Sf2;    // nil when the file could not be opened
    std::vector<TBankPreset> Presets; // raw preset-header order
};

class TSf2Alternatives
{
  public:
    // Reads the list from the settings file: missing files are skipped, files that do not open
    // are removed from the settings. The built-in GM bank is added last when it is not the
    // default SoundFont and not listed yet.
    void Load(const std::string& iniFile, const std::string& builtInGMFile,
              const std::string& defaultSf2File);
    // Appends a file (opened at once); false when it is listed already.
    bool Add(const std::string& file);
    void Drop(std::size_t index);
    // Rewrites "Def Sf2 Alternatives" with the listed files in order.
    bool Save(const std::string& iniFile) const;
    void Clear() { items_.clear(); }

    const std::vector<TAlternative>& Items() const { return items_; }
    std::vector<std::string> Files() const;
    std::vector<std::shared_ptr<TSf2Riff>> Banks() const;
    // The opened bank of the listed file with exactly this path; nil when none.
    std::shared_ptr<TSf2Riff> GetSf2Riff(const std::string& fn) const;

  private:
    void Append(const std::string& file, std::shared_ptr<TSf2Riff> bank);
    std::vector<TAlternative> items_;
};

// The program's list.
TSf2Alternatives& Sf2Alternatives();

} // namespace banks
