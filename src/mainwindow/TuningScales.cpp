/*
 * Converts musical scales between twelve cent values and their text form, and keeps named scales
 * in a section of an ini file. ApplyScaleValue and FormatScaleValue are counterparts that rotate
 * the values, since the text starts at the root and the array at pitch 0. TuningScalesFile reads
 * from the first folder that has the file but saves to its write folder; Store and Remove both go
 * through Rewrite, which replaces the data in memory once the save has succeeded.
 */
#include "mainwindow/TuningScales.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace mainwindow {

namespace {

// Accepts an optional sign followed by digits alone, so "+5" passes while "-", "5.0" and "5c" give
// no value. The limit of 11 characters just fits "-2147483648".
std::optional<int> WholeNumber(const std::string& part)
{
    size_t i = part[0] == '-' || part[0] == '+' ? 1 : 0;
    if (i == part.size() || part.size() > 11) return std::nullopt;
    for (size_t k = i; k < part.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(part[k]))) return std::nullopt;
    return static_cast<int>(std::strtol(part.c_str(), nullptr, 10));
}

int Wrap12(int v)
{
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: -1 becomes 11.
    return ((v % 12) + 12) % 12;
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::string TuningFactorText(int cents)
{
    char buf[32];
    // The base is the frequency ratio of one cent, so 100 cents give "1.059", 0 gives "1.000" and
    // negative cents a factor below 1.
    std::snprintf(buf, sizeof buf, "%.3f", std::pow(1.000577789, cents));
    return buf;
}

std::vector<std::string> SplitScaleValue(const std::string& value)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : value) {
        // Runs of separators count as one and never yield an empty part: "0, 5,,7" gives three
        // parts.
        if (c == ',' || c == ' ' || c == '\t') {
            if (!part.empty()) parts.push_back(std::move(part));
            // Moving leaves the string in an unspecified state; clearing makes it usable for the
            // next part.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

bool ApplyScaleValue(const std::string& value, int root, TuningCents& cents)
{
    const std::vector<std::string> parts = SplitScaleValue(value);
    // A text without exactly 12 parts leaves cents as it was and still counts as success; false is
    // kept for a part that is no whole number.
    if (parts.size() != 12) return true;
    root = Wrap12(root);
    for (int k = 0; k < 12; ++k) {
        // The first part belongs to the root. With root 2, pitch 2 takes part 0, pitch 1 takes
        // part 11 and pitch 0 takes part 10.
        const std::optional<int> v = WholeNumber(parts[static_cast<size_t>(Wrap12(k - root))]);
        if (!v) return false;
        cents[static_cast<size_t>(k)] = std::clamp(*v, -kMaxTuningCents, kMaxTuningCents);
    }
    return true;
}

std::string FormatScaleValue(const TuningCents& cents, int root)
{
    std::string text;
    for (int j = 0; j < 12; ++j) {
        if (j) text += ',';
        text += std::to_string(cents[static_cast<size_t>(Wrap12(j + root))]);
    }
    return text;
}

TuningScalesFile::TuningScalesFile(const std::vector<std::string>& readFolders, std::string writeFolder)
    : writeFolder_(std::move(writeFolder))
{
    for (const std::string& folder : readFolders) {
        // Folder and file name are joined as they are, so each folder must end with a separator.
        // Earlier folders take precedence.
        if (folder.empty() || !platform::FileExists(folder + kTuningScalesFileName)) continue;
        readPath_ = folder + kTuningScalesFileName;
        break;
    }
    if (readPath_.empty()) return;
    const platform::MemIniFile ini(readPath_);
    text_ = ini.ToText();
    pairs_ = ini.ReadSectionPairs(kScalesSection);
}

std::vector<std::string> TuningScalesFile::Names() const
{
    std::vector<std::string> names;
    for (const auto& [name, value] : pairs_)
        names.push_back(name);
    return names;
}

std::vector<std::string> TuningScalesFile::SortedNames() const
{
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
        });
    });
    return names;
}

std::string TuningScalesFile::Value(const std::string& name) const
{
    // Case is ignored and the first match wins. An unknown name gives the same empty text as a
    // scale stored without a value.
    for (const auto& [key, value] : pairs_)
        if (SameName(key, name)) return value;
    return {};
}

bool TuningScalesFile::Store(const std::string& name, const std::string& value)
{
    return Rewrite([&](platform::MemIniFile& ini) { return ini.WriteString(kScalesSection, name, value); });
}

bool TuningScalesFile::Remove(const std::string& name)
{
    return Rewrite([&](platform::MemIniFile& ini) {
        ini.DeleteKey(kScalesSection, name);
        return true;
    });
}

bool TuningScalesFile::Rewrite(const std::function<bool(platform::MemIniFile&)>& change)
{
    // The user's copy starts from the file read, so it holds every scale.
    platform::MemIniFile ini = platform::MemIniFile::FromText(text_, WritePath());
    // When the change is refused nothing is written, and the scales in memory stay as they were.
    if (!change(ini)) return false;
    std::error_code ec;
    // The error code is not looked at: the folder may exist already, and if it cannot be made, the
    // save below reports the failure.
    std::filesystem::create_directories(writeFolder_, ec);
    if (!ini.UpdateFile()) return false;
    // Text, pairs and path change together after the save, so the next Rewrite builds on what was
    // just written.
    text_ = ini.ToText();
    pairs_ = ini.ReadSectionPairs(kScalesSection);
    readPath_ = WritePath();
    return true;
}

} // namespace mainwindow
