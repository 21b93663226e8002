// The MIDI file writer.
#include "platform/FileReplace.h"
#include "platform/Paths.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <queue>

namespace song {

namespace fs = std::filesystem;

// ---- Writing the bytes ----------------------------------------------------------------------

namespace {

// Turns the song's tracks into a MIDI file in memory and puts it in place of the old one. SaveFile
// settles name, format and track order, then passes rows of events through RowEvents, and for
// format 0 through CombineTracks, to a ChunkWriter that yields one track chunk per call. Small
// helpers append big-endian numbers and variable-length quantities to the byte vector. Writing
// also changes the song: values over 127 are cut in place and format 1 gives events without a
// channel one of their own. The file on disk is touched only after all bytes are built, and an old
// file can be backed up just before the swap.
void Be32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// Splits v into groups of seven bits, lowest first, then writes them highest first with the top
// bit set on every byte but the last. For 480 the groups are 0x60 and 3, so the bytes are 83 60.
void VarLen(std::vector<uint8_t>& b, uint32_t v)
{
    // Five groups of seven bits are enough for any 32-bit value.
    uint8_t groups[5];
    int n = 0;
    // The body runs once even for zero, which must still give one byte.
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--)
        b.push_back(static_cast<uint8_t>(groups[n] | (n ? 0x80 : 0)));
}

// Takes a reference so that a value such as 200 becomes 127 both in the bytes and in the caller's
// event.
uint8_t Clamp7(uint8_t& v)
{
    if (v > 127) v = 127; // stored back into the song
    return v;
}

// Points into Tracks[row].Data, so that vector must not grow or shrink until the chunk is written.
// The pointer is not const because the writer corrects the event in place.
struct WrittenEvent
{
    TrackDataRec* e;
    int row;
    int32_t when; // the time written (a late event's own time from the file)
};

// Leaves When out because a late event's time in the row may differ from its time in the file;
// RowEvents compares the times itself.
bool SameButTime(const TrackDataRec& a, const TrackDataRec& b)
{
    return a.Ctrl == b.Ctrl && a.Chnl == b.Chnl && a.Note == b.Note && a.Vel == b.Vel && a.Pointr == b.Pointr;
}

// The row's events with the times to write: the events the read pulled in from far behind the
// song go back to their own times while the row still ends with them unchanged.
std::vector<WrittenEvent> RowEvents(int row)
{
    TArrData& data = Tracks[row].Data;
    const TArrData& late = Tracks[row].LateEvents;
    std::vector<WrittenEvent> out;
    out.reserve(data.size());
    for (auto& e : data)
        out.push_back({&e, row, e.When});
    // More late events than events in the row means the row no longer ends with them, and the
    // subtraction below would wrap around.
    if (late.empty() || late.size() > data.size()) return out;
    // With 10 events and 2 late ones, first is 8, so events 8 and 9 are held against late 0 and 1.
    const size_t first = data.size() - late.size();
    // All pairs are checked before any time is changed: one edited event, or one now later than
    // its old time, leaves the whole row at its current times.
    for (size_t j = 0; j < late.size(); ++j)
        if (!SameButTime(data[first + j], late[j]) || data[first + j].When > late[j].When) return out;
    for (size_t j = 0; j < late.size(); ++j)
        out[first + j].when = late[j].When;
    return out;
}

// Builds the body of one track chunk at a time. Write resets the buffer and the clock, so one
// writer serves all tracks, while the skipped count runs on in the caller's variable.
class ChunkWriter
{
  public:
    ChunkWriter(TMidiIO& io, int format, int32_t silence, int& skippedUnknown)
        : io_(io), format_(format), silence_(silence), skipped_(skippedUnknown)
    {
    }

