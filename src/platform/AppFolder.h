#pragma once
// Where the application keeps its files: the XDG data folder, the application-folder name,
// then one sub-folder per owner ("CandleCache", "RunLogs", …), each created on first use.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::platform {

// $XDG_DATA_HOME, else $HOME/.local/share; nothing when neither is an absolute path.
std::optional<std::filesystem::path> xdgDataHome();
// $XDG_CONFIG_HOME, else $HOME/.config; nothing when neither is an absolute path.
std::optional<std::filesystem::path> xdgConfigHome();

// The application-folder name; fixed once at start-up (default "Quillex").
void setApplicationFolderName(std::string name);
std::string applicationFolderName();

// The application folder, created when missing; nothing when it cannot be made.
std::optional<std::filesystem::path> applicationFolder();
// A named sub-folder of the application folder, created when missing. The name must be a
// single plain path component.
std::optional<std::filesystem::path> applicationSubfolder(std::string_view name);

}  // namespace quillex::platform
