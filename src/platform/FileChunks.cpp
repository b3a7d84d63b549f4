#include "platform/FileChunks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/OutsideFileRead.h"

namespace quillex::platform {
namespace {

// Large enough that a read is a few hundred system calls at most, small enough to stay in the
// core's cache while it is parsed.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kCapacity = kChunkBytes + FileChunks::kLookahead;

// The buffer of the thread's last read, kept for its next one.
std::unique_ptr<char[]>& spareBuffer() {
    thread_local std::unique_ptr<char[]> spare;
    return spare;
}

}  // namespace

FileEntry fileEntryAt(const std::filesystem::path& path, FinalLink link) {
    struct stat info {};
    const int looked =
        link == FinalLink::followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (looked != 0) return {};
    if (!S_ISREG(info.st_mode)) return {FileEntryKind::other, 0};
    return {FileEntryKind::regular, static_cast<std::uint64_t>(info.st_size)};
}

int openRegularFile(const std::filesystem::path& path, std::uint64_t& size, FinalLink link) {
    // Judged by what the name holds before anything is opened: opening a device is already an
    // act of its driver (a serial line changes state).
    struct stat named {};
    const int looked =
        link == FinalLink::followed ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named);
    if (looked != 0) return -1;
    if (!S_ISREG(named.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking, and O_NOCTTY, for what may have taken the name since it was looked at.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                      (link == FinalLink::followed ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::uint64_t maxBytes) {
    auto read = readFileWithin(path, maxBytes);
    if (!read) return std::nullopt;
    return std::move(read.value());
}

FileChunks::FileChunks(const std::filesystem::path& file, std::uint64_t maxBytes) {
    std::uint64_t size = 0;
    fd_ = openRegularFile(file, size);
    if (fd_ < 0) return;
    if (size > maxBytes) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = static_cast<std::size_t>(size);
    buffer_ = spareBuffer() ? std::move(spareBuffer())
                            : std::make_unique_for_overwrite<char[]>(kCapacity);
    begin_ = end_ = buffer_.get();
}

FileChunks::~FileChunks() {
    if (fd_ >= 0) ::close(fd_);
    if (buffer_ && !spareBuffer()) spareBuffer() = std::move(buffer_);
}

bool FileChunks::refill(const char* from, std::size_t bytes) {
    const auto kept = static_cast<std::size_t>(end_ - from);
    if (kept >= bytes || atEnd_ || fd_ < 0) {
        begin_ = from;
        return fd_ >= 0;
    }
    std::memmove(buffer_.get(), from, kept);
    std::size_t filled = kept;
    while (filled < bytes) {
        const ssize_t got =
            ::pread(fd_, buffer_.get() + filled, kCapacity - filled, static_cast<off_t>(offset_));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) {
            atEnd_ = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
        offset_ += static_cast<std::uint64_t>(got);
    }
    begin_ = buffer_.get();
    end_ = begin_ + filled;
    return true;
}

}  // namespace quillex::platform
