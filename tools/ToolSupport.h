#pragma once
// What the command-line tools share: the help option, and plain reasons why an input file cannot be
// read or an output file cannot be written.
#include "platform/FileAccess.h"
#include "song/MidiCheck.h"

#include <cerrno>
#include <string>
#include <string_view>

namespace tools {

inline bool HelpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") return true;
    return false;
}

// The tools say "not found" for a file that is not there.
inline std::string Worded(const std::string& why)
{
    return why == platform::ErrorText(ENOENT) ? "not found" : why;
}

// Why an input file cannot be opened at all (a folder, pipe or device is not a regular file; a link
// loop or a file without read permission gives the system's reason); empty when it can.
inline std::string InputProblem(const std::string& path)
{
    return Worded(platform::InputProblem(path));
}

using MidiCheck = song::MidiFileCheck;

// Whether a MIDI file can be read, and whether it holds every chunk its headers announce.
inline MidiCheck CheckMidiFile(const std::string& path)
{
    MidiCheck check = song::CheckMidiFile(path);
    check.problem = Worded(check.problem);
    return check;
}

// Why nothing can be written under a name (folders, devices, pipes and the device folder are
// refused; a link is followed to its file); empty when it can. Nothing is left behind.
inline std::string OutputProblem(const std::string& path)
{
    return platform::OutputProblem(path);
}

} // namespace tools
