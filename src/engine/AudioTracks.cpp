// Audio tracks of a song run: each track's WAV file is mapped into memory for the run and its
// samples are read straight from the mapping; the track armed for recording records instead.
#include "engine/Render.h"

#include "platform/MappedFile.h"
#include "song/Common.h"

#include <cstring>
#include <filesystem>

namespace engine {

void TRender::OpenAudioTracks()
{
    HasAudioTracks = false;
    audioTracks_.clear();
    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = song::Tracks[t];
        if (!tr.AudioData) continue;
        auto& a = *tr.AudioData;
        if (tr.MidiChnl < 0 || tr.MidiChnl > 31) continue;
        if (t == WaveInDevice || a.NumSmpls == 0) {
            // The track being recorded, or a file not recorded yet: nothing to play.
            a.Active = false;
            a.MemFile.reset();
            continue;
        }
        // Read-only: a file named by an arrangement is never created or written here.
        auto map = std::make_shared<platform::MappedFile>();
        if (!map->Open(a.FileName) || map->Size() <= a.HeaderSize) {
            const std::string text = "Could not open audio track " + a.FileName;
            if (PlayingFromList)
                Log(text);
            else
                Report(true, text);
            a.Active = false;
            continue;
        }
        ChannelHasNoteData[std::size_t(tr.MidiChnl)] = true;
        const uint8_t* start = map->Data() + a.HeaderSize;
        const uint64_t want = uint64_t(a.NumSmpls) * (a.Bits / 8) * a.Chnls;
        const uint64_t have = map->Size() - a.HeaderSize;
        // A header that promises more than the file holds is clamped to what exists.
        const uint8_t* end = start + std::min(want, have);
        a.MemFile = map;
        a.data = start;
        a.dataStop = end;
        a.Active = true;
        mappings_.push_back(map);
        audioTracks_.push_back({t, tr.MidiChnl, start, end, a.typ, true});
        HasAudioTracks = true;
    }
}

} // namespace engine

namespace engine {

namespace {

// A file whose loss the user would notice: anything but a missing file or a WAV without samples.
bool HoldsAudio(const std::string& fileName)
{
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return false;
    if (std::filesystem::is_regular_file(fileName, ec) && std::filesystem::file_size(fileName, ec) == 0)
        return false;
    song::TWaveFormatEx format;
    uint32_t dataSize = 0, offset = 0;
    return !song::GetWaveInfo(fileName, format, dataSize, offset) || dataSize > 0;
}

std::string Seconds(uint64_t frames, uint32_t rate)
{
    return song::Fmt("%.1f", double(frames) / std::max(1u, rate));
}

} // namespace

bool TRender::PrepareRecording()
{
    WaveInDevice = 0;
    const int t = opt_.recordTrack;
    if (t < 1 || t > song::NumTracks) return true;
    const auto& tr = song::Tracks[t];
    if (!tr.AudioData || tr.AudioData->FileName.empty() || !HasChannel(tr.MidiChnl)) return true;
    const std::string& file = tr.AudioData->FileName;
    if (HoldsAudio(file)) {
        if (PlayingFromList) {
            Log("Not recorded: " + file + " already holds audio");
            return true;
        }
        // Recording over a take is the user's decision, not the transport's.
        if (!host_->AskYesNo(
                "The file \"" + file + "\" already holds audio.\r\nDo you want to record over it?", false))
            return false;
    }
    WaveInDevice = t;
    return true;
}

bool TRender::OpenRecording()
{
    if (WaveInDevice == 0) return true;
    const std::string file = song::Tracks[WaveInDevice].AudioData->FileName;
    auto rec = std::make_unique<WaveRecording>(WaveInDevice);
    // The input first: a device that cannot open leaves an existing file as it was.
    const int err = rec->OpenInput({opt_.audioInputPort, opt_.alsaInputDevice, opt_.sampleRate});
    if (err != 0) {
        Log("Audio input: " + std::string(std::strerror(err)));
        Report(true, "Could not open audio input");
        WaveInDevice = 0;
        return true;
    }
    if (!rec->CreateFile(file)) {
        Report(true, "Could not create the recording file " + file + "\r\n" + rec->ErrorText());
        WaveInDevice = 0;
        return false;
    }
    recording_ = std::move(rec);
    recordedTrack_ = WaveInDevice;
    return true;
}

void TRender::FinishRecording()
{
    if (!recording_) return;
    recordResult_ = recording_->Finish();
    const uint32_t rate = recording_->SampleRate();
    recording_.reset();
    WaveInDevice = 0;
    const auto& r = recordResult_;
    std::vector<std::pair<bool, std::string>> notes;
    if (r.writeFailed)
        notes.emplace_back(true, "The recording stopped: " + r.writeError +
                                     "\r\nWhat was recorded up to then is in " + r.fileName);
    else if (r.sizeLimit)
        notes.emplace_back(true, "The recording reached the largest size a WAV file can hold and stopped.\r\n"
                                 "What was recorded up to then is in " +
                                     r.fileName);
    if (r.inputFailed) notes.emplace_back(true, "The audio input failed during the recording.");
    const uint64_t lost = r.writeFailed || r.sizeLimit ? 0 : r.lostFrames;
    if (lost > 0 || r.overruns > 0)
        notes.emplace_back(false, "The recording lost audio: " + Seconds(lost, rate) +
                                      " s could not be stored in time, and the input overran " +
                                      std::to_string(r.overruns) + " time(s).");
    for (const auto& [isError, text] : notes)
        if (host_->Terminating())
            Log(text);
        else
            Report(isError, text);
}

} // namespace engine
