/*
 * Keeps candle history as one JSON file per symbol, granularity and length in months, and answers
 * loads, saves, coverage queries and statistics from that folder. Saves, clears and repairs go
 * through queue_; loads and listings read on the caller's thread, and a load waits for the queue
 * only when a window needs repair. A repair moves the bad file aside and puts the shipped copy
 * back when there is one. Writes and clears end in a stats refresh posted to the main thread,
 * which also empties the coverage cache. A list of sample names keeps shipped bars apart from real
 * ones.
 */
#include "marketdata/HistoricalCandleCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "marketdata/ShippedCandleSeeding.h"
#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/FileChunks.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"

namespace quillex::marketdata {

namespace fs = std::filesystem;

namespace {

// The least number of candles a window needs to be read as usable, saved, or cut from a longer
// one: 100 passes, 99 does not.
constexpr std::size_t kMinimumWindowCandles = 100;

double nowUnixSeconds() {
    using namespace std::chrono;
    return duration<double>(platform::Clock::shared().now().time_since_epoch()).count();
}

// An empty list passes, so callers check the candle count first.
bool allPricesPositive(const std::vector<Candlestick>& candles) {
    // Written so that NaN fails too.
    return std::all_of(candles.begin(), candles.end(), [](const Candlestick& c) {
        return c.open > 0 && c.high > 0 && c.low > 0 && c.close > 0;
    });
}

// Loading and saving report a refused name here; the listing and coverage calls turn it down
// silently.
void logRefusal(const std::string& problem) {
    platform::writeConsoleLine("❌ Candle cache refused an unsafe file name: " + problem + "\n");
}

}  // namespace

// ---- Stats text -----------------------------------------------------------------------------

std::string formattedByteCount(std::uint64_t bytes) {
    if (bytes < 1000) return platform::integerText(static_cast<std::int64_t>(bytes)) + " B";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Units are decimal: 999 bytes stay "999 B" and 1536 become "2 KB".
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // The limit is 999.95 because one decimal would round it up to 1000.0: 999,960,000 bytes
    // become "1.00 GB", not "1000.0 MB". The stop at 5 keeps the index inside the six units.
    while (value >= 999.95 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes whole, megabytes with one decimal, larger units with two.
    int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    // Kilobytes have no decimals, so they round to 1000 before the loop's limit is reached:
    // 999,600 bytes are 999.6 here and come out as "1.0 MB" rather than "1000 KB".
    if (unit == 0 && std::round(value) >= 1000) {
        value /= 1000.0;
        unit = 1;
        decimals = 1;
    }
    return platform::fixedText(value, decimals) + " " + units[unit];
}

namespace {
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

// ---- The cache ------------------------------------------------------------------------------

HistoricalCandleCache& HistoricalCandleCache::shared() {
    // The static initializer runs once even when several threads arrive together, and the object
    // is never deleted, so queued work that captured `this` cannot outlive it.
    static HistoricalCandleCache* instance = [] {
        auto* cache = new HistoricalCandleCache();  // lives until exit
        // Its published properties change on the main thread; belong there even when a
        // background queue happens to be the first user.
        if (auto* app = QCoreApplication::instance();
            app != nullptr && cache->thread() != app->thread())
            cache->moveToThread(app->thread());
        return cache;
    }();
    return *instance;
}

// The first stats are counted on the queue, so constructing the cache does not wait for a folder
// scan.
HistoricalCandleCache::HistoricalCandleCache(std::optional<fs::path> folder, QObject* parent)
    : QObject(parent), fixedFolder_(std::move(folder)) {
    scheduleCacheStatsRefresh();
}

HistoricalCandleCache::~HistoricalCandleCache() = default;

std::optional<fs::path> HistoricalCandleCache::candleCacheDirectory() const {
    if (fixedFolder_) {
        std::error_code ec;
        fs::create_directories(*fixedFolder_, ec);  // a failure surfaces in the read or write
        return fixedFolder_;
    }
    return platform::applicationSubfolder("CandleCache");
}

// Goes by name and file type without opening anything, so a month count returned here does not
// promise that the file decodes. The order is the directory's own. A call can also queue repairs:
// an entry with a window's name that is not a regular file is left out of the result and set aside
// later.
std::vector<std::int64_t> HistoricalCandleCache::cachedWindowMonths(
    const std::string& symbol, const std::string& granularity) const {
    std::vector<std::int64_t> result;
    if (cacheFileNameProblem(symbol, granularity)) return result;
    auto folder = candleCacheDirectory();
    if (!folder) return result;
    std::string prefix = platform::upperCasedSymbol(symbol) + "_" + granularity + "_";
    constexpr std::string_view suffix = "M.json";
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        // For AAPL and 5m the prefix is "AAPL_5m_", so "AAPL_5m_24M.json" leaves "24" as the month
        // text. The length test asks for at least one character there and keeps prefix and suffix
        // from overlapping.
        if (name.size() <= prefix.size() + suffix.size()) continue;
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        std::string_view middle(name.data() + prefix.size(),
                                name.size() - prefix.size() - suffix.size());
        std::int64_t months = 0;
        if (!platform::parseInt64(middle, months)) continue;
        // The entry's own type (a link is not followed): only a regular file can be a window.
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::regular) {
            // A type that could not be read says nothing about the entry, so it is skipped without
            // being moved.
            if (!typeError) {
                {
                    // Counted before the task is queued, so a load that finds the file gone sees
                    // either the pending count or the finished one.
                    std::lock_guard lock(listedSetAsidesLock_);
                    ++listedSetAsides_[name].queued;
                }
                queue_.async([this, file = it->path(), name, months] {
                    const RepairOutcome outcome =
                        const_cast<HistoricalCandleCache*>(this)->repairDamagedWindow(file, months,
                                                                                      true);
                    std::lock_guard lock(listedSetAsidesLock_);
                    ListedSetAside& entry = listedSetAsides_[name];
                    --entry.queued;
                    // The running number puts finished set-asides in order, so a load that noted
                    // the number at its start can tell which ended after it. The outcome is kept
                    // for that load to report.
                    entry.finished = ++listedSetAsidesFinished_;
                    entry.outcome = outcome;
                });
            }
            continue;
        }
        result.push_back(months);
    }
    return result;
}

namespace {
// The month count stored in the file must match the one in its name: a 12-month window renamed to
// 24M is refused.
bool usableWindow(const std::optional<DecodedCachedWindow>& window, std::int64_t months) {
    return window && window->months == months && window->candles.size() >= kMinimumWindowCandles;
}

// The window under `file` when it is one: a regular file of a size a window can have, that
// decodes to `months` with enough candles. Nothing else under the name is ever opened.
std::optional<DecodedCachedWindow> readUsableWindow(const fs::path& file, std::int64_t months) {
    const platform::FileEntry entry = platform::fileEntryAt(file);
    if (entry.kind != platform::FileEntryKind::regular ||
        entry.size > kMaximumCachedWindowFileBytes)
        return std::nullopt;
    auto window = decodeCachedWindowFile(file);
    if (!usableWindow(window, months)) return std::nullopt;
    return window;
}

// Why the entry under `file` is no window, for the console.
std::string damageDescription(const fs::path& file) {
    const platform::FileEntry entry = platform::fileEntryAt(file);
    if (entry.kind == platform::FileEntryKind::other) return "is not a regular file";
    if (entry.size > kMaximumCachedWindowFileBytes)
        return "is larger than any window (" + formattedByteCount(entry.size) + ")";
    // Reached by elimination: the caller has already found no usable window, so a regular file
    // within the size limit did not decode, held other months or had too few candles.
    return "is damaged";
}
}  // namespace

// Reads one exact window; a bad one is repaired and then read again. `repair` tells what was done,
// even when a listing's set-aside did it. A file that was simply never there gives nullopt with
// none, while nullopt with setAside means something unusable lay there and no copy replaced it.
std::optional<std::vector<Candlestick>> HistoricalCandleCache::readCachedWindow(
    const std::string& symbol, const std::string& granularity, std::int64_t months,
    CachedWindowRepair* repair) {
    if (repair) *repair = CachedWindowRepair::none;
    if (cacheFileNameProblem(symbol, granularity)) return std::nullopt;
    auto folder = candleCacheDirectory();
    if (!folder) return std::nullopt;
    const std::string name = cacheFileName(symbol, granularity, months);
    const fs::path file = *folder / name;
    if (windowReadProbe_) windowReadProbe_(name);
    // Counted before the first look: a listing's set-aside that ends after it ran while this
    // load looked, even when the window is back by the time the load asks.
    const std::uint64_t began = listedSetAsidesFinished();
    if (auto window = readUsableWindow(file, months)) return std::move(window->candles);
    // A window missing because a listing's set-aside moved it away, and maybe not yet
    // restored: wait for that rather than report no history. Asked after the look, since a
    // listing counts its set-aside before queuing it.
    const bool missing = platform::fileEntryAt(file).kind == platform::FileEntryKind::missing;
    const bool listed = listedSetAsideMet(name, began);
    if (missing && !listed) return std::nullopt;
    // On the queue, where saves run, so a window written meanwhile is never moved; waited for,
    // so the repair is finished (or the window back) before this load returns, and a quit
    // right after cannot leave it undone. Queued after any set-aside of a listing, so this one
    // finds what that one left.
    RepairOutcome outcome = RepairOutcome::failed;
    auto work = [&] { outcome = repairDamagedWindow(file, months, true); };
    // writeCachedWindow reads from inside a queue task, and a sync there would wait for the very
    // task it runs in, so the repair is called directly.
    if (queue_.isCurrent()) {
        work();
    } else {
        if (listed && setAsideWaitHook_) setAsideWaitHook_();
        queue_.sync(work);
    }
    // Nothing left to repair here when a listing's set-aside came first: what it did is what
    // this load reports.
    RepairOutcome reported = outcome;
    if (outcome == RepairOutcome::gone || outcome == RepairOutcome::usable) {
        std::lock_guard lock(listedSetAsidesLock_);
        if (auto found = listedSetAsides_.find(name);
            found != listedSetAsides_.end() && found->second.finished > began)
            reported = found->second.outcome;
    }
    if (repair) {
        if (reported == RepairOutcome::restored)
            *repair = CachedWindowRepair::restored;
        else if (reported == RepairOutcome::setAside)
            *repair = CachedWindowRepair::setAside;
    }
    // Either outcome means a good file was under the name a moment ago. It is read afresh because
    // the repair hands back no candles.
    if (outcome != RepairOutcome::restored && outcome != RepairOutcome::usable) return std::nullopt;
    if (auto window = readUsableWindow(file, months)) return std::move(window->candles);
    return std::nullopt;
}

// Frees a name for a coming write when something other than a regular file, such as a folder,
// holds it. The -1 tells the repair not to judge contents, and restoring is off because the write
// itself will fill the name. Call it from outside the queue, since it waits for it.
void HistoricalCandleCache::clearWayForWindow(const std::string& fileName) {
    auto folder = candleCacheDirectory();
    if (!folder) return;
    const fs::path file = *folder / fileName;
    // A missing or regular file is the cheap case and does not wait for the queue. The repair
    // looks again once it runs, as the entry may have changed by then.
    if (platform::fileEntryAt(file).kind != platform::FileEntryKind::other) return;
    queue_.sync([&] { repairDamagedWindow(file, -1, false); });
}

void HistoricalCandleCache::setShippedCandlesFolder(std::optional<fs::path> folder) {
    shippedFolder_ = std::move(folder);
}

void HistoricalCandleCache::setSetAsideStopForTesting(std::function<bool(SetAsideStep)> stop) {
    setAsideStop_ = std::move(stop);
}

// Without a stop function no step ends a repair early. With one, the repair can be cut after a
// chosen step, leaving the disk and the stored records as they are at that point.
bool HistoricalCandleCache::stopsAfter(SetAsideStep step) const {
    return setAsideStop_ && setAsideStop_(step);
}

void HistoricalCandleCache::setWindowReadProbeForTesting(
    std::function<void(const std::string&)> probe) {
    windowReadProbe_ = std::move(probe);
}

void HistoricalCandleCache::setSetAsideWaitHookForTesting(std::function<void()> hook) {
    setAsideWaitHook_ = std::move(hook);
}

// True when a listing's set-aside of this name is still pending or ended after the given number.
// With finishedAfter at 4, one that finished as 5 counts; one that finished as 4 was over before
// the load began.
bool HistoricalCandleCache::listedSetAsideMet(const std::string& name,
                                              std::uint64_t finishedAfter) const {
    std::lock_guard lock(listedSetAsidesLock_);
    const auto found = listedSetAsides_.find(name);
    return found != listedSetAsides_.end() &&
           (found->second.queued > 0 || found->second.finished > finishedAfter);
}

std::uint64_t HistoricalCandleCache::listedSetAsidesFinished() const {
    std::lock_guard lock(listedSetAsidesLock_);
    return listedSetAsidesFinished_;
}

// months < 0: whatever lies there is not a regular file (found by a listing or in the way of
// a write), so it is set aside without looking further.
HistoricalCandleCache::RepairOutcome HistoricalCandleCache::repairDamagedWindow(
    const fs::path& file, std::int64_t months, bool restore) {
    // Looks again instead of relying on the caller's finding, because a save or an earlier repair
    // may have run in between. The outcomes gone and usable leave the disk untouched.
    const platform::FileEntry entry = platform::fileEntryAt(file);
    if (entry.kind == platform::FileEntryKind::missing) return RepairOutcome::gone;
    // A regular file does not block a write, and without a month count it cannot be judged, so it
    // stays in place.
    if (months < 0 && entry.kind == platform::FileEntryKind::regular) return RepairOutcome::gone;
    // A save that landed meanwhile.
    if (months >= 0 && readUsableWindow(file, months)) return RepairOutcome::usable;
    const std::string name = file.filename().string();
    // Worded while the entry is still under its name; after the rename there would be nothing to
    // inspect.
    const std::string damage = damageDescription(file);

    // The flag goes first: a kill after any later step leaves it unset, so the next launch
    // copies whatever shipped window is missing; a kill before it leaves the window itself.
    platform::DefaultsStore::standard().remove(bundledCandleSeedKey);
    if (stopsAfter(SetAsideStep::flagCleared)) return RepairOutcome::failed;
    // The name leaves the sample list before the file moves; if the shipped copy comes back,
    // restoreShippedWindow records it again.
    forgetSampleCandleWindows({name});
    // AAPL_5m_24M.json becomes AAPL_5m_24M.json.damaged. That no longer ends in .json, so listings
    // and stats pass it by, while clearAll still removes it.
    fs::path aside = file;
    aside += ".damaged";
    std::error_code ec;
    fs::remove_all(aside, ec);  // one copy per name, whatever the older one is
    fs::rename(file, aside, ec);
    if (ec) {
        platform::writeConsoleLine("⚠️ Candle cache window " + name + " " + damage +
                                   " and cannot be set aside: " + ec.message() + "\n");
        return RepairOutcome::failed;
    }
    platform::writeConsoleLine("⚠️ Candle cache window " + name + " " + damage +
                               "; set aside as " + aside.filename().string() + ".\n");
    if (stopsAfter(SetAsideStep::movedAside)) return RepairOutcome::setAside;
    if (!restore) {
        refreshCacheStats();
        return RepairOutcome::setAside;
    }
    const bool restored = months >= 0 && restoreShippedWindow(file, months);
    if (!restored)
        platform::writeConsoleLine("⚠️ " + name +
                                   " is copied again from the shipped history at the next "
                                   "launch when the app ships it; with an Alpaca key it is "
                                   "downloaded again.\n");
    refreshCacheStats();
    return restored ? RepairOutcome::restored : RepairOutcome::setAside;
}

// Unpacks the shipped .gz file of the same name and writes it only once the text has passed the
// tests a cached window must pass. True means the window is on disk again and recorded as a
// sample.
bool HistoricalCandleCache::restoreShippedWindow(const fs::path& file, std::int64_t months) {
    const std::optional<fs::path> shipped =
        shippedFolder_ ? *shippedFolder_ : shippedCandlesFolder();
    if (!shipped) return false;
    const std::string name = file.filename().string();
    const fs::path source = *shipped / (name + ".gz");
    // Having no shipped copy is an ordinary case and stays quiet here; a copy that is present but
    // unreadable gets a console line below.
    if (platform::fileEntryAt(source).kind == platform::FileEntryKind::missing) return false;
    const auto packed = platform::readRegularFile(source, kMaximumShippedFileBytes);
    std::optional<std::string> text;
    if (packed) text = inflateGzip(*packed);
    // Without this test a bad shipped copy would replace one unusable window with another, to be
    // set aside again at the next load.
    if (!text || !usableWindow(decodeCachedWindow(*text), months)) {
        platform::writeConsoleLine("⚠️ The shipped copy of " + name + " is damaged too (" +
                                   source.string() + ")\n");
        return false;
    }
    // Recorded before the file appears, as seeding does: no sample window is ever on disk
    // unrecorded.
    recordSampleCandleWindow(name);
    if (stopsAfter(SetAsideStep::sampleRecorded)) return false;
    std::string error;
    if (!platform::writeFileAtomically(file, *text, &error)) {
        // The record was made ahead of the write, so a failed write has to take it back, or the
        // list would name a sample that has no file.
        forgetSampleCandleWindows({name});
        platform::writeConsoleLine("⚠️ Could not restore " + name +
                                   " from the shipped history (" + error + ")\n");
        return false;
    }
    platform::writeConsoleLine("✅ Restored " + name + " from the shipped candle history\n");
    if (stopsAfter(SetAsideStep::restored)) return true;
    return true;
}

// Tries the exact window first, then longer ones cut down to `months`. With SampleWindowUse::skip,
// names on the sample list are passed over in both steps. `repair` and `fromSample` may be null;
// they are reset at the start, so a refused name leaves them at none and false.
std::optional<std::vector<Candlestick>> HistoricalCandleCache::loadCachedCandles(
    const std::string& symbol, const std::string& granularity, std::int64_t months,
    SampleWindowUse samples, CachedWindowRepair* repair, bool* fromSample) {
    if (repair) *repair = CachedWindowRepair::none;
    if (fromSample) *fromSample = false;
    if (auto problem = cacheFileNameProblem(symbol, granularity)) {
        logRefusal(*problem);
        return std::nullopt;
    }
    const bool skip = samples == SampleWindowUse::skip;
    const std::vector<std::string> sampleNames =
        skip || fromSample ? sampleCandleWindows() : std::vector<std::string>{};
    auto isSample = [&](std::int64_t m) {
        return contains(sampleNames, cacheFileName(symbol, granularity, m));
    };
    auto usable = [&](std::int64_t m) { return !skip || !isSample(m); };
    // The worst repair met on the way is what the caller hears about.
    auto note = [&](CachedWindowRepair met) {
        // setAside outranks restored and stays once stored: a 24M window set aside, followed by a
        // restored 12M one, still reports setAside.
        if (repair && met != CachedWindowRepair::none && *repair != CachedWindowRepair::setAside)
            *repair = met;
    };
    if (usable(months)) {
        CachedWindowRepair met = CachedWindowRepair::none;
        auto exact = readCachedWindow(symbol, granularity, months, &met);
        note(met);
        if (exact) {
            // A restored window is the shipped copy again: read the sample list after it.
            if (fromSample)
                *fromSample =
                    contains(sampleCandleWindows(), cacheFileName(symbol, granularity, months));
            return trimCandlesToMonths(std::move(*exact), months);
        }
    }
    // The longest longer window; one found damaged is set aside, and the next longest tried.
    std::vector<std::int64_t> tried;
    for (;;) {
        // For 6 months with 12M and 24M on disk, 24 is tried first and 12 only if 24 could not be
        // read. The folder is listed again on each pass, since a repair may have changed it.
        // `tried` keeps a file that still lies there from being picked twice, so the loop ends;
        // `longest` left at `months` means no candidate remains.
        std::int64_t longest = months;
        for (std::int64_t m : cachedWindowMonths(symbol, granularity))
            if (m > longest && usable(m) && std::find(tried.begin(), tried.end(), m) == tried.end())
                longest = m;
        if (longest == months) return std::nullopt;
        tried.push_back(longest);
        CachedWindowRepair met = CachedWindowRepair::none;
        auto source = readCachedWindow(symbol, granularity, longest, &met);
        note(met);
        if (!source) continue;
        auto trimmed = trimCandlesToMonths(std::move(*source), months);
        // Cutting a longer window down can leave fewer than 100 candles. That, or a price that is
        // zero, negative or NaN, ends the search with nothing; shorter candidates are not tried.
        if (trimmed.size() < kMinimumWindowCandles || !allPricesPositive(trimmed))
            return std::nullopt;
        if (fromSample)
            *fromSample =
                contains(sampleCandleWindows(), cacheFileName(symbol, granularity, longest));
        std::string line = "📦 Reusing ";
        platform::appendInteger(line, longest);
        line += "M cache for " + platform::upperCasedSymbol(symbol) + " " + granularity + " ";
        platform::appendInteger(line, months);
        line += "M\n";
        platform::writeConsoleLine(line);
        return trimmed;
    }
}

// Checks and trims on the caller's thread and leaves the disk work to the queue, so returning does
// not mean the window is stored. Fewer than 100 candles after the trim, or a single bad price,
// drops the save without a message.
void HistoricalCandleCache::saveCachedCandles(const std::string& symbol,
                                              const std::string& granularity, std::int64_t months,
                                              std::vector<Candlestick> candles) {
    if (auto problem = cacheFileNameProblem(symbol, granularity)) {
        logRefusal(*problem);
        return;
    }
    auto trimmed = trimCandlesToMonths(std::move(candles), months);
    if (trimmed.size() < kMinimumWindowCandles) return;
    if (!allPricesPositive(trimmed)) return;
    queue_.async([this, symbol, granularity, months, trimmed = std::move(trimmed)]() mutable {
        writeCachedWindow(symbol, granularity, months, std::move(trimmed));
    });
}

// Runs on the queue. Saving 6 months while a real 24M window exists merges the new bars into it
// and writes 24M again; with no longer real window, the 6M file is written.
void HistoricalCandleCache::writeCachedWindow(const std::string& symbol,
                                              const std::string& granularity, std::int64_t months,
                                              std::vector<Candlestick> candles) {
    auto existing = cachedWindowMonths(symbol, granularity);
    // Real bars never go into a sample window: a longer sample stays as it is beside the
    // real window, for use without keys.
    const std::vector<std::string> sampleNames = sampleCandleWindows();
    std::int64_t longest = months;
    for (std::int64_t m : existing)
        if (m > longest && !contains(sampleNames, cacheFileName(symbol, granularity, m)))
            longest = m;
    // When the longer window cannot be read, `candles` and `months` stay as given and the save
    // goes under its own name.
    if (longest > months) {
        // A damaged longer window may come back as its shipped sample: never merged into.
        auto source = readCachedWindow(symbol, granularity, longest);
        if (source &&
            !contains(sampleCandleWindows(), cacheFileName(symbol, granularity, longest))) {
            // The new candles win over the stored ones; the longer window is what gets written.
            candles = trimCandlesToMonths(mergeCandlesByTime(*source, candles), longest);
            months = longest;
        }
    }
    std::string json;
    if (!encodeCachedWindow(json, symbol, granularity, months, nowUnixSeconds(), candles)) return;
    auto folder = candleCacheDirectory();
    if (!folder) return;
    // The new file must be in place before anything is deleted: if the write fails, the shorter
    // windows are still there to load.
    if (!platform::writeFileAtomically(*folder / cacheFileName(symbol, granularity, months), json))
        return;
    std::vector<std::string> replaced = {cacheFileName(symbol, granularity, months)};
    for (std::int64_t d : existing) {
        // `months` may have grown to `longest` above, so after a merge into 24M both an older 6M
        // and a 12M file go. Longer windows are kept.
        if (d >= months) continue;
        std::error_code ec;
        fs::remove(*folder / cacheFileName(symbol, granularity, d), ec);
        if (!ec) replaced.push_back(cacheFileName(symbol, granularity, d));
    }
    // The written name now holds real bars and the deleted names hold nothing, so they leave the
    // sample list together. A file that could not be removed is not in `replaced` and keeps its
    // entry.
    forgetSampleCandleWindows(replaced);
    refreshCacheStats();
}

void HistoricalCandleCache::setSampleWindowUse(SampleWindowUse use) {
    // exchange returns the old value in the same step, so setting the same value again causes no
    // work. A change needs the refresh because samples drop out of the counts under skip, and
    // because applying new stats discards coverages found under the old setting.
    if (sampleUse_.exchange(use) != use) scheduleCacheStatsRefresh();
}

SampleWindowUse HistoricalCandleCache::sampleWindowUse() const {
    return sampleUse_.load();
}

void HistoricalCandleCache::scheduleCacheStatsRefresh() {
    queue_.async([this] { refreshCacheStats(); });
}

// Each way out posts a result, since applying it also clears the coverage cache; a folder that is
// absent or cannot be listed gives 0 and "0 B".
void HistoricalCandleCache::refreshCacheStats() {
    QPointer<HistoricalCandleCache> self(this);
    auto post = [self](qint64 count, QString text) {
        // The cache may be gone by the time the main thread gets to this call, so the QPointer is
        // tested there and not before posting.
        platform::postToMain([self, count, text = std::move(text)] {
            if (self) self->applyCacheStats(count, text);
        });
    };
    auto folder = candleCacheDirectory();
    std::error_code ec;
    if (!folder) {
        post(0, QStringLiteral("0 B"));
        return;
    }
    fs::directory_iterator it(*folder, ec);
    if (ec) {
        post(0, QStringLiteral("0 B"));
        return;
    }
    const std::vector<std::string> skipped = sampleUse_.load() == SampleWindowUse::skip
                                                 ? sampleCandleWindows()
                                                 : std::vector<std::string>{};
    qint64 count = 0;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".json") continue;
        if (contains(skipped, it->path().filename().string())) continue;
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::regular) continue;
        // A file whose size cannot be read still counts as an entry but adds nothing to the total.
        ++count;
        std::error_code sizeError;
        auto size = it->file_size(sizeError);
        if (!sizeError) total += size;
    }
    post(count, QString::fromStdString(formattedByteCount(total)));
}

