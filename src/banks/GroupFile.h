#pragma once
// Group files (".sfgrp"): an INI file that gives each General MIDI program (section "Bank 0")
// and each standard percussion kit (section "Bank 128") a preset of another sound file. Reading
// one builds a composite bank (FileType 7) whose instruments and samples are imported from the
// source banks; the sample data stay in the source files.
#include "banks/Sf2Riff.h"

#include <string>
#include <vector>

namespace banks {

// Reads a group file into bank. 0 on success (rows whose source cannot be used become "NOT FOUND"
// presets), -4 when the file does not exist. A group file that names itself, directly or through
// other group files, is refused at the row that closes the circle.
int ReadGroupFile(const std::string& fileName, TSf2Riff& bank);

// One row as the group-file editor saves it.
struct TGroupRow
{
    int Number = 0;   // program 0..127, or kit index 0..15 into PercussionSets
    std::string File; // source sound file; rows without one are not written
    std::string Name; // display name of the entry
    uint16_t Bank = 0;
    uint16_t Preset = 0;
    int Volume = 100; // percent
    std::string Stored; // when set, the row's value exactly as read before (its file is missing)
};

// Writes the rows of both sections ("Bank 0", "Bank 128") in one piece, keeping other sections
// of an existing file. A section with no rows is erased. Rows whose file or name cannot be
// stored so that they read back the same are skipped with a log line. False, with the error
// "Could not write to Group file - access forbidden", when the file cannot be written.
bool WriteGroupFile(const std::string& fileName, const std::vector<TGroupRow>& melodic,
                    const std::vector<TGroupRow>& percussion, INoticeSink& notices);

// The fields of a row's value: cut at '|' outside double-quoted parts, quotes kept, empty fields dropped.
std::vector<std::string> SplitGroupValue(std::string_view value);

} // namespace banks
