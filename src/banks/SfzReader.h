#pragma once
// SFZ instruments: a text of sections holding opcodes, read into one preset, one instrument and
// one split per region (FileType 8). Samples stay in their WAV files and are decoded on demand;
// Ogg Vorbis samples are decoded while reading through libvorbisfile, loaded at run time.
#include "banks/Sf2Riff.h"

#include <string>
#include <string_view>

namespace banks {

// 0 when the file was read (also partly); -4 when it does not exist; -1 when it cannot be opened.
int ReadSFZFile(const std::string& filename, TSf2Riff& Sf2);
// The same for SFZ text already in memory; sample names are resolved beside sfzPath.
int ReadSfzText(std::string_view text, const std::string& sfzPath, TSf2Riff& Sf2);

// Note names as the reader knows them: "c-1" is key 0, "c4" 60, "g9" 127; a number is clamped
// to 0..255; an unknown name gives 0.
int SfzKeyNumber(std::string_view value);

} // namespace banks
