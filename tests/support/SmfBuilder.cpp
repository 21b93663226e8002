/*
 * Turns chained event calls into MIDI file bytes. Each track call appends its encoded event to the
 * track's buffer at once, so events must be added in playing order; lengths and headers are
 * computed only when Build asks each track for its chunk. Values overridden for broken files
 * change the header fields alone, never the data behind them. The RMID form wraps the same Build
 * result, and both write methods go through WriteBytes.
 */
#include "support/SmfBuilder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

namespace {
void Be32(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 24));
    b.push_back(static_cast<uint8_t>(v >> 16));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Be16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Le32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}
} // namespace

// Splits the value into 7-bit groups, lowest first, then emits them in reverse with the high bit
// set on all but the last. 200 gives groups 0x48 and 0x01, written as 0x81 0x48. The loop body
// runs before its test, so 0 still yields one byte; 32 bits need at most five groups.
Bytes VarLen(uint32_t value)
{
    Bytes out;
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n--)
        out.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
    return out;
}

SmfTrack& SmfTrack::UseRunningStatus(bool on)
{
    running_ = on;
    return *this;
}

// The delta is written even when the status byte is left out. Meta and sysex statuses (0xF0 and
// up) are written in full and clear the remembered status, so the next channel event must state
// its own again. The status is remembered with running status off too, so switching it on can
// shorten the very next event.
void SmfTrack::Status(uint32_t delta, uint8_t status)
{
    Append(bytes_, VarLen(delta));
    if (!(running_ && status == lastStatus_ && status < 0xF0)) bytes_.push_back(status);
    lastStatus_ = status < 0xF0 ? status : 0;
}

SmfTrack& SmfTrack::Channel(uint32_t delta, uint8_t status, const Bytes& data)
{
    Status(delta, status);
    Append(bytes_, data);
    return *this;
}

// The channel is ORed into the status unmasked, here and in the other channel events, so it must
// be 0..15.
SmfTrack& SmfTrack::NoteOn(uint32_t d, int ch, int key, int vel)
{
    return Channel(d, static_cast<uint8_t>(0x90 | ch),
                   {static_cast<uint8_t>(key), static_cast<uint8_t>(vel)});
}
SmfTrack& SmfTrack::NoteOff(uint32_t d, int ch, int key, int vel)
{
    return Channel(d, static_cast<uint8_t>(0x80 | ch),
                   {static_cast<uint8_t>(key), static_cast<uint8_t>(vel)});
}
SmfTrack& SmfTrack::PolyPressure(uint32_t d, int ch, int key, int value)
{
    return Channel(d, static_cast<uint8_t>(0xA0 | ch),
                   {static_cast<uint8_t>(key), static_cast<uint8_t>(value)});
}
SmfTrack& SmfTrack::Controller(uint32_t d, int ch, int number, int value)
{
    return Channel(d, static_cast<uint8_t>(0xB0 | ch),
                   {static_cast<uint8_t>(number), static_cast<uint8_t>(value)});
}
SmfTrack& SmfTrack::Program(uint32_t d, int ch, int program)
{
    return Channel(d, static_cast<uint8_t>(0xC0 | ch), {static_cast<uint8_t>(program)});
}
SmfTrack& SmfTrack::ChannelPressure(uint32_t d, int ch, int value)
{
    return Channel(d, static_cast<uint8_t>(0xD0 | ch), {static_cast<uint8_t>(value)});
}
SmfTrack& SmfTrack::PitchBend(uint32_t d, int ch, int value)
{
    // Low 7 bits go first: the centre, 8192, becomes 0x00 0x40.
    return Channel(d, static_cast<uint8_t>(0xE0 | ch),
                   {static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>((value >> 7) & 0x7F)});
}

SmfTrack& SmfTrack::Meta(uint32_t delta, uint8_t type, const Bytes& data)
{
    Status(delta, 0xFF);
    bytes_.push_back(type);
    Append(bytes_, VarLen(static_cast<uint32_t>(data.size())));
    Append(bytes_, data);
    // Remembered so that Data does not add a second end-of-track event.
    if (type == 0x2F) ended_ = true;
    return *this;
}

SmfTrack& SmfTrack::Text(uint32_t delta, uint8_t type, const std::string& text)
{
    return Meta(delta, type, Bytes(text.begin(), text.end()));
}