// Signals go out only on a change, and before the lock is taken, so a directly connected slot can
// ask for coverage without meeting a held lock. The coverage cache is cleared even when count and
// text stay the same, because a rewritten window can have the same size.
void HistoricalCandleCache::applyCacheStats(qint64 count, const QString& text) {
    if (entryCount_ != count) {
        entryCount_ = count;
        Q_EMIT entryCountChanged();
    }
    if (formattedSize_ != text) {
        formattedSize_ = text;
        Q_EMIT formattedSizeChanged();
    }
    std::lock_guard lock(coverageLock_);
    coverageCache_.clear();
    ++coverageGeneration_;
}

// The span comes from the longest usable window alone. Found spans are cached by symbol and
// granularity; nullopt is not, so a pair without a window goes to the disk on each call.
std::optional<CandleCacheCoverage> HistoricalCandleCache::cacheCoverage(
    const std::string& symbol, const std::string& granularity) {
    if (cacheFileNameProblem(symbol, granularity)) return std::nullopt;
    std::string key = platform::upperCasedSymbol(symbol) + "_" + granularity;
    std::uint64_t generation = 0;
    {
        // The lock covers the lookup but not the file reads below, so other callers are not held
        // up by the disk.
        std::lock_guard lock(coverageLock_);
        if (auto found = coverageCache_.find(key); found != coverageCache_.end())
            return found->second;
        generation = coverageGeneration_;
    }
    const auto windows = usableWindowMonths(symbol, granularity);
    if (windows.empty()) return std::nullopt;
    auto folder = candleCacheDirectory();
    if (!folder) return std::nullopt;
    fs::path file = *folder / cacheFileName(symbol, granularity,
                                            *std::max_element(windows.begin(), windows.end()));
    auto firstMs = firstCachedTimestampMs(file);
    if (!firstMs) return std::nullopt;
    auto lastMs = lastCachedTimestampMs(file);
    if (!lastMs) return std::nullopt;
    // The file's times are milliseconds and the span is in seconds: 1700000000000 becomes
    // 1700000000.0.
    CandleCacheCoverage coverage{*firstMs / 1000.0, *lastMs / 1000.0};
    std::lock_guard lock(coverageLock_);
    // If the generation moved from 7 to 8 while the file was read, the result still goes to the
    // caller but not into the cache, which was cleared for newer files.
    if (generation == coverageGeneration_) coverageCache_[key] = coverage;
    return coverage;
}

