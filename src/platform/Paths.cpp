/*
 * Works out where the program's folders are and finds files whose recorded path does not fit this
 * machine. A folder lookup asks an environment variable first, then falls back on XDG settings,
 * the home folder or the executable's location, and returns a path ending in '/' so that names can
 * be appended directly. RelocatePath strips the root from a path and has ResolveUnder walk the
 * remaining components below each mount point. Nothing is cached: environment, mount table and
 * disk are consulted again on each call.
 */
#include "platform/Paths.h"

#include "platform/Text.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// An unset variable and one set to nothing both give an empty string, so callers need a single
// test for "not given".
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

void MakeFolders(const std::string& path)
{
    // "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4; starting at 1 skips the root slash. mkdir
    // fails harmlessly on a folder that exists, and its result is ignored, so a real failure shows
    // only when the folder is used.
    for (std::size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
}

std::string ConfigHome()
{
    std::string xdg = Env("XDG_CONFIG_HOME");
    // A relative value is ignored, since the folder would then depend on the current directory.
    if (!xdg.empty() && xdg.front() == '/') return WithSlash(xdg);
    return HomePath() + ".config/";
}

std::string DataHome()
{
    std::string xdg = Env("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.front() == '/') return WithSlash(xdg);
    return HomePath() + ".local/share/";
}

// XDG_DOCUMENTS_DIR from the user-dirs file: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDirsDocuments()
{
    std::ifstream in(ConfigHome() + "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string prefix = "XDG_DOCUMENTS_DIR=";
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // HomePath ends in '/', so the slash of "$HOME/" is cut as well: with home "/home/u/",
        // "$HOME/Documents" becomes "/home/u/Documents".
        if (value.compare(0, 6, "$HOME/") == 0) value = HomePath() + value.substr(6);
        // The first matching line decides. A value that is still not absolute counts as none, and
        // DocumentsPath goes on to its next candidate.
        return value.empty() || value.front() != '/' ? std::string() : value;
    }
    return {};
}

// "\040" and the like in /proc/self/mounts.
std::string UnescapeMountField(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Three characters must follow the backslash, and a first digit of at most 3 keeps the
        // value within one byte. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Roots of the mounted filesystems that can hold user files; CV_MOUNT_POINTS (':'-separated)
// replaces the list.
std::vector<std::string> MountPoints()
{
    std::vector<std::string> roots;
    std::string over = Env("CV_MOUNT_POINTS");
    if (!over.empty()) {
        std::size_t start = 0;
        while (start <= over.size()) {
            std::size_t end = over.find(':', start);
            if (end == std::string::npos) end = over.size();
            // Empty entries are skipped: "/a::/b" gives "/a/" and "/b/".
            if (end > start) roots.push_back(WithSlash(over.substr(start, end - start)));
            start = end + 1;
        }
        return roots;
    }
    static const char* const kPseudo[] = {"proc",        "sysfs",      "devpts",  "cgroup",    "cgroup2",
                                          "mqueue",      "securityfs", "debugfs", "tracefs",   "pstore",
                                          "bpf",         "configfs",   "fusectl", "hugetlbfs", "autofs",
                                          "binfmt_misc", "devtmpfs",   "nsfs",    "efivarfs",  "rpc_pipefs"};
    std::ifstream in("/proc/self/mounts");
    std::string device, dir, type, rest;
    // getline consumes the remaining fields, so the next round starts at the next line's device.
    while (in >> device >> dir >> type && std::getline(in, rest)) {
        bool pseudo = false;
        for (const char* p : kPseudo)
            pseudo = pseudo || type == p;
        if (pseudo) continue;
        std::string root = WithSlash(UnescapeMountField(dir));
        bool seen = false;
        for (const auto& r : roots)
            seen = seen || r == root;
        // Several filesystems may be mounted on one directory; searching it once is enough.
        if (!seen) roots.push_back(root);
    }
    if (roots.empty()) roots.push_back("/");
    return roots;
}

// Empty parts and "." are dropped while ".." is kept, so "/a//./b" gives "a" and "b". A leading
// slash leaves no trace: callers must remember whether the path was absolute.
std::vector<std::string> Components(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

bool Exists(const std::string& path)
{
    struct stat st
    {
    };
    // stat follows links, so a link whose target is gone does not exist here.
    return ::stat(path.c_str(), &st) == 0;
}

// The one entry of dir whose name matches name ignoring case; empty when none or several.
std::string UniqueCaseMatch(const std::string& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string folded = FoldCase(name), found;
    int matches = 0;
    while (dirent* e = ::readdir(d)) {
        if (FoldCase(e->d_name) == folded) {
            found = e->d_name;
            ++matches;
        }
    }
    ::closedir(d);
    // With "Song.mid" and "SONG.MID" both present, a search for "song.mid" finds neither, rather
    // than picking by directory order.
    return matches == 1 ? found : std::string();
}

// Walks the components from base, taking the exact name or else its one case-insensitive match.
std::string ResolveUnder(const std::string& base, const std::vector<std::string>& parts)
{
    std::string current = base;
    for (const std::string& part : parts) {
        std::string next = current + part;
        if (!Exists(next)) {
            // ".." is taken only literally; no case variant of it is looked for.
            std::string match = part == ".." ? std::string() : UniqueCaseMatch(current, part);
            if (match.empty()) return {};
            next = current + match;
        }
        current = next + "/";
    }
    // Each round leaves a trailing '/', which must go before the last component can be tested and
    // returned as a file.
    if (!current.empty()) current.pop_back();
    return Exists(current) ? current : std::string();
}

bool HasDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

} // namespace

std::string HomePath()
{
    std::string home = Env("HOME");
    // The password database stands in when HOME is not set, and "/" when that has no answer
    // either.
    if (home.empty())
        if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    return WithSlash(home.empty() ? "/" : home);
}

std::string ExePath()
{
    std::string over = Env("CV_EXE_PATH");
    if (!over.empty()) return WithSlash(over);
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    // readlink does not terminate the buffer, so the length has to come from n.
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

std::string AppPath()
{
    std::string over = Env("CV_APP_PATH");
    std::string path = over.empty() ? ConfigHome() + "Corvalune/" : WithSlash(over);
    // The folder is made on each call, so a caller may write into it at once, and even a mere
    // lookup creates it.
    MakeFolders(path.substr(0, path.size() - 1));
    return path;
}

std::string DataPath()
{
    std::string over = Env("CV_DATA_PATH");
    std::string path = over.empty() ? DataHome() + "Corvalune/" : WithSlash(over);
    MakeFolders(path.substr(0, path.size() - 1));
    return path;
}

std::string DocumentsPath()
{
    std::string over = Env("CV_DOCUMENTS_PATH");
    if (!over.empty()) return WithSlash(over);
    std::string docs = Env("XDG_DOCUMENTS_DIR");
    if (docs.empty()) docs = UserDirsDocuments();
    // The guess "Documents" counts only when it exists; the home folder is the last resort.
    if (docs.empty() && DirectoryExists(HomePath() + "Documents")) docs = HomePath() + "Documents";
    return docs.empty() ? HomePath() : WithSlash(docs);
}

std::string ShareDir()
{
    std::string over = Env("CV_SHARE_PATH");
    if (!over.empty()) return WithSlash(over);
    // The executable sits in <prefix>/bin.
    std::string exe = ExePath();
    // Without its final slash "/usr/bin/" is cut back to "/usr/". For the fallback "./" no slash
    // remains, npos + 1 wraps to 0, and the result is the relative "share/corvalune2/".
    exe.pop_back();
    return exe.substr(0, exe.rfind('/') + 1) + "share/corvalune2/";
}

std::string FindProgramFile(std::string_view name)
{
    // The per-user folder comes first, so a user's own copy takes precedence over the installed
    // one.
    std::string first = AppPath() + std::string(name);
    if (FileExists(first)) return first;
    for (const std::string& dir : {ExePath(), ShareDir()})
        if (FileExists(dir + std::string(name))) return dir + std::string(name);
    return first;
}

std::vector<std::string> SystemGmBanks()
{
    std::vector<std::string> banks;
    for (const char* name : {"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"}) {
        std::string path = std::string("/usr/share/sounds/sf2/") + name;
        if (FileExists(path)) banks.push_back(path);
    }
    return banks;
}

std::string NormalizeSeparators(std::string_view path)
{
    std::string out(path);
    // A native absolute path may hold a backslash in a name; leave it alone.
    if (!out.empty() && out.front() == '/') return out;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string RelocatePath(std::string_view path)
{
    if (path.empty()) return {};
    std::string original(path);
    // The untouched path is tried before any conversion, because a backslash is a legal character
    // in a native relative name.
    if (Exists(original)) return original;
    std::string p = NormalizeSeparators(path);
    if (Exists(p)) return p;

    bool absolute = !p.empty() && p.front() == '/';
    std::vector<std::string> mounts = MountPoints();
    std::string rest;
    if (HasDrive(p)) {
        // "C:/Songs/a.mid" leaves "/Songs/a.mid", which is then tried below each mount point, for
        // instance as "/media/disk/Songs/a.mid".
        rest = p.substr(2);
    } else if (p.compare(0, 2, "//") == 0) {
        // A network share "\\server\share\dir": the share is its root.
        std::vector<std::string> parts = Components(p);
        // Components 0 and 1 are server and share: "//server/share/dir/a.mid" leaves "/dir/a.mid".
        for (std::size_t i = 2; i < parts.size(); ++i)
            rest += "/" + parts[i];
    } else if (absolute) {
        // Perhaps only the case of a name differs, so the path is walked from "/" before its mount
        // point is given up.
        if (std::string found = ResolveUnder("/", Components(p)); !found.empty()) return found;
        // Strip the mount point the path lies under (the longest that prefixes it).
        std::size_t best = 0;
        // Mount points end in '/', so "/media/usb/" cannot match "/media/usb2/a.mid". The longest
        // must win because "/" prefixes every absolute path.
        for (const std::string& m : mounts)
            if (m.size() > best && p.compare(0, m.size(), m) == 0) best = m.size();
        rest = p.substr(best == 0 ? 1 : best);
    } else {
        // A relative path has no root to exchange; it is resolved against the current directory
        // and the mounts are not searched.
        return ResolveUnder("", Components(p));
    }
    std::vector<std::string> parts = Components(rest);
    // Only a root was given, such as "C:\", so there is no name to search for.
    if (parts.empty()) return {};
    // The first mount point in list order that holds the whole path wins, even if a later one
    // holds it too.
    for (const std::string& m : mounts)
        if (std::string found = ResolveUnder(m, parts); !found.empty()) return found;
    return {};
}

bool FileExists(std::string_view path)
{
    struct stat st
    {
    };
    // Whatever is not a directory counts as a file, devices and pipes included.
    return ::stat(std::string(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path)
{
    struct stat st
    {
    };
    return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsWritableDirectory(std::string_view path)
{
    // Creating an entry in a directory needs search permission as well as write permission.
    return DirectoryExists(path) && ::access(std::string(path).c_str(), W_OK | X_OK) == 0;
}

} // namespace platform
