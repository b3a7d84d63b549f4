#pragma once
// The user-defaults store: typed values under text keys, persisted as one JSON file in the
// XDG config folder ("<app folder name>/defaults.json"), written atomically on every change.
//
// Values keep their type: 5 reads back as an integer, 5.0 as a float, true as a Boolean;
// an absent key is distinct from any stored value. The typed getters convert the way the
// settings code expects of a defaults store (integer(k) is 0 when absent or not a number).
// A file that cannot be parsed, or is nested too deep (platform/OutsideJson.h), is renamed
// aside ("defaults.json.corrupt-<time>") and the store starts empty; it is never silently
// overwritten. One that is not a regular file or is larger than kMaximumFileBytes is not read
// at all (platform/OutsideFileRead.h): it is renamed to "defaults.json.refused-<time>" and the
// store starts empty. Either is said once on the console and kept as readProblem(). The file
// may be a symbolic link to one kept elsewhere: the file it names is read (refused as above by
// what it is) and every write replaces that file, so the link stays, with its permission bits
// and owner; a new settings file is private to the user (0600). A loop of links is left as it
// is and said once, as a write that fails (writeProblem: "is a loop of symbolic links"). Safe
// to use from any thread; a change is on disk when its setter returns, and a reader never waits for
// another thread's write to reach the disk.
//
// A write that fails (a full or read-only disk) loses nothing for the session: the values stay
// in memory, every later change writes them all again, and saveIfUnsaved retries at quit. The
// failure and the recovery are each written to the console once and reported to listeners.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/OutsideFileRead.h"

namespace quillex::platform {

using DefaultsValue = nlohmann::json;

// Why the values could not be written: the folder and a short reason ("is read-only").
struct DefaultsWriteProblem {
    std::filesystem::path folder;
    std::string reason;
    bool operator==(const DefaultsWriteProblem&) const = default;
};

class DefaultsStore {
public:
    // A few hundred keys and lists of symbols take well under a megabyte.
    static constexpr std::uint64_t kMaximumFileBytes = std::uint64_t{16} << 20;

    // A store over the given file (loaded now). An empty path keeps the store in memory only.
    explicit DefaultsStore(std::filesystem::path file, WholeFileWriter writer = {});

    // The process-wide store at the standard place, created on first use.
    static DefaultsStore& standard();
    // Tests: re-create the standard store from the current environment.
    static void resetStandardForTesting();
    static std::filesystem::path standardPath();

    std::optional<DefaultsValue> object(const std::string& key) const;
    bool contains(const std::string& key) const;
    bool boolValue(const std::string& key) const;        // false when absent
    std::int64_t integer(const std::string& key) const;  // 0 when absent
    double doubleValue(const std::string& key) const;    // 0 when absent
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const;
    std::map<std::string, DefaultsValue> dictionaryRepresentation() const;

    void set(const std::string& key, DefaultsValue value);  // null removes the key
    void setValues(const std::map<std::string, DefaultsValue>& values);
    void remove(const std::string& key);

    // The last write error, empty when the last write succeeded.
    std::string lastWriteError() const;
    // The last write's problem, nothing when it succeeded.
    std::optional<DefaultsWriteProblem> writeProblem() const;
    // Writes the values again when the last write failed (at quit); true when they are on disk.
    bool saveIfUnsaved();
    // Called, on the writing thread, after a write whose outcome differs from the one before
    // (failed, failed for another reason, or succeeded again). Returns an id for removal.
    int addWriteStatusListener(std::function<void()> listener);
    void removeWriteStatusListener(int id);
    const std::filesystem::path& file() const { return file_; }
    // The file as it was set aside at load, and why; nothing when it loaded or was missing.
    // Fixed once the store is made.
    const std::optional<SetAsideFile>& readProblem() const { return readProblem_; }

private:
    void load();
    // Writes the values to the file; `lock` holds mutex_ on entry and is released before the
    // file is written.
    void persist(std::unique_lock<std::mutex>& lock);

    void reportWriteOutcome(const std::optional<DefaultsWriteProblem>& before,
                            const std::optional<DefaultsWriteProblem>& after,
                            const std::string& error);

    std::filesystem::path file_;
    WholeFileWriter writer_;
    std::optional<SetAsideFile> readProblem_;
    mutable std::mutex mutex_;  // the values; never held while the disk is waited for
    nlohmann::json values_ = nlohmann::json::object();
    std::string lastWriteError_;
    std::optional<DefaultsWriteProblem> writeProblem_;  // under mutex_
    std::uint64_t snapshotCount_ = 0;                   // under mutex_
    std::mutex writeMutex_;              // one file write at a time, in snapshot order
    std::uint64_t writtenSnapshot_ = 0;  // under writeMutex_
    std::mutex listenersMutex_;          // held while listeners run, so removal waits for them
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListenerId_ = 0;
};

}  // namespace quillex::platform
