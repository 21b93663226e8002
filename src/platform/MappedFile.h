#pragma once
// A read-only memory-mapped file. The mapped length is clamped to the file's real size, so a
// header that promises more than the file holds never reads past the end. Another program may
// still shorten the file while it is mapped; a page read past its new end then reads as zeros
// instead of ending the program with SIGBUS.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps [offset, offset+length) of the file, length clamped to what exists (0 = to the end).
    bool Open(const std::string& fileName, uint64_t offset = 0, uint64_t length = 0);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }
    const uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    const std::string& Error() const { return error_; }

private:
    void* base_ = nullptr;
    std::size_t baseSize_ = 0;
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    int guardSlot_ = -1; // its place among the ranges whose shortening is survived
    std::string error_;
};

// Called for a SIGBUS (`code` its si_code, `address` its si_addr): when the fault is a read past the
// end of a mapped file that was shortened, the page is replaced with one of zeros and the result is
// true (the read may go on). A handler that takes SIGBUS over asks this first; the mappings' own
// handler, installed with the first mapping, hands every other fault to the handler before it.
bool RecoverShortenedMapping(int code, const void* address);

} // namespace platform
