/*
 * New contents go to a temporary file beside the target, are synced and then renamed over it, so
 * readers see the old file or the new one. writeFileAtomically does this in one call.
 * AtomicFileWriter spreads it over open, append and commit, remembers the first write failure
 * until commit, and drops the temporary file on abort or destruction. Temporaries left by a crash
 * are recognised by name and age and removed by removeStaleTemporaryFiles.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>

#include "platform/OutsideFileRead.h"

namespace quillex::platform {
namespace {
std::string errnoText(const char* what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}
}  // namespace

std::optional<std::filesystem::path> fileNamedThroughLinks(const std::filesystem::path& path) {
    // As many links as the system itself follows before it calls the chain a loop.
    constexpr int kMaximumLinks = 40;
    std::filesystem::path current = path;
    for (int step = 0; step <= kMaximumLinks; ++step) {
        std::error_code ec;
        // A missing file ends the walk as an answer, so a dangling link yields the name it points
        // to.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec)) || ec)
            return current;
        const auto target = std::filesystem::read_symlink(current, ec);
        if (ec) return std::nullopt;
        // A relative target counts from the link's own folder: /srv/a pointing to b/c gives
        // /srv/b/c.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::nullopt;
}

namespace {
// The replacement of a regular file takes its owner and group where allowed (a user may hand a
// file only to a group of their own), then its permission bits (a change of owner can clear
// set-id bits). A failure leaves the replacement private, never more open than it was.
void takeOwnerAndMode(int fd, const struct stat& replaced) {
    // The group is tried alone when the owner is already this user or when changing both was
    // refused; an owner of -1 means unchanged.
    if (replaced.st_uid == ::geteuid() || ::fchown(fd, replaced.st_uid, replaced.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
    (void)::fchmod(fd, replaced.st_mode & 07777);
}
}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         FileWriteError& error, unsigned newFileMode) {
    // errno is taken at the failing call, before the clean-up calls can change it.
    auto fail = [&](const char* what, const std::filesystem::path& subject) {
        error.code = errno;
        error.message = errnoText(what, subject);
        return false;
    };
    if (path.empty() || !path.has_filename()) {
        // Code 0 says that no system call failed.
        error = {0, "No file name to write."};
        return false;
    }
    thread_local std::mt19937_64 rng(std::random_device{}());
    auto tmp = path;
    // The temporary file shares the target's folder because a rename cannot cross file systems.
    // The decimal suffix is the form isAtomicWriteTemporaryName looks for.
    tmp += ".tmp-" + std::to_string(rng() & 0xffffffffULL);

    // What is replaced is looked at, never opened. Its contents are written to a file only the
    // user can read until the file takes the replaced one's owner and bits.
    struct stat replaced {};
    const bool replacing = ::stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    // O_EXCL refuses a name that already exists, so another writer's temporary file is never
    // overwritten.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          replacing ? kPrivateFileMode : newFileMode);
    if (fd < 0) return fail("Cannot create", tmp);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // A write may take only part of the data, so the loop goes on from where it stopped; an
        // interrupted call is repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Done before the sync so that the owner and mode reach the disk with the contents.
    if (replacing) takeOwnerAndMode(fd, replaced);
    // The contents must be on disk before the rename, or a power cut could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        fail("Cannot flush", tmp);
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename acts on the name itself, so a symbolic link at path is replaced, not its target.
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        fail("Cannot replace", path);
        ::unlink(tmp.c_str());
        return false;
    }
    // Make the rename itself durable, so a power cut cannot bring the old file back.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The new file is already in place here, so a folder that cannot be opened or synced does not
    // turn the result into a failure.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error, unsigned newFileMode) {
    FileWriteError failure;
    if (writeFileAtomically(path, data, failure, newFileMode)) return true;
    if (error) *error = std::move(failure.message);
    return false;
}

bool writeWholeFile(const WholeFileWriter& writer, const std::filesystem::path& path,
                    std::string_view data, FileWriteError& error, unsigned newFileMode) {
    // A supplied writer is not told newFileMode; the mode matters only for the fallback.
    return writer ? writer(path, data, error) : writeFileAtomically(path, data, error, newFileMode);
}

std::string folderWriteProblem(int code) {
    // Each phrase completes a sentence that starts with the folder, as in "/data is full".
    switch (code) {
        case EROFS:
            return "is read-only";
        case ENOSPC:
        case EDQUOT:
            return "is full";
        case EACCES:
        case EPERM:
            return "is not writable";
        case ENOTDIR:
        case EEXIST:
            return "is not a folder";
        case 0:
            return "cannot be written";
        default:
            return std::string("cannot be written (") + std::strerror(code) + ")";
    }
}

namespace {
// Fixed while the program loads, before any of its writes.
const std::filesystem::file_time_type kProcessStart = std::filesystem::file_time_type::clock::now();
}  // namespace

std::filesystem::file_time_type processStartFileTime() {
    // Used as the age limit for removeStaleTemporaryFiles, this spares temporaries written since
    // the program started.
    return kProcessStart;
}

bool isAtomicWriteTemporaryName(std::string_view name) {
    constexpr std::string_view marker = ".tmp-";
    // The last marker counts, so a target whose own name contains ".tmp-" still works. At position
    // 0 there is no target name before it, and the name is refused.
    const auto at = name.rfind(marker);
    if (at == std::string_view::npos || at == 0) return false;
    const auto digits = name.substr(at + marker.size());
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder,
                                      std::filesystem::file_time_type olderThan) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!isAtomicWriteTemporaryName(it->path().filename().native())) continue;
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError) continue;
        const auto modified = it->last_write_time(entryError);
        // A file exactly as old as the limit is kept.
        if (entryError || modified >= olderThan) continue;
        if (std::filesystem::remove(it->path(), entryError) && !entryError) ++removed;
    }
    return removed;
}

namespace {
constexpr std::size_t kWriterBufferBytes = std::size_t{1} << 20;

// On failure errno is left as the failing write set it, for folderProblemText to read.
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

namespace {
// A failure on the hidden temporary file is said of its folder, which the user knows, with the
// cause (errno at the failing call).
std::string folderProblemText(const std::filesystem::path& target) {
    // Taken first, since the path work below may change errno.
    const int code = errno;
    const auto folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    return folder.string() + " " + folderWriteProblem(code);
}
}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
    abort();
}

bool AtomicFileWriter::open(const std::filesystem::path& target, std::string* error) {
    // Opening again discards an unfinished file.
    abort();
    if (target.empty() || !target.has_filename()) {
        if (error) *error = "No file name to write.";
        return false;
    }
    thread_local std::mt19937_64 rng(std::random_device{}());
    // Only a name collision is worth another random suffix; any other error would recur and is
    // reported at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto tmp = target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                                           std::to_string(rng() & 0xffffffffULL));
        // The mode is 0644 less the umask, whatever the target had; this writer does not take over
        // the replaced file's owner or bits.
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
            if (error) *error = folderProblemText(target);
            return false;
        }
    }
    if (error) *error = "Cannot create a temporary file beside " + target.string();
    return false;
}

bool AtomicFileWriter::flushBuffer() {
    // After a failure, buffered bytes are dropped, so nothing is written after a hole.
    if (buffer_.empty() || !failure_.empty()) {
        buffer_.clear();
        return failure_.empty();
    }
    if (!writeAll(fd_, buffer_.data(), buffer_.size())) failure_ = folderProblemText(target_);
    buffer_.clear();
    return failure_.empty();
}

void AtomicFileWriter::append(std::string_view bytes) {
    // Append reports nothing itself; a caller learns of a failed write from commit.
    if (fd_ < 0 || !failure_.empty()) return;
    // The buffer is emptied first to keep the bytes in order. With 700 KiB waiting, a 400 KiB
    // piece triggers a flush and is then buffered; a piece of 1 MiB or more goes straight to the
    // file.
    if (buffer_.size() + bytes.size() > kWriterBufferBytes) {
        if (!flushBuffer()) return;
        if (bytes.size() >= kWriterBufferBytes) {
            if (!writeAll(fd_, bytes.data(), bytes.size())) failure_ = folderProblemText(target_);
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
    if (::fsync(fd_) != 0) return fail(folderProblemText(target_));
    const int fd = fd_;
    // Cleared before the close so that abort cannot close the same number twice, when it may
    // already belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) {
        ::unlink(tmp_.c_str());
        tmp_.clear();
        return fail(errnoText("Cannot flush", target_));
    }
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
        // The message is built before the clean-up can change errno.
        auto message = errnoText("Cannot replace", target_);
        ::unlink(tmp_.c_str());
        tmp_.clear();
        return fail(message);
    }
    // With the name forgotten, the destructor's abort has no file left to remove.
    tmp_.clear();
    syncFolderOf(target_);
    return true;
}

// Repeated calls do no harm, as the descriptor and name are reset once handled. The target itself
// is never touched.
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
    // The largest limit means no size cap; the reason for a failed read is not passed on.
    auto read = readFileWithin(path, std::numeric_limits<std::uint64_t>::max());
    if (!read) return std::nullopt;
    return std::move(read.value());
}

}  // namespace quillex::platform
