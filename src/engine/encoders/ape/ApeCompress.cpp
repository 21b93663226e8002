/*
 * Compresses PCM into an APE file in one pass, going back only to fill in values known late. Start
 * reserves room for the headers and seek table, then the caller fills input_ through LockBuffer
 * and UnlockBuffer. Each full chunk of 8192 blocks is encoded into stream_ and drained to disk,
 * and 36 chunks make a frame, whose CRC is then patched in. Finish encodes the rest and writes the
 * real headers. state_ enforces this order, and fileEnd_ tracks where the next frame bytes belong.
 */
#include "engine/encoders/ape/ApeCompress.h"

#include "engine/encoders/ape/FrameCoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine::ape {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FlagCreateWavHeader = 32; // no WAV header stored; the decoder makes one
constexpr uint16_t Flag24Bit = 8;
// Seek table entries are 32-bit file offsets, so no frame may start beyond this.
constexpr uint32_t MaxOffset = std::numeric_limits<uint32_t>::max();

void PutLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

bool WriteAll(std::FILE* file, const void* data, size_t size)
{
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

bool SeekTo(std::FILE* file, uint64_t offset)
{
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

} // namespace

// Derives the dependent fields: 44100 Hz, 16 bits and 2 channels give a BlockAlign of 4 and 176400
// bytes per second. It accepts more formats than Start, which takes only 16 or 24 bits and one or
// two channels.
int FillWaveFormatEx(WaveFormatEx* format, int samplesPerSec, int bitsPerSample, int channels)
{
    if (format == nullptr || samplesPerSec <= 0 || bitsPerSample <= 0 || bitsPerSample > 32 ||
        bitsPerSample % 8 != 0 || channels <= 0 || channels > 8)
        return ErrorInvalidParameter;
    *format = WaveFormatEx{};
    format->FormatTag = FormatPcm;
    format->Channels = static_cast<uint16_t>(channels);
    format->SamplesPerSec = static_cast<uint32_t>(samplesPerSec);
    format->BitsPerSample = static_cast<uint16_t>(bitsPerSample);
    format->BlockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    format->AvgBytesPerSec = format->SamplesPerSec * format->BlockAlign;
    return Success;
}

bool IsCompressionLevel(int level)
{
    return level >= 1000 && level <= 5000 && level % 1000 == 0;
}

Compressor::Compressor() = default;

Compressor::~Compressor()
{
    // A finished file stays, and an idle compressor has none to remove.
    if (state_ == State::Started || state_ == State::Failed) RemoveFile();
}

void Compressor::RemoveFile()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // path_ is set only after fopen succeeded, so a failed open never deletes a file that was
    // already there.
    if (!path_.empty()) std::remove(path_.c_str());
}

// Only marks the failure: from now on no input is accepted, and the file is removed by Finish or
// the destructor.
int Compressor::Fail(int code)
{
    state_ = State::Failed;
    return code;
}

int Compressor::Start(const std::string& path, const WaveFormatEx& format, int64_t maxAudioBytes, int level,
                      const void* headerData, int headerBytes)
{
    // One compressor writes one file. A rejected argument or failed open leaves the state Idle, so
    // Start may be tried again.
    if (state_ != State::Idle || path.empty() || !IsCompressionLevel(level)) return ErrorInvalidParameter;
    (void)headerData;
    if (headerBytes != 0 || format.FormatTag != FormatPcm || (format.Channels != 1 && format.Channels != 2) ||
        (format.BitsPerSample != 16 && format.BitsPerSample != 24) || format.SamplesPerSec == 0 ||
        format.BlockAlign != format.Channels * format.BitsPerSample / 8)
        return ErrorUnsupportedFormat;

    format_ = format;
    level_ = level;
    maxAudioBytes_ = static_cast<uint64_t>(maxAudioBytes < 0 ? DefaultMaxAudioBytes : maxAudioBytes);
    const uint64_t frameInputBytes = uint64_t{BlocksPerFrame} * format.BlockAlign;
    // Frames needed for the announced size, rounded up and at least one. For 16-bit stereo a frame
    // takes 1179648 input bytes, so the default of 4294967295 bytes reserves 3641 entries.
    const uint64_t frames = std::max<uint64_t>(1, (maxAudioBytes_ + frameInputBytes - 1) / frameInputBytes);
    // Keeps the reserved area itself within 32-bit offsets, as the first frame starts right behind
    // it.
    if (frames > (MaxOffset - DescriptorBytes - HeaderBytes) / 4) return ErrorInvalidParameter;
    seekCapacity_ = static_cast<uint32_t>(frames);

    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return ErrorOpenFile;
    path_ = path;
    state_ = State::Started;

    // Placeholders for descriptor, header and the whole seek table; filled in by Finish.
    const std::vector<uint8_t> zeros(DescriptorBytes + HeaderBytes + size_t{seekCapacity_} * 4, 0);
    if (!WriteAll(file_, zeros.data(), zeros.size())) return Fail(ErrorWriteFile);
    fileEnd_ = zeros.size();

    input_.assign(size_t{ChunkBlocks} * format.BlockAlign, 0);
    // Both planes are allocated even for mono, since EncodeChunk is given both pointers; the
    // second then stays zero.
    ch0_.assign(ChunkBlocks, 0);
    ch1_.assign(ChunkBlocks, 0);
    stream_.clear();
    stream_.reserve(size_t{ChunkBlocks} * format.Channels * 12 + 64);
    seekTable_.clear();
    seekTable_.reserve(std::min<uint32_t>(seekCapacity_, 4096));
    encoder_ = std::make_unique<FrameEncoder>(level, format.Channels, format.BitsPerSample);
    return Success;
}

