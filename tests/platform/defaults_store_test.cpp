// The typed defaults store: types survive a restart, absent stays absent, corrupt files are kept,
// and a file that is no regular file or is too large is set aside unread.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/DefaultsStore.h"
#include "support/HostileEntry.h"
#include "support/TempDir.h"

using namespace quillex::platform;
using quillex::testing::TempDir;

TEST(DefaultsStore, TypedValuesRoundTripAcrossRestart) {
    TempDir dir;
    const auto file = dir.path() / "Quillex" / "defaults.json";
    {
        DefaultsStore store(file);
        store.set("trading_a", 5);
        store.set("trading_b", 5.0);
        store.set("trading_c", true);
        store.set("watchlist_symbols", std::vector<std::string>{"AAPL", "BRK.B"});
        store.setValues({{"x", "text"}, {"y", nlohmann::json::object({{"k", 1}})}});
        EXPECT_TRUE(store.lastWriteError().empty());
    }
    DefaultsStore reopened(file);
    auto a = reopened.object("trading_a");
    auto b = reopened.object("trading_b");
    auto c = reopened.object("trading_c");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->is_number_integer());
    EXPECT_EQ(a->get<std::int64_t>(), 5);
    EXPECT_TRUE(b->is_number_float());
    EXPECT_EQ(b->get<double>(), 5.0);
    EXPECT_TRUE(c->is_boolean());
    EXPECT_TRUE(c->get<bool>());
    EXPECT_EQ(reopened.stringList("watchlist_symbols"),
              (std::vector<std::string>{"AAPL", "BRK.B"}));
    EXPECT_EQ(reopened.string("x"), "text");
    EXPECT_EQ(reopened.object("y")->at("k"), 1);

    EXPECT_FALSE(reopened.object("missing").has_value());
    EXPECT_FALSE(reopened.contains("missing"));
    EXPECT_EQ(reopened.integer("missing"), 0);
    EXPECT_FALSE(reopened.boolValue("missing"));
    reopened.remove("trading_a");
    EXPECT_FALSE(DefaultsStore(file).contains("trading_a"));
}

TEST(DefaultsStore, TypedGettersConvert) {
    DefaultsStore store({});
    store.set("f", 7.9);
    store.set("s", "12");
    store.set("t", "YES");
    store.set("nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store.integer("f"), 7);
    EXPECT_EQ(store.integer("s"), 12);
    EXPECT_DOUBLE_EQ(store.doubleValue("s"), 12.0);
    EXPECT_TRUE(store.boolValue("t"));
    EXPECT_TRUE(store.boolValue("f"));
    EXPECT_EQ(store.integer("nan"), 0);  // never an undefined cast
}

TEST(DefaultsStore, WholeNumbersBeyondTheSignedRangeDoNotWrap) {
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    writeFileAtomically(file, R"({"n":18446744073709551615,"m":9223372036854775808,"z":0})");
    DefaultsStore store(file);
    EXPECT_EQ(store.integer("n"), 0);  // like a float out of range
    EXPECT_EQ(store.integer("m"), 0);
    EXPECT_EQ(store.string("n"), "18446744073709551615");
    EXPECT_TRUE(store.boolValue("n"));
    EXPECT_FALSE(store.boolValue("z"));
}

TEST(DefaultsStore, CorruptFileIsSetAsideAndReadsEmpty) {
    const std::string cutShort = "{\"trading_a\": 5,";
    // Parses, but copying or writing it back would recurse once per level.
    const std::string nestedTooDeep =
        "{\"k\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    for (const std::string& damaged : {cutShort, nestedTooDeep}) {
        SCOPED_TRACE(damaged.substr(0, 20));
        TempDir dir;
        const auto file = dir.path() / "defaults.json";
        {
            std::ofstream out(file);
            out << damaged;
        }
        DefaultsStore store(file);
        EXPECT_TRUE(store.dictionaryRepresentation().empty());
        int asideCount = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) {
                ++asideCount;
                EXPECT_EQ(readWholeFile(entry.path()), damaged);
            }
        }
        EXPECT_EQ(asideCount, 1);
        ASSERT_TRUE(store.readProblem().has_value());
        EXPECT_EQ(store.readProblem()->reason, "is damaged");
        store.set("k", 1);
        EXPECT_EQ(DefaultsStore(file).integer("k"), 1);
    }
}

