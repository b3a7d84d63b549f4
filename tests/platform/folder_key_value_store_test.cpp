// The synced-folder key-value store: writes reach the shared file, other writers' keys
// survive, damaged files are kept, and only other writers raise the change signal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/FolderKeyValueStore.h"
#include "support/HostileEntry.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using quillex::platform::DefaultsValue;
using quillex::platform::FolderKeyValueStore;
using quillex::platform::readWholeFile;
using quillex::platform::writeFileAtomically;
using quillex::testing::TempDir;
using quillex::testing::waitUntil;

namespace {
nlohmann::json fileJson(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
}
}  // namespace

TEST(FolderKeyValueStore, WritesReachTheFileOnSynchronizeAndSurviveARestart) {
    TempDir dir;
    const auto folder = dir.path() / "Sync" / "Quillex";  // made on the first write
    {
        FolderKeyValueStore store(folder);
        EXPECT_EQ(store.keyCount(), 0u);
        store.set("trading_a", 5);
        store.set("trading_b", 5.0);
        store.set("watchlist_symbols", DefaultsValue({"AAPL"}));
        EXPECT_EQ(store.object("trading_a"), DefaultsValue(5));
        EXPECT_FALSE(std::filesystem::exists(store.file()));
        ASSERT_TRUE(store.synchronize()) << store.lastError();
        EXPECT_EQ(fileJson(store.file()).size(), 3u);
        store.remove("trading_b");
        store.set("trading_a", nullptr);  // null removes too
        ASSERT_TRUE(store.synchronize());
    }
    FolderKeyValueStore reopened(folder);
    EXPECT_EQ(
        reopened.dictionaryRepresentation(),
        (std::map<std::string, DefaultsValue>{{"watchlist_symbols", DefaultsValue({"AAPL"})}}));
}

TEST(FolderKeyValueStore, SynchronizeKeepsKeysAnotherWriterAddedMeanwhile) {
    TempDir dir;
    FolderKeyValueStore mine(dir.path());
    FolderKeyValueStore theirs(dir.path());
    mine.set("trading_a", 1);
    ASSERT_TRUE(mine.synchronize());
    theirs.set("trading_b", 2);  // theirs has not read "trading_a" yet
    ASSERT_TRUE(theirs.synchronize());
    EXPECT_EQ(fileJson(mine.file()), (nlohmann::json{{"trading_a", 1}, {"trading_b", 2}}));
    EXPECT_EQ(theirs.object("trading_a"), DefaultsValue(1));
    // The same key written on both sides: the later synchronize wins.
    mine.set("trading_b", 3);
    theirs.set("trading_b", 4);
    ASSERT_TRUE(mine.synchronize());
    ASSERT_TRUE(theirs.synchronize());
    EXPECT_EQ(fileJson(mine.file())["trading_b"], 4);
}

TEST(FolderKeyValueStore, ADamagedFileIsNeverOverwritten) {
    const std::string halfCopied = "{\"trading_a\": 1, \"trunc";
    // Parses, but copying or writing it back would recurse once per level.
    const std::string nestedTooDeep =
        "{\"trading_a\": 1, \"k\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    for (const std::string& damaged : {halfCopied, nestedTooDeep}) {
        SCOPED_TRACE(damaged.substr(0, 30));
        TempDir dir;
        FolderKeyValueStore store(dir.path());
        ASSERT_TRUE(writeFileAtomically(store.file(), damaged));
        EXPECT_EQ(FolderKeyValueStore(dir.path()).keyCount(), 0u);  // not loaded either
        store.set("trading_b", 2);
        EXPECT_FALSE(store.synchronize());
        EXPECT_FALSE(store.lastError().empty());
        EXPECT_EQ(*readWholeFile(store.file()), damaged);
        // Once the sync client finishes the file, the pending write goes out on top of it.
        ASSERT_TRUE(writeFileAtomically(store.file(), "{\"trading_a\": 1}"));
        EXPECT_TRUE(store.synchronize());
        EXPECT_EQ(fileJson(store.file()), (nlohmann::json{{"trading_a", 1}, {"trading_b", 2}}));
    }
}