    // endOfTrack: where the track ended when it was read; the end stays there unless events
    // now lie behind it.
    std::vector<uint8_t> Write(const std::vector<WrittenEvent>& events, bool smpteFirst, int32_t endOfTrack)
    {
        data_.clear();
        last_ = 0;
        if (smpteFirst) {
            data_.push_back(0);
            data_.insert(data_.end(), {0xFF, 0x54, 0x05, io_.hr, io_.mn, io_.se, io_.fr, io_.ff});
        }
        for (const auto& w : events)
            Event(*w.e, w.row, w.when);
        // The end gets the same shift as the events. With an end at 1920 and the last event at
        // 1440 the final delta is 480; an event at 2000 makes it negative, and the clamp gives 0.
        const int64_t end = static_cast<int64_t>(endOfTrack) - silence_;
        VarLen(data_, static_cast<uint32_t>(std::clamp<int64_t>(end - last_, 0, 0x0FFFFFFF)));
        data_.insert(data_.end(), {0xFF, 0x2F, 0x00});
        std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
        // The length covers the data alone, without the eight header bytes, so it can be written
        // only once data_ is complete.
        Be32(chunk, static_cast<uint32_t>(data_.size()));
        chunk.insert(chunk.end(), data_.begin(), data_.end());
        return chunk;
    }

  private:
    // Writes the distance from the previous written event after taking off the silence. With a
    // silence of 480, events at 240, 480 and 600 become -240, 0 and 120 and get deltas 0, 0 and
    // 120. The upper limit is the largest value a MIDI file's four-byte quantity can hold.
    void Delta(int32_t when)
    {
        const int64_t t = static_cast<int64_t>(when) - silence_;
        VarLen(data_, static_cast<uint32_t>(std::clamp<int64_t>(t - last_, 0, 0x0FFFFFFF)));
        // Never moves back, so an event lying before its predecessor gets delta 0 and does not
        // push later events off their times.
        last_ = std::max(last_, t);
    }

    // Takes its time from when_, which Event must have set before.
    void Meta(uint8_t type, const std::string& bytes)
    {
        Delta(when_);
        data_.insert(data_.end(), {0xFF, type});
        VarLen(data_, static_cast<uint32_t>(bytes.size()));
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }

    // Each kind writes its own delta just before its status byte. An event that is dropped writes
    // none, so the next delta still spans the gap. The status byte is repeated for each event, so
    // none depends on the one before.
    void Event(TrackDataRec& e, int row, int32_t when)
    {
        when_ = when;
        if (e.Ctrl == evMeta) {
            MetaEvent(e, row);
            return;
        }
        // Must come before the range check below, which would count a status above 0xE0 as
        // skipped.
        if (e.IsSysEx()) {
            // The bytes as they came from the file (after the status byte).
            const std::string bytes = io_.GetMessage(e.Pointr);
            Delta(when);
            data_.push_back(e.Ctrl);
            VarLen(data_, static_cast<uint32_t>(bytes.size()));
            data_.insert(data_.end(), bytes.begin(), bytes.end());
            return;
        }
        // Ctrl holds the bare status with its low four bits clear; the channel lives in Chnl and
        // is joined on below.
        if (e.Ctrl < 0x80 || e.Ctrl > 0xE0 || (e.Ctrl & 0x0F)) {
            ++skipped_; // kinds a file cannot carry here (system messages keep no data)
            return;
        }
        if (e.Chnl < 0) {
            // Row 1 gets channel 0, row 16 gets 15 and row 17 starts again at 0.
            if (format_ == 1) e.Chnl = static_cast<int8_t>((row - 1) % 16); // kept in the song
        }
        // In format 0 a negative channel is still here and goes out as 0; masking -1 without the
        // max would give 15.
        const uint8_t channel = static_cast<uint8_t>(std::max<int>(e.Chnl, 0) & 0x0F);
        Delta(when);
        data_.push_back(static_cast<uint8_t>(e.Ctrl | channel));
        switch (e.Ctrl) {
        case evNoteOff:
        case evNoteOn:
        case evPolyPressure:
            data_.push_back(e.Note & 0x7F);
            data_.push_back(Clamp7(e.Vel));
            break;
        case evController:
            // Note is the controller number and Vel its value. For the bank controllers 0 and 32 a
            // value of 129 goes out as 1 and stays 129 in the song, where Clamp7 would have
            // overwritten it with 127.
            data_.push_back(e.Note & 0x7F);
            // A drum bank (128 and up) is kept in the song; the file gets its controller value.
            if ((e.Note == 0 || e.Note == 32) && e.Vel > 127)
                data_.push_back(e.Vel & 0x7F);
            else
                data_.push_back(Clamp7(e.Vel));
            break;
        // Program change and channel pressure carry one data byte, the other channel messages two.
        case evProgram:
            data_.push_back(e.Note & 0x7F);
            break;
        case evChannelPressure:
            data_.push_back(Clamp7(e.Vel));
            break;
        case evPitchBend:
            if (e.Pointr > 8191) e.Pointr = 8191;
            data_.push_back(e.Note & 0x7F);
            data_.push_back(e.Vel & 0x7F);
            break;
        default:
            break;
        }
    }

