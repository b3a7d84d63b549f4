/*
 * Copies gzip-packed candle windows from a shipped folder into the candle cache, guarded by a flag
 * in the defaults. Seeding tests the flag, finds the folder and runs the import, which sorts and
 * parses the names, passes over windows the cache already covers, and inflates and writes the
 * others. The counters in the outcome then decide whether the flag is set and what is logged, so a
 * partial import is taken up again at a later launch.
 */
#include "marketdata/ShippedCandleSeeding.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "marketdata/HistoricalCandleCache.h"
#include "platform/AtomicFile.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/FileChunks.h"
#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"

namespace quillex::marketdata {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShippedSuffix = ".json.gz";

// The error-code overload does not throw, so a path that cannot be examined counts as absent.
std::optional<fs::path> existingFolder(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    return std::nullopt;
}

}  // namespace

// Reads the parts from the right: the last is the length, the one before it the granularity, and
// whatever remains is the symbol, which may therefore contain underscores itself.
// BRK_B_5m_120M.json.gz gives symbol BRK_B, granularity 5m and 120 months.
std::optional<ShippedCandleFileName> parseShippedCandleFileName(std::string_view name) {
    if (name.size() < kShippedSuffix.size() || !name.ends_with(kShippedSuffix)) return std::nullopt;
    std::string_view base = name.substr(0, name.size() - kShippedSuffix.size());
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Empty parts are dropped, so A__5m_120M splits like A_5m_120M. After the last part end equals
    // the size, and start moves one past it, which ends the loop.
    while (start <= base.size()) {
        std::size_t end = base.find('_', start);
        if (end == std::string_view::npos) end = base.size();
        if (end > start) parts.push_back(base.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() < 3 || !parts.back().ends_with('M')) return std::nullopt;
    std::int64_t months = 0;
    if (!platform::parseInt64(parts.back().substr(0, parts.back().size() - 1), months) ||
        months < 1)
        return std::nullopt;
    ShippedCandleFileName out;
    for (std::size_t i = 0; i + 2 < parts.size(); ++i) {
        if (i > 0) out.symbol += '_';
        out.symbol += parts[i];
    }
    out.symbol = platform::upperCasedSymbol(out.symbol);
    out.granularity = std::string(parts[parts.size() - 2]);
    out.months = months;
    return out;
}

// Inflates piece by piece and tests the limit before each append, so the result never grows past
// it. Only Z_STREAM_END counts as success: truncated input stops with a buffer error and corrupt
// input with a data error, and both give nothing.
std::optional<std::string> inflateGzip(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= 2) return std::nullopt;
    // avail_in is a uInt, and the cast below would silently shorten a larger size.
    if (bytes.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    // 15 + 16: a gzip wrapper is required; zlib and raw streams fail.
    if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
    constexpr std::size_t chunkSize = 65'536;
    std::vector<unsigned char> chunk(chunkSize);
    std::string result;
    // The gzip trailer's last four bytes hold the inflated size (modulo 2^32, little-endian):
    // one allocation up front instead of repeated growth of a buffer of tens of megabytes.
    // A damaged trailer is only believed up to a plausible ratio.
    if (bytes.size() >= 4) {
        const auto* tail = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
        const std::size_t declared = std::size_t{tail[0]} | std::size_t{tail[1]} << 8 |
                                     std::size_t{tail[2]} << 16 | std::size_t{tail[3]} << 24;
        // The declared size is only a hint for the allocation. With 1,000 packed bytes up to
        // 64,000 are reserved; a larger claim reserves nothing and the string grows as data
        // arrives.
        if (declared <= std::min(limit, bytes.size() * 64)) result.reserve(declared);
    }
    int status = Z_OK;
    do {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunkSize);
        status = inflate(&stream, Z_NO_FLUSH);
        std::size_t produced = chunkSize - stream.avail_out;
        if (result.size() + produced > limit) {
            // Any status other than Z_STREAM_END would do; it sends the oversized case through the
            // common exit below.
            status = Z_MEM_ERROR;
            break;
        }
        result.append(reinterpret_cast<const char*>(chunk.data()), produced);
    } while (status == Z_OK);
    // The break above lands here too, so zlib's state is released before either return.
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return result;
}

