#pragma once
// Scale tuning: twelve deviations in cents, one per pitch class (C .. B), that the engine applies
// to every note of a song run, and the named scales of "Tuning scales.txt" ([Scales], one key per
// scale: twelve whole numbers, entry 0 for the scale's own key note, entry k for the k-th
// semitone above it).
//
// The file is read from the first program-data folder that has it (AppPath, the program folder,
// the installed data folder) and written to AppPath, which then holds every scale.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace mainwindow {

inline constexpr const char* kTuningScalesFileName = "Tuning scales.txt";
inline constexpr const char* kScalesSection = "Scales";
inline constexpr const char* kEqualTemperament = "Equal Temperament";
inline constexpr int kMaxTuningCents = 64;

using TuningCents = std::array<int, 12>; // C, C#, D, ... B

// "%.3f" of the frequency factor of a deviation (the twelve-hundredth root of 2 per cent).
std::string TuningFactorText(int cents);

// The parts of a stored value: separated by commas, blanks or tabs, empty parts dropped.
std::vector<std::string> SplitScaleValue(const std::string& value);
// Applies a stored value with key note root (0 = C .. 11 = B): pitch class k gets part
// (k - root) mod 12. With other than twelve parts nothing changes. A part that is not a whole
// number stops the walk (false); the pitch classes before it keep their new values.
bool ApplyScaleValue(const std::string& value, int root, TuningCents& cents);
// The value that Save stores: entries relative to the key note, so that applying it with the same
// key note gives the cents back.
std::string FormatScaleValue(const TuningCents& cents, int root);

class TuningScalesFile
{
  public:
    // Reads the first existing file among folders (each ending with '/'); writes go to
    // writeFolder + the file name.
    TuningScalesFile(const std::vector<std::string>& readFolders, std::string writeFolder);

    const std::string& ReadPath() const { return readPath_; } // empty when no file exists
    std::string WritePath() const { return writeFolder_ + kTuningScalesFileName; }
    // The scale names in the order of the file, and their sorted list.
    std::vector<std::string> Names() const;
    std::vector<std::string> SortedNames() const;
    std::string Value(const std::string& name) const;
    // Store and remove a scale; false when the file cannot be written.
    bool Store(const std::string& name, const std::string& value);
    bool Remove(const std::string& name);

  private:
    bool Rewrite(const std::function<bool(platform::MemIniFile&)>& change);

    std::vector<std::pair<std::string, std::string>> pairs_;
    std::string readPath_;
    std::string writeFolder_;
    std::string text_; // the file as read (other sections are kept on write)
};

} // namespace mainwindow
