// The synced-folder key-value store: writes reach the shared file, other writers' keys
// survive, damaged files are kept, and only other writers raise the change signal.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "platform/AtomicFile.h"
#include "platform/FolderKeyValueStore.h"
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
