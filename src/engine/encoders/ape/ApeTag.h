#pragma once
// APEv2 tags at the end of an APE file: header, UTF-8 text items, footer.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine::ape {

inline constexpr uint32_t TagVersion = 2000;
inline constexpr size_t TagFrameBytes = 32; // header and footer each

using TagItems = std::vector<std::pair<std::string, std::string>>; // key, UTF-8 value

// The whole tag (header, items in the given order, footer). Items with an empty value are left out.
std::vector<uint8_t> BuildApeTag(const TagItems& items);

// Length of the APE tag (header included) at the end of a file of `fileSize` bytes whose last
// 32 bytes are `footer`; 0 when there is no valid tag.
uint64_t ExistingTagBytes(const uint8_t* footer, uint64_t fileSize);

// Writes the simple tag (Artist, Album, Title, Comment, Genre, Year, Track; null or empty values
// are not written), replacing a tag already at the end of the file. Returns 0 or an ErrorCode.
// Keeping an existing tag's other fields (clearFirst false with a tag present) and ID3v1 tags
// are not supported.
int TagFileSimple(const char* fileName, const char* artist, const char* album, const char* title,
                  const char* comment, const char* genre, const char* year, const char* track,
                  bool clearFirst, bool useOldId3);

} // namespace engine::ape
