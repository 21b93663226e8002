/*
 * Captured 16-bit stereo audio passes from the device callback through a ring of frames to a
 * writer thread, which appends it to a WAV file, posts peak levels and keeps the header's sizes
 * current. Callback and writer share only the ring and its two running positions: each side
 * advances its own and reads the other's. The input is opened first, because its sample rate goes
 * into the file header and sets the ring's size; then the file is created, capture started and
 * everything ended by one finishing call. Frames that don't fit the ring or the file are counted,
 * not waited for.
 */
#include "engine/Recording.h"

#include "engine/WavWriter.h"
#include "platform/FileAccess.h"
#include "platform/MessageBus.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

std::atomic<int64_t> patchIntervalMs{1000};
constexpr std::chrono::milliseconds kLevelInterval{50};
constexpr uint32_t kHeaderBytes = 44;
// The largest data size whose RIFF size (data + 36) still fits, in whole frames.
constexpr uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) & ~uint64_t(3);

void Store32(uint8_t* p, uint32_t x)
{
    // Lowest byte first, as RIFF requires: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(x >> (8 * i));
}

// A write beyond the file-size limit would end the program; the failed write is what we want.
void IgnoreFileSizeSignal()
{
    struct sigaction old
    {
    };
    // Only the default action is replaced, so a handler installed elsewhere in the program stays
    // in force.
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace

void WaveRecording::SetSizePatchInterval(std::chrono::milliseconds interval)
{
    patchIntervalMs = std::max<int64_t>(1, interval.count());
}

// At least one second of ring, so the position modulo ringFrames_ never divides by zero.
WaveRecording::WaveRecording(int track, uint32_t ringSeconds)
    : track_(track), ringSeconds_(std::max(1u, ringSeconds))
{
}

WaveRecording::~WaveRecording()
{
    // Joins the writer thread if it still runs; destroying a joinable std::thread would end the
    // program.
    Finish();
}

int WaveRecording::OpenInput(const RecordingInput& input)
{
    rate_ = input.sampleRate > 0 ? input.sampleRate : 44100;
    const platform::WaveIn::Format format{rate_, 2, 16};
    // Periods of about 1/20 s keep the level display lively.
    const uint32_t period = std::max(64u, rate_ / 20);
    return input.alsaName.empty() ? input_.Open(input.device, format, period)
                                  : input_.Open(input.alsaName, format, period);
}

bool WaveRecording::CreateFile(const std::string& path)
{
    CloseFile();
    path_.clear();
    error_.clear();
    IgnoreFileSizeSignal();
    // Recorded audio is kept as it comes, so it goes straight into its file; a pipe, device or
    // folder under that name is refused before anything is opened.
    std::string target;
    if (!platform::ResolveOutput(path, target, &error_)) return false;
    // O_NONBLOCK keeps the open itself from hanging on something like a pipe; the flag is taken
    // off again once the file is open.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::vector<uint8_t> header = WavHeader(WavBits16, rate_);
    if (::write(fd, header.data(), header.size()) != ssize_t(header.size())) {
        error_ = std::strerror(errno ? errno : EIO);
        ::close(fd);
        return false;
    }
    // Set only after the header is written, so after a failure fd_ stays -1 and path_ empty, and
    // Write neither stores frames nor counts them as lost.
    fd_ = fd;
    path_ = path;
    dataBytes_ = 0;
    return true;
}

bool WaveRecording::Start()
{
    if (started_ || finished_ || !input_.IsOpen()) return false;
    // Two samples per frame: 44100 Hz and 2 seconds give 88200 frames, 176400 samples. The ring
    // must have its full size before either thread touches it.
    ringFrames_ = uint64_t(rate_) * ringSeconds_;
    ring_.assign(std::size_t(ringFrames_ * 2), 0);
    started_ = true;
    writer_ = std::thread([this] { WriterLoop(); });
    if (!input_.Start([this](const int16_t* f, uint32_t n) { Capture(f, n); })) {
        // The writer is already running and may be asleep, so it is told to quit, woken and joined
        // before the failure is returned.
        quit_ = true;
        wake_.Set();
        writer_.join();
        started_ = false;
        return false;
    }
    return true;
}

// Capture thread: into the ring, or counted as lost when the ring is full.
void WaveRecording::Capture(const int16_t* frames, uint32_t count)
{
    const uint64_t w = writePos_.load(std::memory_order_relaxed);
    const uint64_t r = readPos_.load(std::memory_order_acquire);
    // A block is taken whole or dropped whole. With 88200 frames of ring and 88000 unread, a block
    // of 441 is lost. The positions only grow; just the index into the ring wraps.
    if (w - r + count > ringFrames_) {
        ringLost_.fetch_add(count, std::memory_order_relaxed);
        wake_.Set();
        return;
    }
    const uint64_t at = w % ringFrames_;
    // A block crossing the end is copied in two parts: at index 88000 of 88200, 441 frames become
    // 200 at the end and 241 at the start.
    const uint64_t first = std::min<uint64_t>(count, ringFrames_ - at);
    std::memcpy(ring_.data() + at * 2, frames, first * 4);
    if (first < count) std::memcpy(ring_.data(), frames + first * 2, (count - first) * 4);
    // Published with release after the copying, so the writer never sees a position whose samples
    // aren't there yet.
    writePos_.store(w + count, std::memory_order_release);
    wake_.Set();
}

uint64_t WaveRecording::TakeFromRing(std::vector<int16_t>& out)
{
    const uint64_t r = readPos_.load(std::memory_order_relaxed);
    const uint64_t n = writePos_.load(std::memory_order_acquire) - r;
    if (n == 0) return 0;
    out.resize(std::size_t(n * 2));
    const uint64_t at = r % ringFrames_;
    const uint64_t first = std::min<uint64_t>(n, ringFrames_ - at);
    std::memcpy(out.data(), ring_.data() + at * 2, first * 4);
    if (first < n) std::memcpy(out.data() + first * 2, ring_.data(), (n - first) * 4);
    // Moved only after the copy; from here on the capture thread may overwrite these frames.
    readPos_.store(r + n, std::memory_order_release);
    return n;
}

void WaveRecording::WriterLoop()
{
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> chunk;
    auto lastPatch = Clock::now(), lastLevel = Clock::now();
    int peak = -1;
    for (;;) {
        // Read before the ring is emptied: frames captured before quit_ was set are then still
        // drained in this last round.
        const bool last = quit_.load(std::memory_order_acquire);
        const uint64_t n = TakeFromRing(chunk);
        if (n > 0) {
            // The level comes from the left channel alone. Widening to int first lets -32768
            // become 32768.
            for (uint64_t i = 0; i < n; ++i)
                peak = std::max(peak, std::abs(int(chunk[std::size_t(2 * i)])));
            Write(chunk.data(), n);
        }
        const auto now = Clock::now();
        // A peak of -1 means no frames arrived since the last post, so nothing is sent.
        if (peak >= 0 && now - lastLevel >= kLevelInterval) {
            platform::Bus().Post({platform::WindowId::MainForm, WM_WAVEIN_DATA, track_, peak});
            peak = -1;
            lastLevel = now;
        }
        if (fd_ >= 0 && now - lastPatch >= std::chrono::milliseconds(patchIntervalMs.load())) {
            PatchSizes(true);
            lastPatch = now;
        }
        if (last) break;
        if (n == 0) wake_.Wait();
    }
}

void WaveRecording::Write(const int16_t* frames, uint64_t count)
{
    if (fd_ < 0 || writeFailed_ || sizeLimit_) {
        if (!path_.empty()) fileLost_ += count;
        return;
    }
    uint64_t bytes = count * 4;
    const uint64_t room = kMaxDataBytes - dataBytes_.load(std::memory_order_relaxed);
    // The part that still fits is written and the rest counted: with 400 bytes of room, 150 frames
    // (600 bytes) store 100 and lose 50.
    if (bytes > room) {
        fileLost_ += (bytes - room) / 4;
        bytes = room;
        sizeLimit_ = true;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(frames);
    uint64_t done = 0;
    while (done < bytes) {
        const ssize_t w = ::write(fd_, p + done, std::size_t(bytes - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            dataBytes_.fetch_add(done, std::memory_order_relaxed);
            fileLost_ += (bytes - done) / 4;
            StopWriting(w < 0 ? errno : ENOSPC);
            return;
        }
        done += uint64_t(w);
    }
    dataBytes_.fetch_add(done, std::memory_order_relaxed);
    if (sizeLimit_) PatchSizes(true);
}

// A failed write: the file keeps the whole frames written before it, with the sizes to match.
void WaveRecording::StopWriting(int err)
{
    writeFailed_ = true;
    writeError_ = std::strerror(err);
    // Rounds down to whole 4-byte frames: 1003 bytes become 1000, and the file is cut to match.
    const uint64_t whole = dataBytes_.load() & ~uint64_t(3);
    dataBytes_ = whole;
    (void)::ftruncate(fd_, off_t(kHeaderBytes + whole));
    PatchSizes(true);
}

void WaveRecording::PatchSizes(bool sync)
{
    if (fd_ < 0) return;
    const uint32_t data = uint32_t(std::min(dataBytes_.load(), kMaxDataBytes));
    uint8_t field[4];
    Store32(field, WavRiffSize(WavBits16, data));
    // pwrite leaves the file position alone, so the next audio still lands at the end of the data.
    bool ok = ::pwrite(fd_, field, 4, 4) == 4;
    Store32(field, data);
    ok = ::pwrite(fd_, field, 4, WavDataSizeOffset(WavBits16)) == 4 && ok;
    if (sync) ::fdatasync(fd_);
    // An earlier write error is kept, not replaced. A failure here also makes Write stop storing
    // audio.
    if (!ok && !writeFailed_) {
        writeFailed_ = true;
        writeError_ = std::strerror(errno ? errno : EIO);
    }
}

void WaveRecording::CloseFile()
{
    if (fd_ < 0) return;
    PatchSizes(true);
    ::close(fd_);
    fd_ = -1;
}

WaveRecording::Result WaveRecording::Finish()
{
    // Later calls, the destructor's included, get the stored result.
    if (finished_) return result_;
    finished_ = true;
    input_.Stop(); // what the device holds reaches the ring first
    if (started_) {
        quit_.store(true, std::memory_order_release);
        wake_.Set();
        writer_.join();
    }
    // After the join no other thread uses the file, so its final sizes can be written and its
    // counters read.
    CloseFile();
    result_.fileName = path_;
    result_.dataBytes = dataBytes_.load();
    result_.capturedFrames = input_.FramesCaptured();
    result_.lostFrames = ringLost_.load() + fileLost_;
    result_.overruns = input_.Overruns();
    result_.writeFailed = writeFailed_;
    result_.writeError = writeError_;
    result_.sizeLimit = sizeLimit_;
    result_.inputFailed = input_.Failed();
    input_.Close();
    ring_.clear();
    ring_.shrink_to_fit();
    return result_;
}

} // namespace engine
