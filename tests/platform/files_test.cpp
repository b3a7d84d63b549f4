// Atomic writes, chunked reads and the application folder under XDG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/FileChunks.h"
#include "platform/OutsideFileRead.h"
#include "support/BoundedWait.h"
#include "support/TempDir.h"

using namespace quillex::platform;
using quillex::testing::callWithin;
using quillex::testing::ScopedXdgHome;
using quillex::testing::TempDir;

TEST(AtomicFile, ReaderNeverSeesAHalfWrittenFile) {
    TempDir dir;
    const auto file = dir.path() / "candles.json";
    const std::string a(1 << 20, 'a');
    const std::string b(1 << 20, 'b');
    ASSERT_TRUE(writeFileAtomically(file, a));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            auto data = readWholeFile(file);
            if (!data || (*data != a && *data != b)) ++bad;
        }
    });
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(writeFileAtomically(file, i % 2 ? a : b));
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    // No temporary files are left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

TEST(AtomicFile, FailureReportsAndLeavesNoTarget) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir.path() / "missing-folder" / "x.json", "{}", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(readWholeFile(dir.path() / "missing-folder" / "x.json"));
    EXPECT_FALSE(readWholeFile(dir.path()));  // a folder is not a file
}

TEST(AtomicFile, FailuresKeepTheSystemsReason) {
    TempDir dir;
    ASSERT_TRUE(writeFileAtomically(dir.path() / "file", "x"));
    FileWriteError error;
    EXPECT_FALSE(writeFileAtomically(dir.path() / "file" / "below.json", "y", error));
    EXPECT_EQ(error.code, ENOTDIR);
    EXPECT_NE(error.message.find(dir.path().string()), std::string::npos) << error.message;
    EXPECT_EQ(folderWriteProblem(error.code), "is not a folder");
    EXPECT_EQ(folderWriteProblem(EROFS), "is read-only");
    EXPECT_EQ(folderWriteProblem(ENOSPC), "is full");
    EXPECT_EQ(folderWriteProblem(EACCES), "is not writable");
    EXPECT_EQ(folderWriteProblem(EIO), "cannot be written (Input/output error)");
}

TEST(AtomicFile, StaleTemporaryFilesOfKilledWritesAreRemoved) {
    TempDir dir;
    const auto past = processStartFileTime() - std::chrono::hours(1);
    struct Case {
        const char* name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {"AAPL_5m_120M.json.tmp-1234567", true, true},  // a whole-file write
        {".run-2026.csv.tmp-42", true, true},           // a piecewise write
        {"defaults.json.tmp-9", false, false},          // a write of this process, still going
        {"AAPL_5m_24M.json", true, false},
        {"AAPL_5m_24M.json.tmp", true, false},
        {"notes.tmp-12a", true, false},
        {".tmp-12", true, false},
        {"AAPL_5m_24M.json.damaged", true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFileAtomically(dir.path() / c.name, "x"));
        if (c.old) std::filesystem::last_write_time(dir.path() / c.name, past);
    }
    std::filesystem::create_directory(dir.path() / "folder.tmp-77");
    std::filesystem::last_write_time(dir.path() / "folder.tmp-77", past);

    EXPECT_EQ(removeStaleTemporaryFiles(dir.path()), 2u);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir.path() / c.name), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "folder.tmp-77"));
    EXPECT_EQ(removeStaleTemporaryFiles(dir.path() / "missing"), 0u);
}

