#pragma once
// The saved runs: one entry per run-log JSON file of the run-log folder, newest first. The
// store reads only the head of each log (everything before its trade events) and keeps every
// parsed entry by file name, so a reload reads again only the files whose modification time
// (to the nanosecond) or size changed. Scans run on the serial queue "BacktestRunHistory";
// entries and isLoading change on the main thread. The folder is not watched: the list
// changes when it is reloaded.
#include <QObject>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runall/BacktestRunHistoryEntry.h"

namespace quillex::platform {
class SerialQueue;
}

namespace quillex::runall {

class BacktestRunHistoryStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    static constexpr const char* kQueueLabel = "BacktestRunHistory";

    // folder empty: the run-log folder.
    explicit BacktestRunHistoryStore(
        std::function<std::optional<std::filesystem::path>()> folder = {},
        QObject* parent = nullptr);
    ~BacktestRunHistoryStore() override;

    // The process-wide store, created on first use on the main thread.
    static BacktestRunHistoryStore& shared();

    const std::vector<BacktestRunHistoryEntry>& entries() const { return entries_; }
    bool isLoading() const { return isLoading_; }

    // Main thread: starts a scan unless one is running (a request then is dropped).
    void reload();

    // One run log's entry; nothing when its head is not a JSON object with "meta" and
    // "portfolio" objects. Any thread.
    static std::optional<BacktestRunHistoryEntry> parseEntry(const std::filesystem::path& json);

    // Files parsed by scans so far (tests, benchmarks).
    std::uint64_t parseCount() const;
    // Blocks until the queued scan has run (tests, benchmarks).
    void waitForScan();

Q_SIGNALS:
    void entriesChanged();
    void isLoadingChanged();

private:
    struct Cached {
        std::int64_t modified = 0;
        std::uintmax_t size = 0;
        BacktestRunHistoryEntry entry;
    };
    struct Scanner {
        std::unordered_map<std::string, Cached> cache;  // queue only
        std::atomic<std::uint64_t> parses{0};
        std::vector<BacktestRunHistoryEntry> scan(
            const std::optional<std::filesystem::path>& folder);
    };

    std::function<std::optional<std::filesystem::path>()> folder_;
    std::vector<BacktestRunHistoryEntry> entries_;
    bool isLoading_ = false;
    std::shared_ptr<Scanner> scanner_;
    std::unique_ptr<platform::SerialQueue> queue_;
};

}  // namespace quillex::runall
