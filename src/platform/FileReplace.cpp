/*
 * Reads whole files or their heads, and puts new contents in place by creating a PartialFile,
 * filling it and committing it, in that order. The first failed step stops the rest, and the
 * PartialFile's destructor then discards the temporary. A rename that must not replace is asked of
 * the kernel first, with a hard link as the second way.
 */
#include "platform/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace platform {

bool ReadWholeFile(const std::string& fileName, std::string& out)
{
    return ReadFileBytes(fileName, out, out.max_size());
}

bool ReadFileHead(const std::string& fileName, std::size_t maxBytes, std::string& out, bool& truncated)
{
    return ReadFileBytes(fileName, out, maxBytes, &truncated);
}

bool ReplaceFile(const std::string& fileName, const std::string& data, ReplaceReport* report,
                 const ReplaceOptions& options)
{
    PartialFile file;
    std::string why;
    bool ok =
        file.Create(fileName, &why, options.fallbackFolder) && file.Write(data.data(), data.size(), &why);
    if (ok && options.beforeReplace) options.beforeReplace();
    ok = ok && file.Commit(&why);
    if (report) {
        report->failure = ok ? PartialFile::Failure::None : file.LastFailure();
        report->reason = ok ? std::string() : why;
        report->error = ok ? 0 : file.LastError();
    }
    return ok;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, such as EEXIST for a target that is there, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A filesystem without that flag: a hard link fails when the target exists, and the old name
    // goes only once the new one is there.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    // The file has two names here, so when the old one cannot go the new one is taken back.
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

} // namespace platform
