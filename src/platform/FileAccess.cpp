/*
 * Opens files for reading and replaces output files by way of a temporary. Reading goes through
 * OpenInput, which accepts regular files only. Writing starts with ResolveOutput, which follows
 * links to the real target; PartialFile then creates and locks a temporary, Write fills it, and
 * Commit syncs it and renames it over the target, which keeps its old content until then. A failed
 * Write or Commit discards the temporary. CleanStalePartials removes temporaries whose lock nobody
 * holds, and the replaceable FileOps object makes and renames them.
 */
#include "platform/FileAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <filesystem>

namespace platform {

namespace {

// Temporaries are hidden names beside their target: ".song.wav.cv2part-AB12CD".
constexpr std::string_view kPartialMark = ".cv2part-";
constexpr std::size_t kMaxNameBytes = 200; // room for the mark within NAME_MAX

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Say(std::string* why, std::string_view text)
{
    if (why) *why = std::string(text);
}

bool InDeviceFolder(const std::string& folder)
{
    // The slash test keeps a folder such as "/devices" from counting as under "/dev". "/dev/shm"
    // is exempt because it holds ordinary files in memory.
    auto under = [&](std::string_view root) {
        return folder == root || (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
                                  folder[root.size()] == '/');
    };
    return under("/dev") && !under("/dev/shm");
}

// The rename puts a new file in the target's place, so an existing target's permission bits are
// carried over. A new file gets 0666 less the umask: 022 gives 0644.
mode_t NewFileMode(const std::string& target)
{
    struct stat st
    {
    };
    if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Syncing the folder makes the rename itself last through a power loss. It is best effort: a
// failure is not reported.
void SyncFolder(const std::string& folder)
{
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

FileOps systemOps;
FileOps* installedOps = nullptr;

} // namespace

std::string FolderOfFile(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string ErrorText(int err)
{
    char buf[256];
    // The GNU strerror_r may return a fixed string and leave buf untouched, so only its return
    // value is used.
    std::string text = ::strerror_r(err, buf, sizeof buf);
    // "No such file" becomes "no such file", to fit inside a sentence; a text starting with two
    // capitals stays as it is.
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

int OpenInput(const std::string& path, std::string* why)
{
    // Without O_NONBLOCK opening a named pipe waits for a writer; the flag is cleared again below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st
    {
    };
    if (fd < 0) {
        // Saved first because the stat below may change errno, which callers read after a failure.
        const int err = errno;
        // A socket cannot be opened at all; say what it is rather than "no such device".
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            Say(why, kNotRegularFile);
        else
            Say(why, ErrorText(err));
        errno = err;
        return -1;
    }
    // Checked on the open descriptor and not the path, so the answer holds for this very file even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Say(why, kNotRegularFile);
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenInputFile(const std::string& path, std::string* why)
{
    const int fd = OpenInput(path, why);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds; otherwise it must be closed here.
    if (!f) {
        Say(why, ErrorText(errno));
        ::close(fd);
    }
    return f;
}

std::string InputProblem(const std::string& path)
{
    std::string why;
    const int fd = OpenInput(path, &why);
    if (fd < 0) return why.empty() ? std::string("cannot be opened") : why;
    ::close(fd);
    return {};
}

InputStream::InputStream(const std::string& path) : std::istream(nullptr)
{
    const int fd = OpenInput(path, &why_);
    if (fd >= 0)
        buf_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary, 8192);
    // The base starts with a null buffer, which sets badbit; rdbuf with a real buffer clears that
    // state.
    if (buf_)
        rdbuf(buf_.get());
    else
        setstate(std::ios::failbit);
}

InputStream::~InputStream()
{
    // buf_ is destroyed before the istream base, so the base must let go of it first.
    rdbuf(nullptr);
}

bool ReadFileBytes(const std::string& path, std::string& out, std::size_t maxBytes, bool* truncated,
                   std::string* why)
{
    out.clear();
    if (truncated) *truncated = false;
    const int fd = OpenInput(path, why);
    if (fd < 0) return false;
    struct stat st
    {
    };
    // The size is only a hint for reserving memory; the loop reads until end of file or maxBytes.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(std::min<std::size_t>(std::size_t(st.st_size), maxBytes));
    char buf[65536];
    bool ok = true;
    while (out.size() < maxBytes) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, maxBytes - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Say(why, ErrorText(errno));
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buf, std::size_t(n));
    }
    // One byte more tells a file of exactly maxBytes from a longer one. A limit of 100000 on a
    // file of 150000 bytes stops at 100000, and the extra read then sets truncated.
    if (ok && truncated && out.size() >= maxBytes) {
        char extra;
        *truncated = ::read(fd, &extra, 1) == 1;
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

bool ResolveOutput(const std::string& path, std::string& target, std::string* why)
{
    if (path.empty()) {
        Say(why, ErrorText(ENOENT));
        errno = ENOENT;
        return false;
    }
    // Follow the links one by one: a link to a file that does not exist yet names where it goes.
    std::string name = path;
    for (int hops = 0;; ++hops) {
        struct stat st
        {
        };
        if (::lstat(name.c_str(), &st) != 0) {
            // Nothing exists under this name, so it is the file to be created.
            if (errno == ENOENT) break;
            Say(why, ErrorText(errno));
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode)) {
                Say(why, kNotRegularFile);
                errno = EINVAL;
                return false;
            }
            break;
        }
        // Links that form a circle would never end; they stop here with ELOOP.
        if (hops >= 40) {
            Say(why, ErrorText(ELOOP));
            errno = ELOOP;
            return false;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(name.c_str(), link, sizeof link - 1);
        if (n < 0) {
            Say(why, ErrorText(errno));
            return false;
        }
        const std::string to(link, std::size_t(n));
        // A relative link counts from the link's own folder: "/a/b/link" pointing to "../c.wav"
        // gives "/a/b/../c.wav".
        name = !to.empty() && to[0] == '/' ? to : FolderOfFile(name) + "/" + to;
    }
    // Only the folder is resolved, since realpath fails on a file that does not exist yet. The
    // folder itself must exist.
    char* real = ::realpath(FolderOfFile(name).c_str(), nullptr);
    if (!real) {
        Say(why, ErrorText(errno));
        return false;
    }
    const std::string folder = real;
    std::free(real);
    if (InDeviceFolder(folder)) {
        Say(why, "inside the device folder /dev");
        errno = EINVAL;
        return false;
    }
    target = (folder == "/" ? std::string() : folder) + "/" + NameOf(name);
    return true;
}

std::string OutputProblem(const std::string& path)
{
    std::string target, why;
    if (!ResolveOutput(path, target, &why)) return why;
    // A rename needs write access to the folder alone, so a read-only target has to be refused
    // explicitly.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return ErrorText(errno);
    PartialFile probe;
    if (!probe.Create(target, &why)) return why;
    return {};
}

// ---- File operations ------------------------------------------------------------------------

int FileOps::MakeTemp(std::string& pathTemplate)
{
    // mkostemp writes the chosen characters over the XXXXXX in place, so the caller's string
    // becomes the real path.
    return ::mkostemp(pathTemplate.data(), O_CLOEXEC);
}

int FileOps::Rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool FileOps::Copy(const std::string& from, const std::string& to)
{
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

FileOps& Files()
{
    return installedOps ? *installedOps : systemOps;
}

// The object is not owned and must outlive its use; null brings back the system operations.
void SetFileOps(FileOps* ops)
{
    installedOps = ops;
}

// ---- Partial files --------------------------------------------------------------------------

bool IsPartialFileName(std::string_view fileName)
{
    // Six is the length of the random ending. In ".song.wav.cv2part-AB12CD" the mark is found at 9
    // and is 9 long, so the name must have 24 characters.
    const std::size_t mark = fileName.rfind(kPartialMark);
    return !fileName.empty() && fileName[0] == '.' && mark != std::string_view::npos &&
           fileName.size() == mark + kPartialMark.size() + 6;
}

// The error code arrives by value because Discard's close and unlink may change errno.
bool PartialFile::Fail(Failure failure, int err, std::string* why)
{
    Say(why, ErrorText(err));
    Discard();
    failure_ = failure;
    error_ = err;
    return false;
}

bool PartialFile::Create(const std::string& target, std::string* why, const std::string& fallbackFolder)
{
    Discard();
    failure_ = Failure::None;
    error_ = 0;
    if (!ResolveOutput(target, target_, why)) {
        failure_ = Failure::Target;
        error_ = errno;
        return false;
    }
    const std::string hidden =
        "." + NameOf(target_).substr(0, kMaxNameBytes) + std::string(kPartialMark) + "XXXXXX";
    temp_ = FolderOfFile(target_) + "/" + hidden;
    fd_ = Files().MakeTemp(temp_);
    // The first attempt's error is kept, so when the fallback folder fails too, the target
    // folder's reason is reported.
    const int err = errno;
    if (fd_ < 0 && !fallbackFolder.empty()) {
        temp_ = fallbackFolder + (fallbackFolder.back() == '/' ? "" : "/") + hidden;
        fd_ = Files().MakeTemp(temp_);
    }
    if (fd_ < 0) {
        // Cleared so that the Discard inside Fail does not unlink a file that was never created.
        temp_.clear();
        return Fail(Failure::NoTemp, err ? err : EACCES, why);
    }
    // The lock tells CleanStalePartials that this file is still being written; it goes with the
    // process.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    ::fchmod(fd_, NewFileMode(target_));
    return true;
}

bool PartialFile::Write(const void* data, std::size_t size, std::string* why)
{
    const char* p = static_cast<const char*>(data);
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A write
    // of zero bytes is reported as a full disk instead of being repeated forever.
    while (size > 0) {
        const ssize_t n = fd_ < 0 ? -1 : ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(Failure::Write, n == 0 ? ENOSPC : fd_ < 0 ? EBADF : errno, why);
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool PartialFile::Commit(std::string* why)
{
    if (fd_ < 0) return Fail(Failure::Write, EBADF, why);
    // Data must be on disk before the rename, or a crash could leave the target's name on
    // incomplete content. EINVAL means the file cannot be synced at all, which is no write
    // failure.
    if (::fsync(fd_) != 0 && errno != EINVAL) return Fail(Failure::Write, errno, why);
    if (const int err = Files().Rename(temp_, target_); err != 0) return Fail(Failure::Move, err, why);
    ::close(fd_);
    // The descriptor, and the lock with it, is held until the rename is done, so the cleaner
    // cannot take the temporary before that.
    fd_ = -1;
    temp_.clear();
    SyncFolder(FolderOfFile(target_));
    return true;
}

void PartialFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

int CleanStalePartials(const std::string& folder)
{
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        if (!IsPartialFileName(e->d_name)) continue;
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + e->d_name;
        // O_NOFOLLOW refuses a link carrying such a name, and O_NONBLOCK keeps a named pipe from
        // stalling the scan.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st
        {
        };
        // Only a regular file nobody holds locked is a leftover.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

} // namespace platform
