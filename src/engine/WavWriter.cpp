/*
 * Turns stereo float mixing frames into a RIFF/WAVE file. Open writes a header with zero sizes
 * into a partial file, Write appends bytes already in the file's format (ConvertFrames makes them)
 * and counts them, and Finish goes back to fill in both sizes from that count before the partial
 * file takes the real name. A non-null file_ means a file is in progress. Both failed_ and
 * limitReached_ stop further writes, but only failed_ makes Finish throw the output away.
 */
#include "engine/WavWriter.h"

#include "engine/FrameLoops.h"
#include "engine/Rounding.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    // RIFF numbers go low byte first whatever the host's byte order: 44100 (0xAC44) is stored as
    // 44 AC.
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& v, const char* tag)
{
    // Copies exactly four characters without the terminator, so a tag must not be shorter.
    v.insert(v.end(), tag, tag + 4);
}

void Store32(uint8_t* p, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(x >> (8 * i));
}

// Largest data size we write: the RIFF size field must not wrap.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 64;

} // namespace

uint32_t WavFrameBytes(int bitDepth)
{
    // Any value but the 24-bit and float ones counts as 16-bit; WavHeader and ConvertFrames fall
    // back the same way and must stay in step.
    return bitDepth == WavBits24 ? 6 : bitDepth == WavBitsFloat ? 8 : 4;
}

std::vector<uint8_t> WavHeader(int bitDepth, uint32_t sampleRate)
{
    const bool isFloat = bitDepth == WavBitsFloat;
    const uint16_t blockAlign = uint16_t(WavFrameBytes(bitDepth));
    const uint16_t bits = isFloat ? 32 : bitDepth == WavBits24 ? 24 : 16;
    std::vector<uint8_t> h;
    h.reserve(46);
    PutTag(h, "RIFF");
    Put32(h, 0);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    // Float adds a 2-byte extension size to the fmt chunk, which moves everything after it by two
    // bytes.
    Put32(h, isFloat ? 18 : 16);
    Put16(h, isFloat ? 3 : 1);
    Put16(h, 2);
    Put32(h, sampleRate);
    // Bytes per second: 44100 Hz in 16-bit stereo gives 44100 * 4 = 176400.
    Put32(h, sampleRate * blockAlign);
    Put16(h, blockAlign);
    Put16(h, bits);
    if (isFloat) Put16(h, 0);
    PutTag(h, "data");
    Put32(h, 0);
    return h;
}

uint32_t WavDataSizeOffset(int bitDepth)
{
    // 12 bytes of RIFF header, 8 + 16 of fmt chunk and the 4-byte data tag make 40. This must
    // follow WavHeader's layout, since Finish writes at this offset.
    return bitDepth == WavBitsFloat ? 42 : 40;
}

uint32_t WavRiffSize(int bitDepth, uint32_t dataBytes)
{
    // The RIFF size leaves out its own tag and size field, so it counts the header less 8 bytes:
    // 44 - 8 = 36.
    return dataBytes + (bitDepth == WavBitsFloat ? 38 : 36);
}

int16_t ToWav16(float v)
{
    const double r = RoundHalfEven(double(v));
    // Clamped before the cast, because converting an out-of-range double to an integer is
    // undefined; 40000.0 becomes 32767.
    return int16_t(std::clamp(r, -32768.0, 32767.0));
}

int32_t ToWav24(float v)
{
    const double r = RoundHalfEven(double(v) * 256.0);
    // The upper limit is 32767 * 256, so full scale is the same level as in 16-bit output.
    return int32_t(std::clamp(r, -8388608.0, 8388352.0));
}

namespace {

// ToWav16 of n frames, interleaved: rounded a run at a time, then packed four frames at a time.
void ConvertFrames16(const float* left, const float* right, uint32_t n, uint8_t* dst)
{
    typedef int32_t Ints4 __attribute__((vector_size(16)));
    typedef int16_t Shorts4 __attribute__((vector_size(8)));
    typedef int16_t Shorts8 __attribute__((vector_size(16)));
    // A multiple of four, so only the last run can leave frames for the scalar loop: 70 frames
    // make runs of 64 and 6, and the second packs 4 and leaves 2.
    constexpr uint32_t kRun = 64;
    int32_t l32[kRun], r32[kRun];
    for (uint32_t i0 = 0; i0 < n; i0 += kRun) {
        const uint32_t m = std::min(kRun, n - i0);
        RoundClampedRow(left + i0, 1.0f, -32768.0, 32767.0, l32, m);
        RoundClampedRow(right + i0, 1.0f, -32768.0, 32767.0, r32, m);
        uint32_t i = 0;
        for (; i + 4 <= m; i += 4) {
            // The shuffle takes indices 0 to 3 from the left samples and 4 to 7 from the right,
            // giving L0 R0 L1 R1 and so on. The memcpy calls spare the buffers any alignment
            // demand.
            Ints4 l, r;
            std::memcpy(&l, l32 + i, sizeof l);
            std::memcpy(&r, r32 + i, sizeof r);
            // ToWav16's conversion: to 32 bits, then the low 16
            const Shorts8 lr = __builtin_shufflevector(__builtin_convertvector(l, Shorts4),
                                                       __builtin_convertvector(r, Shorts4), 0, 4, 1, 5, 2, 6, 3, 7);
            std::memcpy(dst, &lr, sizeof lr);
            dst += sizeof lr;
        }
        for (; i < m; ++i) {
            const int16_t lr[2] = {int16_t(l32[i]), int16_t(r32[i])};
            std::memcpy(dst, lr, 4);
            dst += 4;
        }
    }
}

} // namespace

