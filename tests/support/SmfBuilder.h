#pragma once
// Builds Standard MIDI Files in code for tests: tracks of events with delta times, optional
// running status, meta and system-exclusive events, formats 0/1/2, the RIFF "RMID" wrapper and
// raw bytes for broken files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A MIDI variable-length number.
Bytes VarLen(uint32_t value);

class SmfTrack
{
  public:
    // Writes a status byte only when it differs from the previous one (channel events).
    SmfTrack& UseRunningStatus(bool on = true);

    SmfTrack& NoteOn(uint32_t delta, int ch, int key, int vel);
    SmfTrack& NoteOff(uint32_t delta, int ch, int key, int vel = 64);
    SmfTrack& PolyPressure(uint32_t delta, int ch, int key, int value);
    SmfTrack& Controller(uint32_t delta, int ch, int number, int value);
    SmfTrack& Program(uint32_t delta, int ch, int program);
    SmfTrack& ChannelPressure(uint32_t delta, int ch, int value);
    // value 0..16383, 8192 = centre
    SmfTrack& PitchBend(uint32_t delta, int ch, int value);
    // A channel event from raw status and data bytes (running status applies).
    SmfTrack& Channel(uint32_t delta, uint8_t status, const Bytes& data);

    SmfTrack& Meta(uint32_t delta, uint8_t type, const Bytes& data);
    SmfTrack& Text(uint32_t delta, uint8_t type, const std::string& text);
    SmfTrack& TrackName(uint32_t delta, const std::string& name) { return Text(delta, 0x03, name); }
    SmfTrack& Tempo(uint32_t delta, uint32_t microsPerQuarter);
    SmfTrack& TimeSig(uint32_t delta, int nn, int dd, int cc = 24, int bb = 8);
    SmfTrack& KeySig(uint32_t delta, int sf, int mi);
    SmfTrack& Sysex(uint32_t delta, const Bytes& data);  // F0 <len> data
    SmfTrack& Escape(uint32_t delta, const Bytes& data); // F7 <len> data
    // Bytes appended as they are (no delta is written).
    SmfTrack& Raw(const Bytes& bytes);
    SmfTrack& EndOfTrack(uint32_t delta = 0);
    // Leaves out the end-of-track event that Bytes() otherwise adds.
    SmfTrack& NoEndOfTrack();
    // Writes this chunk length instead of the real one.
    SmfTrack& LyingLength(uint32_t length);

    // The chunk data (without "MTrk" and length).
    Bytes Data() const;
    // The whole chunk.
    Bytes Chunk() const;

  private:
    void Status(uint32_t delta, uint8_t status);
    Bytes bytes_;
    bool running_ = false;
    uint8_t lastStatus_ = 0;
    bool ended_ = false;
    bool noEnd_ = false;
    std::optional<uint32_t> lyingLength_;
};

class SmfBuilder
{
  public:
    explicit SmfBuilder(int format = 1, uint16_t division = 96) : format_(format), division_(division) {}

    SmfTrack& AddTrack();
    SmfTrack& Track(size_t i) { return tracks_.at(i); }
    // A chunk of another kind placed before track `beforeTrack`.
    SmfBuilder& ExtraChunk(size_t beforeTrack, const std::string& id, const Bytes& data);
    // Header values written instead of the real ones.
    SmfBuilder& HeaderTrackCount(uint16_t n);
    SmfBuilder& HeaderLength(uint32_t n);

    Bytes Build() const;
    // The file wrapped in RIFF "RMID" / "data".
    Bytes BuildRmid() const;
    std::filesystem::path Write(const std::filesystem::path& path) const;
    std::filesystem::path WriteRmid(const std::filesystem::path& path) const;

  private:
    int format_;
    uint16_t division_;
    std::vector<SmfTrack> tracks_;
    std::vector<std::pair<size_t, Bytes>> extra_;
    std::optional<uint16_t> trackCount_;
    std::optional<uint32_t> headerLength_;
};

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);

} // namespace testsupport
