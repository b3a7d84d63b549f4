#pragma once
// "Save Logs…": asks for a folder without blocking and copies a run log's two files there.
// Does nothing when either file is missing or the user cancels. The copy runs on the utility
// pool; its outcome comes back to the main thread, where a success reveals the copied
// JSON file and a failure shows why (nothing is revealed).
#include <filesystem>
#include <functional>

#include "runall/RunLogFiles.h"

class QWidget;

namespace quillex::platform {
class DesktopOpener;
}

namespace quillex::activity {

// Shows a folder picker over parent without blocking and calls chosen with the folder the
// user confirmed; never calls it on cancel.
using RunLogFolderChooser = std::function<void(
    QWidget* parent, std::function<void(const std::filesystem::path& folder)> chosen)>;

inline constexpr const char* kSaveLogsMessage =
    "Choose a folder to copy the run log (.json + .txt)";

// A QFileDialog for folders (new folders allowed), "Save Here", the message as its title,
// opened with open() and deleted when closed.
RunLogFolderChooser dialogRunLogFolderChooser();

// done (optional) receives the copy's outcome on the main thread; it is not called when
// nothing was copied because a file was missing or the chooser was cancelled. An empty
// chooser means the dialog. A failure shows a message box over parent unless done is given.
void copyLatestRunLogToFolder(QWidget* parent, platform::DesktopOpener& opener,
                              std::function<void(const runall::RunLogCopyOutcome&)> done = {},
                              RunLogFolderChooser chooser = {});
// The same for a given pair (the run on show's log).
void copyRunLogToFolder(const std::filesystem::path& json, const std::filesystem::path& text,
                        QWidget* parent, platform::DesktopOpener& opener,
                        std::function<void(const runall::RunLogCopyOutcome&)> done = {},
                        RunLogFolderChooser chooser = {});

}  // namespace quillex::activity
