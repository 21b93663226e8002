#pragma once
// Whole-file reads and writes. A write replaces the file through a temporary file in the same
// folder and a rename, so a failure at any point leaves the old file as it was.
#include "platform/FileAccess.h"

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// False when the file cannot be opened (or is no regular file, see OpenInput).
bool ReadWholeFile(const std::string& fileName, std::string& out);
// Reads at most maxBytes; truncated tells whether the file held more.
bool ReadFileHead(const std::string& fileName, std::size_t maxBytes, std::string& out, bool& truncated);

struct ReplaceOptions
{
    // Where the temporary goes when the target's folder takes none.
    std::string fallbackFolder;
    // Runs once the new file is complete, just before it replaces the old one.
    std::function<void()> beforeReplace;
};

struct ReplaceReport
{
    PartialFile::Failure failure = PartialFile::Failure::None;
    std::string reason; // the system's words, or "not a regular file"
    int error = 0;      // the error number (EINVAL for a target that is no regular file)
};

// Writes data in place of the file (through a symbolic link to the file it names); the file keeps
// its permissions. A target that is not a regular file is refused. False, and nothing changed,
// when it cannot; the report says at which step and why.
bool ReplaceFile(const std::string& fileName, const std::string& data, ReplaceReport* report = nullptr,
                 const ReplaceOptions& options = {});
// Renames without ever replacing an existing file; false when the target exists or the rename fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

} // namespace platform
