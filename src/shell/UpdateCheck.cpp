/*
 * Runs the update check as polled downloads and picks the folder in which the installer is saved.
 * Start requests the version file; Poll advances get_ and, once that request has ended, hands it
 * to VersionArrived or InstallerArrived according to state_. A newer version the user accepts
 * replaces get_ with the installer download; the other outcomes leave state_ at Done. The caller
 * has to keep calling Poll until it returns true, or the check stays where it is.
 */
#include "shell/UpdateCheck.h"

#include "song/Common.h"

#include <fcntl.h>
#include <unistd.h>

namespace shell {

namespace {

const char* const kTestFile = "%%temp_test%%";

std::string WithSlash(std::string folder)
{
    // An empty folder stays empty; with a slash added it would become "/", the root folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

// Tests by really creating a file, not by reading permissions. With "/a" and "/b" and neither
// writable the result is "/b/", so a returned folder is not proof that writing works there.
std::string ChooseDownloadFolder(const std::vector<std::string>& candidates)
{
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        const std::string folder = WithSlash(candidate);
        const std::string test = folder + kTestFile;
        ::unlink(test.c_str());
        // O_EXCL makes the open fail if the name still exists after the unlink, so success means
        // that a new file could be made.
        const int fd = ::open(test.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        // Both text lines are 7 bytes long, 14 together; a short or failed write, as on a full
        // disk, moves on to the next candidate.
        const bool written = ::write(fd, "[test]\ntest=1\n", 14) == 14;
        ::close(fd);
        ::unlink(test.c_str());
        if (written) return folder;
    }
    return candidates.empty() ? std::string() : WithSlash(candidates.back());
}

std::string FirstLine(const std::string& text)
{
    // Without a line feed, find gives npos and the whole text is taken. " 2.1 \r\nnotes" ends up
    // as "2.1".
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    // A UTF-8 byte order mark is not part of the version.
    if (line.compare(start, 3, "\xEF\xBB\xBF") == 0) start += 3;
    return line.substr(start);
}

UpdateCheck::UpdateCheck(UpdateConfig config, UpdateBoxes boxes)
    : config_(std::move(config)), boxes_(std::move(boxes))
{
}

UpdateCheck::~UpdateCheck() = default;

std::string UpdateCheck::Url(const char* file) const
{
    std::string base = config_.baseUrl;
    if (!base.empty() && base.back() != '/') base += '/';
    return base + file;
}

bool UpdateCheck::Start(bool byUser)
{
    // Done is accepted as well as Idle, so the same object can run one check after another.
    if (config_.baseUrl.empty() || (state_ != State::Idle && state_ != State::Done)) return false;
    byUser_ = byUser;
    HttpOptions options;
    options.caFile = config_.caFile;
    options.connectTimeoutMs = kProbeTimeoutMs;
    options.timeoutMs = kProbeTimeoutMs; // a server that does not answer in time counts as unreachable
    // Only the first line is used, so 65536 bytes are ample.
    options.maxBytes = 64 * 1024;
    song::ods("InternetOpenURL...");
    get_ = std::make_unique<HttpGet>(Url(kVersionFileName), std::string(), options);
    state_ = State::Version;
    return true;
}

bool UpdateCheck::Poll()
{
    if (state_ == State::Idle || state_ == State::Done) return true;
    if (!get_->Poll()) return false;
    if (state_ == State::Version)
        VersionArrived();
    else
        InstallerArrived();
    // False after VersionArrived when it has started the installer download, which keeps the
    // caller's timer running.
    return state_ == State::Done;
}

void UpdateCheck::VersionArrived()
{
    const HttpGet& get = *get_;
    // Set first so that each early return below ends the check; only a Yes from the user moves the
    // state on to Installer.
    state_ = State::Done;
    if (get.Outcome() != HttpOutcome::Ok) {
        // No answer in time, or no connection at all, ends the check silently.
        const bool unreachable = get.Outcome() == HttpOutcome::Failed && get.Unreachable();
        song::ods("Update check: " + (get.Reason().empty() ? std::string("?") : get.Reason()));
        if (byUser_ && !unreachable && boxes_.error)
            boxes_.error("Could not retrieve data from server " +
                         (get.Reason().empty() ? "?" : get.Reason()));
        return;
    }
    song::ods("OK!");
    const std::string version = FirstLine(get.Body());
    if (!song::IsNewerVersion(version)) {
        if (byUser_ && boxes_.information)
            boxes_.information("There is no update available for now. Please try again later!");
        return;
    }
    const std::string question =
        song::Fmt("There is a new version (%s) of Corvalune2 available.\r\nDo you want to download it now?",
                  version.c_str());
    // A missing askYesNo counts as No.
    if (!boxes_.askYesNo || !boxes_.askYesNo(question)) return;
    HttpOptions options;
    options.caFile = config_.caFile;
    options.connectTimeoutMs = kProbeTimeoutMs;
    options.lowSpeedSeconds = 30; // a download that stalls ends
    options.progress = boxes_.progress;
    // This frees the request that get refers to, so get must not be used from here on.
    get_ = std::make_unique<HttpGet>(Url(kInstallerFileName), config_.downloadFolder + kInstallerFileName,
                                     options);
    state_ = State::Installer;
    // The new request may have ended already, for example in failure; it is then handled at once
    // and Poll reports the end.
    if (get_->Outcome() != HttpOutcome::Running) InstallerArrived();
}

void UpdateCheck::InstallerArrived()
{
    state_ = State::Done;
    if (get_->Outcome() != HttpOutcome::Ok) {
        song::ods("Installer download: " + get_->Reason());
        // Shown whatever byUser_ says, because the user has agreed to this download.
        if (boxes_.error) boxes_.error("Error in file download");
        return;
    }
    downloaded_ = config_.downloadFolder + kInstallerFileName;
    // The downloaded program is not started here: the user runs it after checking it.
    if (boxes_.information)
        boxes_.information(
            song::Fmt("Downloaded the file \"%s\" successfully to the folder \"%s\".\r\n\r\n"
                      "Corvalune2 does not start downloaded programs. Check the file, then install "
                      "the update\r\nyourself by running it from the folder above.",
                      kInstallerFileName, config_.downloadFolder.c_str()));
}

} // namespace shell
