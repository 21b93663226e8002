#pragma once
// The update check: "VersionInfo2.txt" from the update site names the newest version in its first
// line; when it is newer than the running program and the user agrees, "Corvalune2Update.exe" is
// downloaded into the download folder. The downloaded program is never started: the user is told
// where it is. The check is a state machine advanced by Poll() from a GUI timer, so the program
// stays responsive; the daily check (started without the user) shows no errors.
//
//   UpdateCheck check(config, boxes);   // config.baseUrl empty: the check is off
//   check.Start(byUser);
//   timer: if (check.Poll()) stop;
#include "shell/HttpGet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell {

inline constexpr const char* kVersionFileName = "VersionInfo2.txt";
inline constexpr const char* kInstallerFileName = "Corvalune2Update.exe";
inline constexpr int kProbeTimeoutMs = 5000;

// The first of the folders in which a test file ("%%temp_test%%") can be created; the last one
// when none can.
std::string ChooseDownloadFolder(const std::vector<std::string>& candidates);

// The first line of the version file, without blanks and line ends.
std::string FirstLine(const std::string& text);

struct UpdateConfig
{
    std::string baseUrl;        // the update site, ending with '/' or not; empty: off
    std::string caFile;         // certificates to trust besides the system's
    std::string downloadFolder; // ends with '/'
};

// What the check shows; the daily check (not by the user) uses only askDownload and downloaded.
struct UpdateBoxes
{
    std::function<void(const std::string& text)> error;
    std::function<void(const std::string& text)> information;
    std::function<bool(const std::string& text)> askYesNo;
    std::function<void(uint64_t bytes)> progress;
};

class UpdateCheck
{
  public:
    enum class State { Idle, Version, Installer, Done };

    UpdateCheck(UpdateConfig config, UpdateBoxes boxes);
    ~UpdateCheck();

    // Starts the check; false when it is off (no address) or one is running.
    bool Start(bool byUser);
    // Advances the check; true when it has ended (or was never started).
    bool Poll();
    State CurrentState() const { return state_; }
    // The installer's path once it was downloaded.
    const std::string& Downloaded() const { return downloaded_; }

  private:
    std::string Url(const char* file) const;
    void VersionArrived();
    void InstallerArrived();

    UpdateConfig config_;
    UpdateBoxes boxes_;
    State state_ = State::Idle;
    bool byUser_ = false;
    std::unique_ptr<HttpGet> get_;
    std::string downloaded_;
};

} // namespace shell
