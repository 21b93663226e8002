// The song's MIDI data stored in an arrangement: 12-byte event records in hexadecimal blocks.
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include "platform/IniFile.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace song {

namespace {

// Record layout, low byte first: 0-3 time, 4 Ctrl, 5 channel or meta type, 6-7 high half of a
// note's length, 8-9 length, bend or text size, 10 Vel, 11 Note. Value metas use 8-11 as one
// 32-bit number.
constexpr size_t RecordSize = 12;
// A threshold, not a maximum: a block closes once it reaches this size. With plain records that is
// after 342 of them, 4104 bytes.
constexpr size_t BlockClose = 4096;

// Metas whose text follows the record directly. Saving and reading must agree on this list, or the
// reader would take text bytes for the next record.
bool IsTextMeta(uint8_t type)
{
    return type == metaText || type == metaCopyright || type == metaInstrument || type == metaLyric ||
           type == metaMarker || type == metaCuePoint;
}

// Metas whose value fills bytes 8..11 of the record.
bool IsValueMeta(uint8_t type)
{
    return type == metaTempo || type == metaTimeSig || type == metaKeySig;
}

void Le16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Le32(uint8_t* p, uint32_t v)
{
    Le16(p, v);
    Le16(p + 2, v >> 16);
}
uint32_t ReadLe16(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}
uint32_t ReadLe32(const uint8_t* p)
{
    return ReadLe16(p) | (ReadLe16(p + 2) << 16);
}

std::string SectionOf(int n)
{
    std::string s = "Midi track ";
    s += std::to_string(n);
    return s;
}

// Pads to three digits, so block 7 is "Block007"; from 1000 on the number simply grows wider.
std::string BlockKey(size_t b)
{
    return Fmt("Block%.3d", static_cast<int>(b));
}

// True only when the whole text, less outer spaces, is one number: "12x" and an empty text fail. v
// may already be changed on failure, so callers must test the result.
bool ParseInt(std::string_view s, long long& v)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

// Returns at least one item, even for an empty string, so callers may use items[0] and size() - 1
// without a check.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t k = s.find(sep, start);
        out.push_back(s.substr(start, k == std::string::npos ? std::string::npos : k - start));
        if (k == std::string::npos) return out;
        start = k + 1;
    }
}

} // namespace