    // Note selects the kind. Pointr is either a number packed into its bytes or the key under
    // which GetMessage finds the text.
    void MetaEvent(TrackDataRec& e, int row)
    {
        const uint32_t v = static_cast<uint32_t>(e.Pointr);
        switch (e.Note) {
        case metaSeqNumber:
            io_.SeqNumber.w = static_cast<uint16_t>(v & 0xFFFF);
            Meta(0x00, {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)});
            break;
        case metaText:
        case metaLyric:
            Meta(0x01, io_.GetMessage(e.Pointr));
            break;
        case metaCopyright:
        case metaInstrument:
        case metaMarker:
        case metaSequencer:
            // Note goes out as the type byte, so these constants have to equal the file's own type
            // numbers.
            Meta(e.Note, io_.GetMessage(e.Pointr));
            break;
        case metaTrackName:
            // The name comes from the row, not from the event, so a renamed track is saved under
            // its new name. Format 0 merges the rows and writes an empty name.
            Meta(0x03, format_ == 0 ? std::string() : Tracks[row].TrName);
            break;
        case metaCuePoint:
            Info("Skipped Cue Points");
            break;
        case metaChannelPrefix:
            Info("Skipped System Exclusive");
            break;
        case metaPortPrefix:
            Meta(0x21, std::string(1, static_cast<char>(e.Vel)));
            break;
        case metaTempo:
            // Three bytes, highest first: 500000 microseconds per quarter note is 0x07A120 and
            // goes out as 07 A1 20.
            Meta(0x51, {static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                        static_cast<char>(v & 0xFF)});
            break;
        case metaSmpte:
            Meta(0x54, {static_cast<char>(io_.hr), static_cast<char>(io_.mn), static_cast<char>(io_.se),
                        static_cast<char>(io_.fr), static_cast<char>(io_.ff)});
            break;
        case metaTimeSig:
            // Four packed bytes, highest first: 6/8 can be 0x06032408, with the denominator as a
            // power of two.
            Meta(0x58, {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                        static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)});
            break;
        case metaKeySig:
            // Only the two upper bytes are used: sharps or flats as a signed count, then major or
            // minor.
            Meta(0x59, {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF)});
            break;
        default:
            ++skipped_;
            break;
        }
    }

    TMidiIO& io_;
    int format_;
    int32_t silence_;
    int& skipped_;
    std::vector<uint8_t> data_;
    // Time of the latest event written, with the silence already taken off; it starts at 0 and so
    // never goes below it.
    int64_t last_ = 0;
    int32_t when_ = 0; // time of the event being written
};

// All events of the given rows by time; on equal times the earlier row first.
std::vector<WrittenEvent> CombineTracks(const std::vector<int>& rows)
{
    // Merges the rows through a heap that holds at most one event per row, the next one due.
    std::vector<std::vector<WrittenEvent>> each;
    each.reserve(rows.size());
    size_t total = 0;
    for (int r : rows) {
        each.push_back(RowEvents(r));
        total += each.back().size();
    }
    std::vector<WrittenEvent> out;
    out.reserve(total);
    using Head = std::tuple<int32_t, size_t, size_t>; // time, position of the row, index
    // std::greater puts the smallest tuple on top. On equal times the position in the rows
    // argument decides, not the row number: for rows {3, 1} row 3 goes first.
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t p = 0; p < each.size(); ++p)
        if (!each[p].empty()) heads.push({each[p][0].when, p, 0});
    while (!heads.empty()) {
        // Copies the tuple, since pop destroys the one that top refers to.
        auto [when, p, i] = heads.top();
        heads.pop();
        out.push_back(each[p][i]);
        // The successor enters only after its predecessor has left, so a row's events keep their
        // order among themselves.
        if (i + 1 < each[p].size()) heads.push({each[p][i + 1].when, p, i + 1});
    }
    return out;
}

// A bare file name has no parent path and yields the current folder.
std::string FolderOf(const std::string& path)
{
    fs::path p(path);
    std::string dir = p.parent_path().string();
    return dir.empty() ? "." : dir;
}

