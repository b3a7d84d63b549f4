#pragma once
// A file read front to back through one small buffer per thread, refilled as the reader
// moves on. Mapping a whole file instead costs a page-table entry per 4 KiB page that
// the first read of the page must settle, and on a virtual machine that settling is slower
// than copying the bytes and does not scale across threads; a buffer reused for every read
// stays mapped and stays in the cache.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace quillex::platform {

class FileChunks {
public:
    // What a refill keeps room for: a caller that asks for at most this much ahead always
    // gets it, unless the file ends first.
    static constexpr std::size_t kLookahead = 4096;

    explicit FileChunks(const std::filesystem::path& file);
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
