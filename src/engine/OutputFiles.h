#pragma once
// The output files of a render: one song file, or one file per MIDI channel or per effect bus.
// Names are built here; the blocks are written by the mixing chain and the files completed at the
// end of play.
#include "engine/WavWriter.h"
#include "engine/encoders/EncodedOut.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// AudioFileType values.
enum : int { FileWav = 0, FileMp3 = 1, FileOgg = 2, FileFlac = 3, FileApe = 4, FileWma = 5, FileMp4 = 6 };

bool IsLossyFileType(int audioFileType);

// Bit rate from the output dialog's item index (64..320 kbit/s, 128 otherwise).
int BitRateFromItem(int item);

// One output file.
struct TChnlFile
{
    bool Writing = false;
    bool WaveFileOutOK = false;
    std::array<bool, 32> OtherChnls{};
    WavFileWriter WaveFileOutChannel;
    std::unique_ptr<TEncodedOut> Encoder;
    uint32_t WaveDataSize = 0;
    std::vector<uint8_t> Buffer; // one block in the file's sample format
    std::string FileName;

    void Reset();
};

// Replaces characters that would change the path (separators, NUL, control characters) so a
// bank, preset or plug-in name stays one name component.
std::string SafeNamePart(std::string_view text);

// The file name with its extension replaced ("song.mid" -> "song.wav"); a name without extension
// gets it added.
std::string ReplaceExtension(const std::string& fileName, std::string_view newExt);
// A name without extension gets ".wav".
std::string WithWavExtension(const std::string& fileName);

// The song file's name in playlist mode: destination 0 the MIDI file's folder, 1 the arrangement
// folder, 2 the chosen audio folder; the MIDI name with ".wav".
std::string PlaylistOutputName(const std::string& midiFile, int destFolder, const std::string& arrPath,
                               const std::string& audioFolder);

// What the per-channel naming needs to know of one track.
struct ChannelFileTrack
{
    int channel = -1; // MidiChnl
    bool hasEvents = false;
    bool active = false;
    bool play = false;
    int numNotes = 0;
    bool hasVsti = false;
    int vstiChannel = -1;   // the instrument's first channel (ActMidiChnl)
    std::string vstiName;   // catalogue name of the instrument
    std::string bankFile;   // bank file of the first program
    std::string presetName; // current preset
    int bus = 0;            // VST bus of the channel (0 none)
};

struct ChannelFileOptions
{
    bool channelNumbersFromOne = false;
    bool longNames = false;
};

struct PlannedChannelFile
{
    int channel = 0; // index into the channel file table
    std::string name;
};

// Decides which channels get a file and names each: "[CHL%.2d" or "[BUS%.2d" (once per bus), the
// long-name parts, "].wav" in place of the output name's extension. `writing` and `otherChannels`
// receive the per-channel flags of TChnlFile.
std::vector<PlannedChannelFile> PlanChannelFiles(const std::vector<ChannelFileTrack>& tracks,
                                                 const ChannelFileOptions& options,
                                                 const std::string& outputName, std::array<bool, 32>& writing,
                                                 std::array<std::array<bool, 32>, 32>& otherChannels,
                                                 std::array<bool, 32>& channelHasNoteData);

} // namespace engine
