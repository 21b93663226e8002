/*
 * Holds the decisions behind the settings window as plain functions over lists, values and paths,
 * so that they run without any window. The list functions turn stored port numbers and device
 * names into rows, where row 0 stands for no device or the default one, and device p is row p + 1.
 * The saving functions write the chosen values into the settings document and gather the success
 * of each write in one flag. The file functions report failure through their results and use error
 * codes for filesystem calls.
 */
#include "shell/SetupRules.h"

#include "platform/IniFile.h"
#include "shell/SettingsFile.h"
#include "shell/SettingsKeys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace shell {

namespace {

// Cuts at the text both slot suffixes start with, so one search removes either of them.
void StripSlot(std::string& row)
{
    const size_t at = row.find(kSlotMarker);
    if (at != std::string::npos) row.erase(at);
}

// The extension of p is lowered but ext is not, so ext must be given in lower case with its dot.
bool HasExtension(const fs::path& p, std::string_view ext)
{
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e == ext;
}

// A path inside folder (component-wise).
bool IsInside(const fs::path& path, const fs::path& folder)
{
    // The test compares names only and does not look at the disk, so both paths must be in the
    // same form. "/data2/x" against "/data" gives "../../data2/x" and is outside; the folder
    // itself gives "." and counts as inside. An empty result means the two have no common root.
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// Moves a file, across filesystems too; never replaces an existing target.
bool MoveFile(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // A rename can silently replace an existing file, so the target must be checked first.
    if (fs::exists(to, ec)) return false;
    fs::create_directories(to.parent_path(), ec);
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Rename fails between filesystems, so the file is copied and the source removed afterwards.
    // With no copy option set, a target that has appeared meanwhile makes the copy fail rather
    // than be overwritten.
    if (!fs::copy_file(from, to, fs::copy_options::none, ec)) return false;
    fs::remove(from, ec);
    return true;
}

// Unescapes the octal escapes (\040 for a blank) of /proc/self/mounts.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            // The three digits are read in base 8: "040" gives 32, a blank. Together with the
            // loop's own step, the index passes all four characters of the escape.
            out += char(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

} // namespace

MidiInputRows BuildMidiInputRows(const std::vector<std::string>& devices, int port0, int port1)
{
    MidiInputRows list;
    if (devices.empty()) return list;
    list.rows.emplace_back(kNoMidiInputRow);
    for (const std::string& name : devices)
        list.rows.push_back(name.substr(0, 32));
    const int count = int(devices.size());
    list.port0 = port0;
    // The same device cannot serve both slots; the first one keeps it.
    list.port1 = count == 1 || port1 == port0 ? -1 : port1;
    // A stored port beyond the list keeps its number but marks no row. With three devices, ports 0
    // and 2 mark rows 1 and 3.
    if (list.port0 >= 0 && list.port0 < count) list.rows[size_t(list.port0 + 1)] += kSlot0Suffix;
    if (list.port1 >= 0 && list.port1 < count) list.rows[size_t(list.port1 + 1)] += kSlot1Suffix;
    return list;
}

void SelectMidiInputRows(MidiInputRows& list, const std::vector<int>& selectedRows)
{
    // Old marks must go first, or a row selected again would carry two suffixes.
    for (std::string& row : list.rows)
        StripSlot(row);
    list.port0 = list.port1 = -1;
    std::vector<int> rows = selectedRows;
    // Sorting makes the list order decide, not the order of the clicks: a selection of rows 3 and
    // 1 gives port0 = 0 and port1 = 2. Further rows are ignored.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        if (row <= 0 || row >= int(list.rows.size())) continue; // "[NONE]" is never a port
        if (list.port0 < 0) {
            list.port0 = row - 1;
            list.rows[size_t(row)] += kSlot0Suffix;
        } else {
            list.port1 = row - 1;
            list.rows[size_t(row)] += kSlot1Suffix;
            break;
        }
    }
}

WaveRowChoice ChooseWaveRow(const std::vector<std::string>& devices, int storedPort,
                            const std::string& storedName, int noDevicePort)
{
    if (devices.empty()) return {-1, noDevicePort};
    const int count = int(devices.size());
    // A number outside the list falls back to the default device: with three devices, a stored 5
    // becomes port -1, row 0. A matching name below still overrides this.
    int port = storedPort < -1 || storedPort >= count ? -1 : storedPort;
    if (!storedName.empty())
        for (int i = 0; i < count; ++i)
            if (devices[size_t(i)] == storedName) port = i;
    return {port + 1, port};
}

std::vector<std::string> ChannelPairs(const std::vector<std::string>& outputNames)
{
    std::vector<std::string> pairs;
    // Testing k + 1 leaves out an unpaired last output, so five names give two pairs, and it also
    // holds for an empty list.
    for (size_t k = 0; k + 1 < outputNames.size(); k += 2)
        pairs.push_back(outputNames[k] + " / " + outputNames[k + 1]);
    return pairs;
}

// The buffer must have room for 2 x frames samples. Position and period live in the object, so the
// next buffer continues the wave without a jump. The sweep starts near 292 Hz, and after three
// seconds (132300 frames) the period has shrunk from 24 to about 9.5.
void TestToneSweep::Fill(int16_t* interleaved, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const auto s = int16_t(std::nearbyint(std::sin(double(k_) / period_) * 5000.0));
        interleaved[2 * i] = s;
        interleaved[2 * i + 1] = s;
        ++k_;
        period_ *= 0.999993;
    }
}

