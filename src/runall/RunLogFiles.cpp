/*
 * Finds, lists, opens, reveals and copies run logs on disk. Lookups try the path remembered from
 * the writer first and fall back to a listing of the folder, compared by modification time. Before
 * a file goes to the desktop or is copied, it must pass two checks: it is a regular file and not a
 * link, and its resolved parent is the run-log folder. The remembered paths and the cached answer
 * of hasLatestRunLog() are process-wide and have no lock.
 */
#include "runall/RunLogFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>

#include "platform/AppFolder.h"
#include "platform/DesktopOpener.h"
#include "platform/MainThread.h"

namespace quillex::runall {
namespace fs = std::filesystem;

namespace {

struct Remembered {
    std::optional<fs::path> json;
    std::optional<fs::path> text;
};
Remembered& remembered() {
    static Remembered r;
    return r;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowerCase(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// lstat looks at the link itself, so a symlink fails even when it points at a regular file. out is
// written only on success.
bool isRegularNonLink(const fs::path& path, struct stat* out = nullptr) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (out) *out = st;
    return true;
}

// An error while checking counts as missing, so the lookup then falls back to the folder.
std::optional<fs::path> existingOr(const std::optional<fs::path>& remembered,
                                   std::string_view extension) {
    std::error_code ec;
    if (remembered && fs::exists(*remembered, ec)) return remembered;
    return newestRunLogFile(extension);
}

std::optional<fs::path> newestIn(const fs::path& folder, std::string_view extension) {
    auto files = listRunLogFiles(folder, extension);
    if (files.empty()) return std::nullopt;
    const RunLogFileEntry* best = &files.front();
    // The strict comparison keeps the earlier entry on a tie, and since the list is sorted by
    // name, the result does not depend on directory order.
    for (const auto& f : files)
        if (f.modifiedNanoseconds > best->modifiedNanoseconds) best = &f;
    return best->path;
}

// The canonical run-log folder, for containment checks.
std::optional<fs::path> canonicalFolder() {
    auto folder = runLogsFolder();
    if (!folder) return std::nullopt;
    std::error_code ec;
    auto canonical = fs::canonical(*folder, ec);
    if (ec) return std::nullopt;
    return canonical;
}

// Both sides are resolved, so a data folder reached through a link still matches. The parent must
// be equal, not just a prefix: a file in a subfolder of the run-log folder is refused.
bool isInsideRunLogFolder(const fs::path& path) {
    auto folder = canonicalFolder();
    if (!folder) return false;
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    return !ec && canonical.parent_path() == *folder;
}

// Call it straight after the failing call, before anything else can change errno.
std::string errnoText(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// Copies source over target through a temporary file beside the target.
bool replaceWithCopy(const fs::path& source, const fs::path& target, std::string& error) {
    struct stat st {};
    // A target that does not exist passes. The check is needed for links, since rename would
    // silently put the copy in a link's place.
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "Not replaced, " + target.string() + " is not a regular file.";
        return false;
    }
    thread_local std::mt19937_64 rng(std::random_device{}());
    // The temporary file sits in the target's folder because rename cannot cross file systems. Its
    // leading dot also keeps it out of listRunLogFiles().
    const auto tmp = target.parent_path() / ("." + target.filename().string() + ".tmp-" +
                                             std::to_string(rng() & 0xffffffffULL));
    std::error_code ec;
    if (!fs::copy_file(source, tmp, fs::copy_options::none, ec)) {
        // The message is built before the cleanup, because remove overwrites ec.
        error = "Cannot copy to " + target.parent_path().string() + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        error = errnoText("Cannot replace", target);
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> runLogsFolder() {
    return platform::applicationSubfolder(kRunLogsFolderName);
}

std::optional<fs::path> runLogsFolderPath() {
    auto base = platform::xdgDataHome();
    if (!base) return std::nullopt;
    return *base / platform::applicationFolderName() / kRunLogsFolderName;
}

void rememberRunLogPaths(fs::path json, fs::path text) {
    remembered().json = std::move(json);
    remembered().text = std::move(text);
}
void forgetRunLogPaths() {
    remembered() = {};
}
std::optional<fs::path> lastWrittenRunLogJSONPath() {
    return remembered().json;
}
std::optional<fs::path> lastWrittenRunLogTextPath() {
    return remembered().text;
}

std::vector<RunLogFileEntry> listRunLogFiles(const fs::path& folder,
                                             std::string_view lowerExtension) {
    std::vector<RunLogFileEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    const std::string wanted = "." + std::string(lowerExtension);
    // An error part way through ends the listing, and the entries found so far are still returned.
    for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const auto& path = it->path();
        std::string name = path.filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (lowerCase(path.extension().string()) != wanted) continue;
        struct stat st {};
        // A file that vanished since the directory was read fails here too and is skipped.
        if (!isRegularNonLink(path, &st)) continue;
        out.push_back({path, std::move(name), nanoseconds(st.st_mtim),
                       static_cast<std::uintmax_t>(st.st_size)});
    }
    std::sort(out.begin(), out.end(),
              [](const RunLogFileEntry& a, const RunLogFileEntry& b) { return a.name < b.name; });
    return out;
}

std::optional<fs::path> newestRunLogFile(std::string_view lowerExtension) {
    auto folder = runLogsFolder();
    if (!folder) return std::nullopt;
    return newestIn(*folder, lowerExtension);
}

std::optional<fs::path> latestRunLogJSONPath() {
    return existingOr(remembered().json, "json");
}
std::optional<fs::path> latestRunLogTextPath() {
    return existingOr(remembered().text, "txt");
}

bool hasLatestRunLog() {
    if (remembered().json && isRegularNonLink(*remembered().json)) return true;
    // The fallback listing changes only when an entry of the folder is added, removed or
    // renamed, which moves the folder's modification time.
    struct Cache {
        fs::path folder;
        std::int64_t modified = 0;
        bool valid = false;
        bool has = false;
    };
    static Cache cache;
    // Uses the path that creates nothing, so asking whether a log exists does not make the folder.
    auto folder = runLogsFolderPath();
    if (!folder) return false;
    struct stat st {};
    if (::stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Read before the listing below, so an entry added while that runs gives the folder a newer
    // time than the cached one and the next call lists again.
    const auto modified = nanoseconds(st.st_mtim);
    if (cache.valid && cache.folder == *folder && cache.modified == modified) return cache.has;
    // A negative answer is cached as well, so a folder without logs is not listed on every redraw.
    cache = {*folder, modified, true, newestIn(*folder, "json").has_value()};
    return cache.has;
}

void revealLatestRunLog(platform::DesktopOpener& opener) {
    // An empty path stands for "no log" and makes revealRunLog() open the folder instead.
    revealRunLog(latestRunLogJSONPath().value_or(fs::path()), opener);
}

void revealRunLog(const fs::path& json, platform::DesktopOpener& opener) {
    // Checked even for the remembered path, as the file may have been removed or replaced since it
    // was written.
    if (!json.empty() && isOpenableRunLogFile(json)) {
        opener.revealFile(json);
        return;
    }
    if (auto folder = runLogsFolder()) opener.openFolder(*folder);
}

bool isOpenableRunLogFile(const fs::path& path) {
    // The name is tested first, as that needs no disk access.
    const auto extension = lowerCase(path.extension().string());
    if (extension != ".json" && extension != ".txt") return false;
    if (!isRegularNonLink(path)) return false;
    return isInsideRunLogFolder(path);
}

bool openRunLogFile(const fs::path& path, platform::DesktopOpener& opener) {
    if (!isOpenableRunLogFile(path)) return false;
    opener.openFile(path);
    return true;
}

RunLogCopyOutcome copyRunLogFiles(const fs::path& json, const fs::path& text,
                                  const fs::path& folder, platform::DesktopOpener* opener) {
    RunLogCopyOutcome outcome;
    // Both sources are checked before anything is copied, so a bad second path leaves the
    // destination untouched.
    for (const auto* source : {&json, &text}) {
        if (!isRegularNonLink(*source) || !isInsideRunLogFolder(*source)) {
            outcome.error = "Not a run log: " + source->string();
            return outcome;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        outcome.error = "Not a folder: " + folder.string();
        return outcome;
    }
    for (const auto* source : {&json, &text}) {
        const auto target = folder / source->filename();
        // The pair is not copied as one step: if the text file fails after the JSON file went
        // through, the JSON copy stays, while succeeded remains false and copiedJSON empty.
        if (!replaceWithCopy(*source, target, outcome.error)) return outcome;
    }
    outcome.succeeded = true;
    outcome.copiedJSON = folder / json.filename();
    if (opener) opener->revealFile(outcome.copiedJSON);
    return outcome;
}

}  // namespace quillex::runall