uint8_t* Compressor::LockBuffer(int& bytesAvailable)
{
    bytesAvailable = 0;
    lastOffered_ = 0;
    if (state_ != State::Started) return nullptr;
    // Limited by the space left in the chunk and by the announced size. Neither difference can go
    // below zero, because UnlockBuffer accepts no more than was offered.
    const uint64_t room = std::min<uint64_t>(input_.size() - fill_, maxAudioBytes_ - bytesTaken_);
    if (room == 0) return nullptr;
    lastOffered_ = static_cast<size_t>(std::min<uint64_t>(room, std::numeric_limits<int>::max()));
    bytesAvailable = static_cast<int>(lastOffered_);
    return input_.data() + fill_;
}

int Compressor::UnlockBuffer(int bytesAdded, bool process)
{
    if (state_ != State::Started) return state_ == State::Failed ? ErrorWriteFile : ErrorInvalidParameter;
    if (bytesAdded < 0 || static_cast<size_t>(bytesAdded) > lastOffered_) return ErrorInvalidParameter;
    fill_ += static_cast<size_t>(bytesAdded);
    bytesTaken_ += static_cast<uint64_t>(bytesAdded);
    // One lock may be unlocked in several parts, as long as their sum stays within the offer.
    lastOffered_ -= static_cast<size_t>(bytesAdded);
    // Without process a full buffer stays as it is and LockBuffer then offers nothing;
    // UnlockBuffer(0, true) encodes it and frees the space.
    if (process && fill_ == input_.size()) return EncodeBuffered();
    return Success;
}

int Compressor::BeginFrame()
{
    // Checked before the entry is added, so the table never outgrows its reserved room and the
    // offset below fits 32 bits.
    if (seekTable_.size() >= seekCapacity_ || fileEnd_ > MaxOffset) return Fail(ErrorTooMuchAudio);
    seekTable_.push_back(static_cast<uint32_t>(fileEnd_));
    frameOpen_ = true;
    frameBlocks_ = 0;
    frameBytes_ = 0;
    // The CRC starts with all bits set; EndFrame inverts it at the end.
    frameCrc_ = 0xFFFFFFFFu;
    stream_.assign(4, 0); // the CRC word, written last
    // The encoder receives the stream once per frame; the later EncodeChunk and EndFrame calls do
    // not pass it again.
    encoder_->BeginFrame(stream_);
    return Success;
}

// Writes the complete 32-bit words of the stream; the decoder reads each as a little-endian word
// of a big-endian byte stream, so every group of four bytes is reversed.
int Compressor::DrainStream(bool all)
{
    // Pads the frame to whole words, for example from 10 bytes to 12, so that nothing remains in
    // stream_ at its end.
    if (all) {
        while ((frameBytes_ + stream_.size()) % 4 != 0)
            stream_.push_back(0);
    }
    // Rounds down to a multiple of four: of 11 bytes, 8 are written and 3 wait for the next call.
    // Words thus stay aligned to the frame start, which the byte reversal relies on.
    const size_t whole = stream_.size() & ~size_t{3};
    for (size_t i = 0; i < whole; i += 4) {
        std::swap(stream_[i], stream_[i + 3]);
        std::swap(stream_[i + 1], stream_[i + 2]);
    }
    if (!WriteAll(file_, stream_.data(), whole)) return Fail(ErrorWriteFile);
    frameBytes_ += whole;
    fileEnd_ += whole;
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<ptrdiff_t>(whole));
    return Success;
}