// Writes one section per track. Note-offs are not stored, only counted, because ReadMidiFromArr
// rebuilds them from the note lengths.
void TMidiIO::SaveMidiInArr(platform::MemIniFile& arr)
{
    // While the engine plays with an initial silence, that lead-in is taken off each stored time:
    // with a silence of 1920, an event at 2400 is saved as 480.
    const int32_t silence =
        (Host().InitialSilenceBeats() > 0 && Host().EnginePlaying()) ? GetInitialSilence() : 0;
    arr.WriteBool("File", "Has midi data", true);
    arr.WriteInteger("Midi data", "Num tracks", NumMidiTracks);
    arr.WriteInteger("Midi data", "PPQN", PPQN);
    for (int n = 1; n <= std::min(NumMidiTracks, MaxTracks); ++n) {
        const TrackInfoRec& row = Tracks[n];
        const std::string section = SectionOf(n);
        // Clears blocks of an earlier save, which would otherwise stay behind when the track now
        // needs fewer.
        arr.EraseSection(section);
        // Works on a copy: a line break would split the value in the INI text, while the track's
        // own name stays as it is.
        std::string name = row.TrName;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        arr.WriteString(section, "Name", name);
        arr.WriteInteger(section, "Num notes", row.NumNotes);
        arr.WriteInteger(section, "Midi chnl", row.MidiChnl);
        std::vector<uint8_t> block;
        block.reserve(BlockClose + RecordSize + 256);
        std::string blockList;
        size_t blocks = 0;
        int32_t count = 0;
        // The key uses the number before it is raised, so blocks count from 0. The sizes gathered
        // here follow the block count in "Blocks", for example "2,4104,300".
        auto closeBlock = [&] {
            arr.WriteString(section, BlockKey(blocks), platform::HexText(block));
            blockList += ',';
            blockList += std::to_string(block.size());
            ++blocks;
            block.clear();
        };
        int sysEx = 0;
        for (const auto& e : row.Data) {
            // Counted although not written, since "Data size" limits the rebuilt list, which
            // contains the note-offs again.
            if (e.Ctrl == evNoteOff) {
                ++count;
                continue;
            }
            if (e.IsSysEx()) {
                ++sysEx; // the records cannot carry them (readers would take their bytes for records)
                continue;
            }
            if (e.Ctrl == evMeta && (e.Note == metaSeqNumber || e.Note == metaTrackName ||
                                     e.Note == metaChannelPrefix || e.Note == metaEndOfTrack))
                continue;
            std::string text;
            if (e.Ctrl == evMeta && IsTextMeta(e.Note)) {
                text = GetMessage(e.Pointr);
                if (text.empty()) continue;
                if (text.size() > 0xFFFF) text.resize(0xFFFF); // the record holds a 16-bit length
            }
            // Such a note is still stored, with its length raised to 0 if negative; on reading,
            // its note-off lands one tick after it.
            if (e.Ctrl == evNoteOn && e.NLength < 1) ods("?");
            uint8_t rec[RecordSize] = {};
            Le32(rec, static_cast<uint32_t>(e.When - silence));
            rec[4] = e.Ctrl;
            rec[5] = e.Ctrl == evMeta ? e.Note : static_cast<uint8_t>(e.Chnl);
            const uint32_t length = static_cast<uint32_t>(std::max(e.NLength, 0));
            if (e.Ctrl == evNoteOn) {
                // A length of 70000 (0x11170) is stored as 0x1170 here and 1 in bytes 6-7.
                Le16(rec + 8, length);
                Le16(rec + 6, length >> 16); // long notes: the high half in the spare bytes
            } else if (e.Ctrl == evPitchBend) {
                Le16(rec + 8, static_cast<uint32_t>(e.Pointr));
            } else if (e.Ctrl == evMeta && IsTextMeta(e.Note)) {
                Le16(rec + 8, static_cast<uint32_t>(text.size()));
            } else {
                Le16(rec + 8, static_cast<uint32_t>(e.NLength));
            }
            rec[10] = e.Vel;
            rec[11] = e.Note;
            // Must come after bytes 8-11 are set above, because it overwrites them all. The meta
            // type is not lost, as byte 5 holds it.
            if (e.Ctrl == evMeta && IsValueMeta(e.Note)) Le32(rec + 8, static_cast<uint32_t>(e.Pointr));
            // Record and text go in together and the size is tested only afterwards, so a text
            // never runs over into the next block.
            block.insert(block.end(), rec, rec + RecordSize);
            block.insert(block.end(), text.begin(), text.end());
            ++count;
            if (block.size() >= BlockClose) closeBlock();
        }
        if (!block.empty()) closeBlock();
        if (sysEx > 0) Info("Track %d: %d system-exclusive events not kept with the arrangement", n, sysEx);
        std::string list = std::to_string(blocks);
        list += blockList;
        arr.WriteString(section, "Blocks", list);
        arr.WriteInteger(section, "Data size", count);
    }
}

