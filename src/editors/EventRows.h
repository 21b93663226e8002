#pragma once
// The event list's rows: the texts of each column for one event, and the fixed-width text table
// "Save as text" writes. Texts from the song (meta texts) are the song's bytes as stored; the list
// decodes them for display, the text table writes them unchanged.
//
//   const RowContext ctx{*MidiIO, channelBase, Tracks[t].MidiChnl, Tracks[t].TrName};
//   EventRowTexts row = EventRow(Tracks[t].Data[ix], ix, ctx);   // row.columns[colOperation]
//   WriteEventsText(file, Tracks[t].Data, rows, ctx);           // CR LF lines
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace editors {

enum EventColumn : int {
    colNumber,
    colBarBeatTick,
    colWhen,
    colChnl,
    colNote,
    colVel,
    colLength,
    colOperation,
    colData
};
inline constexpr int kEventColumns = 9;
extern const std::array<const char*, kEventColumns> kEventColumnCaptions;
extern const std::array<int, kEventColumns> kEventColumnWidths; // 0: the default width

struct RowContext
{
    const song::TMidiIO& io;
    int channelBase = 0;     // 1 when channel and program numbers show from 1
    int8_t trackChannel = 0; // the shown track's MIDI channel (drum sets on 9 and 25)
    std::string trackName;   // the shown track's name
};

struct EventRowTexts
{
    std::array<std::string, kEventColumns> columns;
};

// The list's texts of event `index` (0-based) of the shown track.
EventRowTexts EventRow(const song::TrackDataRec& e, size_t index, const RowContext& ctx);
// The "Data" text of a meta event; forFile gives the text table's variants.
std::string MetaDataText(const song::TrackDataRec& e, const RowContext& ctx, bool forFile);
// "%.4d:%.3d:%.6d" of a time.
std::string BarBeatTickText(const song::TMidiIO& io, int32_t when);

// A controller, program change, pitch wheel or tempo event marked as repeating the one before.
bool IsSurplus(const song::TrackDataRec& e);

// The text table: its header and one line per event (without line end).
extern const char* const kExportHeader;
std::string ExportLine(const song::TrackDataRec& e, size_t index, const RowContext& ctx);
// Writes the header and the lines of the given events (indices into data), each line ended by
// CR LF; false when the file cannot be written.
bool WriteEventsText(const std::string& fileName, const song::TArrData& data,
                     const std::vector<int32_t>& events, const RowContext& ctx);

} // namespace editors
