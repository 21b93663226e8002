/*
 * Ties rows of the track table to WAV files, either to play an existing file or to reserve a name
 * for a recording. Loading checks the file's header, compares its rate with the output rate, and
 * then fills the row and its shared audio record. At most one row is armed at a time. Its number
 * is in ArmedTrack, while a weak reference to its record lets FollowArmedTrack find it again after
 * rows move. Dialogs, rates and the input device are reached through AudioHost, and changes to
 * rows are reported to the Document.
 */
#include "mainwindow/AudioTracks.h"

#include "mainwindow/SongDocument.h"
#include "song/Common.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace mainwindow {

namespace {

using song::NumTracks;
using song::Tracks;

BatchAudioTracksHost defaultHost;
// Not owned: a host set here must outlive its use. Null selects defaultHost.
AudioTracksHost* currentHost = nullptr;
// The armed track's file record: it stays with its row when rows move.
std::weak_ptr<song::AudioTrackRec> armedAudio;

constexpr uint32_t kHeaderBytes = 44; // what a recording writes before its samples

// Rows count from 1, and the range is tested before the table is indexed.
bool IsAudioRow(int track)
{
    return track >= 1 && track <= NumTracks && Tracks[track].AudioData;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sample format code of the engine: 8-bit 0/1, 16-bit 2/3, 24-bit 4/5, float 6/7 (mono/stereo).
uint8_t FormatCode(uint8_t bits, uint8_t chnls)
{
    // 16-bit stereo gives (2 - 1) * 2 + 1 = 3; 32-bit mono gives (4 - 1) * 2 + 0 = 6.
    return uint8_t((bits / 8 - 1) * 2 + (chnls - 1));
}

void SetArmed(int track)
{
    ArmedTrack = track;
    armedAudio = IsAudioRow(track) ? Tracks[track].AudioData : nullptr;
}

// The input is closed before ArmedTrack becomes 0, since that number tells whether there is one to
// close. A second call does nothing more.
void Disarm()
{
    if (ArmedTrack != 0) AudioHost().CloseInput();
    SetArmed(0);
}

// The armed track's input shows its level; a failure leaves the track armed, as a run retries it.
void OpenArmedInput()
{
    if (ArmedTrack != 0 && !AudioHost().OpenInput(ArmedTrack)) AudioHost().ErrorBox(kNoAudioInputText);
}

} // namespace

AudioTracksHost& AudioHost()
{
    return currentHost ? *currentHost : defaultHost;
}

void SetAudioTracksHost(AudioTracksHost* host)
{
    currentHost = host;
}

// Another extension is kept and extended: "take.mp3" becomes "take.mp3.wav".
std::string AudioFileName(const std::string& fileName)
{
    return song::LowCaseFileExt(fileName) == ".wav" ? fileName : fileName + ".wav";
}

// On false, rec is untouched, as every check comes before the first assignment.
bool ReadAudioTrackRec(const std::string& fileName, song::AudioTrackRec& rec)
{
    song::TWaveFormatEx f;
    uint32_t dataSize = 0, offset = 0;
    if (!song::GetWaveInfo(fileName, f, dataSize, offset)) return false;
    const bool pcm =
        f.wFormatTag == 1 && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24);
    const bool isFloat = f.wFormatTag == 3 && f.wBitsPerSample == 32;
    // Requiring the exact block size, such as 6 bytes for 24-bit stereo, also keeps the division
    // below from meeting zero.
    if ((!pcm && !isFloat) || f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0 ||
        f.nBlockAlign != f.wBitsPerSample / 8 * f.nChannels)
        return false;
    rec.FileName = fileName;
    rec.HeaderSize = offset;
    // Counts whole frames: 1003 bytes at 4 bytes a frame give 250, and the rest is dropped.
    rec.NumSmpls = dataSize / f.nBlockAlign;
    rec.SampleRate = f.nSamplesPerSec;
    rec.Bits = uint8_t(f.wBitsPerSample);
    rec.Chnls = uint8_t(f.nChannels);
    rec.typ = FormatCode(rec.Bits, rec.Chnls);
    rec.Active = false;
    rec.MemFile.reset();
    rec.data = rec.dataStop = nullptr;
    return true;
}

