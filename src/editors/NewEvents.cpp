/*
 * Builds event records for a track and reads their values from typed text or from events already
 * there. Notes, velocities and controller values out of range are clamped, while a time signature
 * out of range is refused. The builders only return records; placing them in time order is left to
 * the caller. Signatures are packed into Pointr byte by byte and PresetsFromTrack1 unpacks the
 * same layout, so the two have to change together.
 */
#include "editors/NewEvents.h"

#include "editors/ControllerLane.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace editors {

using song::TrackDataRec;

namespace {

TrackDataRec Base(int32_t when, int8_t channel, uint8_t kind)
{
    TrackDataRec e;
    e.When = std::max(when, 0);
    e.Chnl = channel;
    e.Ctrl = kind;
    return e;
}

uint8_t Clamp7(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 127));
}

// Sharps (positive) or flats of the major key on each pitch class.
constexpr std::array<int, 12> kMajorKeyCounts = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};

// Reads a number from the start of the text and sets stop to the first character not used, also on
// failure, where it is 0 if nothing matched. Text after the number is no error here; "1e5" gives
// 1, as the fixed format takes no exponent. from_chars also accepts "inf" and "nan", hence the
// finite test.
std::optional<double> ParsePlain(std::string_view text, size_t& stop)
{
    double v = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    stop = static_cast<size_t>(end - text.data());
    if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

TrackDataRec NoteEvent(int32_t when, int8_t channel, int note, int velocity, int32_t length)
{
    TrackDataRec e = Base(when, channel, song::evNoteOn);
    e.Note = Clamp7(note);
    // The lower bound is 1 because MIDI reads a note-on of velocity 0 as a note-off.
    e.Vel = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
    e.NLength = std::max(length, 0);
    return e;
}

TrackDataRec ControllerEvent(int32_t when, int8_t channel, int controller, int value)
{
    TrackDataRec e = Base(when, channel, song::evController);
    e.Note = Clamp7(controller);
    e.Vel = Clamp7(value);
    return e;
}

TrackDataRec ProgramEvent(int32_t when, int8_t channel, int program)
{
    TrackDataRec e = Base(when, channel, song::evProgram);
    e.Note = Clamp7(program);
    return e;
}

TrackDataRec TextMetaEvent(int32_t when, int8_t channel, int type, int32_t textIndex)
{
    TrackDataRec e = Base(when, channel, song::evMeta);
    e.Note = static_cast<uint8_t>(type);
    e.Pointr = textIndex;
    return e;
}

TrackDataRec TempoEvent(int32_t when, int8_t channel, double bpm)
{
    TrackDataRec e = Base(when, channel, song::evMeta);
    e.Note = song::metaTempo;
    // Converts to microseconds per quarter note: 120 BPM becomes 500000. Zero, negative and NaN
    // values fail the test and take kMaxTempo, so nothing is divided by 0.
    e.Tempo = ClampTempo(bpm > 0 ? 60000000.0 / bpm : kMaxTempo);
    return e;
}

uint32_t TimeSignatureValue(int numerator, int exponent, int clocks, int thirtySeconds)
{
    // Each part is held to one byte, or its high bits would spill into its neighbour.
    auto byte = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return byte(numerator) << 24 | byte(exponent) << 16 | byte(clocks) << 8 | byte(thirtySeconds);
}

int DenominatorExponent(int64_t denominator)
{
    // A power of two shares no bit with the number below it: 8 & 7 is 0 and gives 3, 6 & 5 is 4
    // and gives -1.
    if (denominator < 1 || (denominator & (denominator - 1)) != 0) return -1;
    int e = 0;
    while ((int64_t{1} << e) < denominator)
        ++e;
    return e;
}

std::optional<TrackDataRec> TimeSignatureEvent(int32_t when, int8_t channel, int numerator, int denominator)
{
    const int exponent = DenominatorExponent(denominator);
    // Exponent 7 means a denominator of 128. ParseTimeSignature lets larger ones through, so
    // "4/256" parses but yields no event here.
    if (numerator < 1 || numerator > 255 || exponent < 0 || exponent > 7) return std::nullopt;
    TrackDataRec e = Base(when, channel, song::evMeta);
    e.Note = song::metaTimeSig;
    e.Pointr = static_cast<int32_t>(TimeSignatureValue(numerator, exponent));
    return e;
}

std::optional<TimeSignatureText> ParseTimeSignature(std::string_view text)
{
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    auto whole = [](std::string_view s, int64_t& v) {
        s = platform::TrimBlanks(s);
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The number has to fill the whole part, so "6/8x" and "4/4/4" are refused.
        return ec == std::errc() && end == s.data() + s.size() && !s.empty();
    };
    int64_t x = 0, y = 0;
    if (!whole(text.substr(0, slash), x) || !whole(text.substr(slash + 1), y)) return std::nullopt;
    const int exponent = DenominatorExponent(y);
    if (x < 1 || x > 255 || exponent < 0 || exponent > 255) return std::nullopt;
    return TimeSignatureText{static_cast<int>(x), exponent};
}

int KeySignatureCount(int keyIndex, bool minor)
{
    const int pc = ((keyIndex % 12) + 12) % 12;
    // A minor key has the signature of the major key three semitones up: A minor, 9, looks up (9 +
    // 3) % 12 = 0 and has no sharps or flats.
    return kMajorKeyCounts[static_cast<size_t>(minor ? (pc + 3) % 12 : pc)];
}

int KeyIndexOfSignature(int sharps, bool minor)
{
    // For -3 the product -21 leaves -9, and adding 12 gives 3, E flat major; its relative minor is
    // (3 + 9) % 12 = 0, C minor.
    const int major = ((sharps * 7) % 12 + 12) % 12; // each sharp moves the key a fifth up
    return minor ? (major + 9) % 12 : major;
}

TrackDataRec KeySignatureEvent(int32_t when, int8_t channel, int keyIndex, bool minor)
{
    TrackDataRec e = Base(when, channel, song::evMeta);
    e.Note = song::metaKeySig;
    // Flats go in as a two's complement byte, -3 as 0xFD, and readers have to cast back through
    // int8_t.
    const auto sf = static_cast<uint8_t>(static_cast<int8_t>(KeySignatureCount(keyIndex, minor)));
    e.Pointr = static_cast<int32_t>(uint32_t{sf} << 24 | uint32_t{minor ? 1u : 0u} << 16);
    return e;
}

std::optional<double> ParseDecimal(std::string_view text)
{
    text = platform::TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    size_t stop = 0;
    std::optional<double> v = ParsePlain(text, stop);
    // A comma stops the first pass, so "120,5" halts at index 3, becomes "120.5" and is read again
    // from the start.
    if (stop < text.size() && (text[stop] == ',' || text[stop] == '.')) {
        std::string swapped(text);
        swapped[stop] = text[stop] == ',' ? '.' : ',';
        v = ParsePlain(swapped, stop);
    }
    return v;
}

Track1Presets PresetsFromTrack1(const song::TArrData& track1, uint32_t upTo)
{
    Track1Presets p;
    for (const TrackDataRec& e : track1) {
        // Stopping at the first later event relies on time order. Later matches overwrite earlier
        // ones, so the last value at or before upTo wins, and what is not found keeps its default.
        if (e.When > static_cast<int64_t>(upTo)) break;
        if (e.Ctrl != song::evMeta) continue;
        const uint32_t v = static_cast<uint32_t>(e.Pointr);
        if (e.Note == song::metaTempo && e.Tempo > 0) p.bpm = 60000000.0 / e.Tempo;
        // A signature with numerator 0 or an exponent above 7 is passed over, leaving the previous
        // one in force.
        if (e.Note == song::metaTimeSig && ((v >> 16) & 0xFF) < 8 && (v >> 24) > 0) {
            p.numerator = static_cast<int>(v >> 24);
            p.denominator = 1 << ((v >> 16) & 0xFF);
        }
        if (e.Note == song::metaKeySig) {
            const bool minor = ((v >> 16) & 0xFF) == 1;
            p.minor = minor;
            p.keyIndex = KeyIndexOfSignature(static_cast<int8_t>(v >> 24), minor);
        }
    }
    return p;
}

} // namespace editors
