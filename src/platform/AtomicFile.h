#pragma once
// Whole-file reads and atomic writes: a reader sees the old file or the new one, never half.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

// The permission bits of a file a write makes new (the user's umask applies): readable by all,
// or private to the user (settings, which can hold a secret).
inline constexpr unsigned kSharedFileMode = 0644;
inline constexpr unsigned kPrivateFileMode = 0600;

// Writes to a temporary file in the same folder, flushes it to disk, then renames it over
// the target. Returns false and fills error (when given) on failure; the target is untouched.
// A regular file replaced keeps its permission bits, and its owner and group where the system
// allows; a new file gets newFileMode. The rename makes a new file: other hard links to the
// replaced one keep its old contents.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         std::string* error = nullptr, unsigned newFileMode = kSharedFileMode);

// The file that a write meant for `path` should replace so that a symbolic link there stays a
// link: what the link names (through a chain of links, relative ones taken from the link's own
// folder, a dangling link's target included), or `path` itself when it is no link. Nothing
// when the chain loops (or is longer than the system follows) or cannot be read: a rename over
// the link would replace the link itself.
std::optional<std::filesystem::path> fileNamedThroughLinks(const std::filesystem::path& path);

// Why a write failed: the system's error number (0 when none applies) and a message that
// names the file.
struct FileWriteError {
    int code = 0;
    std::string message;
};
bool writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                         FileWriteError& error, unsigned newFileMode = kSharedFileMode);

// A whole-file writer, so code that must survive a full or read-only disk can be handed one
// that fails. Empty means writeFileAtomically (with newFileMode).
using WholeFileWriter =
    std::function<bool(const std::filesystem::path&, std::string_view, FileWriteError&)>;
bool writeWholeFile(const WholeFileWriter& writer, const std::filesystem::path& path,
                    std::string_view data, FileWriteError& error,
                    unsigned newFileMode = kSharedFileMode);

// A short reason for a failed write, as a user reads it after the folder's name: "is
// read-only", "is full", "is not writable", "is not a folder", else the system's text.
std::string folderWriteProblem(int code);

// A file written in pieces that appears whole or not at all. Appends go to a hidden temporary
// file in the target's folder (".<name>.tmp-<random>", so a folder scan never takes it for the
// target); commit flushes it to disk, renames it over the target and syncs the folder. A
// writer destroyed without a successful commit removes its temporary file.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file; false (with error) when it cannot be made.
    bool open(const std::filesystem::path& target, std::string* error = nullptr);
    // Buffered; a failure is kept and reported by commit.
    void append(std::string_view bytes);
    bool commit(std::string* error = nullptr);
    void abort();
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& temporaryPath() const { return tmp_; }

private:
    bool flushBuffer();

    std::filesystem::path target_;
    std::filesystem::path tmp_;
    int fd_ = -1;
    std::string buffer_;
    std::string failure_;
};

// Whether a file name is one of the temporary files above ("<name>.tmp-<digits>" or
// ".<name>.tmp-<digits>").
bool isAtomicWriteTemporaryName(std::string_view name);
// The time this process started (fixed when the program loads).
std::filesystem::file_time_type processStartFileTime();
// Removes the temporary files of atomic writes in folder (not below it) last modified before
// `olderThan`: writes that a killed process left behind. Returns how many went.
std::size_t removeStaleTemporaryFiles(
    const std::filesystem::path& folder,
    std::filesystem::file_time_type olderThan = processStartFileTime());

// The whole regular file, of any size, or nothing when it is missing, not a regular file or
// unreadable. For a file this program has just written; a file from outside, or one an earlier
// launch left, is read with a bound fitted to what it holds (platform/OutsideFileRead.h).
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace quillex::platform
