// Fuzz target: the song's MIDI data read from an arrangement's text, analysed and written again.
#include "platform/IniFile.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    auto arr = platform::MemIniFile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (song::MidiIO->ReadMidiFromArr(arr)) {
        song::MidiIO->AnalyzeTracks(0);
        auto out = platform::MemIniFile::FromText("");
        song::MidiIO->SaveMidiInArr(out);
    }
    return 0;
}
