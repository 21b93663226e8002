// Fuzz target: the MIDI file reader and the track analysis that follows every read, and the quick
// check of a file's chunks that comes before an open.
#include "fuzz_input.h"
#include "song/MidiCheck.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    if (song::MidiIO->ReadFromMemory("fuzz.mid", data, size, true) && song::NumMidiTracks > 0)
        song::MidiIO->AnalyzeTracks(0);
    const std::string path = fuzzinput::WriteInputFile("midi", ".mid", data, size);
    if (!path.empty()) song::CheckMidiFile(path);
    return 0;
}
