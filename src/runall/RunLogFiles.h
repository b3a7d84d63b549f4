#pragma once
// The run-log folder and the actions on its files: the paths the writer last asked for, the
// newest log on disk, revealing the latest log, opening one log and copying a pair elsewhere.
// Main thread, except runLogsFolder and listRunLogFiles (any thread).
//
// Only regular files that are not symlinks are listed, opened, revealed or copied, and only
// inside the run-log folder, so nothing in that folder can send an action elsewhere.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::platform {
class DesktopOpener;
}

namespace quillex::runall {

inline constexpr const char* kRunLogsFolderName = "RunLogs";

// "RunLogs" in the application folder, created when missing; nothing when it cannot be made.
std::optional<std::filesystem::path> runLogsFolder();
// The same path without touching the disk (nothing when the data home is unknown).
std::optional<std::filesystem::path> runLogsFolderPath();

// The writer's most recent request; replaced by every request, never stored.
void rememberRunLogPaths(std::filesystem::path json, std::filesystem::path text);
void forgetRunLogPaths();  // tests: as after a launch
std::optional<std::filesystem::path> lastWrittenRunLogJSONPath();
std::optional<std::filesystem::path> lastWrittenRunLogTextPath();

struct RunLogFileEntry {
    std::filesystem::path path;
    std::string name;
    std::int64_t modifiedNanoseconds = 0;  // the minimum when it cannot be read
    std::uintmax_t size = 0;
};

// The folder's visible regular files whose lower-cased extension is the one given (without
// the dot), in name order; an unreadable folder gives none.
std::vector<RunLogFileEntry> listRunLogFiles(const std::filesystem::path& folder,
                                             std::string_view lowerExtension);

// The newest such file of the run-log folder (the first listed among equal dates).
std::optional<std::filesystem::path> newestRunLogFile(std::string_view lowerExtension);

// The remembered file while it exists, else the newest on disk.
std::optional<std::filesystem::path> latestRunLogJSONPath();
std::optional<std::filesystem::path> latestRunLogTextPath();

// Cheap enough for every redraw: one status call of the remembered file and, when that is
// gone, one of the folder, whose listing is cached by the folder's modification time.
bool hasLatestRunLog();

// Selects the latest JSON file in the file manager, or opens the folder when there is none.
void revealLatestRunLog(platform::DesktopOpener& opener);
// Selects the given log in the file manager, or opens the folder when it cannot be handed out.
void revealRunLog(const std::filesystem::path& json, platform::DesktopOpener& opener);

// Whether a path may be handed to the desktop: a regular, non-symlink ".json" or ".txt" file
// directly inside the run-log folder.
bool isOpenableRunLogFile(const std::filesystem::path& path);
// Opens such a file with its default application; false (and nothing opened) otherwise.
bool openRunLogFile(const std::filesystem::path& path, platform::DesktopOpener& opener);

struct RunLogCopyOutcome {
    bool succeeded = false;
    std::filesystem::path copiedJSON;  // the target of the JSON file
    std::string error;                 // the first failure, for the user
};

// Copies both files into folder under their own names. A regular file at a target is
// replaced through a temporary file and a rename, so a failed copy keeps it; a directory or
// symlink at a target is left alone and fails the copy. On success the copied JSON file is
// revealed when an opener is given.
RunLogCopyOutcome copyRunLogFiles(const std::filesystem::path& json,
                                  const std::filesystem::path& text,
                                  const std::filesystem::path& folder,
                                  platform::DesktopOpener* opener = nullptr);

}  // namespace quillex::runall