SmfTrack& SmfTrack::Tempo(uint32_t delta, uint32_t us)
{
    // Three bytes, high first: 500000 is written as 07 A1 20. Bits above the 24th are dropped.
    return Meta(delta, 0x51,
                {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}

SmfTrack& SmfTrack::TimeSig(uint32_t delta, int nn, int dd, int cc, int bb)
{
    // dd goes out as given and is read as a power of two, so 6/8 needs nn 6 and dd 3.
    return Meta(delta, 0x58,
                {static_cast<uint8_t>(nn), static_cast<uint8_t>(dd), static_cast<uint8_t>(cc),
                 static_cast<uint8_t>(bb)});
}

SmfTrack& SmfTrack::KeySig(uint32_t delta, int sf, int mi)
{
    // Flats are negative and stored in two's complement: -3 becomes 0xFD.
    return Meta(delta, 0x59, {static_cast<uint8_t>(static_cast<int8_t>(sf)), static_cast<uint8_t>(mi)});
}

SmfTrack& SmfTrack::Sysex(uint32_t delta, const Bytes& data)
{
    Status(delta, 0xF0);
    Append(bytes_, VarLen(static_cast<uint32_t>(data.size())));
    Append(bytes_, data);
    return *this;
}

SmfTrack& SmfTrack::Escape(uint32_t delta, const Bytes& data)
{
    Status(delta, 0xF7);
    Append(bytes_, VarLen(static_cast<uint32_t>(data.size())));
    Append(bytes_, data);
    return *this;
}

SmfTrack& SmfTrack::Raw(const Bytes& bytes)
{
    // Neither the remembered status nor the end-of-track flag is updated, so an end event written
    // here still gets another from Data unless NoEndOfTrack is set.
    Append(bytes_, bytes);
    return *this;
}

SmfTrack& SmfTrack::EndOfTrack(uint32_t delta)
{
    return Meta(delta, 0x2F, {});
}

SmfTrack& SmfTrack::NoEndOfTrack()
{
    noEnd_ = true;
    return *this;
}

SmfTrack& SmfTrack::LyingLength(uint32_t length)
{
    lyingLength_ = length;
    return *this;
}

Bytes SmfTrack::Data() const
{
    // Works on a copy, so the closing event never enters the track and more events can follow a
    // Build.
    Bytes out = bytes_;
    if (!ended_ && !noEnd_) Append(out, {0x00, 0xFF, 0x2F, 0x00});
    return out;
}

Bytes SmfTrack::Chunk() const
{
    Bytes data = Data();
    Bytes out = {'M', 'T', 'r', 'k'};
    Be32(out, lyingLength_ ? *lyingLength_ : static_cast<uint32_t>(data.size()));
    Append(out, data);
    return out;
}

SmfTrack& SmfBuilder::AddTrack()
{
    // The reference holds only until the next AddTrack, which may move the tracks; Track(i)
    // fetches it afresh.
    return tracks_.emplace_back();
}

SmfBuilder& SmfBuilder::ExtraChunk(size_t beforeTrack, const std::string& id, const Bytes& data)
{
    if (id.size() != 4) throw std::invalid_argument("chunk id must have 4 characters");
    Bytes chunk(id.begin(), id.end());
    Be32(chunk, static_cast<uint32_t>(data.size()));
    Append(chunk, data);
    extra_.emplace_back(beforeTrack, std::move(chunk));
    return *this;
}

SmfBuilder& SmfBuilder::HeaderTrackCount(uint16_t n)
{
    trackCount_ = n;
    return *this;
}

SmfBuilder& SmfBuilder::HeaderLength(uint32_t n)
{
    headerLength_ = n;
    return *this;
}

Bytes SmfBuilder::Build() const
{
    Bytes out = {'M', 'T', 'h', 'd'};
    Be32(out, headerLength_ ? *headerLength_ : 6);
    Be16(out, static_cast<uint16_t>(format_));
    Be16(out, trackCount_ ? *trackCount_ : static_cast<uint16_t>(tracks_.size()));
    Be16(out, division_);
    // Runs one step past the last track so that chunks can follow it: with two tracks, beforeTrack
    // 2 puts a chunk at the end, and 3 or more is never written. Chunks sharing a position keep
    // the order they were added in.
    for (size_t i = 0; i <= tracks_.size(); ++i) {
        for (const auto& [before, chunk] : extra_)
            if (before == i) Append(out, chunk);
        if (i < tracks_.size()) Append(out, tracks_[i].Chunk());
    }
    return out;
}

Bytes SmfBuilder::BuildRmid() const
{
    Bytes smf = Build();
    Bytes out = {'R', 'I', 'F', 'F'};
    const uint32_t dataSize = static_cast<uint32_t>(smf.size());
    // Counts the form type, the data header, the MIDI bytes and the pad byte that keeps RIFF
    // chunks even. 27 bytes give 4 + 8 + 27 + 1 = 40, while the data size below stays 27.
    Le32(out, 4 + 8 + dataSize + (dataSize & 1));
    Append(out, {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'});
    Le32(out, dataSize);
    Append(out, smf);
    if (dataSize & 1) out.push_back(0);
    return out;
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, not an exception.
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::filesystem::path SmfBuilder::Write(const std::filesystem::path& path) const
{
    WriteBytes(path, Build());
    return path;
}

std::filesystem::path SmfBuilder::WriteRmid(const std::filesystem::path& path) const
{
    WriteBytes(path, BuildRmid());
    return path;
}

} // namespace testsupport
