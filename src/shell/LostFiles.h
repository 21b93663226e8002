#pragma once
// The search for lost MIDI files: every arrangement in the arrangement folder whose MIDI file is
// gone is matched by file name against the MIDI files under a folder the user chooses; a match is
// written into the arrangement, and the arrangements still lost can be renamed out of the way.
#include <string>
#include <vector>

namespace shell {

struct LostFileRow
{
    std::string arrFile;  // full path
    std::string caption;  // file name, "=" shown as "»"
    std::string status;   // "@ARR", " - OK -", "FOUND", "LOST"
    std::string midiFile; // the MIDI file found (FOUND)
};

struct LostFileSearch
{
    std::vector<LostFileRow> rows;
    std::vector<std::string> BadArrs; // arrangements whose MIDI file stays lost
    bool anyArrangement = false;
};

// The caption of an arrangement in the list: its file name with every "=" replaced by "»".
std::string LostFileCaption(const std::string& arrFile);
// Checks every arrangement under arrPath against the MIDI files under midiFolder (subfolders
// included) and writes the new path into the arrangements found again.
LostFileSearch SearchLostMidiFiles(const std::string& arrPath, const std::string& midiFolder);
// Renames each arrangement to its name + ".bad", never over an existing file; the names not
// renamed are returned.
std::vector<std::string> HideLostArrangements(const std::vector<std::string>& badArrs);

} // namespace shell