int Compressor::EndFrame()
{
    encoder_->EndFrame();
    if (int rc = DrainStream(true); rc != Success) return rc;
    // The CRC word: CRC-32 of the frame's PCM bytes shifted right by one (top bit clear: no
    // frame flags follow).
    const uint32_t crc = (frameCrc_ ^ 0xFFFFFFFFu) >> 1;
    std::vector<uint8_t> word;
    PutLe32(word, crc);
    // The zero placeholder was already written as the frame's first word, so it is overwritten in
    // place. The second seek returns to the end, where the next frame is appended.
    const uint64_t frameStart = seekTable_.back();
    if (!SeekTo(file_, frameStart) || !WriteAll(file_, word.data(), word.size()) || !SeekTo(file_, fileEnd_))
        return Fail(ErrorWriteFile);
    // Overwritten by every frame, so the value left for the header is that of the last one.
    finalFrameBlocks_ = frameBlocks_;
    frameOpen_ = false;
    return Success;
}

int Compressor::EncodeBuffered()
{
    const size_t blockAlign = format_.BlockAlign;
    // Counts whole blocks only: 10 bytes of 16-bit stereo are 2 blocks with 2 bytes left over.
    // Zero blocks is normal when Finish finds the buffer already encoded.
    const size_t blocks = fill_ / blockAlign;
    if (blocks == 0) return Success;
    if (!frameOpen_) {
        if (int rc = BeginFrame(); rc != Success) return rc;
    }
    const uint8_t* in = input_.data();
    // Taken over the raw input bytes, so it must run before the memmove below shifts them.
    frameCrc_ = Crc32Update(frameCrc_, in, blocks * blockAlign);

    const size_t channels = format_.Channels;
    int32_t* planes[2] = {ch0_.data(), ch1_.data()};
    if (format_.BitsPerSample == 16) {
        for (size_t i = 0; i < blocks; ++i)
            for (size_t c = 0; c < channels; ++c, in += 2)
                planes[c][i] = static_cast<int16_t>(in[0] | (in[1] << 8));
    } else {
        for (size_t i = 0; i < blocks; ++i)
            for (size_t c = 0; c < channels; ++c, in += 3) {
                const auto raw = static_cast<uint32_t>(in[0] | (in[1] << 8) | (in[2] << 16));
                // Sign-extends 24 bits by moving the sign to the top and back: 0xFFFFFF becomes -1
                // and 0x800000 becomes -8388608.
                planes[c][i] = static_cast<int32_t>(raw << 8) >> 8;
            }
    }
    if (!encoder_->EncodeChunk(ch0_.data(), ch1_.data(), blocks)) return Fail(ErrorUnencodable);
    frameBlocks_ += static_cast<uint32_t>(blocks);

    // Keep a trailing partial block (only possible at Finish).
    const size_t used = blocks * blockAlign;
    std::memmove(input_.data(), input_.data() + used, fill_ - used);
    fill_ -= used;

    if (int rc = DrainStream(false); rc != Success) return rc;
    // The equality test is enough because full chunks divide the frame evenly; a shorter chunk
    // comes only from Finish, which closes the frame itself.
    if (frameBlocks_ == BlocksPerFrame) return EndFrame();
    return Success;
}

int Compressor::WriteHeaders()
{
    // Also the end of the reserved area, so the difference from fileEnd_ is the size of all
    // frames, including their CRC words.
    const uint64_t firstFrame = DescriptorBytes + HeaderBytes + uint64_t{seekCapacity_} * 4;
    const uint64_t frameData = fileEnd_ - firstFrame;

    std::vector<uint8_t> head;
    head.reserve(DescriptorBytes + HeaderBytes + size_t{seekCapacity_} * 4);
    head.insert(head.end(), {'M', 'A', 'C', ' '});
    PutLe16(head, FileVersion);
    PutLe16(head, 0);
    PutLe32(head, DescriptorBytes);
    PutLe32(head, HeaderBytes);
    PutLe32(head, seekCapacity_ * 4);
    PutLe32(head, 0); // WAV header bytes
    PutLe32(head, static_cast<uint32_t>(frameData));
    PutLe32(head, static_cast<uint32_t>(frameData >> 32));
    PutLe32(head, 0);               // terminating bytes
    head.insert(head.end(), 16, 0); // MD5 not computed

    uint16_t flags = FlagCreateWavHeader;
    if (format_.BitsPerSample == 24) flags |= Flag24Bit;
    PutLe16(head, static_cast<uint32_t>(level_));
    PutLe16(head, flags);
    PutLe32(head, BlocksPerFrame);
    // Together with the frame count this gives the length: 300000 blocks are stored as 2 frames
    // with 5088 blocks in the last.
    PutLe32(head, finalFrameBlocks_);
    PutLe32(head, TotalFrames());
    PutLe16(head, format_.BitsPerSample);
    PutLe16(head, format_.Channels);
    PutLe32(head, format_.SamplesPerSec);

    for (uint32_t offset : seekTable_)
        PutLe32(head, offset);
    // Unused seek entries become zero. The size has to equal what Start reserved, or the first
    // frame would be overwritten or displaced.
    head.resize(DescriptorBytes + HeaderBytes + size_t{seekCapacity_} * 4, 0);

    if (!SeekTo(file_, 0) || !WriteAll(file_, head.data(), head.size())) return Fail(ErrorWriteFile);
    return Success;
}

