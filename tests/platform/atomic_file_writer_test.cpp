// The streaming atomic file: nothing at the target until commit, the whole content after, a
// hidden temporary name that no listing takes for the target, and no leftovers on failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;

int entryCount(const fs::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(AtomicFileWriter, ReaderSeesTheOldFileUntilCommit) {
    quillex::testing::TempDir dir;
    const auto target = dir.path() / "run.json";
    ASSERT_TRUE(writeFileAtomically(target, "old"));
    AtomicFileWriter file;
    ASSERT_TRUE(file.open(target));
    const auto tmp = file.temporaryPath().filename().string();
    EXPECT_EQ(tmp.front(), '.');
    EXPECT_NE(tmp.substr(tmp.size() - 5), ".json");
    EXPECT_EQ(tmp.rfind(".txt"), std::string::npos);
    // Larger than the buffer, so part of it reaches the temporary file before the commit.
    const std::string chunk(300000, 'x');
    for (int i = 0; i < 10; ++i) file.append(chunk);
    EXPECT_EQ(readWholeFile(target), "old");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readWholeFile(target)->size(), chunk.size() * 10);
    EXPECT_EQ(entryCount(dir.path()), 1);
}

TEST(AtomicFileWriter, AbortAndFailuresLeaveNothingBehind) {
    quillex::testing::TempDir dir;
    const auto target = dir.path() / "run.json";
    {
        AtomicFileWriter file;
        ASSERT_TRUE(file.open(target));
        file.append("partial");
    }  // destroyed without commit
    EXPECT_EQ(entryCount(dir.path()), 0);

    // A folder at the target: the rename fails and the folder stays.
    fs::create_directory(target);
    AtomicFileWriter file;
    ASSERT_TRUE(file.open(target));
    file.append("x");
    std::string error;
    EXPECT_FALSE(file.commit(&error));
    EXPECT_NE(error.find("Cannot replace"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(entryCount(dir.path()), 1);

    // A folder that cannot exist.
    EXPECT_FALSE(file.open(dir.path() / "missing" / "run.json", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quillex::platform