// Start-up reads the settings on the main thread: whatever lies under the name, the store is
// made at once with the defaults, the entry is moved aside as it is (never opened for reading
// nor parsed, which would set it aside as corrupt), the console and readProblem() say why, and
// the next write makes a new file.
TEST(DefaultsStore, AnEntryThatIsNoRegularFileOrTooLargeIsSetAsideUnread) {
    using namespace quillex::testing;
    const std::uint64_t bound = DefaultsStore::kMaximumFileBytes;
    for (const HostileEntry entry : hostileEntries()) {
        SCOPED_TRACE(hostileEntryName(entry));
        TempDir dir;
        const auto file = dir.path() / "defaults.json";
        makeHostileEntry(file, entry, bound);

        ::testing::internal::CaptureStdout();
        std::optional<DefaultsStore> store;
        {
            FifoWatchdog watchdog(file);
            store.emplace(file);
            EXPECT_FALSE(watchdog.finish()) << "the store waited on a FIFO for a writer";
        }
        const std::string console = ::testing::internal::GetCapturedStdout();

        EXPECT_TRUE(store->dictionaryRepresentation().empty());
        const auto aside = entriesStartingWith(dir.path(), "defaults.json.refused-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(isHostileEntry(aside.front(), entry, bound)) << aside.front();
        EXPECT_TRUE(entriesStartingWith(dir.path(), "defaults.json.corrupt-").empty());
        const std::string reason =
            entry == HostileEntry::oversized ? "is larger than 16 MB" : "is not a regular file";
        ASSERT_TRUE(store->readProblem().has_value());
        EXPECT_EQ(*store->readProblem(), (SetAsideFile{file, aside.front(), reason}));
        EXPECT_EQ(console, "⚠️ The settings file " + file.string() + " " + reason +
                               ": set aside as " + aside.front().filename().string() +
                               "; the defaults are used\n");

        store->set("k", 1);
        EXPECT_EQ(DefaultsStore(file).integer("k"), 1);
        EXPECT_FALSE(DefaultsStore(file).readProblem().has_value());
    }
}

// A settings file kept elsewhere (a dotfiles folder) behind a link: a link to a regular file is
// read, and a save replaces the file it names, so the link stays; a link to what is no regular
// file is refused by what it names, and only the link is set aside, what it names untouched.
TEST(DefaultsStore, ASettingsFileBehindALinkIsReadAndSavedThrough) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Makes what the link names under `dotfiles` and returns the link's target text.
        std::function<fs::path(const fs::path& dotfiles)> make;
        bool read;
    };
    const auto goodFile = [](const fs::path& dotfiles) {
        EXPECT_TRUE(writeFileAtomically(dotfiles / "quillex.json", R"({"trading_a": 5})"));
        return dotfiles / "quillex.json";
    };
    const Case cases[] = {
        {"a link to a regular file", goodFile, true},
        {"a relative link",
         [&](const fs::path& dotfiles) {
             goodFile(dotfiles);
             return fs::path("dotfiles/quillex.json");
         },
         true},
        {"a link to a FIFO",
         [](const fs::path& dotfiles) {
             EXPECT_EQ(::mkfifo((dotfiles / "fifo").c_str(), 0600), 0);
             return dotfiles / "fifo";
         },
         false},
        {"a link to /dev/zero", [](const fs::path&) { return fs::path("/dev/zero"); }, false},
        {"a link to a folder",
         [](const fs::path& dotfiles) {
             fs::create_directory(dotfiles / "folder");
             return dotfiles / "folder";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto dotfiles = dir.path() / "dotfiles";
        fs::create_directory(dotfiles);
        const auto file = dir.path() / "defaults.json";
        const fs::path target = c.make(dotfiles);
        fs::create_symlink(target, file);
        const fs::path named = target.is_absolute() ? target : dir.path() / target;
        const auto namedType = fs::symlink_status(named).type();

        ::testing::internal::CaptureStdout();
        std::optional<DefaultsStore> store;
        {
            quillex::testing::FifoWatchdog watchdog(dotfiles / "fifo");
            store.emplace(file);
            EXPECT_FALSE(watchdog.finish()) << "the store waited on a FIFO for a writer";
        }
        const std::string console = ::testing::internal::GetCapturedStdout();
        const auto aside = quillex::testing::entriesStartingWith(dir.path(), "defaults.json.");
        if (c.read) {
            EXPECT_EQ(store->integer("trading_a"), 5);
            EXPECT_FALSE(store->readProblem().has_value());
            EXPECT_EQ(console, "");
            EXPECT_TRUE(aside.empty());
            store->set("trading_b", 7);
            EXPECT_TRUE(store->lastWriteError().empty()) << store->lastWriteError();
            // Still the same link, and the file it names holds the save.
            ASSERT_TRUE(fs::is_symlink(fs::symlink_status(file)));
            EXPECT_EQ(fs::read_symlink(file), target);
            EXPECT_EQ(nlohmann::json::parse(*readWholeFile(named)),
                      (nlohmann::json{{"trading_a", 5}, {"trading_b", 7}}));
            EXPECT_EQ(DefaultsStore(file).integer("trading_b"), 7);
            // No temporary file is left beside either.
            EXPECT_EQ(quillex::testing::entriesStartingWith(dotfiles, "quillex.json.").size(), 0u);
            EXPECT_TRUE(
                quillex::testing::entriesStartingWith(dir.path(), "defaults.json.").empty());
        } else {
            EXPECT_TRUE(store->dictionaryRepresentation().empty());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(aside.front().filename().string().starts_with("defaults.json.refused-"));
            // The link itself moved aside, still naming what it named, which is untouched.
            EXPECT_EQ(fs::read_symlink(aside.front()), target);
            EXPECT_EQ(fs::symlink_status(named).type(), namedType);
            ASSERT_TRUE(store->readProblem().has_value());
            EXPECT_EQ(store->readProblem()->reason, "is not a regular file");
            EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
            // The next save makes a settings file of its own.
            store->set("trading_b", 7);
            EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
            EXPECT_EQ(DefaultsStore(file).integer("trading_b"), 7);
        }
    }
}

// The settings file can hold a secret (the phone link code when no keyring is there): a save
// through a link keeps the permission bits and the owner of the file the link names, and a
// settings file made new, through a dangling link too, is the user's alone.
TEST(DefaultsStore, ASaveKeepsTheFilesModeAndOwnerAndANewFileIsPrivate) {
    namespace fs = std::filesystem;
    const mode_t oldMask = ::umask(022);
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        const auto named = dir.path() / "dotfiles" / "quillex.json";
        fs::create_directory(named.parent_path());
        ASSERT_TRUE(writeFileAtomically(named, R"({"trading_a": 5})"));
        ASSERT_EQ(::chmod(named.c_str(), mode), 0);
        // Root can give the file away, as a user's file kept in another account would be.
        const bool givenAway = ::geteuid() == 0 && ::chown(named.c_str(), 4321, 4321) == 0;
        const auto file = dir.path() / "defaults.json";
        fs::create_symlink(named, file);

        DefaultsStore store(file);
        store.set("trading_b", 7);
        ASSERT_TRUE(store.lastWriteError().empty()) << store.lastWriteError();
        struct stat after {};
        ASSERT_EQ(::stat(named.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        if (givenAway) {
            EXPECT_EQ(after.st_uid, 4321u);
            EXPECT_EQ(after.st_gid, 4321u);
        }
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
        EXPECT_EQ(DefaultsStore(file).integer("trading_b"), 7);
    }
    for (const bool throughALink : {false, true}) {
        SCOPED_TRACE(throughALink ? "through a dangling link" : "a plain new file");
        TempDir dir;
        const auto file = dir.path() / "Quillex" / "defaults.json";
        auto made = file;
        if (throughALink) {
            made = dir.path() / "dotfiles" / "quillex.json";
            fs::create_directories(made.parent_path());
            fs::create_directories(file.parent_path());
            fs::create_symlink(made, file);
        }
        DefaultsStore store(file);
        store.set("k", 1);
        struct stat after {};
        ASSERT_EQ(::stat(made.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(file)), throughALink);
    }
    ::umask(oldMask);
}

// What a link names is judged before anything is opened: a FIFO or a device behind the settings
// file's link is refused unopened (a serial port's line would change on the open itself).
TEST(DefaultsStore, ALinkToAFifoOrADeviceIsNeverOpened) {
    namespace fs = std::filesystem;
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "a device" : "a FIFO");
        TempDir dir;
        const auto node = dir.path() / "node";
        if (device) {
            // A character device like /dev/null, made here so that no one else opens it.
            if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
                std::cout << "[ SKIPPED  ] no device can be made here\n";
                continue;
            }
        } else {
            ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        }
        const auto file = dir.path() / "defaults.json";
        fs::create_symlink(node, file);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);

        ::testing::internal::CaptureStdout();
        {
            quillex::testing::FifoWatchdog watchdog(node);
            DefaultsStore store(file);
            EXPECT_FALSE(watchdog.finish()) << "the store waited on a FIFO for a writer";
            EXPECT_EQ(store.readProblem().value_or(SetAsideFile{}).reason, "is not a regular file");
        }
        (void)::testing::internal::GetCapturedStdout();
        alignas(inotify_event) char events[4096];
        EXPECT_LT(::read(watch, events, sizeof events), 0) << "the node was opened";
        ::close(watch);
        EXPECT_EQ(fs::symlink_status(node).type(),
                  device ? fs::file_type::character : fs::file_type::fifo);
    }
}

