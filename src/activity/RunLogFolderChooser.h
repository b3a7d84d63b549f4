#pragma once
// "Save Logs…": asks for a folder without blocking and copies the latest run log's two files
// there. Does nothing when either file is missing or the user cancels. Main thread.
#include <functional>

#include "runall/RunLogFiles.h"

class QWidget;

namespace quillex::platform {
class DesktopOpener;
}

namespace quillex::activity {

// done (optional) receives the copy's outcome; it is not called when nothing was copied
// because a file was missing or the dialog was cancelled.
void copyLatestRunLogToFolder(QWidget* parent, platform::DesktopOpener& opener,
                              std::function<void(const runall::RunLogCopyOutcome&)> done = {});

}  // namespace quillex::activity