std::optional<fs::path> shippedCandlesFolder() {
    // The installed layout: <prefix>/bin/<program> and <prefix>/share/quillex/BundledCandles.
    std::error_code ec;
    // The link gives the path of the running binary, and two parent steps lead from it to the
    // prefix: /usr/bin/app becomes /usr.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        if (auto found = existingFolder(program.parent_path().parent_path() / "share" / "quillex" /
                                        "BundledCandles"))
            return found;
    }
#ifdef QUILLEX_BUILD_TREE_BUNDLED_CANDLES
    if (auto found = existingFolder(fs::path(QUILLEX_BUILD_TREE_BUNDLED_CANDLES))) return found;
#endif
    return std::nullopt;
}

// A window that fails is counted and the loop goes on. If the folder cannot be opened, the outcome
// comes back with listed false and no progress is reported.
ShippedCandleImport importShippedCandleWindows(const fs::path& folder, HistoricalCandleCache& cache,
                                               const ShippedCandleSeedProgress& progress,
                                               const platform::WholeFileWriter& write) {
    ShippedCandleImport outcome;
    std::vector<std::string> names;
    {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return outcome;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) return outcome;
            names.push_back(it->path().filename().string());
        }
    }
    outcome.listed = true;
    // A fixed order, so that two shipped lengths of one window seed the same way every time.
    std::sort(names.begin(), names.end());
    // Only the names that look like shipped windows count towards the progress.
    std::vector<std::pair<std::string, ShippedCandleFileName>> shipped;
    for (const std::string& name : names)
        if (auto parsed = parseShippedCandleFileName(name)) shipped.emplace_back(name, *parsed);
    const int total = static_cast<int>(shipped.size());
    if (progress) progress(0, total);

    enum class Step { written, alreadyCached, unusable, writeFailed };
    auto importOne = [&](const std::string& name, const ShippedCandleFileName& window) {
        // A cached window of 120 months makes a shipped one of 60 or 120 needless, while a cached
        // one of 60 does not hold back a shipped one of 120.
        auto existing = cache.cachedWindowMonths(window.symbol, window.granularity);
        if (std::any_of(existing.begin(), existing.end(),
                        [&](std::int64_t m) { return m >= window.months; }))
            return Step::alreadyCached;
        // As the cache's repair reads the same files: a regular file, within the bound.
        auto bytes = platform::readRegularFile(folder / name, kMaximumShippedFileBytes);
        std::optional<std::string> inflated;
        if (bytes) inflated = inflateGzip(*bytes);
        if (!inflated) {
            // Files that could not be read end up here as well as those that do not inflate. They
            // count as shipped but not as in the cache, so complete() stays false.
            outcome.damaged.push_back(name);
            return Step::unusable;
        }
        auto cacheFolder = cache.candleCacheDirectory();
        if (!cacheFolder) {
            // Only the first error text is kept for the log; the number of failures is counted by
            // the caller of this lambda.
            if (outcome.firstWriteError.empty())
                outcome.firstWriteError = "the candle cache folder cannot be made";
            return Step::writeFailed;
        }
        const std::string windowName =
            cacheFileName(window.symbol, window.granularity, window.months);
        // Recorded before the file appears, so no sample window is ever on disk unrecorded
        // (an interrupted launch would otherwise leave one that passes for real history).
        recordSampleCandleWindow(windowName);
        // A folder, link or FIFO under the name would refuse the write or outlive it.
        cache.clearWayForWindow(windowName);
        platform::FileWriteError error;
        if (!platform::writeWholeFile(write, *cacheFolder / windowName, *inflated, error)) {
            // The name was recorded ahead of the write. Left in the list, it would mark a later
            // real window of the same name as a sample.
            forgetSampleCandleWindows({windowName});
            if (outcome.firstWriteError.empty()) outcome.firstWriteError = error.message;
            return Step::writeFailed;
        }
        return Step::written;
    };

    int done = 0;
    for (const auto& [name, window] : shipped) {
        // A name the cache refuses could never be copied: it is not waited for.
        if (!cacheFileNameProblem(window.symbol, window.granularity)) {
            ++outcome.shipped;
            switch (importOne(name, window)) {
                case Step::written:
                    ++outcome.written;
                    ++outcome.inCache;
                    break;
                case Step::alreadyCached:
                    ++outcome.inCache;
                    break;
                case Step::writeFailed:
                    ++outcome.failedWrites;
                    break;
                case Step::unusable:
                    break;
            }
        }
        // Counts refused names too, so the progress always reaches its total: with ten parsed
        // names of which the cache refuses one, it ends at 10 of 10 while shipped is 9.
        if (progress) progress(++done, total);
    }
    // One refresh for the whole batch, and none when the import wrote nothing.
    if (outcome.written > 0) cache.scheduleCacheStatsRefresh();
    return outcome;
}

