#pragma once
// What the application asks of the desktop: show a file selected in the file manager, open a
// folder, open a file with its default application. Nothing goes through a shell; callers
// check the paths they hand over.
#include <filesystem>

namespace quillex::platform {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    virtual void revealFile(const std::filesystem::path& file) = 0;
    virtual void openFolder(const std::filesystem::path& folder) = 0;
    virtual void openFile(const std::filesystem::path& file) = 0;
};

// The desktop's own: the file manager's D-Bus "ShowItems" (org.freedesktop.FileManager1) to
// reveal, falling back to opening the file's folder; folders and files open through
// QDesktopServices. Main thread.
DesktopOpener& systemDesktopOpener();

}  // namespace quillex::platform
