#include "platform/MappedFile.h"

#include "platform/FileAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

MappedFile::~MappedFile()
{
    Close();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), baseSize_(std::exchange(other.baseSize_, 0)),
      data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      error_(std::move(other.error_))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        base_ = std::exchange(other.base_, nullptr);
        baseSize_ = std::exchange(other.baseSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool MappedFile::Open(const std::string& fileName, uint64_t offset, uint64_t length)
{
    Close();
    error_.clear();
    std::string why;
    int fd = OpenInput(fileName, &why);
    if (fd < 0) {
        error_ = fileName + ": " + why;
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0) {
        error_ = fileName + ": " + ErrorText(errno);
        ::close(fd);
        return false;
    }
    auto fileSize = static_cast<uint64_t>(st.st_size);
    if (offset > fileSize) {
        error_ = fileName + ": offset past the end of the file";
        ::close(fd);
        return false;
    }
    uint64_t available = fileSize - offset;
    if (length == 0 || length > available) length = available;
    if (length == 0 || length > SIZE_MAX) {
        error_ = fileName + (length == 0 ? ": nothing to map" : ": too large to map");
        ::close(fd);
        return false;
    }
    // mmap wants a page-aligned offset: map from the page start and point into it.
    auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    uint64_t alignedOffset = offset - offset % page;
    auto lead = static_cast<std::size_t>(offset - alignedOffset);
    std::size_t mapSize = lead + static_cast<std::size_t>(length);
    void* base = ::mmap(nullptr, mapSize, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(alignedOffset));
    int err = errno;
    ::close(fd);
    if (base == MAP_FAILED) {
        error_ = fileName + ": " + std::strerror(err);
        return false;
    }
    base_ = base;
    baseSize_ = mapSize;
    data_ = static_cast<const uint8_t*>(base) + lead;
    size_ = static_cast<std::size_t>(length);
    return true;
}

void MappedFile::Close()
{
    if (base_) ::munmap(base_, baseSize_);
    base_ = nullptr;
    baseSize_ = 0;
    data_ = nullptr;
    size_ = 0;
}

} // namespace platform
