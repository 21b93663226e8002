/*
 * Turns an event into text in two forms: EventRow fills separate columns for the list, ExportLine
 * builds one fixed-width line for the text table, and both share the time and meta texts. Where a
 * value comes from depends on the kind of event: Pointr may hold a pitch wheel value, a packed
 * signature or the index of a song text. WriteEventsText joins the lines in memory and hands the
 * finished text over in one call. The events and the song are only read.
 */
#include "editors/EventRows.h"

#include "platform/FileReplace.h"
#include "song/Common.h"

#include <algorithm>
#include <cstdio>

namespace editors {

using song::Fmt;
using song::TrackDataRec;

// Entries stand in the order of EventColumn, as do the widths below, so a column that moves in one
// of the three has to move in all.
const std::array<const char*, kEventColumns> kEventColumnCaptions = {
    "#", "Bar:Beat:Tick", "When", "Chnl", "Note", "Vel", "Length", "Operation", "Data"};
const std::array<int, kEventColumns> kEventColumnWidths = {35, 130, 0, 40, 40, 35, 0, 92, 290};

const char* const kExportHeader =
    "     # | Bar:Beat:Tick  | When  | Length|Chnl| Vel|Note|  Operation  | Data";

namespace {

bool IsDrumChannel(int8_t channel)
{
    return channel == 9 || channel == 25;
}

// Pointr packs the signature: the top byte is a signed count, negative for flats, and the byte
// below it is the mode. 0xFD010000 gives -3 and mode 1; the flats table starts at one flat, so -3
// picks flats[2], "3 flats = Eb".
std::string KeySignatureText(const TrackDataRec& e)
{
    const int sf = static_cast<int8_t>(static_cast<uint32_t>(e.Pointr) >> 24);
    const int mode = static_cast<int>((static_cast<uint32_t>(e.Pointr) >> 16) & 0xFF);
    if (mode > 1) return Fmt("Key signature: %d, %d ???", sf, mode);
    static const char* sharps[] = {"no sharps/flats = C", "1 sharp = G",  "2 sharps = D", "3 sharps = A",
                                   "4 sharps = E",        "5 sharps = B", "6 sharps = F#"};
    static const char* flats[] = {"1 flat = F",   "2 flats = Bb", "3 flats = Eb",
                                  "4 flats = Ab", "5 flats = Db", "6 flats = Gb"};
    const char* key = sf >= 0 && sf <= 6 ? sharps[sf] : sf <= -1 && sf >= -6 ? flats[-sf - 1] : "unknown";
    return Fmt("Key signature: %s, %s", key, mode == 1 ? "Minor" : "Major");
}

// Pointr holds four bytes, highest first: numerator, exponent of the denominator, and the two
// clock values. 0x04021808 reads as 4, 2, 24 and 8, and 1 << 2 makes the denominator 4.
std::string TimeSignatureText(const TrackDataRec& e, bool forFile)
{
    const uint32_t v = static_cast<uint32_t>(e.Pointr);
    const unsigned nn = v >> 24, dd = (v >> 16) & 0xFF, cc = (v >> 8) & 0xFF, bb = v & 0xFF;
    // The exponent is a whole byte and a shift by 64 or more is undefined, so values that large
    // give a denominator of 0.
    const unsigned long long denominator = dd < 64 ? 1ull << dd : 0;
    return forFile ? Fmt("Time signature:  %u/%llu, clocks/tick=%u, %u clocks/quarternote,", nn, denominator,
                         cc, bb)
                   : Fmt("Time signature:  %u/%llu, clocks/tick=%u, clocks/quarternote=%u", nn, denominator,
                         cc, bb);
}

std::string ControllerText(const TrackDataRec& e)
{
    // The mask keeps the index within 0 to 127 whatever byte the event holds.
    std::string text = std::string(song::ControllerNames[e.Note & 0x7F]) + " = " + std::to_string(e.Vel);
    // Controller 64 is the sustain pedal, which MIDI treats as a switch: 63 is still off, 64 is
    // on.
    if (e.Note == 64) text += e.Vel > 63 ? " (ON)" : " (OFF)";
    return text;
}

// The track's channel decides between drum sets and instruments, not the channel stored in the
// event.
std::string ProgramName(const TrackDataRec& e, const RowContext& ctx)
{
    return IsDrumChannel(ctx.trackChannel) ? song::DrumPatch(e.Note) : song::GMProgramNames[e.Note & 0x7F];
}

} // namespace

std::string BarBeatTickText(const song::TMidiIO& io, int32_t when)
{
    int32_t bar = 1, beat = 1, tick = 0;
    // The clamp comes before the conversion to unsigned, which would turn -1 into 4294967295.
    // Negative times show the position of tick 0.
    io.GetBarBeatTick(static_cast<uint32_t>(std::max(when, 0)), bar, beat, tick);
    return Fmt("%.4d:%.3d:%.6d", bar, beat, tick);
}

bool IsSurplus(const TrackDataRec& e)
{
    // In these kinds NLength serves as a mark rather than a length. A note-on of length 1 passes
    // this line but is ruled out by the test of the kind below.
    if (e.NLength != 1) return false;
    return e.Ctrl == song::evController || e.Ctrl == song::evProgram || e.Ctrl == song::evPitchBend ||
           e.IsMeta(song::metaTempo);
}

std::string MetaDataText(const TrackDataRec& e, const RowContext& ctx, bool forFile)
{
    const song::TMidiIO& io = ctx.io;
    switch (e.Note) {
    case song::metaSeqNumber:
        return Fmt("Sequence Number=%d", e.Pointr);
    case song::metaText:
        return "Text = " + io.GetMessage(e.Pointr);
    case song::metaCopyright:
        return "Copyright = " + io.GetMessage(e.Pointr);
    case song::metaTrackName:
        // Track names live with the track, not in the song's texts.
        return "Track name = " + ctx.trackName;
    case song::metaInstrument:
        return "Instrument = " + io.GetMessage(e.Pointr);
    case song::metaLyric:
        return "Lyrics = " + io.GetMessage(e.Pointr);
    case song::metaMarker:
        return "Marker = " + io.GetMessage(e.Pointr);
    case song::metaCuePoint:
        return "Cue Point = " + io.GetMessage(e.Pointr);
    case song::metaChannelPrefix:
        return forFile ? Fmt("MIDI Channel for Meta & METAEVENT events = %d", e.Vel)
                       : Fmt("MIDI Channel for Meta events = %d", e.Vel);
    case song::metaPortPrefix:
        return Fmt("MIDI Port = %d", e.Vel);
    case song::metaEndOfTrack:
        return "---- End of track ----";
    case song::metaTempo:
        // Tempo is in microseconds per quarter note, so 500000 gives 60000000 / 500000 = 120.00
        // BPM. Values below 1 are caught first, which also keeps 0 out of the division.
        if (e.Tempo < 1) return "Undefined tempo!";
        return Fmt("Tempo = %.2f BPM", 60000000.0 / e.Tempo);
    case song::metaTimeSig:
        return TimeSignatureText(e, forFile);
    case song::metaKeySig:
        return KeySignatureText(e);
    case song::metaSequencer:
        return "Sequencer-Specific = " + io.GetMessage(e.Pointr);
    default:
        return {};
    }
}

// Fills the number columns alike for all kinds, then lets the switch clear or replace those that
// mean nothing for the kind at hand. A new kind without a case keeps them all and shows its Ctrl
// number as the operation.
EventRowTexts EventRow(const TrackDataRec& e, size_t index, const RowContext& ctx)
{
    EventRowTexts r;
    auto& c = r.columns;
    c[colNumber] = std::to_string(index + 1);
    c[colBarBeatTick] = BarBeatTickText(ctx.io, e.When);
    c[colWhen] = std::to_string(e.When);
    c[colChnl] = std::to_string(e.Chnl + ctx.channelBase);
    c[colNote] = std::to_string(e.Note);
    c[colVel] = std::to_string(e.Vel);
    if (e.Ctrl == song::evNoteOn) c[colLength] = std::to_string(e.NLength);
    switch (e.Ctrl) {
    case song::evNoteOff:
        c[colOperation] = "note off";
        break;
    case song::evNoteOn:
        c[colOperation] = "note on";
        if (e.NLength < 5) c[colData] = "Note length < 5!";
        break;
    case song::evPolyPressure:
        c[colOperation] = "aftertouch";
        break;
    case song::evController:
        c[colOperation] = "controller ->";
        c[colData] = ControllerText(e);
        break;
    case song::evProgram:
        c[colOperation] = "program";
        c[colVel].clear();
        // The number shown moves with channelBase, here and in the note column, while the name is
        // looked up by the stored value: program 0 with a base of 1 reads as 1 but keeps the name
        // of entry 0.
        c[colData] = Fmt("%d: %s", e.Note + ctx.channelBase, ProgramName(e, ctx).c_str());
        c[colNote] = std::to_string(e.Note + ctx.channelBase);
        break;
    case song::evChannelPressure:
        c[colOperation] = "chnl press";
        c[colVel].clear();
        // The pressure is stored in Vel but is no velocity, so it moves to the data column.
        c[colData] = std::to_string(e.Vel);
        break;
    case song::evPitchBend:
        c[colOperation] = "pitch wheel";
        c[colLength].clear();
        c[colVel].clear();
        c[colData] = std::to_string(e.Pointr);
        break;
    case song::evMeta:
        c[colOperation] = "METAEVENT ->";
        c[colChnl].clear();
        c[colNote].clear();
        c[colVel].clear();
        c[colData] = MetaDataText(e, ctx, false);
        break;
    default:
        if (e.Ctrl >= 0xF0 && e.Ctrl <= 0xF7) {
            c[colOperation] = "no action";
            c[colVel].clear();
        } else {
            c[colOperation] = std::to_string(e.Ctrl);
        }
        break;
    }
    return r;
}

std::string ExportLine(const TrackDataRec& e, size_t index, const RowContext& ctx)
{
    const bool meta = e.Ctrl == song::evMeta;
    std::string line = Fmt("%6d |", static_cast<int>(index + 1));
    line += BarBeatTickText(ctx.io, e.When);
    line += Fmt("%6d |", e.When);
    // The blanks are as wide as the number they replace, eight characters with the bar, so that
    // the columns after them stay aligned.
    line += meta ? "       |" : Fmt("%6d |", e.NLength);
    // An event on a track without a channel (a tempo added to the conductor track) counts as channel 0,
    // the channel a meta event read from a file carries.
    line += Fmt("%3d |", std::max<int>(e.Chnl, 0) + ctx.channelBase);
    // Velocity comes before the note here, as in kExportHeader and unlike the list's column order.
    line += meta ? "    |    |" : Fmt("%3d |", e.Vel) + Fmt("%3d |", e.Note);
    std::string data;
    switch (e.Ctrl) {
    case song::evNoteOff:
        line += "note off     ";
        break;
    case song::evNoteOn:
        line += "note on      ";
        break;
    case song::evPolyPressure:
        line += "aftertouch   ";
        break;
    case song::evController:
        // A controller writes its own bar and text straight into the line and leaves data empty;
        // meta events are the ones that fill data.
        line += "controller-> | " + std::string(song::ControllerNames[e.Note & 0x7F]) + " = " +
                std::to_string(e.Vel);
        break;
    case song::evProgram:
        line += "program      ";
        break;
    case song::evChannelPressure:
        line += "chnl pressure";
        break;
    case song::evPitchBend:
        line += "pitch wheel  ";
        break;
    case song::evMeta:
        line += "METAEVENT ->     ";
        data = MetaDataText(e, ctx, true);
        break;
    default:
        line += std::to_string(e.Ctrl);
        break;
    }
    return line + "|" + data;
}

// Lines are numbered by the event's index in the track, not by its place in the list: events 0 and
// 5 come out as 1 and 6, so a filtered export still points to the right events. Indices outside
// the data are skipped without failing the write.
bool WriteEventsText(const std::string& fileName, const song::TArrData& data,
                     const std::vector<int32_t>& events, const RowContext& ctx)
{
    std::string text = std::string(kExportHeader) + "\r\n";
    for (int32_t ix : events)
        if (ix >= 0 && static_cast<size_t>(ix) < data.size())
            text += ExportLine(data[static_cast<size_t>(ix)], static_cast<size_t>(ix), ctx) + "\r\n";
    return platform::ReplaceFile(fileName, text);
}

} // namespace editors