bool LoadAudioTrackFile(int track, const std::string& fileName, bool quiet, bool arm)
{
    if (track < 1 || track > NumTracks || fileName.empty()) return false;
    const std::string name = AudioFileName(fileName);
    // Arming comes before the file is checked, so a caller that arms must undo it on failure, as
    // NewAudioTrack does.
    if (arm && ArmedTrack == 0) SetArmed(track);

    // Filled apart from the row, so that a refused file leaves the row's data as it was.
    song::AudioTrackRec rec;
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) {
        // A recording target: empty until a run records it, at the rate the run will record.
        rec.FileName = name;
        rec.HeaderSize = kHeaderBytes;
        rec.SampleRate = AudioHost().OutputRate();
        rec.Bits = 16;
        rec.Chnls = 2;
        rec.typ = FormatCode(16, 2);
    } else if (!ReadAudioTrackRec(name, rec)) {
        if (!quiet) AudioHost().ErrorBox(kUnusableAudioFileText);
        song::Info("Audio track file not usable: " + name);
        return false;
    } else if (const uint32_t rate = AudioHost().OutputRate(); rec.SampleRate != rate) {
        const std::string question =
            song::Fmt("The audio file has a sample rate (%u) different from the current "
                      "arrangement rate (%u).",
                      rec.SampleRate, rate) +
            "\nDo you want to change the arrangement rate?";
        // Without questions the rate stays: a batch never changes the output rate on its own.
        if (quiet || !AudioHost().Confirm(question, false)) {
            song::Info("Audio track file not loaded, its rate differs: " + name);
            return false;
        }
        AudioHost().SetOutputRate(rec.SampleRate);
    }

    song::TrackInfoRec& t = Tracks[track];
    // An existing record is overwritten in place, not replaced, so armedAudio and other holders
    // still refer to the row's record.
    auto audio = t.AudioData ? t.AudioData : std::make_shared<song::AudioTrackRec>();
    *audio = rec;
    t.AudioData = audio;
    t.TrName = BaseName(name);
    t.OrigTrack = uint16_t(track);
    t.FineTune = 1.0f;
    t.Play = t.Active = t.DefPlay = t.DefActive = true;
    t.NewVol = t.DefVol = 127;
    t.NewVolDB = 0;
    // A new row had no record yet when it was armed above, so the reference is set here.
    if (ArmedTrack == track) armedAudio = audio;
    return true;
}

int NewAudioTrack(const std::string& fileName, int channel)
{
    if (NumTracks >= song::MaxTracks) {
        AudioHost().ErrorBox(kAudioTableFullText);
        return 0;
    }
    std::error_code ec;
    // Must be asked before loading; only a file that does not exist yet arms the row.
    const bool isNew = !std::filesystem::exists(AudioFileName(fileName), ec);
    const int row = ++NumTracks;
    song::TrackInfoRec& t = Tracks[row];
    t.Zero();
    t.MidiChnl = t.DefMidiChnl = int8_t(channel);
    t.Play = t.Active = true;
    if (!LoadAudioTrackFile(row, fileName, false, isNew)) {
        // SetArmed is enough here, as the input is opened only after a successful load.
        if (ArmedTrack == row) SetArmed(0);
        t.Zero();
        --NumTracks;
        return 0;
    }
    SongDocument& doc = Document();
    doc.RowsChanged();
    doc.ArrHasChanged(true);
    if (ArmedTrack == row) OpenArmedInput();
    return row;
}

bool ChangeAudioTrack(int track, const std::string& fileName)
{
    if (!IsAudioRow(track)) return false;
    if (!LoadAudioTrackFile(track, fileName, false, false)) return false;
    Document().TrackChanged(track, TrackValue::Audio);
    return true;
}

// Returns the row armed afterwards. Choosing the armed row again disarms it, and an unsuitable row
// changes nothing.
int ArmForRecording(int track)
{
    if (track < 1 || track > NumTracks) return ArmedTrack;
    if (track == ArmedTrack) {
        Disarm();
        return 0;
    }
    if (!IsAudioRow(track) || Tracks[track].MidiChnl < 0) return ArmedTrack;
    Disarm();
    SetArmed(track);
    OpenArmedInput();
    return ArmedTrack;
}

void RecordingFinished(int track)
{
    if (ArmedTrack != 0) Disarm();
    if (!IsAudioRow(track)) return;
    // The finished file's own header and rate, not those of the empty target.
    if (LoadAudioTrackFile(track, Tracks[track].AudioData->FileName, true, false))
        Document().TrackChanged(track, TrackValue::Audio, false);
}

// Matches by record, not by number: if armed row 3 moves to 2, ArmedTrack becomes 2. When no row
// holds the record any more, the input is closed.
void FollowArmedTrack()
{
    if (ArmedTrack == 0) return;
    const std::shared_ptr<song::AudioTrackRec> armed = armedAudio.lock();
    for (int t = 1; armed && t <= NumTracks; ++t)
        if (Tracks[t].AudioData == armed) {
            ArmedTrack = t;
            return;
        }
    Disarm();
}

} // namespace mainwindow