// Follows the cache-wide sampleUse_ setting, whereas loadCachedCandles takes the choice as an
// argument.
std::vector<std::int64_t> HistoricalCandleCache::usableWindowMonths(
    const std::string& symbol, const std::string& granularity) {
    auto windows = cachedWindowMonths(symbol, granularity);
    if (sampleUse_.load() == SampleWindowUse::skip) {
        const std::vector<std::string> samples = sampleCandleWindows();
        std::erase_if(windows, [&](std::int64_t m) {
            return contains(samples, cacheFileName(symbol, granularity, m));
        });
    }
    return windows;
}

// Reads from the longest usable window only and does not fall back to a shorter one. The early
// return on an empty list is needed because max_element's result is dereferenced.
std::optional<std::vector<Candlestick>> HistoricalCandleCache::readNewestCachedCandles(
    const std::string& symbol, const std::string& granularity, std::size_t count) {
    if (cacheFileNameProblem(symbol, granularity)) return std::nullopt;
    const auto windows = usableWindowMonths(symbol, granularity);
    if (windows.empty()) return std::nullopt;
    const auto folder = candleCacheDirectory();
    if (!folder) return std::nullopt;
    return lastCachedCandles(
        *folder /
            cacheFileName(symbol, granularity, *std::max_element(windows.begin(), windows.end())),
        count);
}