// Returns false before touching any song state when the header is missing or out of range.
// Otherwise it replaces the current song, skipping damaged blocks and keeping the rest.
bool TMidiIO::ReadMidiFromArr(platform::MemIniFile& arr)
{
    const int32_t tracks = arr.ReadInteger("Midi data", "Num tracks", 0);
    const int32_t ppqn = arr.ReadInteger("Midi data", "PPQN", 0);
    // Values no file of ours holds are refused: they would index past the table or overflow.
    if (tracks <= 0 || tracks > MaxTracks || ppqn <= 0 || ppqn > 32767) {
        // A missing header reads as zeros and is refused silently; only odd values are reported.
        if (tracks != 0 && ppqn != 0) Info("ReadMidiFromArr: refused %d tracks at PPQN %d", tracks, ppqn);
        return false;
    }
    NumMidiTracks = tracks;
    PPQN = ppqn;
    NumTracks = NumMidiTracks;
    lastNoteWhen = lastNoteEnd = 0;
    StartMarkerLists();
    // 4/4 holds until a time signature among the records replaces it.
    BarSize = BeatSize = 4;
    MultipleTimeSignatures = false;
    TimeSignature.clear();
    // Goes through all rows, not just the new count, so no events of a longer previous song
    // remain.
    for (int r = 1; r <= MaxTracks; ++r)
        Tracks[r].Data.clear();
    FirstTempo = 0;

    std::vector<uint8_t> bytes;
    for (int n = 1; n <= NumMidiTracks; ++n) {
        TrackInfoRec& row = Tracks[n];
        const std::string section = SectionOf(n);
        const int64_t size = std::max<int32_t>(arr.ReadInteger(section, "Data size", 0), 0);
        const std::string blockText = arr.ReadString(section, "Blocks", "");
        if (blockText.empty()) continue;
        const std::vector<std::string> items = Split(blockText, ',');
        long long listed = 0;
        if (!ParseInt(items[0], listed) || listed < 0) listed = 0;
        // The smaller of the stated count and the sizes actually listed, which keeps items[b + 1]
        // within the list.
        const size_t blockCount = std::min<size_t>(static_cast<size_t>(listed), items.size() - 1);
        row.NumNotes = arr.ReadInteger(section, "Num notes", 0);
        const int32_t chnl = arr.ReadInteger(section, "Midi chnl", -1);
        row.MidiChnl = row.DefMidiChnl = static_cast<int8_t>(chnl >= -1 && chnl <= 31 ? chnl : -1);
        row.OrigTrack = static_cast<uint16_t>(n);

        TArrData events;
        std::vector<TrackDataRec> offs;
        for (size_t b = 0; b < blockCount && static_cast<int64_t>(events.size()) < size; ++b) {
            long long blockSize = 0;
            if (!ParseInt(items[b + 1], blockSize) ||
                !platform::ParseHexText(arr.ReadString(section, BlockKey(b), ""), bytes))
                continue;
            // A block shorter than its listed size is dropped whole; a longer one is accepted.
            if (bytes.size() < RecordSize || static_cast<long long>(bytes.size()) < blockSize) continue;
            // A block holds at most one event per record: room is reserved by what it holds.
            events.reserve(events.size() + bytes.size() / RecordSize);
            size_t pos = 0;
            while (pos + RecordSize <= bytes.size() && static_cast<int64_t>(events.size()) < size) {
                const uint8_t* rec = bytes.data() + pos;
                pos += RecordSize;
                TrackDataRec e;
                e.When = static_cast<int32_t>(ReadLe32(rec));
                e.Ctrl = rec[4];
                e.NoteOffEvent = 0;
                const uint32_t length = ReadLe16(rec + 8);
                e.Vel = rec[10];
                e.Note = rec[11];
                // Channel events must have a zero low nibble, as the channel sits in byte 5.
                // Records of other kinds are stepped over but not added.
                const bool kindOk =
                    e.Ctrl == evMeta || (e.Ctrl >= 0x80 && e.Ctrl <= 0xE0 && (e.Ctrl & 0x0F) == 0);
                if (e.Ctrl == evMeta) {
                    e.Note = rec[5];
                    e.Chnl = 0;
                    if (IsTextMeta(e.Note)) {
                        if (pos + length > bytes.size()) {
                            pos = bytes.size(); // a text cut off ends the block
                            break;
                        }
                        e.Pointr = NewMessage(
                            std::string(reinterpret_cast<const char*>(bytes.data() + pos), length));
                        pos += length;
                    } else if (IsValueMeta(e.Note)) {
                        e.Pointr = static_cast<int32_t>(ReadLe32(rec + 8));
                        // Only the first nonzero tempo is kept here; later ones remain as events.
                        if (e.Note == metaTempo && FirstTempo == 0) FirstTempo = e.Pointr;
                        if (e.Note == metaTimeSig) {
                            // The top byte is the beats per bar and the next one an index into
                            // PowersOfTwo: 0x06030000 gives 6 and index 3. An index past the table
                            // leaves BeatSize unchanged. The last signature read wins.
                            const uint8_t dd = static_cast<uint8_t>(static_cast<uint32_t>(e.Pointr) >> 16);
                            BarSize = static_cast<uint8_t>(static_cast<uint32_t>(e.Pointr) >> 24);
                            if (dd < PowersOfTwo.size()) BeatSize = PowersOfTwo[dd];
                        }
                        if (e.Note == metaKeySig)
                            keysig = KeyName(static_cast<int8_t>(static_cast<uint32_t>(e.Pointr) >> 24),
                                             (static_cast<uint32_t>(e.Pointr) >> 16) & 0xFF);
                    } else if (e.Note == metaSequencer) {
                        e.Pointr = NewMessage(""); // its data is not kept here
                    }
                } else {
                    e.Chnl = static_cast<int8_t>(rec[5] <= 31 ? rec[5] : (rec[5] & 0x0F));
                    e.NLength = static_cast<int32_t>(length);
                    if (e.Ctrl == evNoteOn) {
                        // The mask clears the sign bit, so a damaged record cannot yield a
                        // negative length.
                        e.NLength = static_cast<int32_t>((length | (ReadLe16(rec + 6) << 16)) & 0x7FFFFFFF);
                        TrackDataRec off;
                        off.Ctrl = evNoteOff;
                        // Added in 64 bits so that a late, long note cannot overflow; the result
                        // is then capped at INT32_MAX. At least one tick separates note-on and
                        // note-off.
                        const int64_t end = static_cast<int64_t>(e.When) + std::max<int32_t>(e.NLength, 1);
                        off.When = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
                        off.Chnl = e.Chnl;
                        off.Note = e.Note;
                        off.NoteOffEvent = 0;
                        offs.push_back(off);
                    } else if (e.Ctrl == evPitchBend) {
                        e.Pointr = static_cast<int16_t>(ReadLe16(rec + 8)); // the bend is signed
                        e.NLength = 0;
                    }
                }
                if (kindOk) events.push_back(e);
            }
        }
        // Offs were gathered in note-on order, but a long note ends after later short ones.
        // Merging needs them by time; the stable sort keeps record order among equals.
        std::stable_sort(offs.begin(), offs.end(),
                         [](const TrackDataRec& a, const TrackDataRec& b) { return a.When < b.When; });
        // The stored note count decides: at 0 the events are taken as they are, without note-offs.
        if (row.NumNotes != 0) {
            TArrData merged;
            merged.reserve(static_cast<size_t>(
                std::min<int64_t>(size, static_cast<int64_t>(events.size() + offs.size()))));
            size_t k = 0;
            for (size_t i = 0; i < events.size() && static_cast<int64_t>(merged.size()) < size; ++i) {
                // Offs at the same time go first, so a repeated key ends before it starts again:
                // on at 0 with length 480, then on at 480, gives on 0, off 480, on 480.
                while (i > 0 && k < offs.size() && offs[k].When <= events[i].When &&
                       static_cast<int64_t>(merged.size()) < size)
                    merged.push_back(offs[k++]);
                if (static_cast<int64_t>(merged.size()) < size) merged.push_back(events[i]);
            }
            // Notes that end after the last event still get their note-offs here.
            while (k < offs.size() && static_cast<int64_t>(merged.size()) < size)
                merged.push_back(offs[k++]);
            row.Data = std::move(merged);
        } else {
            row.Data = std::move(events);
        }
    }
    midiType = origMidiType = 1;
    FromArrangement = true;
    const std::string arrName = Host().ArrFilename().empty() ? arr.FileName() : Host().ArrFilename();
    File_Age = MyFileAge(arrName);
    Host().MarkersChanged();
    return true;
}

} // namespace song
