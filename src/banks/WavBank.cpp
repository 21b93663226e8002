// A WAV file as a bank of three presets that play the whole file.
#include "banks/WavBank.h"

#include "banks/ReaderSupport.h"
#include "platform/FileAccess.h"
#include "song/Common.h"

#include <filesystem>

namespace banks {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatFloat = 3;

// Bytes per stored value of a format the bank can play, 0 for any other.
int PlayableWidth(const TWaveFormatEx& f)
{
    if (f.nChannels != 1 && f.nChannels != 2)
        return 0;
    if (f.wFormatTag == FormatPcm && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24))
        return f.wBitsPerSample / 8;
    if (f.wFormatTag == FormatFloat && f.wBitsPerSample == 32)
        return 4;
    return 0;
}

// Decodes the data chunk of a file whose values are not 16-bit.
bool DecodeData(const std::string& fileName, uint32_t pos, uint32_t bytes, int width, std::vector<int16_t>& out)
{
    platform::InputStream in(fileName);
    if (!in)
        return false;
    std::vector<uint8_t> raw(bytes);
    in.seekg(pos);
    in.read(reinterpret_cast<char*>(raw.data()), bytes);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    out.assign(bytes / static_cast<uint32_t>(width), 0);
    ConvertToInt16(raw.data(), got / static_cast<std::size_t>(width), width, out.data());
    return true;
}

} // namespace

int ReadWavBank(const std::string& fileName, TSf2Riff& bank)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return -4;
    if (!platform::InputStream(fileName)) {
        bank.Notices().Notice(TNoticeKind::Error, "Could not access the file!");
        return -1;
    }

    song::TWaveFormatEx info;
    uint32_t dataSize = 0;
    uint32_t dataPos = 0;
    if (!song::GetWaveInfo(fileName, info, dataSize, dataPos)) {
        bank.Notices().Notice(TNoticeKind::Warning,
                              fileName +
                                  ": not a WAV file that can be played (its header is damaged or missing)");
        return -2;
    }
    TWaveFormatEx fmt{info.wFormatTag,      info.nChannels,      info.nSamplesPerSec, info.nAvgBytesPerSec,
                      info.nBlockAlign,     info.wBitsPerSample, info.cbSize};
    const int width = PlayableWidth(fmt);
    if (width == 0) {
        bank.Notices().Notice(TNoticeKind::Warning, fileName + ": a WAV format that cannot be played (tag " +
                                                        std::to_string(fmt.wFormatTag) + ", " +
                                                        std::to_string(fmt.wBitsPerSample) + " bits, " +
                                                        std::to_string(fmt.nChannels) + " channels)");
        return -2;
    }

    bank.WavFmts.assign(1, fmt);
    bank.SampleChunkSize = dataSize;
    bank.SampleFPos = dataPos;

    const std::string name = FileNameOnly(fileName);
    static constexpr const char* presetNames[] = {"Trigger Note ON", "Trigger Note ON/OFF", "No Triggers"};
    bank.Presets.clear();
    bank.Presets.resize(3);
    for (uint8_t p = 0; p < 3; ++p)
        MakeInstrumentPreset(bank.Presets[p], bank, 0, p, presetNames[p], 0);
    bank.numPresets = 3;

    bank.INSTEX.clear();
    bank.INSTEX.resize(2); // the instrument and the terminal record
    NameInstrument(bank.INSTEX[0], 0, name);
    RInstData& inst = bank.INSTEX[0].InstDat;
    inst.SplitIGENs.resize(2);
    RInstGenList& split = inst.SplitIGENs[1];
    SetGen(split, gens::keyRange, PackRange(0, 127));
    SetGen(split, gens::holdVolEnv, 32767); // held for as long as the file plays
    SetGen(split, gens::sampleID, 0);
    SetGen(split, gens::scaleTuning, 0); // every key plays the file at its own pitch
    inst.numSplits = 2;
    bank.numInsts = 1;
    LinkLayerInstruments(bank);

    RSampleData s;
    s.Name = CutTo(name, 19);
    s.SampleRate = fmt.nSamplesPerSec;
    s.OriginalKey = 60;
    s.SampleLink = NoSampleLink;
    s.SampleType = fmt.nChannels == 2 ? stWavStereo : stWavMono;
    s.FileOfs = 0;
    s.NumSamples = dataSize / 2;
    if (width != 2) {
        // The sample decoder reads this bank's own data as 16-bit, so other widths are decoded now.
        std::vector<int16_t> values;
        if (!DecodeData(fileName, dataPos, dataSize, width, values)) {
            bank.Notices().Notice(TNoticeKind::Error, "Could not access the file!");
            return -1;
        }
        s.NumSamples = static_cast<uint32_t>(values.size());
        s.Wave.Publish(std::move(values));
    }
    bank.AllSamples.clear();
    bank.AllSamples.push_back(std::move(s));
    return 0;
}

} // namespace banks