// Does for many pairs what cacheCoverage does for one, listing the folder once instead of once per
// pair. Results run by symbol, then granularity: with 3 granularities, index 7 is symbol 2 and
// granularity 1. A pair without a span stays nullopt.
std::vector<std::optional<CandleCacheCoverage>> HistoricalCandleCache::cacheCoverages(
    const std::vector<std::string>& symbols, const std::vector<std::string>& granularities) {
    const std::size_t width = granularities.size();
    std::vector<std::optional<CandleCacheCoverage>> out(symbols.size() * width);
    std::vector<std::string> keys(out.size());  // empty: the pair cannot name a file
    std::vector<std::size_t> missing;
    for (std::size_t s = 0; s < symbols.size(); ++s) {
        const std::string upper = platform::upperCasedSymbol(symbols[s]);
        for (std::size_t g = 0; g < width; ++g) {
            if (cacheFileNameProblem(symbols[s], granularities[g])) continue;
            keys[s * width + g] = upper + "_" + granularities[g];
        }
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(coverageLock_);
        // Taken under the same lock as the lookups, so the hits and the generation belong to one
        // state of the cache.
        generation = coverageGeneration_;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (keys[i].empty()) continue;
            if (auto found = coverageCache_.find(keys[i]); found != coverageCache_.end())
                out[i] = found->second;
            else
                missing.push_back(i);
        }
    }
    if (missing.empty()) return out;
    auto folder = candleCacheDirectory();
    if (!folder) return out;

    // One listing: the longest window of every key asked about ("AAPL_5m" of
    // "AAPL_5m_24M.json"), as cachedWindowMonths reads the names.
    std::unordered_map<std::string_view, std::int64_t> longest;
    // The map's views point into `keys`, which must not change from here on. The smallest int64
    // marks a key with no file found yet, and a pair asked for twice shares one entry.
    longest.reserve(missing.size());
    for (std::size_t i : missing)
        longest.emplace(keys[i], std::numeric_limits<std::int64_t>::min());
    constexpr std::string_view suffix = "M.json";
    const std::vector<std::string> skipped = sampleUse_.load() == SampleWindowUse::skip
                                                 ? sampleCandleWindows()
                                                 : std::vector<std::string>{};
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return out;
    std::string name;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        name = it->path().filename().string();
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        if (contains(skipped, name)) continue;
        const std::string_view stem(name.data(), name.size() - suffix.size());
        // In "AAPL_5m_24" the last underscore is at 7, giving the key "AAPL_5m" and the months
        // "24". Searching from the right leaves any earlier underscore inside the key.
        const std::size_t cut = stem.rfind('_');
        if (cut == std::string_view::npos || cut + 1 == stem.size()) continue;
        const auto entry = longest.find(stem.substr(0, cut));
        if (entry == longest.end()) continue;
        if (std::int64_t months = 0; platform::parseInt64(stem.substr(cut + 1), months))
            entry->second = std::max(entry->second, months);
    }

    std::vector<std::pair<std::size_t, CandleCacheCoverage>> found;
    for (std::size_t i : missing) {
        const std::int64_t months = longest.at(keys[i]);
        if (months == std::numeric_limits<std::int64_t>::min()) continue;
        const fs::path file =
            *folder / cacheFileName(symbols[i / width], granularities[i % width], months);
        const auto firstMs = firstCachedTimestampMs(file);
        // An unreadable file leaves only its own pair empty; the rest go on.
        if (!firstMs) continue;
        const auto lastMs = lastCachedTimestampMs(file);
        if (!lastMs) continue;
        out[i] = CandleCacheCoverage{*firstMs / 1000.0, *lastMs / 1000.0};
        found.emplace_back(i, *out[i]);
    }
    std::lock_guard lock(coverageLock_);
    // One check covers the whole batch, so the new spans are stored together or not at all.
    if (generation == coverageGeneration_)
        for (const auto& [i, coverage] : found) coverageCache_[keys[i]] = coverage;
    return out;
}

