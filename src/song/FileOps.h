#pragma once
// The file operations the MIDI writer replaces a file with. Tests install their own to make a
// step fail; the program uses the system's.
#include <string>

namespace song {

class FileOps
{
  public:
    virtual ~FileOps() = default;
    // Creates a new unique file from a template ending in "XXXXXX"; returns its descriptor (the
    // template becomes the name), or -1.
    virtual int MakeTemp(std::string& pathTemplate);
    // Moves a file over another; 0 on success, else an errno value.
    virtual int Rename(const std::string& from, const std::string& to);
    // Copies a file, replacing the target; false on failure.
    virtual bool Copy(const std::string& from, const std::string& to);
};

FileOps& Files();
void SetFileOps(FileOps* ops); // nullptr restores the system's

} // namespace song
