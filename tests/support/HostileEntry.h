#pragma once
// Entries a reader of files from outside must refuse without reading them: a FIFO with no
// writer (a plain open would wait for one forever), a link to /dev/zero (a read would never
// end) and a sparse regular file one byte above the reader's bound (nothing is written).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillex::testing {

enum class HostileEntry { fifo, deviceLink, oversized };

inline const std::vector<HostileEntry>& hostileEntries() {
    static const std::vector<HostileEntry> all{HostileEntry::fifo, HostileEntry::deviceLink,
                                               HostileEntry::oversized};
    return all;
}

inline const char* hostileEntryName(HostileEntry entry) {
    switch (entry) {
        case HostileEntry::fifo:
            return "a FIFO";
        case HostileEntry::deviceLink:
            return "a link to /dev/zero";
        case HostileEntry::oversized:
            return "a sparse file above the bound";
    }
    return "";
}

// Puts the entry under path (its folder must exist).
inline void makeHostileEntry(const std::filesystem::path& path, HostileEntry entry,
                             std::uint64_t bound) {
    switch (entry) {
        case HostileEntry::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
            break;
        case HostileEntry::deviceLink:
            std::filesystem::create_symlink("/dev/zero", path);
            break;
        case HostileEntry::oversized: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0) << path;
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bound + 1)), 0);
            ::close(fd);
            break;
        }
    }
}

// Whether the entry set aside at `aside` is still the one that was made: same kind (a link
// stays a link) and, for the file, same size.
inline bool isHostileEntry(const std::filesystem::path& aside, HostileEntry entry,
                           std::uint64_t bound) {
    struct stat info {};
    if (::lstat(aside.c_str(), &info) != 0) return false;
    switch (entry) {
        case HostileEntry::fifo:
            return S_ISFIFO(info.st_mode);
        case HostileEntry::deviceLink:
            return S_ISLNK(info.st_mode);
        case HostileEntry::oversized:
            return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == bound + 1;
    }
    return false;
}

// The entries of folder whose name starts with prefix.
inline std::vector<std::filesystem::path> entriesStartingWith(const std::filesystem::path& folder,
                                                              const std::string& prefix) {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
    return out;
}

// A bounded wait for code that may block opening a FIFO: if the scope has not ended within the
// time, a writer opens the FIFO, which releases a reader waiting there (it then reads an empty
// file), and released() says so, so the test fails with a message instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::filesystem::path fifo,
                          std::chrono::seconds limit = std::chrono::seconds(10))
        : thread_([this, fifo = std::move(fifo), limit] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
              released_ = true;
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) ::close(fd);
          }) {}
    ~FifoWatchdog() { finish(); }
    // Ends the wait; true when the guarded code had to be released.
    bool finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable()) thread_.join();
        return released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace quillex::testing
