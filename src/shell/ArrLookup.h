#pragma once
// The lookup from a MIDI file to its arrangement, shared by the whole program: built once by one
// scan of the arrangement folder (each arrangement's [Arrangement] "Midi file" and [File] "Has midi
// data" read once), then answered from memory. Arrangements found later beside their MIDI file are
// added to the same lists. GUI thread only.
#include <string>
#include <unordered_map>
#include <vector>

namespace shell {

// One pair of lists: entry i of ArrFiles is an arrangement, entry i of MidiFiles the MIDI file it names.
struct ArrLookupPair
{
    std::vector<std::string> ArrFiles;
    std::vector<std::string> MidiFiles;
    std::vector<bool> HasMidiData;

    void Clear();
    // Index of the first entry naming the MIDI file: the exact path first, then ignoring case; -1.
    int Find(const std::string& midiFile) const;
    void Append(const std::string& midiFile, const std::string& arrFile, bool hasMidiData);
    void Reindex();

  private:
    std::unordered_map<std::string, int> exact_;
    std::unordered_map<std::string, int> folded_;
};

// Version-2 (".c2arr") and version-1 (".cvarr") arrangements.
inline ArrLookupPair ArrLookup2, ArrLookup1;

// Rebuilds both lists from the arrangement folder (song::ArrPath); nothing changes when it is missing.
void FindArrFiles();
void FindArrFiles_1and2(const std::string& arrPath, const std::string& ext, ArrLookupPair& pair);
// The arrangement of a MIDI file, or empty: version 2 first, then version 1, then an arrangement of
// the same name beside the MIDI file (which is then kept in the lists).
std::string FindArrFile(const std::string& midiFile);
// The browser's "Arrangement" column of a file: "-" for folders, arrangements and other files,
// the arrangement's file name (with "@" when it holds MIDI data) for a MIDI file that has one,
// empty for a MIDI file without.
std::string ArrangementColumnText(const std::string& path, bool isFolder);

} // namespace shell