void HistoricalCandleCache::clearAll() {
    queue_.async([this] { removeAllCachedFiles(); });
}

// Runs on the queue, so no queued save can write between the listing and the deletions.
void HistoricalCandleCache::removeAllCachedFiles() {
    auto folder = candleCacheDirectory();
    if (!folder) return;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return;
    // Paths are gathered first because it is unspecified whether a directory iterator still sees
    // entries deleted during the walk.
    std::vector<fs::path> doomed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto extension = it->path().extension();
        if (extension == ".json" || extension == ".damaged") doomed.push_back(it->path());
    }
    for (const auto& path : doomed) {
        std::error_code removeError;
        fs::remove_all(path, removeError);  // a link goes, not what it points to
    }
    platform::removeStaleTemporaryFiles(*folder);
    // With the flag gone, the next launch copies the shipped windows again. The sample list is
    // emptied as well, since it names files that were just deleted.
    platform::DefaultsStore::standard().remove(bundledCandleSeedKey);
    forgetAllSampleCandleWindows();
    refreshCacheStats();
}

// The empty task returns only after the work queued before it. Stats which that work posted to the
// main thread may still be waiting there.
void HistoricalCandleCache::waitForQueuedWork() {
    queue_.sync([] {});
}

}  // namespace quillex::marketdata
