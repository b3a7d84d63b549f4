// Atomic writes and the application folder under XDG.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "support/TempDir.h"

using namespace quillex::platform;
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