int importShippedCandleFiles(const fs::path& folder, HistoricalCandleCache& cache,
                             const ShippedCandleSeedProgress& progress) {
    return importShippedCandleWindows(folder, cache, progress).written;
}

// Returns 0 for a finished seeding and for a missing folder alike. The missing folder leaves the
// flag unset, so the next launch looks for it again.
int seedBundledCandlesIfNeeded(const std::optional<fs::path>& folder, HistoricalCandleCache& cache,
                               const ShippedCandleSeedProgress& progress,
                               const platform::WholeFileWriter& write) {
    auto& defaults = platform::DefaultsStore::standard();
    if (defaults.boolValue(bundledCandleSeedKey)) return 0;
    if (!folder) {
        platform::writeConsoleLine("⚠️ Bundled candles folder missing from app resources\n");
        return 0;
    }
    const ShippedCandleImport outcome = importShippedCandleWindows(*folder, cache, progress, write);
    // Only a copy that left nothing out is done; otherwise the next launch copies the rest.
    if (outcome.complete()) defaults.set(bundledCandleSeedKey, true);
    if (outcome.written > 0)
        platform::writeConsoleLine("✅ Seeded " + platform::integerText(outcome.written) +
                                   " bundled candle file(s) into cache\n");
    // A damaged file keeps the flag unset, so this warning returns at each launch until the window
    // is in the cache.
    if (!outcome.damaged.empty()) {
        std::string names;
        for (const std::string& name : outcome.damaged) names += (names.empty() ? "" : ", ") + name;
        platform::writeConsoleLine(
            "⚠️ Skipped " +
            platform::integerText(static_cast<std::int64_t>(outcome.damaged.size())) +
            " damaged bundled candle file(s) in " + folder->string() + ": " + names + "\n");
    }
    if (outcome.failedWrites > 0)
        platform::writeConsoleLine(
            "⚠️ Could not copy " + platform::integerText(outcome.failedWrites) + " of " +
            platform::integerText(outcome.shipped) + " bundled candle file(s) into the cache (" +
            outcome.firstWriteError + "); the next launch tries again\n");
    return outcome.written;
}

// Tests the flag before the arguments below are evaluated, so a launch after a finished seeding
// neither searches for the folder nor asks for the shared cache here.
int seedBundledCandlesIfNeeded(const ShippedCandleSeedProgress& progress) {
    auto& defaults = platform::DefaultsStore::standard();
    if (defaults.boolValue(bundledCandleSeedKey)) return 0;  // the cheap path of every later launch
    return seedBundledCandlesIfNeeded(shippedCandlesFolder(), HistoricalCandleCache::shared(),
                                      progress);
}

}  // namespace quillex::marketdata
