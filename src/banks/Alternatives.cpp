// The default-SoundFont alternatives.
#include "banks/Alternatives.h"

#include "banks/Notices.h"
#include "banks/Sf2Riff.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <algorithm>

namespace banks {

namespace {

// Keeps an ordered list of extra SoundFonts, each opened as it enters, and carries the paths to
// and from the settings file. Load and Add both turn a path into a bank through OpenAlternative
// and store it through Append, which derives the preset pairs from that bank. The remaining
// methods read, shorten or save the same list. A file that does not open is represented by a null
// bank, so users of the list must allow for one.
std::shared_ptr<TSf2Riff> OpenAlternative(const std::string& file)
{
    try {
        auto bank = TSf2Riff::Create(file, false, true, &SilentNotices());
        if (bank && bank->FileType != ftUnreadable) return bank;
    } catch (...) {
    }
    return nullptr;
}

} // namespace

TSf2Alternatives& Sf2Alternatives()
{
    static TSf2Alternatives list;
    return list;
}

void TSf2Alternatives::Append(const std::string& file, std::shared_ptr<TSf2Riff> bank)
{
    TAlternative item{file, std::move(bank), {}};
    // Without a bank the pairs stay empty, and the entry is still listed and saved by its path.
    if (item.Sf2) item.Presets = HeaderPairs(*item.Sf2, false);
    items_.push_back(std::move(item));
}

void TSf2Alternatives::Load(const std::string& iniFile, const std::string& builtInGMFile,
                            const std::string& defaultSf2File)
{
    items_.clear();
    platform::MemIniFile ini(iniFile);
    bool dropped = false;
    for (int i = 0; i < 128; ++i) {
        const std::string key = std::to_string(i);
        const std::string file = ini.ReadString(kDefSf2Alternatives, key, "");
        // A missing file keeps its key here, so a later Load finds it once the file is back,
        // unless Save has rewritten the section. Only a file that exists but does not open loses
        // its key.
        if (file.empty() || !platform::FileExists(file)) continue;
        if (auto bank = OpenAlternative(file)) {
            Append(file, std::move(bank));
        } else {
            ini.DeleteKey(kDefSf2Alternatives, key);
            dropped = true;
        }
    }
    if (dropped && !ini.UpdateFile()) LogLine("Could not update " + iniFile);
    const bool listed = std::any_of(items_.begin(), items_.end(),
                                    [&](const TAlternative& a) { return a.File == builtInGMFile; });
    if (!builtInGMFile.empty() && builtInGMFile != defaultSf2File && !listed &&
        platform::FileExists(builtInGMFile))
        if (auto bank = OpenAlternative(builtInGMFile)) Append(builtInGMFile, std::move(bank));
}

bool TSf2Alternatives::Add(const std::string& file)
{
    if (std::any_of(items_.begin(), items_.end(), [&](const TAlternative& a) { return a.File == file; }))
        return false;
    // Unlike Load, this keeps the entry even when the bank comes back null.
    Append(file, OpenAlternative(file));
    return true;
}

void TSf2Alternatives::Drop(std::size_t index)
{
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool TSf2Alternatives::Save(const std::string& iniFile) const
{
    platform::MemIniFile ini(iniFile);
    ini.EraseSection(kDefSf2Alternatives);
    int key = 0;
    // The key number advances only after a successful write, so the stored keys have no gaps: if
    // the second of three files fails, the other two get 0 and 1.
    for (const TAlternative& a : items_)
        if (!ini.WriteString(kDefSf2Alternatives, std::to_string(key), a.File))
            LogLine("Alternative SoundFont not stored: " + a.File);
        else
            ++key;
    return ini.UpdateFile();
}

std::vector<std::string> TSf2Alternatives::Files() const
{
    std::vector<std::string> files;
    for (const TAlternative& a : items_)
        files.push_back(a.File);
    return files;
}

std::vector<std::shared_ptr<TSf2Riff>> TSf2Alternatives::Banks() const
{
    std::vector<std::shared_ptr<TSf2Riff>> banks;
    for (const TAlternative& a : items_)
        banks.push_back(a.Sf2);
    return banks;
}

std::shared_ptr<TSf2Riff> TSf2Alternatives::GetSf2Riff(const std::string& fn) const
{
    for (const TAlternative& a : items_)
        if (a.File == fn) return a.Sf2;
    return nullptr;
}

} // namespace banks
