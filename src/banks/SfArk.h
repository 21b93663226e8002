#pragma once
// ".sfark" banks: compressed SoundFonts, extracted once to a ".sf2" by the sfArk decompression
// library (loaded at run time as "sfArkDLL.dll") and then read as a SoundFont (FileType 2, the
// bank's FileName naming the extracted file).
//
// Where the extracted file goes: beside the ".sfark" when extracted files are kept for later
// use, else into the program's private temporary folder, from where RemoveExtractedFiles deletes
// it when the program closes. An ".sf2" of the same name beside the ".sfark" is used as it is.
// Extraction writes into a private work folder first, so a failed or interrupted run never
// leaves a partial ".sf2" behind to be reused.
//
// GUI thread only.
#include "banks/Notices.h"
#include "banks/Sf2Riff.h"

#include <atomic>
#include <string>
#include <vector>

namespace banks {

// The library's three calls. The default binds Debian's libsfark; tests may put a fake in place.
struct TSfArkLibrary
{
    // Called once with 1 and the progress routine (percent done).
    int (*SetCallback)(int, void (*)(int)) = nullptr;
    // Decompresses source into target; 0 or negative is a failure, looked up with GetLastError.
    int (*Decompress)(const char* source, const char* target) = nullptr;
    // The last error, negative.
    int (*GetLastError)() = nullptr;
};

// Loads the library (module initialisation; logs "LoadLibrary sfArkDLL.dll OK"); true when loaded.
bool SfArkLoad();
void SfArkUnload();
bool SfArkLoaded();
// Puts another implementation of the three calls in place (nil restores the unloaded state).
void SetSfArkLibrary(const TSfArkLibrary* library);

// What the extraction shows: the wait window and the main window's status bar.
class ISfArkView
{
  public:
    virtual ~ISfArkView() = default;
    virtual void Begin(const std::string& source, const std::string& targetFolder) = 0;
    // The percent done; text is "Decompressing file %s\ninto folder %s\n%d%%" filled in.
    virtual void Progress(int percent, const std::string& text) = 0;
    virtual void End() = 0;
    virtual void Status(const std::string& text) = 0;
};
void SetSfArkView(ISfArkView* view);

// "Retain sfArk-extracted Sf2 files for later use".
std::atomic<bool>& LeaveExtracted();

// The extracted ".sf2" for a ".sfark" file, or empty on failure (the notice sink gets the
// missing-library box, or a box naming the file and why it could not be extracted; the error
// code shows in the status bar).
std::string sfArk_Decompress(const std::string& source, INoticeSink& notices);
void SFARK_CB_UpdateProgress(int percent);
// Paths extracted since the program started.
std::vector<std::string>& ExtractedSf2Files();
// Deletes the listed files unless they are to be kept (only regular files inside the private
// temporary folder), then empties the list. Called when the main window closes.
void RemoveExtractedFiles();

// The reader as the bank's format table calls it: extraction, then the SoundFont reader.
int ReadSfArkBank(const std::string& fileName, TSf2Riff& bank);

} // namespace banks
