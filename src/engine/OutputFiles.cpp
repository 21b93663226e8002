/*
 * Plans and names the files of a render and resets their per-file state. PlanChannelFiles first
 * turns the tracks into per-channel flags, then walks the 32 channels in order and builds a
 * bracketed part for each file. That part passes through SafeNamePart, ReplaceExtension and
 * LimitComponent, so the finished name stays a single path component of bounded length. The flag
 * arrays belong to the caller and are only set here, so they must arrive cleared.
 */
#include "engine/OutputFiles.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace engine {

namespace {

std::string Two(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2d", n);
    return buf;
}

// Where the extension of the last path component starts (npos when it has none).
std::size_t ExtensionPos(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "my.songs/take" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}

// Keeps the last component within the file system's 255-byte limit, cutting only whole UTF-8
// characters.
std::string LimitComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(start);
    if (name.size() <= 255) return path;
    // The last five bytes are kept so the closing bracket and extension survive. A 300-byte name
    // becomes 250 bytes of head plus 5 of tail, exactly 255.
    std::string tail = name.substr(name.size() - 5); // "].wav"
    std::string head = name.substr(0, 255 - tail.size());
    // Continuation bytes go first, then their lead byte. A multi-byte character at the cut is
    // dropped whole, so no partial one can remain.
    while (!head.empty() && (uint8_t(head.back()) & 0xC0) == 0x80)
        head.pop_back();
    if (!head.empty() && uint8_t(head.back()) >= 0xC0) head.pop_back();
    return path.substr(0, start) + head + tail;
}

} // namespace

bool IsLossyFileType(int t)
{
    return t == FileMp3 || t == FileOgg || t == FileWma || t == FileMp4;
}

int BitRateFromItem(int item)
{
    static const int rates[] = {64, 96, 128, 192, 256, 320};
    return item >= 0 && item < 6 ? rates[item] : 128;
}

void TChnlFile::Reset()
{
    // A file still open is abandoned, and the encoder is aborted before it is destroyed. Writing
    // and OtherChnls are cleared too, so the planned flags have to be set after a reset, not
    // before.
    if (WaveFileOutChannel.IsOpen()) WaveFileOutChannel.Abandon();
    Writing = false;
    WaveFileOutOK = false;
    OtherChnls.fill(false);
    if (Encoder) Encoder->Abort();
    Encoder.reset();
    WaveDataSize = 0;
    Buffer.clear();
    FileName.clear();
}

std::string SafeNamePart(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = uint8_t(c);
        // The comparison needs the unsigned value: with a signed char, UTF-8 bytes from 0x80 up
        // would be negative and be replaced as control characters.
        out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
    }
    return out;
}

std::string ReplaceExtension(const std::string& fileName, std::string_view newExt)
{
    const std::size_t dot = ExtensionPos(fileName);
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + std::string(newExt);
}

std::string WithWavExtension(const std::string& fileName)
{
    return ExtensionPos(fileName) == std::string::npos ? fileName + ".wav" : fileName;
}

std::string PlaylistOutputName(const std::string& midiFile, int destFolder, const std::string& arrPath,
                               const std::string& audioFolder)
{
    const std::size_t slash = midiFile.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : midiFile.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? midiFile : midiFile.substr(slash + 1);
    std::string dir = folder;
    if (destFolder == 1)
        dir = arrPath;
    else if (destFolder == 2)
        dir = audioFolder;
    // An empty folder stays empty, since adding a slash would turn a relative name into one at the
    // root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::size_t dot = ExtensionPos(base);
    // A name already ending in .wav in any letter case is kept as it is, so "Take.WAV" does not
    // change while "song.mid" becomes "song.wav".
    bool isWav = dot != std::string::npos && base.size() - dot == 4;
    for (std::size_t i = 1; isWav && i < 4; ++i)
        isWav = std::tolower(static_cast<unsigned char>(base[dot + i])) == ".wav"[i];
    return dir + (isWav ? base : ReplaceExtension(base, ".wav"));
}

std::vector<PlannedChannelFile> PlanChannelFiles(const std::vector<ChannelFileTrack>& tracks,
                                                 const ChannelFileOptions& options,
                                                 const std::string& outputName, std::array<bool, 32>& writing,
                                                 std::array<std::array<bool, 32>, 32>& otherChannels,
                                                 std::array<bool, 32>& channelHasNoteData)
{
    auto inRange = [](int c) { return c >= 0 && c < 32; };
    for (const auto& t : tracks) {
        if (!t.hasEvents || !t.active || t.numNotes <= 0 || (t.hasVsti && !t.play) || !inRange(t.channel))
            continue;
        // Set before the play test, so a muted track without an instrument plug-in still counts as
        // note data although it gets no file.
        channelHasNoteData[t.channel] = true;
        if (!(t.play && t.active)) continue;
        if (!t.hasVsti) {
            writing[t.channel] = true;
        } else if (t.vstiChannel == t.channel) {
            writing[t.channel] = true;
        } else if (inRange(t.vstiChannel)) {
            // The track sounds through an instrument on another channel, so its notes belong to
            // that channel's file. With vstiChannel 0 and channel 3, otherChannels[0][3] is set.
            otherChannels[t.vstiChannel][t.channel] = true;
        }
    }

    auto chanNumber = [&](int c) { return c + (options.channelNumbersFromOne ? 1 : 0); };
    std::vector<PlannedChannelFile> plan;
    std::map<int, bool> busDone;
    for (int c = 0; c < 32; ++c) {
        if (!writing[c]) continue;
        const ChannelFileTrack* first = nullptr;
        for (const auto& t : tracks)
            if (t.channel == c) {
                first = &t;
                break;
            }
        const int bus = first ? first->bus : 0;
        std::string part;
        if (bus > 0) {
            // Only the lowest writing channel of a bus gets a plan entry. If channels 2 and 5
            // share bus 3, channel 2 yields "[BUS03" and channel 5 is passed over.
            if (busDone[bus]) continue;
            busDone[bus] = true;
            part.assign("[BUS").append(Two(bus));
        } else {
            part.assign("[CHL").append(Two(chanNumber(c)));
        }
        if (options.longNames && first) {
            if (first->hasVsti) {
                for (int o = 0; o < 32; ++o)
                    if (otherChannels[c][o]) part.append("+").append(Two(chanNumber(o)));
                part.append(",VSTI\u00BB").append(SafeNamePart(first->vstiName));
            } else {
                std::string bank = first->bankFile;
                const std::size_t slash = bank.find_last_of('/');
                if (slash != std::string::npos) bank = bank.substr(slash + 1);
                // The comma takes the place of the bank's extension and separates it from the
                // preset: "gm.sf2" with "Piano" gives ",gm,Piano".
                part.append(",")
                    .append(SafeNamePart(ReplaceExtension(bank, ",")))
                    .append(SafeNamePart(first->presetName));
                if (bus > 0)
                    for (const auto& t : tracks)
                        if (&t != first && t.bus == bus && t.channel >= 0)
                            part.append("+").append(SafeNamePart(t.presetName));
            }
        }
        // For "song.wav" and channel 0 counted from one, the short form is "song[CHL01].wav".
        plan.push_back({c, LimitComponent(ReplaceExtension(outputName, part + "].wav"))});
    }
    return plan;
}

} // namespace engine