// A loop of links under the settings file's name is said once, on the console and as a save
// problem (the window's notice), and left as the user made it: the values live in memory, and
// every change tries again, so the first save after the loop is mended writes them.
TEST(DefaultsStore, ALinkLoopIsToldOnceAndLeftInPlace) {
    namespace fs = std::filesystem;
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    const auto other = dir.path() / "other.json";
    fs::create_symlink(other, file);
    fs::create_symlink(file, other);

    ::testing::internal::CaptureStdout();
    DefaultsStore store(file);
    store.set("backtestMonths", 36);
    store.set("k", 1);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind("⚠️ Settings can't be saved: " + file.string() +
                                " is a loop of symbolic links (",
                            0),
              0u)
        << console;
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
    EXPECT_EQ(store.writeProblem(), (DefaultsWriteProblem{file, "is a loop of symbolic links"}));
    EXPECT_FALSE(store.readProblem().has_value());
    EXPECT_EQ(store.integer("backtestMonths"), 36);
    EXPECT_EQ(fs::read_symlink(file), other);
    EXPECT_EQ(fs::read_symlink(other), file);
    EXPECT_TRUE(quillex::testing::entriesStartingWith(dir.path(), "defaults.json.").empty());

    // Mended: the next change saves every value kept.
    fs::remove(other);
    ::testing::internal::CaptureStdout();
    store.set("k", 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ Settings saved again to " + file.string() + "\n");
    EXPECT_FALSE(store.writeProblem());
    EXPECT_EQ(DefaultsStore(file).integer("backtestMonths"), 36);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
}