TEST(FolderKeyValueStore, OnlyOtherWritersRaiseTheChangeSignal) {
    TempDir dir;
    FolderKeyValueStore store(dir.path());
    QSignalSpy changes(&store, &FolderKeyValueStore::didChangeExternally);

    store.set("trading_a", 1);
    ASSERT_TRUE(store.synchronize());
    QTest::qWait(300);  // the watcher sees our own replace of the file
    EXPECT_EQ(changes.count(), 0);

    // Another computer's copy arrives through the sync client.
    ASSERT_TRUE(writeFileAtomically(store.file(), R"({"trading_a": 1, "trading_b": 7})"));
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(store.object("trading_b"), DefaultsValue(7));

    // A second change after the file was replaced once is still seen.
    ASSERT_TRUE(writeFileAtomically(store.file(), R"({"trading_a": 2, "trading_b": 7})"));
    EXPECT_TRUE(waitUntil([&] { return store.object("trading_a") == DefaultsValue(2); }));
    const int seen = changes.count();

    // Pending local writes stay on top of what arrives.
    store.set("trading_c", 3);
    ASSERT_TRUE(writeFileAtomically(store.file(), R"({"trading_a": 9})"));
    EXPECT_TRUE(waitUntil([&] { return store.object("trading_a") == DefaultsValue(9); }));
    EXPECT_EQ(store.object("trading_c"), DefaultsValue(3));
    EXPECT_GT(changes.count(), seen);
}

TEST(FolderKeyValueStore, AChangePickedUpBySynchronizeIsStillAnnounced) {
    TempDir dir;
    FolderKeyValueStore store(dir.path());
    QSignalSpy changes(&store, &FolderKeyValueStore::didChangeExternally);
    ASSERT_TRUE(writeFileAtomically(store.file(), R"({"trading_b": 7})"));
    store.set("trading_a", 1);
    ASSERT_TRUE(store.synchronize());  // reads the new file before the watcher does
    EXPECT_EQ(store.object("trading_b"), DefaultsValue(7));
    ASSERT_TRUE(changes.wait(5000));
}

// The synced file kept behind a link: a link to a regular file is read and a sync writes the
// file it names, the link kept; a link to a FIFO or a device is set aside unread (the link, not
// what it names) and the next sync writes a file of its own.
TEST(FolderKeyValueStore, ASyncedFileBehindALinkIsReadAndWrittenThrough) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* target;  // under the test's folder, or an absolute path
        bool read;
    };
    for (const Case& c : {Case{"a link to a regular file", "dotfiles/synced.json", true},
                          Case{"a link to a FIFO", "dotfiles/fifo", false},
                          Case{"a link to /dev/zero", "/dev/zero", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.path() / "dotfiles");
        fs::create_directories(dir.path() / "Sync");
        ASSERT_TRUE(
            writeFileAtomically(dir.path() / "dotfiles/synced.json", R"({"trading_a": 1})"));
        ASSERT_EQ(::mkfifo((dir.path() / "dotfiles/fifo").c_str(), 0600), 0);
        const fs::path named =
            fs::path(c.target).is_absolute() ? fs::path(c.target) : dir.path() / c.target;
        const auto file = dir.path() / "Sync" / FolderKeyValueStore::fileName;
        fs::create_symlink(named, file);

        ::testing::internal::CaptureStdout();
        std::optional<FolderKeyValueStore> store;
        {
            quillex::testing::FifoWatchdog watchdog(dir.path() / "dotfiles/fifo");
            store.emplace(dir.path() / "Sync");
            EXPECT_FALSE(watchdog.finish()) << "the store waited on a FIFO for a writer";
        }
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(store->object("trading_a"),
                  c.read ? std::optional<DefaultsValue>(1) : std::nullopt);
        const auto aside = quillex::testing::entriesStartingWith(dir.path() / "Sync",
                                                                 "quillex-synced-defaults.json.");
        store->set("trading_b", 2);
        ASSERT_TRUE(store->synchronize()) << store->lastError();
        if (c.read) {
            EXPECT_EQ(console, "");
            EXPECT_TRUE(aside.empty());
            EXPECT_EQ(fs::read_symlink(file), named);
            EXPECT_EQ(fileJson(named), (nlohmann::json{{"trading_a", 1}, {"trading_b", 2}}));
        } else {
            EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(fs::read_symlink(aside.front()), named);
            EXPECT_TRUE(fs::is_fifo(dir.path() / "dotfiles/fifo"));
            EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
            EXPECT_EQ(fileJson(file), (nlohmann::json{{"trading_b", 2}}));
        }
    }
}