int Compressor::Finish(const void* terminatingData, int terminatingBytes, int wavTerminatingBytes)
{
    (void)terminatingData;
    if (state_ == State::Idle || state_ == State::Finished) return ErrorInvalidParameter;
    // The call that failed already returned the specific code; here any earlier failure is
    // reported as ErrorWriteFile.
    if (state_ == State::Failed) {
        RemoveFile();
        state_ = State::Finished;
        return ErrorWriteFile;
    }
    // The first error sticks in rc and skips the remaining steps, leading straight to the removal
    // below.
    int rc = (terminatingBytes != 0 || wavTerminatingBytes != 0) ? ErrorUnsupportedFormat : Success;
    if (rc == Success) rc = EncodeBuffered();
    // No frame is open if there was no audio or if the last chunk just completed one.
    if (rc == Success && frameOpen_) rc = EndFrame();
    if (rc == Success && seekTable_.empty()) rc = ErrorNoAudio;
    if (rc == Success) rc = WriteHeaders();
    if (rc == Success) {
        // Buffered data may fail to reach the disk only now, so the result counts. file_ is
        // cleared either way to keep RemoveFile from closing it twice.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) rc = ErrorWriteFile;
    }
    if (rc != Success) RemoveFile();
    // Set on failure too: it stops the destructor from touching the file and makes a second Finish
    // an error.
    state_ = State::Finished;
    return rc;
}

// ---- C-style entry points -----------------------------------------------------------------------

APE_COMPRESS_HANDLE c_APECompress_Create(int* errorCode)
{
    if (errorCode != nullptr) *errorCode = Success;
    return new Compressor();
}

// A null handle is allowed; destroying a started but unfinished compressor also removes its file.
void c_APECompress_Destroy(APE_COMPRESS_HANDLE handle)
{
    delete handle;
}

int c_APECompress_Start(APE_COMPRESS_HANDLE handle, const char* outputFilename,
                        const WaveFormatEx* inputFormat, int maxAudioBytes, int compressionLevel,
                        const void* headerData, int headerBytes)
{
    if (handle == nullptr || outputFilename == nullptr || inputFormat == nullptr)
        return ErrorInvalidParameter;
    // A negative maxAudioBytes passes through as "size unknown". Being an int, it cannot announce
    // 2 GiB or more.
    return handle->Start(outputFilename, *inputFormat, maxAudioBytes, compressionLevel, headerData,
                         headerBytes);
}

unsigned char* c_APECompress_LockBuffer(APE_COMPRESS_HANDLE handle, int* bytesAvailable)
{
    // Stays 0 for a null handle, so the caller sees no space along with the null pointer.
    int available = 0;
    unsigned char* buffer = handle != nullptr ? handle->LockBuffer(available) : nullptr;
    if (bytesAvailable != nullptr) *bytesAvailable = available;
    return buffer;
}

int c_APECompress_UnlockBuffer(APE_COMPRESS_HANDLE handle, int bytesAdded, bool process)
{
    return handle != nullptr ? handle->UnlockBuffer(bytesAdded, process) : ErrorInvalidParameter;
}

int c_APECompress_Finish(APE_COMPRESS_HANDLE handle, unsigned char* terminatingData, int terminatingBytes,
                         int wavTerminatingBytes)
{
    return handle != nullptr ? handle->Finish(terminatingData, terminatingBytes, wavTerminatingBytes)
                             : ErrorInvalidParameter;
}

} // namespace engine::ape