TEST(DefaultsStore, ConcurrentChangesAllReachTheFile) {
    // Writers race for the disk while readers keep reading: the file must end with every
    // change, never an older snapshot written over a newer one.
    TempDir dir;
    const auto file = dir.path() / "defaults.json";
    DefaultsStore store(file);
    constexpr int kWriters = 4;
    constexpr int kChanges = 25;
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing) (void)store.integer("w0_0");
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&store, w] {
            for (int i = 0; i < kChanges; ++i)
                store.set("w" + std::to_string(w) + "_" + std::to_string(i), i);
        });
    for (auto& t : writers) t.join();
    writing = false;
    reader.join();
    EXPECT_TRUE(store.lastWriteError().empty());
    const auto onDisk = DefaultsStore(file).dictionaryRepresentation();
    EXPECT_EQ(onDisk.size(), std::size_t{kWriters * kChanges});
    EXPECT_EQ(onDisk, store.dictionaryRepresentation());
}

TEST(DefaultsStore, FailedWritesKeepTheValuesReportOnceAndRecover) {
    // Each way the folder can refuse the file: through the real file layer where a test can
    // make it without root (a regular file where the folder should be), otherwise through a
    // writer that fails as the system would.
    struct Case {
        const char* what;
        int code;  // 0: the real writer over a blocked folder
        const char* reason;
    };
    for (const Case& c : {Case{"a file where the folder should be", 0, "is not a folder"},
                          Case{"read-only", EROFS, "is read-only"}, Case{"full", ENOSPC, "is full"},
                          Case{"no permission", EACCES, "is not writable"}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto folder = dir.path() / "Quillex";
        const auto file = folder / "defaults.json";
        bool failing = true;
        if (c.code == 0) {
            ASSERT_TRUE(writeFileAtomically(folder, "not a folder"));
        }
        DefaultsStore store(file, [&](const std::filesystem::path& path, std::string_view data,
                                      FileWriteError& error) {
            if (!failing || c.code == 0) return writeFileAtomically(path, data, error);
            error = {c.code, "Cannot create " + path.string() + ": refused"};
            return false;
        });
        int reports = 0;
        const int listener = store.addWriteStatusListener([&] { ++reports; });

        ::testing::internal::CaptureStdout();
        store.set("backtestMonths", 36);
        store.set("watchlist_symbols", std::vector<std::string>{"SPY"});
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(store.writeProblem(), (DefaultsWriteProblem{folder, c.reason}));
        EXPECT_FALSE(store.lastWriteError().empty());
        EXPECT_EQ(reports, 1) << "a second failure for the same reason is not news";
        EXPECT_EQ(
            console.rfind(
                "⚠️ Settings can't be saved: " + folder.string() + " " + c.reason + " (", 0),
            0u)
            << console;
        EXPECT_EQ(console.find("⚠️", 1), std::string::npos) << console;
        // Nothing is lost for the session.
        EXPECT_EQ(store.integer("backtestMonths"), 36);
        EXPECT_EQ(store.stringList("watchlist_symbols"), std::vector<std::string>{"SPY"});
        EXPECT_FALSE(store.saveIfUnsaved());

        // The disk comes back: the quit's retry writes every value kept in memory.
        failing = false;
        if (c.code == 0) std::filesystem::remove(folder);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(store.saveIfUnsaved());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "✅ Settings saved again to " + file.string() + "\n");
        EXPECT_FALSE(store.writeProblem());
        EXPECT_TRUE(store.lastWriteError().empty());
        EXPECT_EQ(reports, 2);
        const DefaultsStore reopened(file);
        EXPECT_EQ(reopened.integer("backtestMonths"), 36);
        EXPECT_EQ(reopened.stringList("watchlist_symbols"), std::vector<std::string>{"SPY"});
        EXPECT_TRUE(store.saveIfUnsaved());  // nothing left to save: no write, no report
        EXPECT_EQ(reports, 2);

        store.removeWriteStatusListener(listener);
        failing = true;
        if (c.code == 0) {
            std::filesystem::remove_all(folder);
            ASSERT_TRUE(writeFileAtomically(folder, "again"));
        }
        ::testing::internal::CaptureStdout();
        store.set("k", 1);
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(reports, 2) << "a removed listener hears nothing";
    }
}