TEST(FileChunks, ReadingThroughRefillsGivesTheFileByteForByte) {
    // A reader that moves on by uneven steps and asks for the look-ahead before each must see
    // exactly the file's bytes, across every chunk, and then its end; a second read on the same
    // thread while the first is open (a file longer than a chunk, read through) keeps its own
    // buffer and leaves the first one's unread bytes alone.
    TempDir dir;
    auto randomBytes = [](std::size_t size, std::uint64_t x) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            c = static_cast<char>(x >> 56);
        }
        return bytes;
    };
    const std::string bytes = randomBytes(3'500'000, 11);
    const std::string other = randomBytes(1'500'000, 29);
    const std::filesystem::path file = dir.path() / "bytes";
    ASSERT_TRUE(writeFileAtomically(file, bytes));
    ASSERT_TRUE(writeFileAtomically(dir.path() / "other", other));

    FileChunks chunks(file);
    ASSERT_TRUE(chunks.opened());
    EXPECT_EQ(chunks.size(), bytes.size());
    std::string seen;
    const char* p = chunks.begin();
    std::size_t step = 1;
    int nestedReads = 0;
    for (;;) {
        ASSERT_TRUE(chunks.refill(p, FileChunks::kLookahead));
        p = chunks.begin();
        const auto available = static_cast<std::size_t>(chunks.end() - p);
        if (available == 0) break;
        ASSERT_TRUE(available >= FileChunks::kLookahead || seen.size() + available == bytes.size());
        if (nestedReads == 0 && seen.size() >= 1'000'000) {  // a nested read mid-way
            ++nestedReads;
            FileChunks inner(dir.path() / "other");
            ASSERT_TRUE(inner.opened());
            std::string innerSeen;
            const char* q = inner.begin();
            for (;;) {
                ASSERT_TRUE(inner.refill(q, FileChunks::kLookahead));
                q = inner.begin();
                if (q == inner.end()) break;
                innerSeen.append(q, inner.end());
                q = inner.end();
            }
            EXPECT_TRUE(innerSeen == other);
        }
        step = step * 7 % FileChunks::kLookahead + 1;
        const std::size_t taken = std::min(step, available);
        seen.append(p, taken);
        p += taken;
    }
    EXPECT_EQ(nestedReads, 1);
    EXPECT_TRUE(chunks.finished());
    EXPECT_TRUE(seen == bytes);
    EXPECT_FALSE(FileChunks(dir.path() / "missing").opened());
}

