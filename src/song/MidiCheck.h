#pragma once
// A quick look at a MIDI file's chunks before it is read: whether it can be opened at all, is a
// MIDI file, and holds every chunk its headers announce. The command-line tools and the program's
// open say the same thing about the same file.
#include <string>

namespace song {

struct MidiFileCheck
{
    std::string problem; // empty: the file is whole
    bool fatal = false;  // false: a warning, the part that is there can be read
};

MidiFileCheck CheckMidiFile(const std::string& path);

} // namespace song
