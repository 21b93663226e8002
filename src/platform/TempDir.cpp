#include "platform/TempDir.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Creates the folder 0700 when missing; true when it is a folder we own that only we can enter.
// A folder that exists already is left as it is.
bool EnsurePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::mutex gMutex;
std::string gCreated; // the folder made for this process

void RemoveIfEmpty()
{
    ::rmdir(gCreated.c_str());
}

} // namespace

std::string PrivateTempDir()
{
    std::lock_guard lock(gMutex);
    if (const char* over = std::getenv("CV_TEMP_PATH"); over && *over) {
        std::string dir = WithSlash(over);
        if (!EnsurePrivateFolder(dir.substr(0, dir.size() - 1)))
            DebugLine("CV_TEMP_PATH " + dir + " is not a private folder of this user");
        return dir;
    }
    if (gCreated.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = WithSlash(base && *base ? base : "/tmp") + "corvalune-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            // TMPDIR unusable: fall back to /tmp.
            pattern = "/tmp/corvalune-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) {
                DebugLine(std::string("cannot create a private temporary folder: ") + std::strerror(errno));
                return WithSlash(base && *base ? base : "/tmp");
            }
        }
        gCreated = pattern;
        std::atexit(RemoveIfEmpty);
    }
    return WithSlash(gCreated);
}

std::string MakeTempFile(const std::string& suffix)
{
    std::string pattern = PrivateTempDir() + "cv";
    // mkstemps keeps the suffix after the random part.
    if (suffix.find('/') != std::string::npos) return {};
    pattern += "XXXXXX" + suffix;
    int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        DebugLine("cannot create a temporary file in " + PrivateTempDir() + ": " + std::strerror(errno));
        return {};
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    return pattern;
}

bool IsInsidePrivateTemp(const std::string& path)
{
    std::string dir = PrivateTempDir();
    char* realDir = ::realpath(dir.c_str(), nullptr);
    if (!realDir) return false;
    std::string root = WithSlash(realDir);
    std::free(realDir);

    // Canonicalise the folder that holds the path (the file itself may not exist yet), then
    // resolve the last name only when it exists (a link that leads out is outside).
    std::string full = path;
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    std::size_t slash = full.rfind('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
    std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    char* realParent = ::realpath(parent.c_str(), nullptr);
    if (!realParent) return false;
    std::string resolved = WithSlash(realParent) + name;
    std::free(realParent);
    if (char* realFull = ::realpath(resolved.c_str(), nullptr)) {
        resolved = realFull;
        std::free(realFull);
    } else {
        struct stat st
        {
        };
        if (::lstat(resolved.c_str(), &st) == 0) return false; // a dangling link
    }
    return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0;
}

} // namespace platform