// Local time to the second, with a leading space because it is joined straight onto a file name.
std::string Stamp()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return Fmt(" {\xC2\xAB%d-%.2d-%.2d %.2d;%.2d;%.2d\xC2\xBB}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
               t.tm_hour, t.tm_min, t.tm_sec);
}

// True only if owner, group and others all lack the write bit: 0444 is read-only, 0644 is not. A
// file that does not exist counts as writable, so a new name passes.
bool IsReadOnlyFile(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Has to run while the target still holds the old contents. A failure is only shown to the user;
// nothing is returned to the save.
void SaveBackup(TMidiIO& io, const std::string& target)
{
    if (!io.SaveBackupAlways) {
        int answer =
            Host().Ask(DlgKind::Confirmation, "Save a backup copy of MIDI file?",
                       "The file " + target + " exists. Choose [Yes] or [Yes To All] to save a backup now.",
                       mbYes | mbNo | mbYesToAll, mrYes);
        if (answer == mrNo) return;
        // Later saves through this object then skip the question.
        if (answer == mrYesToAll) io.SaveBackupAlways = true;
    }
    const fs::path t(target);
    const std::string folder = (t.parent_path() / "Corvalune Midi Backup").string() + "/";
    const std::string stamp = Stamp();
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string copy = folder + t.stem().string() + stamp + t.extension().string();
    // If the folder could not be made, the copy is not tried.
    if (ec || !platform::Files().Copy(target, copy)) {
        Host().Message(DlgKind::Error, "Could not create backup file in folder " + folder);
        return;
    }
    if (Host().ArrLoaded()) {
        std::string arr = fs::path(Host().ArrFilename()).filename().string();
        // Six is the length of ".c2arr", so "song.c2arr" becomes "song"; the shared stamp pairs
        // the arrangement with its MIDI copy.
        if (arr.size() >= 6) arr.resize(arr.size() - 6);
        Host().SaveArr(folder + arr + stamp + ".c2arr");
    }
}

} // namespace