// Only a regular file is ever opened, and whatever else lies under the name, the call returns
// at once: a FIFO with no writer, a folder, links (dangling, to a device, even to a regular
// file), and a file above the reader's bound (a sparse one, so nothing is written).
TEST(FileChunks, OnlyRegularFilesWithinTheBoundOpenAndNothingBlocks) {
    TempDir dir;
    const auto path = [&](const char* name) { return dir.path() / name; };
    ASSERT_TRUE(writeFileAtomically(path("plain"), "abc"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder"));
    std::filesystem::create_symlink(path("nowhere"), path("dangling"));
    std::filesystem::create_symlink("/dev/zero", path("device"));
    std::filesystem::create_symlink(path("plain"), path("link"));
    const int fd = ::open(path("sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{200} << 30), 0);
    ::close(fd);

    using Refusal = FileReadRefusal;
    struct Case {
        const char* name;
        FileEntryKind kind;
        bool opens;                             // within a bound of 1 KiB
        Refusal refusal = Refusal::notRegular;  // when it does not
    };
    for (const Case& c :
         {Case{"plain", FileEntryKind::regular, true}, Case{"fifo", FileEntryKind::other, false},
          Case{"folder", FileEntryKind::other, false},
          Case{"dangling", FileEntryKind::other, false},
          Case{"device", FileEntryKind::other, false}, Case{"link", FileEntryKind::other, false},
          Case{"sparse", FileEntryKind::regular, false, Refusal::tooLarge},
          Case{"missing", FileEntryKind::missing, false, Refusal::missing}}) {
        SCOPED_TRACE(c.name);
        struct Seen {
            FileEntryKind kind;
            bool chunksOpened, read, readWithin;
            std::optional<Refusal> refusal;
            int opened;
        };
        // A call that waits on the FIFO fails the test after the bound; a writer that comes
        // and goes then ends the wait.
        const Seen seen = callWithin(
            std::chrono::seconds(10), "a look at the entry",
            [&] {
                std::uint64_t size = 0;
                const auto within = readFileWithin(path(c.name), 1024);
                return Seen{fileEntryAt(path(c.name)).kind,
                            FileChunks(path(c.name), 1024).opened(),
                            readRegularFile(path(c.name), 1024).has_value(),
                            within.ok(),
                            within ? std::nullopt : std::optional<Refusal>(within.error()),
                            openRegularFile(path(c.name), size)};
            },
            [&] {
                const int writer = ::open(path("fifo").c_str(), O_RDWR | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (writer >= 0) ::close(writer);
            });
        EXPECT_EQ(seen.kind, c.kind);
        EXPECT_EQ(seen.chunksOpened, c.opens);
        EXPECT_EQ(seen.read, c.opens);
        EXPECT_EQ(seen.readWithin, c.opens);
        if (seen.refusal) {
            EXPECT_EQ(*seen.refusal, c.refusal);
        }
        EXPECT_EQ(seen.opened >= 0, c.kind == FileEntryKind::regular);
        if (seen.opened >= 0) ::close(seen.opened);
    }
    EXPECT_EQ(fileEntryAt(path("sparse")).size, std::uint64_t{200} << 30);
    EXPECT_EQ(readRegularFile(path("plain"), 3), "abc");
    EXPECT_TRUE(FileChunks(path("sparse")).opened());  // no bound asked for
}

// A file the user keeps may be a link: followed, what the link names is read when it is a
// regular file within the bound and refused by what opened otherwise, still without waiting
// on a FIFO; a dangling link is a missing file. A write meant for the link's name goes to the
// file it names, through relative links and chains of them.
TEST(FileChunks, AFollowedLinkIsJudgedByWhatItNames) {
    TempDir dir;
    const auto path = [&](const char* name) { return dir.path() / name; };
    std::filesystem::create_directory(path("dotfiles"));
    ASSERT_TRUE(writeFileAtomically(path("dotfiles/plain"), "abc"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder"));
    const int fd = ::open(path("sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{200} << 30), 0);
    ::close(fd);
    std::filesystem::create_symlink(path("dotfiles/plain"), path("absolute"));
    std::filesystem::create_symlink("dotfiles/plain", path("relative"));
    std::filesystem::create_symlink("relative", path("chain"));
    std::filesystem::create_symlink(path("fifo"), path("toFifo"));
    std::filesystem::create_symlink("/dev/zero", path("toDevice"));
    std::filesystem::create_symlink(path("folder"), path("toFolder"));
    std::filesystem::create_symlink(path("sparse"), path("toSparse"));
    std::filesystem::create_symlink(path("dotfiles/nowhere"), path("dangling"));

    using Refusal = FileReadRefusal;
    struct Case {
        const char* name;
        std::optional<Refusal> refusal;  // within a bound of 1 KiB; nothing when read
        std::filesystem::path writesTo;
    };
    for (const Case& c : {Case{"absolute", std::nullopt, path("dotfiles/plain")},
                          Case{"relative", std::nullopt, path("dotfiles/plain")},
                          Case{"chain", std::nullopt, path("dotfiles/plain")},
                          Case{"toFifo", Refusal::notRegular, path("fifo")},
                          Case{"toDevice", Refusal::notRegular, "/dev/zero"},
                          Case{"toFolder", Refusal::notRegular, path("folder")},
                          Case{"toSparse", Refusal::tooLarge, path("sparse")},
                          Case{"dangling", Refusal::missing, path("dotfiles/nowhere")},
                          Case{"fifo", Refusal::notRegular, path("fifo")}}) {
        SCOPED_TRACE(c.name);
        const auto within = callWithin(
            std::chrono::seconds(10), "a read through a link",
            [&] { return readFileWithin(path(c.name), 1024, FinalLink::followed); },
            [&] {
                const int writer = ::open(path("fifo").c_str(), O_RDWR | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (writer >= 0) ::close(writer);
            });
        if (c.refusal) {
            ASSERT_FALSE(within.ok());
            EXPECT_EQ(within.error(), *c.refusal);
        } else {
            ASSERT_TRUE(within.ok());
            EXPECT_EQ(within.value(), "abc");
        }
        // Not followed, every link is refused unread.
        const auto unfollowed = readFileWithin(path(c.name), 1024);
        ASSERT_FALSE(unfollowed.ok());
        EXPECT_EQ(unfollowed.error(), Refusal::notRegular);
        EXPECT_EQ(fileNamedThroughLinks(path(c.name))->lexically_normal(), c.writesTo);
    }
    EXPECT_EQ(fileNamedThroughLinks(path("folder")), path("folder"));
    // A loop of links cannot be followed: nothing, so no write replaces the link.
    std::filesystem::create_symlink("loopB", path("loopA"));
    std::filesystem::create_symlink("loopA", path("loopB"));
    EXPECT_EQ(fileNamedThroughLinks(path("loopA")), std::nullopt);
}

// A failed piecewise write names the folder and the cause, not its hidden temporary file.
TEST(AtomicFileWriter, AFailureNamesTheFolderAndTheCause) {
    TempDir dir;
    const auto folder = dir.path() / "gone";
    AtomicFileWriter writer;
    std::string error;
    EXPECT_FALSE(writer.open(folder / "run.json", &error));
    EXPECT_EQ(error, folder.string() + " cannot be written (No such file or directory)");
}

TEST(AppFolder, LivesUnderXdgDataAndCreatesSubfolders) {
    ScopedXdgHome home;
    auto folder = applicationSubfolder("CandleCache");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, home.root() / "data" / "Quillex" / "CandleCache");
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(applicationSubfolder(bad)) << bad;
}

TEST(AppFolder, NoFallbackToRootOrRelativePaths) {
    ScopedXdgHome home;
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", "relative/path", 1);
    ::unsetenv("HOME");
    EXPECT_FALSE(applicationFolder());
    ::setenv("HOME", oldHome.c_str(), 1);
}