bool WriteScrollModes(platform::MemIniFile& ini, int scrollTo, int scrollSmooth)
{
    bool ok = ini.WriteInteger(keys::ScrollMode.section, keys::ScrollMode.key, scrollTo);
    // The &= form runs the second write even when the first has failed; && would skip it.
    ok &= ini.WriteInteger(keys::ScrollSmoothMode.section, keys::ScrollSmoothMode.key, scrollSmooth);
    return ok;
}

bool WriteSetupKeys(platform::MemIniFile& ini, const SetupSaveValues& v)
{
    bool ok = true;
    // These helpers take section and name from the catalogue entry and fold each result into ok,
    // so a failed write is remembered but does not stop the later ones.
    auto b = [&](const SettingKey& k, bool value) { ok &= ini.WriteBool(k.section, k.key, value); };
    auto i = [&](const SettingKey& k, int value) { ok &= ini.WriteInteger(k.section, k.key, value); };
    auto s = [&](const SettingKey& k, const std::string& value) {
        ok &= ini.WriteString(k.section, k.key, value);
    };
    using namespace keys;
    i(MidiChannelBase, v.channelNumbersFromOne ? 1 : 0);
    b(RetainExtractedFiles, v.retainExtracted);
    b(AssignVstiToAll, v.assignVstiToAll);
    b(CreateTrackMarkers, v.createTrackMarkers);
    b(AskToSave, v.askToSave);
    b(SaveMidiHistory, v.saveMidiHistory);
    b(SaveMidiInArrangement, v.saveMidiInArrangement);
    i(AudioOutputPort, v.audioOutputPort);
    // Without a selected row the name stored earlier stays in the file.
    if (v.hasAudioOutputRow) s(AudioOutputPortName, v.audioOutputPortName);
    // The shift stores "no driver" (-1) as 0, which is also what a missing key reads as.
    i(AsioOutputPort, v.asioDriverIndex + 1);
    b(UseAsioOutput, v.useAsio);
    i(AudioInputPort, v.audioInputPort);
    if (v.hasAudioInputRow) s(AudioInputPortName, v.audioInputPortName);
    i(MidiInputPort0, v.midiInputPort0);
    i(MidiInputPort1, v.midiInputPort1);
    i(SmallBufferSize, v.smallBufferSize);
    i(SmallBufferNumber, v.smallBufferNumber);
    b(CheckEmptyBars, v.checkEmptyBars);
    i(MaxNumEmptyBars, v.maxNumEmptyBars);
    b(RomWarning, v.romWarning);
    b(UseHomeKey, v.useHomeKey);
    i(TrackDoubleClick, v.trackDoubleClick);
    b(UseMultiCores, v.useMultiCores);
    b(UseRelativeCvArrFolder, v.relativeArrFolder);
    b(UseRelativeTempFolder, v.relativeTempFolder);
    b(UseRelativeMidiEditor, v.relativeMidiEditor);
    b(UseRelativeDefaultSoundFont, v.relativeDefaultSf2);
    ok &= WriteScrollModes(ini, v.scrollTo, v.scrollSmooth);
    // The stored device name is replaced only while the option is on and a device is selected;
    // otherwise just the flag changes and the earlier name remains.
    if (v.defaultMidiOutAlways && !v.defaultMidiOutName.empty())
        s(DefaultMidiOutPortName, v.defaultMidiOutName);
    b(DefaultMidiOutUseAlways, v.defaultMidiOutAlways);
    return ok;
}

