// The programs an arrangement keeps for an effect or instrument instance: the editor window's
// per-program sections first, else the older "VST-" sections (parameter values or program files).
#include "playback/vst/VstBuses.h"

#include "platform/IniFile.h"
#include "platform/Text.h"
#include "platform/Paths.h"
#include "playback/vst/VstEditorLink.h"
#include "song/Common.h"

#include <charconv>
#include <optional>

namespace playback::vst {

namespace {

// Takes the whole text or nothing, without trimming: "3" and "-3" are numbers, "005 Strings" is
// not. ReadSavedProgsFile tells the two kinds of older lines apart by this.
std::optional<int> WholeNumber(std::string_view text)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// "005 Strings" = "500;250": program 5 named "Strings", parameters 0.5 and 0.25.
void RestoreParameterLine(TVstPlugIn& plugIn, const std::string& key, const std::string& value,
                          const std::string& arrFile)
{
    const std::optional<int> program = WholeNumber(std::string_view(key).substr(0, 3));
    if (!program || key.size() < 3) return;
    plugIn.SetProgram(*program);
    plugIn.Idle();
    // The name starts after the three digits and one separator; a key of at most four characters
    // gives an empty name.
    plugIn.SetProgramName(key.size() > 4 ? key.substr(4) : std::string());
    plugIn.Idle();
    const std::vector<std::string_view> values = platform::SplitAt(value, ';');
    const int count = std::min<int>(int(values.size()), plugIn.numParams());
    // Values are thousandths, and one that cannot be read becomes 0. Parameters beyond the stored
    // values keep what they have.
    for (int i = 0; i < count; ++i)
        plugIn.SetParameter(i, float(WholeNumber(values[size_t(i)]).value_or(0)) / 1000.0f);
    EditorLink().ResetVSTProg(plugIn, *program, arrFile);
    plugIn.Idle();
}

// "3" = "<Name>,<path of a program file>".
void RestoreFileLine(TVstPlugIn& plugIn, int program, const std::string& value)
{
    const size_t mid = value.find(">,<");
    // The length check keeps the subtraction for the path from wrapping. In "<Lead>,</p/a.fxp>"
    // mid is 5 and the size 17, so the name is 4 characters from 1 and the path 8 characters from
    // 8.
    if (mid != std::string::npos && value.size() >= mid + 4) {
        const std::string name = value.substr(1, mid - 1);
        const std::string path = value.substr(mid + 3, value.size() - mid - 4);
        if (platform::FileExists(path)) {
            plugIn.SetProgram(program);
            plugIn.Idle();
            plugIn.SetProgramName(name);
            plugIn.Idle();
            plugIn.LoadPreset(path);
            EditorLink().ResetVSTProg(plugIn, program, path);
        }
    }
    plugIn.Idle();
}

} // namespace

// Reads the per-program sections first and turns to the older ones when none of them restored
// anything.
void TVstBuses::ReadSavedProgsFile(TVstPlugIn* plugIn)
{
    if (!plugIn) return;
    // Comes before the file check, so an editor is requested even when there is no arrangement to
    // read.
    if (!EditorLink().HasEditor(*plugIn)) EditorLink().CreateVSTEditor(*plugIn, -1, -1, -1);
    const std::string arrFile = hooks.arrangementFile ? hooks.arrangementFile() : std::string();
    if (arrFile.empty() || !platform::FileExists(arrFile)) return;
    const platform::MemIniFile arr(arrFile);
    plugIn->Programs.Forget(*plugIn); // what the arrangement stores replaces what came before

    int found = 0;
    for (int p = 0; p < StoredProgramCount(*plugIn); ++p) {
        const int result = EditorLink().ReadSavedProg(*plugIn, p, arr, plugIn->Instance);
        // 2 is kProgramNotRestored: one damaged program ends the whole read, and the older
        // sections are not tried either. Programs restored before it stay.
        if (result == 2) return;
        if (result == 0) ++found;
    }
    if (found > 0) return;

    std::string section = "VST-" + plugIn->uID() + "-" + std::to_string(plugIn->Instance);
    // The section with the instance number wins; the one without it is the fallback.
    if (arr.ReadSection(section).empty()) section = "VST-" + plugIn->uID();
    for (const auto& [key, value] : arr.ReadSectionPairs(section)) {
        // A key that is a number names a program file; other keys are tried as parameter lines.
        if (const std::optional<int> program = WholeNumber(key)) {
            if (*program >= 0) RestoreFileLine(*plugIn, *program, value);
        } else {
            RestoreParameterLine(*plugIn, key, value, arrFile);
        }
    }
}

} // namespace playback::vst
