#pragma once
// Which product this build is, and where its files go. The code is shared with a sibling
// live-trading product ("Pellmar"); the flavour checks tell the two apart by name. At
// start-up both the flavour name and the application-folder name are pinned to "Quillex",
// whatever the executable happens to be called.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillex::settings {

// The running program's own name: the declared application name when it is not empty,
// otherwise the executable's file name without its extension. Computed on every call.
std::string appBundleName();
// The rule behind appBundleName, for a given declared name and executable path.
std::string bundleNameFrom(std::string_view declaredName, const std::filesystem::path& executable);

// Computed once from appBundleName on first use; pinned at start-up.
std::string flavourName();
// The application-folder name (the platform layer's, default "Quillex").
std::string appFolderName();
// Start-up: computes the flavour name once (if not yet done), then assigns name to both.
void pinProductNames(const std::string& name);

// The label of the data source that analytics events and run logs carry: "Backtest" until
// start-up sets it. Read and written from any thread.
inline constexpr const char* kDefaultAccountMode = "Backtest";
std::string accountMode();
void setAccountMode(const std::string& mode);

// True when any of the names, lower-cased, begins with "quillex".
bool namesSayQuillex(const std::vector<std::string>& names);
// True when any of the names, lower-cased, is exactly "pellmar".
bool namesSayPellmar(const std::vector<std::string>& names);
// Over the flavour name, the folder name and a fresh appBundleName, in that order.
bool isQuillexApp();
bool isPellmarApp();

// <XDG data folder>/<appFolderName>/<component>; nothing is created. Nothing when the
// data folder cannot be determined.
std::optional<std::filesystem::path> appSupportDirectory(std::string_view component);

}  // namespace quillex::settings
