// The latest run log and the actions on it: the newest file on disk, the fallback from a
// deleted remembered file, the cached check for views, revealing, opening and copying.
#include <gtest/gtest.h>

#include <filesystem>

#include "RunLogFolderFixtures.h"
#include "platform/AtomicFile.h"
#include "runall/RunLogFiles.h"
#include "support/TempDir.h"
#include "support/fakes/RecordingDesktopOpener.h"

namespace quillex::runall {
namespace {

namespace fs = std::filesystem;
using testing::setModified;
using testing::writeText;

// Runs the run log functions against real files in a scratch home and checks both what they return
// and what reaches the desktop. Remembered paths live outside the fixture, so they are cleared
// before and after every test. Tests then create files with chosen ages in the run logs folder,
// call the function and compare the result. The recording opener keeps its calls as texts in
// order, so a refusal shows up as a call that is absent.
class RunLogFilesTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the scoped home is in place when the folder
    // is asked for.
    RunLogFilesTest() {
        forgetRunLogPaths();
        folder = *runLogsFolder();
    }
    ~RunLogFilesTest() override { forgetRunLogPaths(); }

    // The age counts back from the fixture's one fixed time, so a larger number means an older
    // file and two files given the same age tie exactly.
    fs::path file(const std::string& name, int ageSeconds, const std::string& body = "{}") {
        const auto path = folder / name;
        writeText(path, body);
        setModified(path, now - std::chrono::seconds(ageSeconds));
        return path;
    }

