#pragma once
// A file read front to back through one small buffer per thread, refilled as the reader
// moves on. Mapping a whole file instead costs a page-table entry per 4 KiB page that
// the first read of the page must settle, and on a virtual machine that settling is slower
// than copying the bytes and does not scale across threads; a buffer reused for every read
// stays mapped and stays in the cache.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace quillex::platform {

// Whether a symbolic link under the name itself counts as the file it names. The program's own
// files refuse one; a file the user keeps may be a link to one elsewhere (a dotfiles folder).
// Either way only a regular file is ever opened: what a followed link names is judged by what
// it is before the open, and again by what the open gives.
enum class FinalLink { refused, followed };

// What lies under a name: by default a final symbolic link is not followed (it is `other`).
enum class FileEntryKind { missing, regular, other };
struct FileEntry {
    FileEntryKind kind = FileEntryKind::missing;
    std::uint64_t size = 0;  // of a regular file
};
FileEntry fileEntryAt(const std::filesystem::path& path, FinalLink link = FinalLink::refused);

// Opens a regular file for reading. What the name holds (through a followed link, what the
// link names) is looked at first: a FIFO, device or folder is refused unopened, and whatever
// lies under the name, this returns at once (what opened is checked again, without blocking).
// A final symbolic link is refused unless `link` says otherwise. -1 when the name holds no
// regular file or it cannot be opened; `size` is the file's size when it opened.
int openRegularFile(const std::filesystem::path& path, std::uint64_t& size,
                    FinalLink link = FinalLink::refused);

// The whole regular file (opened as above); nothing when it is missing, not a regular file,
// larger than maxBytes or unreadable.
std::optional<std::string> readRegularFile(const std::filesystem::path& path,
                                           std::uint64_t maxBytes);

class FileChunks {
public:
    // What a refill keeps room for: a caller that asks for at most this much ahead always
    // gets it, unless the file ends first.
    static constexpr std::size_t kLookahead = 4096;

    // Opens the file as openRegularFile does; a file larger than maxBytes is not opened.
    explicit FileChunks(const std::filesystem::path& file,
                        std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
    ~FileChunks();
    FileChunks(const FileChunks&) = delete;
    FileChunks& operator=(const FileChunks&) = delete;

    bool opened() const { return fd_ >= 0; }
    // The file's size when it was opened.
    std::size_t size() const { return size_; }
    // The unread bytes in the buffer: [begin, end).
    const char* begin() const { return begin_; }
    const char* end() const { return end_; }
    // Makes at least `bytes` (≤ kLookahead) unread bytes available from `from` on, or all that
    // is left of the file; `from` lies in [begin, end] and becomes the new begin. False on a
    // read error.
    bool refill(const char* from, std::size_t bytes);
    // Nothing left in the buffer and a read found the end of the file.
    bool finished() const { return begin_ == end_ && atEnd_; }

private:
    int fd_ = -1;
    std::size_t size_ = 0;
    std::uint64_t offset_ = 0;  // of the next byte to read
    bool atEnd_ = false;
    std::unique_ptr<char[]> buffer_;  // taken from the thread's spare, given back after
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
};

}  // namespace quillex::platform