// Returns false on a cancel or a failed write, and fileName then keeps its old value. Changes made
// to the tracks along the way, such as a new order, stay.
bool TMidiIO::SaveFile(std::string& fileName, bool saveAs, bool mustSave)
{
    if (wasType2) {
        int answer = Host().Ask(DlgKind::Confirmation, "",
                                "This file was originally a Format 2 file. It has been converted\r\n"
                                " to a Format 1 file with multiple Sequences.\r\n"
                                "It cannot be save in Format 2 but in Format 1.\r\n"
                                "Do you want to proceed with a \"Save As...\"?",
                                mbYes | mbNo, mrYes);
        if (answer != mrYes) return false;
        saveAs = true;
    }
    std::string name = fileName;
    if (fs::path(name).extension().empty()) name += ".mid";
    int format = midiType;
    if (isReadOnly || saveAs) {
        // A save that must happen asks again after a cancel, a few times: a host without a
        // user must not keep us here for ever.
        int insisted = 0;
        for (;;) {
            std::optional<SaveMidiChoice> choice = Host().AskSaveMidiName(name, origMidiType);
            if (!choice) {
                Host().Message(DlgKind::Information, "File was NOT saved");
                // Three cancels are answered with the warning; the fourth ends the save.
                if (mustSave && insisted++ < 3) {
                    Host().Message(DlgKind::Warning, "You MUST save the file now");
                    continue;
                }
                return false;
            }
            if (IsReadOnlyFile(choice->FileName)) {
                int answer =
                    Host().Ask(DlgKind::Error, "", "File is Read-Only. You must change the file name!",
                               mbOK | mbCancel, mrCancel);
                // Goes back to the name dialog without counting as a cancel.
                if (answer == mrOk) continue;
                return false;
            }
            name = choice->FileName;
            format = choice->Format == 0 ? 0 : 1;
            break;
        }
    }

    // Track order: the file's order unless the user takes the new one. An order that is no
    // longer a permutation of the rows is replaced by the rows' order.
    const int n = std::min(NumMidiTracks, MaxTracks);
    // Row numbers in the order their chunks are written; rows count from 1, this vector from 0.
    std::vector<int> rows(static_cast<size_t>(n));
    bool permutation = true, reordered = false, newOrderTaken = false;
    {
        // at[p] is the row whose place in the file is p, and 0 marks a free place, which exposes
        // duplicates. Places 2, 3, 1 for rows 1 to 3 give the rows 3, 1, 2.
        std::vector<int> at(static_cast<size_t>(n) + 1, 0);
        for (int r = 1; r <= n; ++r) {
            const int p = Tracks[r].OrigTrack;
            if (p < 1 || p > n || at[static_cast<size_t>(p)]) {
                permutation = false;
                break;
            }
            at[static_cast<size_t>(p)] = r;
        }
        for (int p = 1; p <= n; ++p) {
            rows[static_cast<size_t>(p - 1)] = permutation ? at[static_cast<size_t>(p)] : p;
            if (rows[static_cast<size_t>(p - 1)] != p) reordered = true;
        }
    }
    // A broken order is renumbered without a question; an intact one only if the user agrees.
    if (!permutation || (reordered && Host().Ask(DlgKind::Confirmation, "", "Save the new track order?",
                                                 mbYes | mbNo, mrYes) == mrYes)) {
        for (int r = 1; r <= n; ++r) {
            Tracks[r].OrigTrack = static_cast<uint16_t>(r);
            rows[static_cast<size_t>(r - 1)] = r;
        }
        newOrderTaken = permutation;
    }

    // Taken off every time written; with no silence set or the engine stopped, times go out
    // unshifted.
    const int32_t silence =
        (Host().InitialSilenceBeats() > 0 && Host().EnginePlaying()) ? GetInitialSilence() : 0;

    int skipped = 0;
    std::vector<uint8_t> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format)};
    const uint16_t chunks = static_cast<uint16_t>(format == 0 ? 1 : n);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(chunks >> 8), static_cast<uint8_t>(chunks & 0xFF),
                               static_cast<uint8_t>((PPQN >> 8) & 0xFF), static_cast<uint8_t>(PPQN & 0xFF)});
    ChunkWriter writer(*this, format, silence, skipped);
    if (format == 0) {
        int32_t end = 0;
        // The single merged track ends where the longest row does.
        for (int r : rows)
            end = std::max(end, Tracks[r].EndOfTrack);
        auto chunk = writer.Write(CombineTracks(rows), HasSmpteOffset, end);
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    } else {
        for (size_t p = 0; p < rows.size(); ++p) {
            const std::vector<WrittenEvent> events = RowEvents(rows[p]);
            // The SMPTE offset belongs at the start of the first track only.
            auto chunk = writer.Write(events, p == 0 && HasSmpteOffset, Tracks[rows[p]].EndOfTrack);
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
    }
    // The new file goes to a temporary file beside the target (through a link, to the file it
    // names) and replaces the old one in one rename; any failure leaves the old file whole.
    const bool targetExists = platform::FileExists(name);
    platform::ReplaceReport report;
    platform::ReplaceOptions options;
    options.fallbackFolder = Host().TempFolder();
    options.beforeReplace = [&] {
        if (targetExists && Host().MidiHistoryOption()) SaveBackup(*this, name);
    };
    platform::CleanStalePartials(FolderOf(name));
    if (!platform::ReplaceFile(name, std::string(bytes.begin(), bytes.end()), &report, options)) {
        using Failure = platform::PartialFile::Failure;
        if (report.failure == Failure::NoTemp)
            Host().Message(DlgKind::Error, "Cannot create a temporary file. Cannot save the file. Sorry.");
        else if (report.failure == Failure::Target)
            Host().Message(DlgKind::Error, "Could not write file " + name + ": " + report.reason);
        else
            Host().Message(DlgKind::Error, "Could not write file " + name);
        ods("RenameFile not ok %d", report.error);
        return false;
    }
    // From here on the new file is in place, so the state that describes it may change.
    NewUnsavedFile = false;
    if (skipped > 0) Host().Message(DlgKind::Information, Fmt("Skipped %d unknown meta events", skipped));
    Host().StatusText("Created file " + name);
    for (int r = 1; r <= n; ++r)
        Tracks[r].UndoData.clear();
    // Must be read after the swap to get the new file's age.
    File_Age = MyFileAge(name);
    Filename = name;
    fileName = name;
    Host().ResetUndoUi();
    if (newOrderTaken && !Host().ArrFilename().empty()) {
        Host().ArrHasChanged(true);
        Host().SaveArr("");
    }
    return true;
}

} // namespace song
