// cv2-songinfo FILE [--write OUT.mid [--format 0|1]]: reads a MIDI file as a batch read does
// (messages go to the log), prints one JSON object describing the song and optionally writes the
// song to another MIDI file.
#include "../JsonText.h"
#include "../ToolSupport.h"
#include "playback/SongTimes.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"
#include "song/TrackTable.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

using tools::JsonString;

const char* const kUsage = "usage: cv2-songinfo FILE [--write OUT.mid [--format 0|1]]\n"
                           "Prints the song of a MIDI file as JSON; --write saves it as another MIDI file.\n";

// Returns the exit code for a bad command line, so the argument loop can leave main with it
// directly. Code 1 is kept for files that cannot be read or written.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Diagnostics go to stderr because stdout carries the JSON object and must stay parseable.
void Say(const std::string& text)
{
    std::fprintf(stderr, "cv2-songinfo: %s\n", text.c_str());
}

// Answers the writer's save dialog with the name and format from the command line; errors go to
// stderr.
class ToolHost : public song::BatchSongHost
{
  public:
    std::string out;
    int format = 1;
    // Set by an Error message and not cleared again; main reads it after SaveFile to decide the
    // exit code.
    bool failed = false;
    void Message(song::DlgKind kind, std::string_view text) override
    {
        if (kind == song::DlgKind::Error) {
            failed = true;
            // A string_view need not end in a null character, so the length is passed as the
            // precision, which printf takes as an int.
            std::fprintf(stderr, "cv2-songinfo: %.*s\n", static_cast<int>(text.size()), text.data());
        } else {
            song::BatchSongHost::Message(kind, text);
        }
    }
    std::optional<song::SaveMidiChoice> AskSaveMidiName(std::string_view, int) override
    {
        // Both arguments are ignored: the command line has already settled the name and format.
        return song::SaveMidiChoice{out, format};
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (tools::HelpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string file;
    ToolHost host;
    bool write = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, matches no branch and ends in Usage(), since
        // its leading dash also keeps it from being taken as the file.
        if (arg == "--write" && i + 1 < argc) {
            host.out = argv[++i];
            write = true;
        } else if (arg == "--format" && i + 1 < argc) {
            const std::string f = argv[++i];
            if (f != "0" && f != "1") return Usage();
            host.format = f == "0" ? 0 : 1;
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            // Only the first plain argument becomes the input; a second one, or an empty one, is a
            // usage error.
            file = arg;
        } else {
            return Usage();
        }
    }
    if (file.empty()) return Usage();
    const tools::MidiCheck check = tools::CheckMidiFile(file);
    if (!check.problem.empty())
        Say(file + ": " + check.problem + (check.fatal ? "" : "; reading what it holds"));
    if (check.fatal) return 1;
    // The output is tested before the song is read, so a bad path ends the run with no JSON
    // printed.
    if (write)
        if (const std::string why = tools::OutputProblem(host.out); !why.empty()) {
            Say("cannot create " + host.out + ": " + why);
            return 1;
        }
    // The host is installed before reading so that messages from the read reach it too.
    song::SetSongHost(&host);
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    if (!song::MidiIO->ReadFile(file, true) || song::NumMidiTracks == 0) {
        const std::string& why = song::MidiIO->ReadError;
        Say(file + ": " + (why.empty() ? std::string("no song could be read from it") : why));
        return 1;
    }
    song::MidiIO->AnalyzeTracks(0);
    const playback::SongLength length = playback::GetSongLength(nullptr, 0, {1.0, 44100});
    long totalNotes = 0;
    std::string tracks;
    for (int r = 1; r <= song::NumTracks; ++r) {
        const auto& row = song::Tracks[r];
        long notes = 0;
        // A note-on with velocity 0 is MIDI's other form of note-off, so a pair with velocities 64
        // and 0 counts as one note.
        for (const auto& e : row.Data)
            if (e.Ctrl == song::evNoteOn && e.Vel > 0) ++notes;
        totalNotes += notes;
        if (r > 1) tracks += ",";
        // the program (from 0) and bank a track starts with; none without channel events
        const bool voiced = row.MidiChnl >= 0;
        tracks += "{\"row\":" + std::to_string(r) + ",\"name\":" + JsonString(row.TrName) +
                  ",\"channel\":" + std::to_string(row.MidiChnl) +
                  ",\"program\":" + (voiced ? std::to_string(row.DefPreset) : "null") +
                  ",\"bank\":" + (voiced ? std::to_string(row.DefBank) : "null") +
                  ",\"notes\":" + std::to_string(notes) + ",\"events\":" + std::to_string(row.Data.size()) +
                  "}";
    }
    // The JSON goes out before the save, so a failed write still leaves a full object on stdout,
    // with exit code 1.
    std::printf("{\"file\":%s,\"format\":%d,\"ppqn\":%d,\"num_tracks\":%d,\"total_notes\":%ld,"
                "\"length_seconds\":%.3f,\"tracks\":[%s]}\n",
                JsonString(file).c_str(), song::MidiIO->origMidiType, song::MidiIO->PPQN, song::NumMidiTracks,
                totalNotes, static_cast<double>(length.seconds), tracks.c_str());
    if (write) {
        // Success needs both no Error message and a Filename equal to the name after SaveFile.
        std::string name = host.out;
        song::MidiIO->SaveFile(name, true, false);
        if (host.failed || song::MidiIO->Filename != name) {
            Say("cannot write " + host.out);
            return 1;
        }
    }
    return 0;
}
