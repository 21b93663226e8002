// The Standard MIDI File reader.
#include "song/MidiReader.h"

#include "platform/FileAccess.h"
#include "song/Markers.h"
#include "song/SongHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace song {

namespace {

constexpr size_t BufSize = 4096;
// The most bytes kept of one text; ReadMetaData still consumes the rest.
constexpr size_t MaxText = 10001;

// Bytes of the file, delivered through a 4096-byte buffer from a file or from memory.
class ByteSource
{
  public:
    virtual ~ByteSource() = default;
    // Copies up to n bytes into dst; returns the count (fewer at the end of the data).
    virtual size_t Fill(uint8_t* dst, size_t n) = 0;
    // The reader stops once it has handed out this many bytes, even if Fill could give more.
    virtual uint64_t Size() const = 0;
};

class FileSource : public ByteSource
{
  public:
    explicit FileSource(std::FILE* f) : f_(f)
    {
        struct stat st
        {
        };
        if (fstat(fileno(f), &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
    }
    // The source owns the open file, so it is closed on each way out of a read.
    ~FileSource() override { std::fclose(f_); }
    size_t Fill(uint8_t* dst, size_t n) override { return std::fread(dst, 1, n, f_); }
    uint64_t Size() const override { return size_; }

  private:
    std::FILE* f_;
    uint64_t size_ = 0;
};

// Borrows the bytes: the caller's buffer has to outlive the read.
class MemorySource : public ByteSource
{
  public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Fill(uint8_t* dst, size_t n) override
    {
        size_t k = std::min(n, size_ - pos_);
        // An empty source may have a null pointer, which memcpy does not accept even for 0 bytes.
        if (k) std::memcpy(dst, data_ + pos_, k);
        pos_ += k;
        return k;
    }
    uint64_t Size() const override { return size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

bool AllSpaces(const std::string& s)
{
    // True for an empty string too.
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

} // namespace

// One read of one file.
class MidiReader
{
  public:
    MidiReader(TMidiIO& io, ByteSource& src, const std::string& fileName, bool badEnd)
        : io_(io), src_(src), size_(src.Size()), fileName_(fileName), badEnd_(badEnd)
    {
    }
    // Reads the header, then the tracks one after another, and last brings the rows into format-1
    // shape. The buffer position and end flags are set up only when the object is made, so each
    // reader runs once.
    bool Run();

  private:
    // ---- Bytes ----
    uint8_t Fread1();
    size_t Fread(uint8_t* dst, size_t n);
    int32_t ReadReversedInt();
    uint16_t ReadReversedWord();
    // With readFirst false, `first` is a byte the caller has already taken from the track.
    uint32_t ReadVarLen(bool readFirst, uint8_t first = 0);
    uint8_t TrackByte()
    {
        // Bytes inside a track come through here so that remaining_ follows the chunk length. An
        // event that runs over the end takes it below zero, which is why the loops test for > 0.
        --remaining_;
        return Fread1();
    }
    // Reads a meta's data: up to `keep` bytes kept, the rest of `len` (cut to the track) skipped.
    std::string ReadMetaData(uint32_t len, size_t keep, const char* errorText);
    void SkipBytes(int64_t n);
    // Skips bytes outside any track (a chunk of another type).
    void SkipFileBytes(uint64_t n)
    {
        for (uint64_t i = 0; i < n && !eof_; ++i)
            Fread1();
    }

    // ---- Events ----
    void ReadTrack();
    void Dispatch(uint8_t status, uint8_t d1);
    void CheckChannelStatus(bool isProgramChange, int c);
    void ReadMeta(uint8_t type);
    void ReadSysEx(uint8_t status, uint8_t first);
    TrackDataRec& Store(uint8_t ctrl, int8_t chnl);
    void EndOfSequence();

    void ErrorMessage(const std::string& text);
    std::string ToText(const std::string& bytes) const;

    TMidiIO& io_;
    ByteSource& src_;
    const uint64_t size_; // the source's size, asked once
    std::string fileName_;
    bool badEnd_ = false; // the end-of-track warning was given for this file

    uint8_t buf_[BufSize];
    size_t bufPos_ = 0, bufEnd_ = 0;
    // lastBuffer_ means Fill came up short and is not asked again; eof_ means the last byte has
    // been handed out.
    bool lastBuffer_ = false, eof_ = false;
    uint64_t delivered_ = 0;

    // The layout the tracks are read in: 0, 1 or 2. A format-0 header that announces several
    // tracks changes it to 1.
    int format_ = 1;
    int numTracksInFile_ = 0;
    // Number of the file track being read, from 1; it is 0 while the first one is looked for.
    int pos_ = 0;
    // Row that channel messages are counted for: the file track, or channel + 1 in format 0.
    int msgTrack_ = 1;
    int64_t remaining_ = 0;
    int64_t time_ = 0;
    // Tick at which the current format-2 sequence begins; EndOfSequence moves it on.
    int64_t seqStart_ = 0;
    bool firstEventOfSeq_ = false;
    // Status that applies to data bytes arriving without one. 0 means none yet in this track, and
    // 0xFF means skip to the next status byte.
    uint8_t running_ = 0;
    bool endOfTrack_ = false;
    int64_t trackEnd_ = 0; // end-of-track time of the track read last
    int64_t songEnd_ = 0;  // the latest of them
    // Factor for delta times, below 1 only when the file's resolution is above 1024.
    double scale_ = 1.0;
    int skippedMetas_ = 0;

    TArrData events_;
    // Channel of each row, -1 until a message sets it. Format 0 starts with rows 1 to 16 on
    // channels 0 to 15.
    std::array<int8_t, MaxTracks + 1> chanMap_{};
    bool multiChannel_ = false;
    // One bit per channel for each row, passed to SplitTracks.
    ChannelUse used_{};
    std::array<std::string, 16> fmt0Names_;
};

// ---- Bytes ----------------------------------------------------------------------------------

uint8_t MidiReader::Fread1()
{
    if (bufPos_ >= bufEnd_) {
        if (lastBuffer_) {
            eof_ = true;
            return 0;
        }
        bufEnd_ = src_.Fill(buf_, BufSize);
        bufPos_ = 0;
        if (bufEnd_ < BufSize) lastBuffer_ = true;
        if (bufEnd_ == 0) {
            eof_ = true;
            return 0;
        }
    }
    uint8_t b = buf_[bufPos_++];
    ++delivered_;
    // The flag goes up together with the last byte, not on the read after it. A byte returned with
    // eof_ set is therefore still good, and callers check how many bytes they got.
    if (delivered_ >= size_) eof_ = true;
    return b;
}

size_t MidiReader::Fread(uint8_t* dst, size_t n)
{
    size_t got = 0;
    while (got < n && !eof_)
        dst[got++] = Fread1();
    return got;
}

int32_t MidiReader::ReadReversedInt()
{
    uint8_t b[4];
    // A number cut off by the end of the data reads as 0, which fails the header length test or
    // stands for an empty chunk.
    if (Fread(b, 4) < 4) return 0;
    return static_cast<int32_t>((static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
}

uint16_t MidiReader::ReadReversedWord()
{
    uint8_t b[2];
    if (Fread(b, 2) < 2) return 0;
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t MidiReader::ReadVarLen(bool readFirst, uint8_t first)
{
    uint8_t c = readFirst ? TrackByte() : first;
    // Seven bits per byte, and a set high bit means another byte follows: 0x83 0x60 is 3 * 128 +
    // 96 = 480.
    uint32_t value = c & 0x7F;
    // At most four bytes: longer numbers are malformed and end here.
    for (int n = 1; (c & 0x80) && n < 4 && !eof_; ++n) {
        c = TrackByte();
        value = (value << 7) | (c & 0x7F);
    }
    return value;
}

void MidiReader::SkipBytes(int64_t n)
{
    // A count of zero or less skips nothing, so a remaining_ already below zero can be passed in.
    while (n-- > 0 && !eof_)
        TrackByte();
}

std::string MidiReader::ReadMetaData(uint32_t len, size_t keep, const char* errorText)
{
    int64_t want = len;
    // A length beyond the track is cut to what is left of it and the part that is there is
    // returned. Callers that pass a null errorText get the cut without a message.
    if (want > remaining_) {
        if (errorText) Info(errorText);
        want = std::max<int64_t>(remaining_, 0);
    }
    std::string data;
    // A lying length cannot make us reserve more than the file still holds.
    const int64_t left = static_cast<int64_t>(size_ > delivered_ ? size_ - delivered_ : 0);
    data.reserve(static_cast<size_t>(std::min({want, static_cast<int64_t>(keep), left})));
    int64_t i = 0;
    for (; i < want && !eof_; ++i) {
        uint8_t b = TrackByte();
        // Bytes past `keep` are dropped only after being read, so the next event is still found at
        // the right place.
        if (data.size() < keep) data.push_back(static_cast<char>(b));
    }
    if (i < want && errorText) Info(errorText);
    return data;
}

// ---- Messages -------------------------------------------------------------------------------

void MidiReader::ErrorMessage(const std::string& text)
{
    // The first message of a read stays; later ones do not replace it.
    if (io_.ReadError.empty()) io_.ReadError = text;
    if (io_.zSkipWarnings)
        Info(text);
    else
        Host().Message(DlgKind::Warning, text);
}

// Meta text: bytes up to the first zero byte. A text starting with a line break is a new line of
// the lyrics: "/" followed by the rest.
std::string MidiReader::ToText(const std::string& bytes) const
{
    std::string s = bytes.substr(0, bytes.find('\0'));
    if (!s.empty() && (s[0] == '\n' || s[0] == '\r')) {
        // "\r\nHello" becomes "/Hello", and a lone line break becomes "/".
        size_t k = s.find_first_not_of("\r\n");
        std::string line(1, '/');
        if (k != std::string::npos) line.append(s, k, std::string::npos);
        return line;
    }
    return s;
}

// ---- The read -------------------------------------------------------------------------------

bool MidiReader::Run()
{
    uint8_t id[4];
    if (Fread(id, 4) < 4) {
        ErrorMessage("Not a valid MIDI file");
        return false;
    }
    if (std::memcmp(id, "RIFF", 4) == 0) {
        // In the RIFF wrapper the song lies inside a "data" chunk. Both lengths are read only to
        // step over them, and after the "MThd" test the position is the same as for a plain file.
        ReadReversedInt();
        uint8_t a[4], b[4], c[4];
        Fread(a, 4);
        Fread(b, 4);
        ReadReversedInt();
        size_t n = Fread(c, 4);
        if (std::memcmp(a, "RMID", 4) != 0 || std::memcmp(b, "data", 4) != 0 || n < 4 ||
            std::memcmp(c, "MThd", 4) != 0) {
            ErrorMessage("Corvalune cannot currently read this file structure.");
            return false;
        }
    } else if (std::memcmp(id, "MThd", 4) != 0) {
        ErrorMessage("Not a valid MIDI file");
        return false;
    }

    // Header.
    if (ReadReversedInt() != 6) {
        ErrorMessage("Cannot read this kind of file!");
        return false;
    }
    format_ = ReadReversedWord() & 0xFF;
    // origMidiType and wasType2 keep what the file said; midiType is 1 by the end of a successful
    // read.
    io_.midiType = io_.origMidiType = static_cast<uint8_t>(format_);
    io_.wasType2 = format_ == 2;
    const int n = ReadReversedWord();
    if (n >= 256) {
        ErrorMessage("Too many tracks (>255)!");
        return false;
    }
    NumMidiTracks = n;
    numTracksInFile_ = n;
    if (n > 1 && format_ == 0) {
        ErrorMessage(Fmt("This file is wrongly encoded as MIDI Type 0 (=one single track)\r\n"
                         "although it contains %d tracks! It will be read as a MIDI Type 1 file.",
                         n));
        io_.midiType = 1;
        format_ = 1;
    }
    if (format_ >= 3) {
        ErrorMessage("Cannot read this kind of file!");
        return false;
    }
    const uint16_t division = ReadReversedWord();
    int32_t ppqn = division;
    if (division & 0x8000) {
        // SMPTE: frames per second times ticks per frame, at the default 120 beats per minute.
        int fps = -static_cast<int8_t>(division >> 8);
        // Division 0xE728 has -25 in its high byte and 40 in its low byte: 25 frames of 40 ticks
        // are 1000 ticks a second, and half a second per beat makes 500.
        ppqn = fps * (division & 0xFF) / 2;
    }
    if (ppqn == 0) {
        Info("MIDI_IO: division 0 read as 96");
        ppqn = 96;
    }
    io_.PPQN = ppqn;
    if (ppqn > 1024) {
        // A file at 1920 ticks per beat gets a scale of about 0.533, so a delta of 1920 becomes
        // 1024, still one beat.
        scale_ = 1024.0 / ppqn;
        io_.PPQN = 1024;
    }
    io_.PPQNorig = io_.PPQN;

    // Prepare.
    if (Fread(id, 4) < 4) std::memset(id, 0, 4);
    // The rows are emptied only now that the header has passed its tests.
    for (int r = 1; r <= MaxTracks; ++r) {
        Tracks[r].TrName.clear();
        Tracks[r].Data.clear();
    }
    chanMap_.fill(-1);
    chanMap_[0] = 0;
    if (format_ == 0)
        for (int c = 0; c < 16; ++c)
            chanMap_[static_cast<size_t>(c + 1)] = static_cast<int8_t>(c);
    used_.fill(0);
    io_.lastNoteWhen = 0;
    io_.lastNoteEnd = 0;
    // Has to come before the tracks, whose marker events are added to these lists.
    StartMarkerLists();
    io_.BarSize = 4;
    io_.BeatSize = 4;
    io_.MultipleTimeSignatures = false;
    io_.TimeSignature.clear();
    // 0 means no tempo seen yet; the first tempo event that is not 0 fills it.
    FirstTempo = 0;

    // Chunks of other types, before the first track and between tracks, are skipped by their
    // lengths, as readers of the format are to do.
    auto findTrack = [&] {
        // On entry `id` already holds a chunk's name, and each pass reads the next one before
        // testing again. ReadTrack therefore starts at the chunk's length.
        while (std::memcmp(id, "MTrk", 4) != 0) {
            if (eof_) return false;
            if (std::memcmp(id, "SEM1", 4) != 0)
                ods("Midi_IO - End of Track %d/%d: Unknown chunk!", pos_, NumMidiTracks);
            const uint32_t len = static_cast<uint32_t>(ReadReversedInt());
            SkipFileBytes(len);
            if (Fread(id, 4) < 4) return false;
        }
        return true;
    };

    pos_ = 0;
    bool haveTrack = findTrack();
    pos_ = 1;
    // The header's count limits the loop, so chunks after the last announced track are not read.
    // When the data end sooner, the rows without a chunk receive no events here.
    while (haveTrack && pos_ <= NumMidiTracks) {
        ReadTrack();
        if (pos_ >= NumMidiTracks) break;
        haveTrack = Fread(id, 4) == 4 && findTrack();
        if (haveTrack) ++pos_;
    }

    // Bring the song into format-1 shape.
    if (format_ == 2) {
        // All sequences are still in one list here, because ReadTrack does not clear events_
        // between format-2 tracks.
        AddMissingNoteOffs(events_);
        ConvertFormat2(events_);
        // The rows no longer match the file's tracks, so they share the latest end found in the
        // file.
        for (int r = 1; r <= NumMidiTracks; ++r)
            Tracks[r].EndOfTrack = static_cast<int32_t>(songEnd_);
        if (!io_.zSkipWarnings)
            Host().Message(DlgKind::Information,
                           "This file was originally a Format 2 file. It has been converted\r\n"
                           " to a Format 1 file with multiple Sequences.");
        // Cleared so that the question about splitting tracks below is not asked.
        multiChannel_ = false;
    } else if (format_ == 0) {
        ConvertFormat0(events_, fmt0Names_);
        for (int r = 1; r <= NumMidiTracks; ++r)
            Tracks[r].EndOfTrack = static_cast<int32_t>(songEnd_);
        multiChannel_ = false;
    }
    if (multiChannel_) {
        // Only a negative value leads to the question; an answer already given is used again. With
        // warnings skipped, the tracks are split without asking.
        if (io_.DoSplitTracks < 0) {
            if (io_.zSkipWarnings)
                io_.DoSplitTracks = mrYes;
            else
                io_.DoSplitTracks =
                    Host().Ask(DlgKind::Confirmation, "",
                               "There are tracks with MIDI data for more than one MIDI channel.\r\n"
                               "Do you prefer to split them into more tracks now?\r\n\r\n"
                               "Your selection will be saved in the Arrangement file\r\n"
                               "if you choose to create one!",
                               mbYes | mbNo | mbYesToAll, mrYes);
        }
        if (io_.DoSplitTracks == mrYes || io_.DoSplitTracks == mrYesToAll)
            SplitTracks(io_, numTracksInFile_, used_);
    }
    if (skippedMetas_ > 0) Info("Skipped %d unknown meta events", skippedMetas_);
    // Done after the conversions and the split, so that rows made by them are named as well.
    for (int r = 1; r <= NumMidiTracks; ++r)
        if (Tracks[r].TrName.empty()) Tracks[r].TrName = "Track " + std::to_string(r);

    io_.Filename = fileName_;
    MoveTempoChanges();
    MoveProgChanges();
    // A time signature may carry 0 beats, and bar arithmetic needs at least one.
    if (io_.BarSize == 0) io_.BarSize = 4;
    io_.midiType = 1;
    NumTracks = NumMidiTracks;
    FindLyricsTrack(io_);
    MoveLateEvents(io_);
    Host().MarkersChanged();
    return true;
}

void MidiReader::ReadTrack()
{
    const uint32_t chunkLen = static_cast<uint32_t>(ReadReversedInt());
    remaining_ = chunkLen;
    // Room for the events this chunk can hold; the file's real size bounds a lying length.
    const uint64_t left = size_ > delivered_ ? size_ - delivered_ : 0;
    // Three bytes per event is an estimate for reserving, not a limit: a program change under
    // running status takes two, and the list can still grow.
    const size_t bound = static_cast<size_t>(std::min<uint64_t>(chunkLen, left) / 3 + 1);
    if (format_ != 2) events_.clear();
    // A format-2 buffer gathers all sequences: it grows at least twofold, never chunk by chunk.
    const size_t need = events_.size() + bound;
    if (need > events_.capacity()) events_.reserve(std::max(need, 2 * events_.capacity()));
    // Running status does not carry over from one track to the next.
    running_ = 0;
    endOfTrack_ = false;
    if (format_ == 2) {
        time_ = seqStart_;
        firstEventOfSeq_ = pos_ > 1;
    } else {
        time_ = 0;
        firstEventOfSeq_ = false;
    }
    // Format 0 begins at row 1, and CheckChannelStatus then moves msgTrack_ with each channel
    // message.
    msgTrack_ = format_ == 0 ? msgTrack_ : pos_;
    if (format_ == 0 && pos_ == 1) msgTrack_ = 1;

    while (!eof_ && !endOfTrack_ && remaining_ > 0) {
        int64_t delta = ReadVarLen(true);
        if (scale_ < 1.0 && delta != 0)
            delta = static_cast<int64_t>(std::nearbyint(scale_ * static_cast<double>(delta)));
        if (firstEventOfSeq_) {
            // The first event of a later sequence lands on the sequence start.
            time_ = delta < time_ ? time_ - delta : 0;
            firstEventOfSeq_ = false;
        }
        uint8_t b = TrackByte();
        // Events keep their time as an int32_t, so the song's time stops at its maximum.
        time_ = std::min<int64_t>(time_ + delta, INT32_MAX);
        if (b & 0x80) {
            if ((b >= 0xF1 && b <= 0xF6) || (b >= 0xF8 && b <= 0xFE)) {
                ods("System realtime, no data");
                continue;
            }
            // What this byte is depends on the status: the first data byte of a channel message,
            // the type of a meta event, or the first length byte of a system-exclusive one.
            uint8_t d1 = TrackByte();
            // Set before Dispatch, because ReadSysEx puts its own value into running_.
            running_ = b;
            Dispatch(b, d1);
        } else if (running_ == 0xFF) {
            // Data bytes after a meta event: skip to the next status byte.
            uint8_t s = b;
            while (!(s & 0x80) && remaining_ > 0 && !eof_)
                s = TrackByte();
            if (!(s & 0x80)) continue;
            uint8_t d1 = TrackByte();
            Dispatch(s, d1);
        } else {
            // Running status: b is already the first data byte. At the start of a track running_
            // is 0, which Dispatch logs as a missing status byte.
            Dispatch(running_, b);
        }
    }

    // A track cut short ends with its last event.
    trackEnd_ = endOfTrack_ ? trackEnd_ : time_;
    songEnd_ = std::max(songEnd_, trackEnd_);
    if (format_ == 2) {
        EndOfSequence();
    } else if (format_ == 1) {
        // Format 1 hands the events to their row at once. Format 0 leaves them in events_ for
        // ConvertFormat0 in Run.
        TrackInfoRec& row = Tracks[pos_];
        row.EndOfTrack = static_cast<int32_t>(trackEnd_);
        if (!events_.empty()) {
            row.MidiChnl = chanMap_[static_cast<size_t>(pos_)];
            row.Play = true;
            // The moved-from list is replaced with a new one, so the next track does not depend on
            // what the move left behind.
            row.Data = std::move(events_);
            events_ = TArrData();
        }
    }
}

TrackDataRec& MidiReader::Store(uint8_t ctrl, int8_t chnl)
{
    // The reference returned is good only until the next Store, which may move the whole list.
    TrackDataRec& e = events_.emplace_back();
    e.When = static_cast<int32_t>(time_);
    e.Chnl = chnl;
    e.Ctrl = ctrl;
    e.NoteOffEvent = 0;
    return e;
}

void MidiReader::CheckChannelStatus(bool isProgramChange, int c)
{
    // Format 0 has one row per channel, so the message's channel picks the row.
    if (format_ == 0) msgTrack_ = c + 1;
    used_[static_cast<size_t>(msgTrack_)] |= static_cast<uint16_t>(1u << c);
    int8_t& slot = chanMap_[static_cast<size_t>(msgTrack_)];
    // A row takes its channel from its first channel message, and a later program change sets it
    // again without marking the row. Any other message on a different channel marks it as mixed: a
    // note on channel 0 followed by one on channel 3 sets MultiChnl.
    if (!isProgramChange && slot != -1) {
        if (format_ != 0 && chanMap_[static_cast<size_t>(pos_)] != c) {
            Tracks[pos_].MultiChnl = true;
            multiChannel_ = true;
        }
    } else {
        slot = static_cast<int8_t>(c);
    }
}

void MidiReader::Dispatch(uint8_t status, uint8_t d1)
{
    const int8_t n = static_cast<int8_t>(status & 0x0F);
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0: {
        uint8_t d2 = TrackByte();
        CheckChannelStatus(false, n);
        uint8_t kind = status & 0xF0;
        // A note-on with velocity 0 is a note-off in MIDI; storing it as 0x80 leaves one form for
        // both.
        if (kind == 0x90 && d2 == 0) kind = 0x80;
        if (kind == 0xB0 && d2 > 127) d2 = 127;
        TrackDataRec& e = Store(kind, n);
        e.Note = d1;
        e.Vel = d2;
        // d1 holds the low seven bits and d2 the high ones. 0 and 64 give 64 * 128 - 8192 = 0, the
        // centre, and 127 and 127 give 8191. The limit catches a d2 above 127.
        if (kind == 0xE0) e.Pointr = std::min(d2 * 128 + d1 - 8192, 8191);
        return;
    }
    case 0xC0: {
        CheckChannelStatus(true, n);
        if (d1 >= 128) {
            ods("Track %d: Bad midi prog num!! %d", msgTrack_, d1);
            d1 = 0;
        }
        TrackDataRec& e = Store(0xC0, n);
        e.Note = d1;
        // Index 9 is MIDI channel 10, the percussion channel in General MIDI.
        e.Vel = n == 9 ? 128 : 0;
        return;
    }
    case 0xD0: {
        CheckChannelStatus(false, n);
        TrackDataRec& e = Store(0xD0, n);
        e.Vel = d1;
        return;
    }
    default:
        break;
    }
    if (status == 0xF0 || status == 0xF7) {
        ReadSysEx(status, d1);
        return;
    }
    if (status == 0xFF) {
        ReadMeta(d1);
        return;
    }
    if (status == 0) {
        ods("Missing status byte");
        return;
    }
}

// System-exclusive data and escape packets take exactly their declared length. The synthesiser
// does not use them, but a save must give them back: their bytes go to the text store.
void MidiReader::ReadSysEx(uint8_t status, uint8_t first)
{
    const uint32_t len = ReadVarLen(false, first);
    const size_t at = events_.size();
    // Stored before the data are read; the index in `at` then finds the event again to attach its
    // text number.
    Store(status, 0);
    std::string bytes = ReadMetaData(len, len, "MIDI_IO: SysEx error");
    events_[at].Pointr = io_.NewMessage(bytes);
    // Stray data bytes after it are skipped up to the next status, as after a meta event.
    running_ = 0xFF;
}

void MidiReader::ReadMeta(uint8_t type)
{
    // Types that become events. The rest are counted and skipped, and 0x54 is taken out again once
    // its values are read.
    const bool stored = type <= 0x07 || type == 0x20 || type == 0x21 || type == 0x51 || type == 0x54 ||
                        type == 0x58 || type == 0x59 || type == 0x7F;
    if (type == 0x2F) {
        trackEnd_ = time_;
        // Only the length byte should follow the type, hence the 1. The setting written here is
        // read back by BeginRead, so the same file does not bring up this message again.
        if (remaining_ > 1 && !badEnd_) {
            ErrorMessage("All events not read at end of track (trksize>1)");
            badEnd_ = true;
            Host().WriteSettingBool("Bad end", fileName_, true);
        }
        // The rest of the chunk is consumed so that the next chunk's name is read from the right
        // place.
        SkipBytes(remaining_);
        endOfTrack_ = true;
        return;
    }
    if (!stored) {
        ++skippedMetas_;
        uint32_t len = ReadVarLen(true);
        ReadMetaData(len, 0, "MIDI_IO: SkipText error");
        return;
    }
    const size_t at = events_.size();
    Store(0xFF, 0).Note = type;
    auto event = [&]() -> TrackDataRec& { return events_[at]; };
    const uint32_t len = ReadVarLen(true);
    const int nameTrack = format_ == 0 ? 0 : msgTrack_;
    // In format 0 the rows are made later, so a name waits here under the channel of the latest
    // channel message, or channel 0 before any, and goes to ConvertFormat0.
    std::string& name = format_ == 0 ? fmt0Names_[static_cast<size_t>(std::clamp(msgTrack_ - 1, 0, 15))]
                                     : Tracks[nameTrack].TrName;
    switch (type) {
    case 0x00: {
        std::string d = ReadMetaData(len, 2, nullptr);
        // With fewer than two bytes the event stays in the list but gets no number.
        if (d.size() == 2) {
            io_.SeqNumber.w =
                static_cast<uint16_t>((static_cast<uint8_t>(d[0]) << 8) | static_cast<uint8_t>(d[1]));
            event().Pointr = io_.SeqNumber.w;
        }
        return;
    }
    case 0x7F: {
        // Sequencer data is binary: kept whole, zero bytes and all.
        event().Pointr = io_.NewMessage(ReadMetaData(len, MaxText, "MIDI_IO: ReadText error"));
        return;
    }
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: {
        std::string text = ToText(ReadMetaData(len, MaxText, "MIDI_IO: ReadText error"));
        if (type == 0x06 && AllSpaces(text)) text.clear();
        event().Pointr = io_.NewMessage(text);
        // A text or instrument name serves as the track's name while it has none; a track name
        // (0x03) that comes later replaces it.
        if ((type == 0x01 || type == 0x04) && name.empty()) name = text;
        if (type == 0x06 || type == 0x07) {
            lbMarkers.Add(text, event().When);
            StartMarkers.Add(text, event().When);
            StopMarkers.Add(text, event().When);
        }
        return;
    }
    case 0x03: {
        // Track names go to the row, not into the text store.
        std::string d = ReadMetaData(len, MaxText, "MIDI_IO: ReadText2 error");
        name = d.substr(0, d.find('\0'));
        return;
    }
    case 0x20:
    case 0x21: {
        std::string d = ReadMetaData(len, 1, nullptr);
        if (!d.empty()) event().Vel = static_cast<uint8_t>(d[0]);
        return;
    }
    case 0x51: {
        std::string d = ReadMetaData(len, 3, nullptr);
        int32_t tempo = 0;
        for (char c : d)
            tempo = (tempo << 8) | static_cast<uint8_t>(c);
        // Missing bytes count as zeros at the end: 07 A1 alone becomes 0x07A100, or 499968
        // microseconds per beat, where the full 07 A1 20 is 500000.
        if (d.size() < 3) tempo <<= 8 * (3 - static_cast<int>(d.size()));
        if (tempo == 0) ErrorMessage("Tempo = 0? Hey...");
        event().Tempo = tempo;
        if (FirstTempo == 0) FirstTempo = tempo;
        return;
    }
    case 0x54: {
        std::string d = ReadMetaData(len, 5, nullptr);
        // An offset of any other length is ignored, and the values already held stay.
        if (len == 5 && d.size() == 5) {
            io_.hr = static_cast<uint8_t>(d[0]);
            io_.mn = static_cast<uint8_t>(d[1]);
            io_.se = static_cast<uint8_t>(d[2]);
            io_.fr = static_cast<uint8_t>(d[3]);
            io_.ff = static_cast<uint8_t>(d[4]);
            io_.HasSmpteOffset = true;
        }
        events_.pop_back(); // the offset lives in the file object only
        return;
    }
    case 0x58: {
        std::string d = ReadMetaData(len, 4, nullptr);
        // The four bytes are packed with the first one on top: 06 03 18 08, which is 6/8, becomes
        // 0x06031808. Bytes that are missing count as 0.
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = (v << 8) | (i < d.size() ? static_cast<uint8_t>(d[i]) : 0u);
        event().Pointr = static_cast<int32_t>(v);
        if (!d.empty()) {
            const uint8_t nn = static_cast<uint8_t>(d[0]);
            // A missing denominator counts as 2, the exponent for quarter notes.
            const uint8_t dd = d.size() > 1 ? static_cast<uint8_t>(d[1]) : 2;
            // dd indexes the table, so an exponent beyond it leaves bar and beat size as they
            // were. The event still carries the raw bytes.
            if (dd < PowersOfTwo.size()) {
                io_.BarSize = nn;
                io_.BeatSize = PowersOfTwo[dd];
            } else {
                Info("MIDI_IO: time signature %d/2^%d ignored", nn, dd);
            }
        }
        return;
    }
    case 0x59: {
        std::string d = ReadMetaData(len, 2, nullptr);
        // Signed: 0xFE is -2, two flats, which KeyName turns into "Bb".
        const int8_t sf = d.empty() ? 0 : static_cast<int8_t>(d[0]);
        const uint8_t mi = d.size() > 1 ? static_cast<uint8_t>(d[1]) : 0;
        event().Pointr = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(sf)) << 24) |
                                              (static_cast<uint32_t>(mi) << 16));
        io_.keysig = TMidiIO::KeyName(sf, mi);
        return;
    }
    default:
        return;
    }
}

void MidiReader::EndOfSequence()
{
    // The last sequence has none after it, and an empty list gives no time to count from.
    if (pos_ >= NumMidiTracks || events_.empty()) return;
    const int32_t last = events_.back().When;
    // Goes one bar past the last event, then back to the start of the bar reached. In 4/4 at 96, a
    // last event at 1000 gives 1384, inside bar 4, so the next sequence begins at 1152.
    int64_t next = static_cast<int64_t>(last) + static_cast<int64_t>(io_.BarSize) * io_.PPQN;
    next = std::min<int64_t>(next, INT32_MAX);
    int32_t bar, beat, tick;
    io_.GetBarBeatTick(static_cast<uint32_t>(next), bar, beat, tick);
    if (beat > 1 || tick > 0)
        next = io_.GetWhenFromBarBeat(static_cast<uint16_t>(std::min(bar, 65535)), static_cast<uint16_t>(1));
    // Converted again only for the log line below.
    io_.GetBarBeatTick(static_cast<uint32_t>(next), bar, beat, tick);
    const std::string endText = "Sequence " + std::to_string(pos_) + " END";
    ods("%s - Bar=%d Beat=%d", endText.c_str(), bar, beat);
    lbMarkers.Add(endText, last);
    TrackDataRec& endMarker = Store(0xFF, 0);
    endMarker.Note = 0x06;
    // Store filled in time_, which may lie beyond the last event because the end of a track has a
    // delta of its own.
    endMarker.When = last;
    endMarker.NLength = pos_;
    endMarker.Pointr = io_.NewMessage(endText);

    const std::string nextText = "NEXT Sequence: " + std::to_string(pos_ + 1);
    lbMarkers.Add(nextText, static_cast<int32_t>(next));
    TrackDataRec& nextMarker = Store(0xFF, 0);
    nextMarker.Note = 0x06;
    nextMarker.When = static_cast<int32_t>(next);
    nextMarker.Pointr = io_.NewMessage(nextText);
    // The start and stop lists get only the beginning of the next sequence; the END marker goes to
    // lbMarkers alone.
    StartMarkers.Add(nextText, static_cast<int32_t>(next));
    StopMarkers.Add(nextText, static_cast<int32_t>(next));
    // ReadTrack starts the next sequence from this tick.
    seqStart_ = next;
}

// ---- TMidiIO entry points -------------------------------------------------------------------

namespace {

void BeginRead(TMidiIO& io, const std::string& fileName, bool skipWarnings, bool& badEnd)
{
    badEnd = Host().ReadSettingBool("Bad end", fileName, false);
    Host().StatusText("Reading Midi file ...");
    Host().PumpEvents();
    io.zSkipWarnings = skipWarnings;
    // Has to be cleared before ReadFile opens the file, since OpenInputFile is given this string
    // for its reason.
    io.ReadError.clear();
    io.NewUnsavedFile = false;
    io.TextMessages.clear();
    io.NumMessages = 0;
}

} // namespace

bool TMidiIO::ReadFile(const std::string& fileName, bool skipWarnings)
{
    bool badEnd = false;
    BeginRead(*this, fileName, skipWarnings, badEnd);
    std::FILE* f = platform::OpenInputFile(fileName, &ReadError);
    if (!f) {
        ods("TFileStream.Create failed");
        return false;
    }
    struct stat st
    {
    };
    File_Age = MyFileAge(fileName);
    // Read-only means that no write bit is set for owner, group or others; a failed fstat counts
    // as writable.
    isReadOnly = ::fstat(fileno(f), &st) == 0 && (st.st_mode & 0222) == 0;
    // src owns f from here on and closes it when this method returns.
    FileSource src(f);
    return MidiReader(*this, src, fileName, badEnd).Run();
}

bool TMidiIO::ReadFromMemory(const std::string& fileName, const uint8_t* data, size_t size, bool skipWarnings)
{
    bool badEnd = false;
    BeginRead(*this, fileName, skipWarnings, badEnd);
    MemorySource src(data, size);
    // File_Age and isReadOnly keep their earlier values, as there is no file to ask.
    return MidiReader(*this, src, fileName, badEnd).Run();
}

} // namespace song