    quillex::testing::ScopedXdgHome home;
    fs::path folder;
    fs::file_time_type now = fs::file_time_type::clock::now();
    quillex::testing::RecordingDesktopOpener opener;
};

TEST_F(RunLogFilesTest, NewestFileOnDiskWithUpperCaseExtensions) {
    EXPECT_FALSE(hasLatestRunLog());
    EXPECT_FALSE(latestRunLogJSONPath());
    file("run_all_1.json", 300);
    const auto upper = file("X.JSON", 100);
    // At one second old this would beat X.JSON if hidden files counted.
    file(".hidden.json", 1);
    fs::create_directory(folder / "dir.json");
    fs::create_symlink(folder / "run_all_1.json", folder / "link.json");
    // The directory gets the newest time of all, so only its type can keep it from winning.
    setModified(folder / "dir.json", now);
    file("run_all_2.txt", 200);
    // Of the regular visible candidates, X.JSON at 100 seconds beats run_all_1.json at 300,
    // although the extension is asked for in lower case.
    EXPECT_EQ(newestRunLogFile("json"), upper);
    EXPECT_EQ(latestRunLogJSONPath(), upper);
    EXPECT_EQ(latestRunLogTextPath(), folder / "run_all_2.txt");
    EXPECT_TRUE(hasLatestRunLog());
}

TEST_F(RunLogFilesTest, DeletedRememberedFileFallsBackAndEqualDatesKeepTheFirstListed) {
    const auto older = file("b.json", 50);
    file("c.json", 50);
    const auto remembered = file("z.json", 500);
    rememberRunLogPaths(remembered, folder / "z.txt");
    EXPECT_EQ(latestRunLogJSONPath(), remembered);  // remembered wins while it exists
    // The remembered z.txt was never written and the folder holds no other text file, so there is
    // nothing to fall back to.
    EXPECT_EQ(latestRunLogTextPath(), std::nullopt);
    fs::remove(remembered);
    // With z.json gone, b.json and c.json tie at 50 seconds, and b.json is expected.
    EXPECT_EQ(latestRunLogJSONPath(), older);
}

TEST_F(RunLogFilesTest, ViewCheckFollowsTheFolder) {
    EXPECT_FALSE(hasLatestRunLog());
    const auto a = file("a.json", 10);
    EXPECT_TRUE(hasLatestRunLog());
    // No call announces the deletion, so the next check has to notice it from the folder itself.
    fs::remove(a);
    EXPECT_FALSE(hasLatestRunLog());
    rememberRunLogPaths(folder / "pending.json", folder / "pending.txt");
    EXPECT_FALSE(hasLatestRunLog());  // not written yet
    // Writing the file is enough; the path does not have to be remembered a second time.
    file("pending.json", 0);
    EXPECT_TRUE(hasLatestRunLog());
}

TEST_F(RunLogFilesTest, RevealTheLatestFileOrTheFolder) {
    // With no log on disk yet, the folder itself is opened, which is the first entry in the
    // expected calls.
    revealLatestRunLog(opener);
    const auto json = file("run_all_1.json", 10);
    revealLatestRunLog(opener);
    EXPECT_EQ(opener.calls,
              (std::vector<std::string>{"folder " + folder.string(), "reveal " + json.string()}));
}

TEST_F(RunLogFilesTest, OnlyRunLogFilesInsideTheFolderOpen) {
    const auto text = file("run_all_1.txt", 10);
    const auto other = file("notes.md", 10);
    quillex::testing::TempDir outside;
    writeText(outside.path() / "x.txt", "x");
    // The link sits inside the folder and has an accepted extension, so its refusal rests on being
    // a link to a file elsewhere.
    fs::create_symlink(outside.path() / "x.txt", folder / "link.txt");
    EXPECT_TRUE(openRunLogFile(text, opener));
    EXPECT_FALSE(openRunLogFile(other, opener));
    EXPECT_FALSE(openRunLogFile(folder / "link.txt", opener));
    EXPECT_FALSE(openRunLogFile(outside.path() / "x.txt", opener));
    EXPECT_FALSE(openRunLogFile(folder / ".." / "RunLogs" / "missing.txt", opener));
    // The four refused paths left no trace; only the accepted file reached the opener.
    EXPECT_EQ(opener.calls, (std::vector<std::string>{"open " + text.string()}));
}

TEST_F(RunLogFilesTest, CopyReplacesRegularFilesAndRefusesOthers) {
    const auto json = file("run_all_1.json", 10, "{\"new\":1}");
    const auto text = file("run_all_1.txt", 10, "new report");
    quillex::testing::TempDir target;

    // A regular file of the same name is replaced; the copy is revealed.
    writeText(target.path() / "run_all_1.json", "old");
    auto outcome = copyRunLogFiles(json, text, target.path(), &opener);
    EXPECT_TRUE(outcome.succeeded) << outcome.error;
    EXPECT_EQ(platform::readWholeFile(target.path() / "run_all_1.json"), "{\"new\":1}");
    EXPECT_EQ(platform::readWholeFile(target.path() / "run_all_1.txt"), "new report");
    EXPECT_EQ(opener.calls,
              (std::vector<std::string>{"reveal " + (target.path() / "run_all_1.json").string()}));

    // A directory or a symlink at a target is left alone and nothing is revealed.
    opener.calls.clear();
    quillex::testing::TempDir refused;
    fs::create_directory(refused.path() / "run_all_1.json");
    writeText(refused.path() / "keep", "kept");
    fs::create_symlink(refused.path() / "keep", refused.path() / "run_all_1.txt");
    // This file would vanish if the copy replaced the directory standing at the JSON target.
    writeText(refused.path() / "run_all_1.json" / "inside", "inside");
    outcome = copyRunLogFiles(json, text, refused.path(), &opener);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(platform::readWholeFile(refused.path() / "run_all_1.json" / "inside"), "inside");
    // Clearing the directory leaves the symlink as the only obstacle, so the second attempt tests
    // that refusal by itself.
    fs::remove_all(refused.path() / "run_all_1.json");
    outcome = copyRunLogFiles(json, text, refused.path(), &opener);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(fs::is_symlink(refused.path() / "run_all_1.txt"));
    // Writing through the link would have changed this file's content.
    EXPECT_EQ(platform::readWholeFile(refused.path() / "keep"), "kept");
    EXPECT_TRUE(opener.calls.empty());

    // A folder that cannot hold files, and sources that are not run logs.
    writeText(target.path() / "plain", "x");
    outcome = copyRunLogFiles(json, text, target.path() / "plain", &opener);
    EXPECT_FALSE(outcome.succeeded);
    // Here the target folder is usable, and the JSON source is the unsuitable part: it has no
    // extension and lies outside the run logs folder.
    outcome = copyRunLogFiles(target.path() / "plain", text, target.path(), &opener);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(opener.calls.empty());
}

}  // namespace
}  // namespace quillex::runall
