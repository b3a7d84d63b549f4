/*
 * Each folder path is built anew from the environment and a process-wide name, then created if
 * needed. A missing piece makes the result empty at once, from the base folder down to the
 * sub-folder. The name is guarded by a mutex and handed out as a copy, so no lock is held during
 * file work.
 */
#include "platform/AppFolder.h"

#include <cstdlib>
#include <mutex>

namespace quillex::platform {
namespace {
std::mutex gNameMutex;
std::string gFolderName = "Quillex";

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, and a relative path is refused because it would depend on
    // the working directory.
    if (v == nullptr || *v == '\0') return std::nullopt;
    std::filesystem::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

bool isPlainComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> ensureFolder(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    // This check decides, not the creation's error code: an existing folder succeeds, a plain file
    // in its place does not.
    if (!std::filesystem::is_directory(p, ec)) return std::nullopt;
    return p;
}
}  // namespace

std::optional<std::filesystem::path> xdgDataHome() {
    if (auto p = absoluteEnv("XDG_DATA_HOME")) return p;
    if (auto home = absoluteEnv("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> xdgConfigHome() {
    if (auto p = absoluteEnv("XDG_CONFIG_HOME")) return p;
    if (auto home = absoluteEnv("HOME")) return *home / ".config";
    return std::nullopt;
}

void setApplicationFolderName(std::string name) {
    std::lock_guard lock(gNameMutex);
    // An unusable name is silently ignored and the earlier one stays.
    if (isPlainComponent(name)) gFolderName = std::move(name);
}

std::string applicationFolderName() {
    std::lock_guard lock(gNameMutex);
    return gFolderName;
}

std::optional<std::filesystem::path> applicationFolder() {
    auto base = xdgDataHome();
    if (!base) return std::nullopt;
    return ensureFolder(*base / applicationFolderName());
}

std::optional<std::filesystem::path> applicationSubfolder(std::string_view name) {
    if (!isPlainComponent(name)) return std::nullopt;
    auto root = applicationFolder();
    if (!root) return std::nullopt;
    return ensureFolder(*root / std::string(name));
}

}  // namespace quillex::platform