bool ResetSettingsFile(const std::string& iniFile)
{
    std::error_code ec;
    const std::string backup = BackupFileFor(iniFile);
    // The rename below sets ec anew, so a missing older backup is no error and the result depends
    // on the rename alone.
    fs::remove(backup, ec);
    fs::rename(iniFile, backup, ec);
    return !ec;
}

RestoreResult RestoreSettingsFile(const std::string& iniFile, const std::string& appPath)
{
    std::error_code ec;
    // The folder must be settled before the settings file is removed below, because the choice
    // depends on whether that file exists.
    const fs::path folder = fs::exists(iniFile, ec) ? fs::path(iniFile).parent_path() : fs::path(appPath);
    const fs::path backup = folder / std::string(kIniBackupName);
    // Checked before anything is deleted, so without a backup the current settings stay untouched.
    // The backup is copied, not moved, and can be restored again.
    if (!fs::exists(backup, ec)) return RestoreResult::NoBackup;
    fs::remove(iniFile, ec);
    const fs::path target = folder / std::string(kIniFileName);
    return CopySettingsFile(backup.string(), target.string()) ? RestoreResult::Restored
                                                              : RestoreResult::Failed;
}

bool CopySettingsFile(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return false;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

ArrangementMoves MoveArrangements(const std::string& oldFolder, const std::string& newFolder)
{
    ArrangementMoves result;
    std::error_code ec;
    // Both folders are brought to absolute form with links resolved, since the later comparisons
    // work on the text of the paths. The new folder need not exist yet.
    const fs::path from = fs::weakly_canonical(oldFolder, ec);
    const fs::path to = fs::weakly_canonical(newFolder, ec);
    std::vector<fs::path> files;
    // Files are collected first and moved afterwards, because moving them during the walk would
    // change the tree being read. An old folder that cannot be opened gives an empty result.
    for (auto it = fs::recursive_directory_iterator(from, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || !HasExtension(it->path(), ".c2arr")) continue;
        // The new folder may lie within the old one. When both are the same, every file is skipped
        // here and nothing moves.
        if (IsInside(it->path(), to)) continue; // already under the new folder
        files.push_back(it->path());
    }
    for (const fs::path& file : files) {
        // Keeps the subfolder: with "/a" and "/b" as folders, "/a/x/s.c2arr" goes to
        // "/b/x/s.c2arr".
        const fs::path target = to / file.lexically_relative(from);
        if (MoveFile(file, target))
            result.moved.emplace_back(file.string(), target.string());
        else
            result.skipped.push_back(file.string());
    }
    return result;
}

std::string MountPointOf(const std::string& path)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string line, best;
    const fs::path p = fs::path(path).lexically_normal();
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point)) continue;
        point = UnescapeMountField(point);
        const fs::path m(point);
        // The longest match is the innermost mount: "/mnt/usb/songs" lies under both "/" and
        // "/mnt/usb", and the latter wins. If the mount table cannot be read, the result stays
        // empty.
        if ((point == "/" || IsInside(p, m) || p == m) && point.size() > best.size()) best = point;
    }
    return best;
}

std::string RelativeDisplay(const std::string& path)
{
    size_t rootLength = 0;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        rootLength = 2;
    } else if (!path.empty() && path[0] == '/') {
        const std::string mount = MountPointOf(path);
        // A mount point of length 1 is "/" itself and gets no brackets. "/mnt/usb/songs" on
        // "/mnt/usb" is shown as "[/mnt/usb]/songs", and "C:\songs" as "[C:]\songs".
        if (mount.size() > 1) rootLength = mount.size();
    }
    if (rootLength == 0) return path;
    std::string shown(1, '[');
    shown.append(path, 0, rootLength);
    shown += ']';
    shown.append(path, rootLength);
    return shown;
}

} // namespace shell
