/*
 * Downloads one https address into memory or a file without blocking its caller. The constructor
 * checks the address and prepares the transfer, and repeated calls of Poll move it forward until
 * it returns true. Write and Header run inside Poll and collect the data and the status line;
 * Finish then settles the outcome. Each ending passes through Cancel, which releases whatever is
 * still held. A file download goes to a temporary name first and takes its final name only after
 * complete success.
 */
#include "shell/HttpGet.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace shell {

namespace {

void GlobalInit()
{
    // call_once lets several threads create downloads at the same time while libcurl's global
    // setup runs just once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string TrimLine(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

struct HttpGet::Impl
{
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

bool IsAllowedUpdateUrl(const std::string& url)
{
    GlobalInit();
    CURLU* u = curl_url();
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* part = nullptr;
    if (ok && curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        ok = std::string(part) == "https";
        curl_free(part);
    } else {
        ok = false;
    }
    for (CURLUPart p : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        // Reset before each query, so that a failed one cannot leave a pointer that was already
        // freed; curl_free accepts null.
        part = nullptr;
        if (curl_url_get(u, p, &part, 0) == CURLUE_OK) ok = false; // credentials are never sent
        curl_free(part);
    }
    part = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) != CURLUE_OK) ok = false;
    curl_free(part);
    curl_url_cleanup(u);
    return ok;
}

HttpGet::HttpGet(const std::string& url, std::string file, HttpOptions options)
    : impl_(std::make_unique<Impl>()), file_(std::move(file)), options_(std::move(options))
{
    GlobalInit();
    if (!IsAllowedUpdateUrl(url)) {
        // No handle exists on this path. Since the outcome is no longer Running, the first Poll
        // returns true without touching libcurl.
        outcome_ = HttpOutcome::Refused;
        reason_ = "not an https address without credentials";
        return;
    }
    if (!file_.empty()) {
        // mkostemp replaces the six X in place, so partFile_ then holds the real name. It lies in
        // the target's own folder, which lets the final rename replace the target in one step.
        partFile_ = file_ + ".partXXXXXX";
        fd_ = mkostemp(partFile_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            outcome_ = HttpOutcome::Failed;
            reason_ = "cannot create " + file_;
            // No file was made, so Cancel must have no name to remove.
            partFile_.clear();
            return;
        }
    }
    CURL* e = impl_->easy = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects get the same limit as the first address, so a server cannot lead the transfer to
    // plain http.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host, in addition to the check of its chain.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
    // Keeps a user's .netrc file from adding a login to the request.
    curl_easy_setopt(e, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    if (options_.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, options_.timeoutMs);
    // Gives up when the rate stays below lowSpeedBytes a second for lowSpeedSeconds. This catches
    // a stalled transfer even when no total timeout is set.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options_.lowSpeedSeconds);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Corvalune2");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpGet::Write);
    // libcurl keeps this raw pointer, so the object must stay at its address while the transfer
    // runs.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpGet::Header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    impl_->multi = curl_multi_init();
    // Only registers the transfer; data starts to move with the first Poll.
    curl_multi_add_handle(impl_->multi, e);
}

HttpGet::~HttpGet()
{
    Cancel();
}

// May be called at any time and more than once: each resource is marked as gone after its release.
// After a successful rename partFile_ is empty, so the finished file is left alone.
void HttpGet::Cancel()
{
    if (impl_ && impl_->multi) {
        // The easy handle has to leave the multi handle before either is destroyed.
        curl_multi_remove_handle(impl_->multi, impl_->easy);
        curl_easy_cleanup(impl_->easy);
        curl_multi_cleanup(impl_->multi);
        impl_->multi = nullptr;
        impl_->easy = nullptr;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!partFile_.empty()) {
        std::remove(partFile_.c_str());
        partFile_.clear();
    }
    // A result already settled by the constructor or Finish is kept along with its reason.
    if (outcome_ == HttpOutcome::Running) {
        outcome_ = HttpOutcome::Failed;
        reason_ = "cancelled";
    }
}

size_t HttpGet::Header(char* data, size_t size, size_t count, void* self)
{
    auto* get = static_cast<HttpGet*>(self);
    const std::string line(data, size * count);
    // Each redirect brings its own status line. The one that remains, such as "HTTP/1.1 404 Not
    // Found", is the reason a caller finds after an HTTP error.
    if (line.rfind("HTTP/", 0) == 0) get->reason_ = TrimLine(line); // the last status line wins
    return size * count;
}

size_t HttpGet::Write(char* data, size_t size, size_t count, void* self)
{
    auto* get = static_cast<HttpGet*>(self);
    const size_t n = size * count;
    // Tested before anything is stored: with a limit of 100 and 90 bytes received, a block of 20
    // is rejected, while one of 10 still fits.
    if (get->bytes_ + n > get->options_.maxBytes) {
        get->tooLong_ = true;
        return 0; // ends the transfer
    }
    long status = 0;
    curl_easy_getinfo(get->impl_->easy, CURLINFO_RESPONSE_CODE, &status);
    if (get->fd_ >= 0) {
        // An error page never lands in the target file.
        if (status == 200 && ::write(get->fd_, data, n) != ssize_t(n)) return 0;
    } else {
        get->body_.append(data, n);
    }
    // Bytes of an error page count here too, although they are not written to the file.
    get->bytes_ += n;
    if (get->options_.progress) get->options_.progress(get->bytes_);
    return n;
}

bool HttpGet::Poll()
{
    if (outcome_ != HttpOutcome::Running) return true;
    int running = 0;
    curl_multi_perform(impl_->multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(impl_->multi, &left))
        if (m->msg == CURLMSG_DONE) {
            // Finish frees both handles, and the message with them, so the loop must be left at
            // once.
            Finish(int(m->data.result));
            return true;
        }
    return false;
}

void HttpGet::Finish(int curlCode)
{
    // Read first, because the handle is gone once Cancel has run.
    curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &status_);
    if (curlCode == CURLE_OK && status_ == 200 && !tooLong_) {
        outcome_ = HttpOutcome::Ok;
    } else if (curlCode == CURLE_OK && status_ != 200) {
        // The transfer itself worked, so reason_ keeps the status line stored by Header.
        outcome_ = HttpOutcome::HttpError;
    } else {
        outcome_ = HttpOutcome::Failed;
        reason_ = tooLong_ ? "the answer is too long" : curl_easy_strerror(CURLcode(curlCode));
        // Sets failures to reach the server, timeouts included, apart from other errors.
        unreachable_ = curlCode == CURLE_COULDNT_CONNECT || curlCode == CURLE_COULDNT_RESOLVE_HOST ||
                       curlCode == CURLE_COULDNT_RESOLVE_PROXY || curlCode == CURLE_OPERATION_TIMEDOUT;
    }
    if (fd_ >= 0) {
        // The data is flushed to disk before the rename, so the final name should not appear on a
        // file whose content could still be lost.
        const bool written = ::fsync(fd_) == 0;
        close(fd_);
        fd_ = -1;
        if (outcome_ == HttpOutcome::Ok && written && std::rename(partFile_.c_str(), file_.c_str()) == 0) {
            partFile_.clear();
        } else if (outcome_ == HttpOutcome::Ok) {
            // A download that cannot be put in place counts as failed, and its part file is
            // removed below.
            outcome_ = HttpOutcome::Failed;
            reason_ = "cannot write " + file_;
        }
    }
    Cancel(); // frees the handles and any part file
}

} // namespace shell
