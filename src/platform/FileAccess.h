#pragma once
// The one way files from outside are opened. A song, bank, arrangement, playlist or settings file
// may name anything: a folder, a named pipe (opening one blocks until a writer comes), a device
// (/dev/zero never ends), a socket or a link loop. Readers open through OpenInput, which refuses
// everything but a regular file without ever waiting on it; writers put their file in place
// through PartialFile (or ReplaceFile), which writes beside the target and renames over it only
// when the file is complete, so a failed or killed write never destroys the file that was there.
#include <cstdio>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The reason given for folders, pipes, devices and sockets.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// The folder part of a path ("." when it has none).
std::string FolderOfFile(const std::string& path);

// The system's text for an error number as a phrase ("permission denied").
std::string ErrorText(int err);

// Opens a regular file to read (blocking reads, close-on-exec). -1 and the reason when it cannot:
// "not a regular file", or the system's words ("no such file or directory", "permission denied",
// "too many levels of symbolic links").
int OpenInput(const std::string& path, std::string* why = nullptr);
// The same as a stdio stream opened "rb"; nullptr and the reason when it cannot.
std::FILE* OpenInputFile(const std::string& path, std::string* why = nullptr);
// Why a file cannot be read; empty when it can.
std::string InputProblem(const std::string& path);

// An input stream over OpenInput: in a failed state (and Why() says why) when the file cannot be
// read.
class InputStream : public std::istream
{
  public:
    explicit InputStream(const std::string& path);
    ~InputStream() override;
    bool IsOpen() const { return buf_ != nullptr; }
    const std::string& Why() const { return why_; }

  private:
    std::unique_ptr<std::streambuf> buf_;
    std::string why_;
};

// Reads up to maxBytes of a file; truncated tells whether it held more. False (and why) when the
// file cannot be read.
bool ReadFileBytes(const std::string& path, std::string& out, std::size_t maxBytes, bool* truncated = nullptr,
                   std::string* why = nullptr);

// Where a file written under this name really lands: symbolic links are followed to the file they
// name (also one that does not exist yet). Refuses a target that exists and is not a regular file,
// one inside the device folder /dev, and names that cannot be resolved (a link loop); false and
// the reason then.
bool ResolveOutput(const std::string& path, std::string& target, std::string* why = nullptr);
// Why nothing can be written under this name (the checks of ResolveOutput, and whether its folder
// takes a new file); empty when it can. Nothing is left behind.
std::string OutputProblem(const std::string& path);

// The file operations a replace is made of. Tests install their own to make a step fail.
class FileOps
{
  public:
    virtual ~FileOps() = default;
    // Creates a new unique file from a template ending in "XXXXXX"; returns its descriptor (the
    // template becomes the name), or -1 with errno set.
    virtual int MakeTemp(std::string& pathTemplate);
    // Moves a file over another; 0 on success, else an errno value.
    virtual int Rename(const std::string& from, const std::string& to);
    // Copies a file, replacing the target; false on failure.
    virtual bool Copy(const std::string& from, const std::string& to);
};
FileOps& Files();
void SetFileOps(FileOps* ops); // nullptr restores the system's

// A file written under a temporary name beside its target. Commit renames it over the target in
// one step; a run that ends otherwise (an error, Discard, the destructor, or a killed process)
// leaves the target as it was. The temporary carries a lock while it is written, so that
// CleanStalePartials can tell the leftovers of a killed run from a file still being written.
class PartialFile
{
  public:
    enum class Failure { None, Target, NoTemp, Write, Move };

    PartialFile() = default;
    ~PartialFile() { Discard(); }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Resolves the target (ResolveOutput) and creates the temporary beside it, with the target's
    // permissions (or the usual ones for a new file). With a fallback folder the temporary goes
    // there when the target's folder takes none. False and the reason when it cannot.
    bool Create(const std::string& target, std::string* why = nullptr,
                const std::string& fallbackFolder = {});
    bool IsOpen() const { return fd_ >= 0; }
    // Where the bytes go until Commit, and where they end up.
    const std::string& Path() const { return temp_; }
    const std::string& Target() const { return target_; }
    int Descriptor() const { return fd_; }
    // Appends bytes to the temporary through its descriptor.
    bool Write(const void* data, std::size_t size, std::string* why = nullptr);
    // Flushes the temporary to disk and renames it over the target. False (temporary removed,
    // target untouched) when it cannot.
    bool Commit(std::string* why = nullptr);
    // Removes the temporary; the target stays as it was.
    void Discard();
    Failure LastFailure() const { return failure_; }
    // The error number of the last failure (EINVAL for a target that is not a regular file).
    int LastError() const { return error_; }

  private:
    bool Fail(Failure failure, int err, std::string* why);

    int fd_ = -1;
    std::string temp_, target_;
    Failure failure_ = Failure::None;
    int error_ = 0;
};

// Removes the temporaries killed runs left in a folder (those nobody holds locked any more);
// returns how many were removed.
int CleanStalePartials(const std::string& folder);
// Whether a name is one of PartialFile's temporaries.
bool IsPartialFileName(std::string_view fileName);

} // namespace platform
