#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace quillex::platform {
namespace {
std::string errnoText(const char* what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}
}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error) {
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (path.empty() || !path.has_filename()) return fail("No file name to write.");
    thread_local std::mt19937_64 rng(std::random_device{}());
    auto tmp = path;
    tmp += ".tmp-" + std::to_string(rng() & 0xffffffffULL);

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errnoText("Cannot create", tmp));
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto message = errnoText("Cannot write", tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail(message);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        auto message = errnoText("Cannot flush", tmp);
        ::unlink(tmp.c_str());
        return fail(message);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto message = errnoText("Cannot replace", path);
        ::unlink(tmp.c_str());
        return fail(message);
    }
    // Make the rename itself durable, so a power cut cannot bring the old file back.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

namespace {
constexpr std::size_t kWriterBufferBytes = std::size_t{1} << 20;

bool writeAll(int fd, const char* p, std::size_t left) {
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

void syncFolderOf(const std::filesystem::path& path) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
    abort();
}

bool AtomicFileWriter::open(const std::filesystem::path& target, std::string* error) {
    abort();
    if (target.empty() || !target.has_filename()) {
        if (error) *error = "No file name to write.";
        return false;
    }
    thread_local std::mt19937_64 rng(std::random_device{}());
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto tmp = target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                                           std::to_string(rng() & 0xffffffffULL));
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            target_ = target;
            tmp_ = std::move(tmp);
            fd_ = fd;
            buffer_.clear();
            buffer_.reserve(kWriterBufferBytes);
            failure_.clear();
            return true;
        }
        if (errno != EEXIST) {
            if (error) *error = errnoText("Cannot create", tmp);
            return false;
        }
    }
    if (error) *error = "Cannot create a temporary file beside " + target.string();
    return false;
}

bool AtomicFileWriter::flushBuffer() {
    if (buffer_.empty() || !failure_.empty()) {
        buffer_.clear();
        return failure_.empty();
    }
    if (!writeAll(fd_, buffer_.data(), buffer_.size())) failure_ = errnoText("Cannot write", tmp_);
    buffer_.clear();
    return failure_.empty();
}

void AtomicFileWriter::append(std::string_view bytes) {
    if (fd_ < 0 || !failure_.empty()) return;
    if (buffer_.size() + bytes.size() > kWriterBufferBytes) {
        if (!flushBuffer()) return;
        if (bytes.size() >= kWriterBufferBytes) {
            if (!writeAll(fd_, bytes.data(), bytes.size()))
                failure_ = errnoText("Cannot write", tmp_);
            return;
        }
    }
    buffer_.append(bytes);
}

bool AtomicFileWriter::commit(std::string* error) {
    auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        abort();
        return false;
    };
    if (fd_ < 0) return fail("The file is not open.");
    if (!flushBuffer()) return fail(failure_);
    if (::fsync(fd_) != 0) return fail(errnoText("Cannot flush", tmp_));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
        return fail(errnoText("Cannot flush", target_));
    }
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
        auto message = errnoText("Cannot replace", target_);
        ::unlink(tmp_.c_str());
        tmp_.clear();
        return fail(message);
    }
    tmp_.clear();
    syncFolderOf(target_);
    return true;
}

void AtomicFileWriter::abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tmp_.empty()) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    // A folder opens like a file, but its "size" can be anything (ext4 reports the largest
    // offset), so only regular files are read.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0) return std::nullopt;
    data.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(data.data(), size);
    if (!in && !in.eof()) return std::nullopt;
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

}  // namespace quillex::platform