void ConvertFrames(const float* left, const float* right, uint32_t n, int bitDepth, uint8_t* dst)
{
    switch (bitDepth) {
    case WavBits24:
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t l = ToWav24(left[i]), r = ToWav24(right[i]);
            dst[0] = uint8_t(l);
            dst[1] = uint8_t(l >> 8);
            // The value fits 24 bits, so the third byte carries the sign: -256 is stored as 00 FF
            // FF.
            dst[2] = uint8_t(l >> 16);
            dst[3] = uint8_t(r);
            dst[4] = uint8_t(r >> 8);
            dst[5] = uint8_t(r >> 16);
            dst += 6;
        }
        break;
    case WavBitsFloat:
        for (uint32_t i = 0; i < n; ++i) {
            // Full scale 32767 becomes 1.0. Nothing is clamped here, so louder samples keep their
            // level above 1.0.
            const float lr[2] = {left[i] / 32767.0f, right[i] / 32767.0f};
            std::memcpy(dst, lr, 8);
            dst += 8;
        }
        break;
    default:
        ConvertFrames16(left, right, n, dst);
        break;
    }
}

WavFileWriter::~WavFileWriter()
{
    if (file_) Abandon();
}

bool WavFileWriter::Open(const std::string& path, int bitDepth, uint32_t sampleRate)
{
    if (file_) Abandon();
    path_ = path;
    bitDepth_ = bitDepth;
    dataBytes_ = 0;
    failed_ = false;
    limitReached_ = false;
    error_.clear();
    // The file is written beside its name and replaces the old one only when it is complete.
    if (!partial_.Create(path, &error_)) return false;
    // fclose also closes the descriptor under the stream; the duplicate leaves partial_'s own one
    // open.
    const int fd = ::dup(partial_.Descriptor());
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file_) {
        // errno is read before close and Discard can change it.
        error_ = platform::ErrorText(errno);
        if (fd >= 0) ::close(fd);
        partial_.Discard();
        return false;
    }
    const auto header = WavHeader(bitDepth, sampleRate);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        error_ = platform::ErrorText(errno);
        Abandon();
        return false;
    }
    return true;
}

bool WavFileWriter::Write(const void* data, std::size_t bytes)
{
    if (!file_ || failed_ || limitReached_) return false;
    // Added in 64 bits so the sum cannot wrap. A block that would pass the limit is refused whole,
    // and dataBytes_ still matches what was written.
    if (uint64_t(dataBytes_) + bytes > kMaxDataBytes) {
        limitReached_ = true;
        return false;
    }
    if (std::fwrite(data, 1, bytes, file_) != bytes) {
        error_ = platform::ErrorText(errno);
        failed_ = true;
        return false;
    }
    dataBytes_ += uint32_t(bytes);
    return true;
}

bool WavFileWriter::Finish()
{
    if (!file_) return false;
    if (!failed_) {
        uint8_t field[4];
        Store32(field, WavRiffSize(bitDepth_, dataBytes_));
        bool ok = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(field, 1, 4, file_) == 4;
        Store32(field, dataBytes_);
        ok = ok && std::fseek(file_, long(WavDataSizeOffset(bitDepth_)), SEEK_SET) == 0 &&
             std::fwrite(field, 1, 4, file_) == 4;
        // Flushing brings out errors of still buffered bytes, such as a full disk, while the file
        // can still be abandoned.
        ok = ok && std::fflush(file_) == 0;
        if (!ok) error_ = platform::ErrorText(errno);
        failed_ = !ok;
    }
    if (failed_) {
        Abandon();
        return false;
    }
    const bool closed = std::fclose(file_) == 0;
    if (!closed) error_ = platform::ErrorText(errno);
    // The stream is gone even when fclose fails, so it must not be closed again.
    file_ = nullptr;
    // Commit runs only after a good close, so an incomplete file never replaces the old one.
    failed_ = !closed || !partial_.Commit(&error_);
    partial_.Discard();
    return !failed_;
}

void WavFileWriter::Abandon()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    partial_.Discard();
    // error_ is left alone, so ErrorText still gives the reason after a failed Open or Finish.
    failed_ = true;
}

} // namespace engine
