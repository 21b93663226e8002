#pragma once
// One HTTPS download that never blocks its caller: libcurl's multi interface, advanced by Poll()
// from a timer of the GUI thread. Only https is spoken (redirects included), certificates are
// checked, no credentials are sent, and only an answer of 200 with its whole body counts. A file
// download goes to a new private file beside the target and replaces the target only when whole.
//
//   HttpGet get("https://host/VersionInfo2.txt", {}, options);   // into memory
//   while (!get.Poll()) ...                                        // every 10 ms from a timer
//   if (get.Outcome() == HttpOutcome::Ok) use(get.Body());
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace shell {

struct HttpOptions
{
    std::string caFile;           // certificates to trust besides the system's (empty: the system's)
    long connectTimeoutMs = 5000; // no connection by then: failed
    long timeoutMs = 0;           // the whole transfer (0: no limit)
    long lowSpeedBytes = 1;       // slower than this for lowSpeedSeconds: failed
    long lowSpeedSeconds = 30;
    uint64_t maxBytes = 256u << 20; // a longer answer is refused
    std::function<void(uint64_t bytes)> progress;
};

enum class HttpOutcome {
    Running,
    Ok,        // 200 and the whole body
    HttpError, // the server answered with another status
    Failed,    // no answer in time, refused, broken off, certificate, ...
    Refused,   // not an https address, or one with a user name or password
};

class HttpGet
{
  public:
    // file empty: the body is kept in memory.
    HttpGet(const std::string& url, std::string file, HttpOptions options = {});
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Does what can be done without waiting; true once the transfer has ended.
    bool Poll();
    void Cancel();

    HttpOutcome Outcome() const { return outcome_; }
    long Status() const { return status_; }
    const std::string& Body() const { return body_; }
    uint64_t Bytes() const { return bytes_; }
    // The server's status line ("HTTP/1.1 404 Not Found") or why the transfer failed.
    const std::string& Reason() const { return reason_; }
    // The server could not be reached at all (refused, unknown host, no answer in time).
    bool Unreachable() const { return unreachable_; }

  private:
    struct Impl;
    void Finish(int curlCode);
    static size_t Write(char* data, size_t size, size_t count, void* self);
    static size_t Header(char* data, size_t size, size_t count, void* self);

    std::unique_ptr<Impl> impl_;
    std::string file_, partFile_;
    HttpOptions options_;
    HttpOutcome outcome_ = HttpOutcome::Running;
    long status_ = 0;
    std::string body_, reason_;
    uint64_t bytes_ = 0;
    int fd_ = -1;
    bool tooLong_ = false;
    bool unreachable_ = false;
};

// Whether a URL may be fetched: https, with a host and no user name or password.
bool IsAllowedUpdateUrl(const std::string& url);

} // namespace shell
