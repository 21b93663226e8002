#pragma once
// Whole-file reads and writes. A write replaces the file through a temporary file in the same
// folder and a rename, so a failure at any point leaves the old file as it was.
#include <cstddef>
#include <string>

namespace platform {

// False when the file cannot be opened.
bool ReadWholeFile(const std::string& fileName, std::string& out);
// Reads at most maxBytes; truncated tells whether the file held more.
bool ReadFileHead(const std::string& fileName, std::size_t maxBytes, std::string& out, bool& truncated);
// Writes data in place of the file (through a symbolic link to the file it names); the file keeps
// its permissions. False, and nothing changed, when it cannot.
bool ReplaceFile(const std::string& fileName, const std::string& data);
// Renames without ever replacing an existing file; false when the target exists or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

} // namespace platform
