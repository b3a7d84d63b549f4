#pragma once
// Seeding of the candle cache from the candle histories shipped with the application, so a
// user without market-data keys can run backtests at once. Each shipped file is a gzip-packed
// cache window named "SYMBOL_granularity_monthsM.json.gz"; the first launch copies them into
// the cache folder and records that in the user defaults once every file is in the cache, so a
// copy cut short (a full disk) is finished by a later launch. Clearing the cache, or setting a
// damaged window aside, removes the record, so the next launch seeds again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"

namespace quillex::marketdata {

class HistoricalCandleCache;

// The user-defaults flag: true once every shipped window is in the cache.
inline constexpr const char* bundledCandleSeedKey = "bundledCandleSeed_v1";

// Inflated shipped files above this size are refused, so a damaged resource cannot exhaust
// memory (the largest real window is well under 100 MB).
inline constexpr std::size_t kMaximumInflatedCandleFileBytes = std::size_t{1} << 30;
// Shipped files are a few megabytes packed; a larger one is not read.
inline constexpr std::uint64_t kMaximumShippedFileBytes = std::uint64_t{256} << 20;

// Progress of an import: (files looked at, shipped files in all), reported once with 0 before
// the first file and after every file, on the importing thread.
using ShippedCandleSeedProgress = std::function<void(int done, int total)>;

// Seeds the shared cache when the flag is not set yet; returns the number of files written.
int seedBundledCandlesIfNeeded(const ShippedCandleSeedProgress& progress = {});
// The same over a given shipped folder (nothing: the folder is missing), cache and file
// writer (empty: the atomic writer). The flag is set only when every shipped window was
// written or is already cached at its length or longer.
int seedBundledCandlesIfNeeded(const std::optional<std::filesystem::path>& folder,
                               HistoricalCandleCache& cache,
                               const ShippedCandleSeedProgress& progress = {},
                               const platform::WholeFileWriter& write = {});

// The "BundledCandles" resource folder: beside the installed program
// (<prefix>/share/quillex/BundledCandles), else the one the build generated.
std::optional<std::filesystem::path> shippedCandlesFolder();

// Copies every shipped window the cache does not already hold at equal or greater length and
// records each as a sample window (bundledCandleSampleWindowsKey); returns the number of
// files written.
int importShippedCandleFiles(const std::filesystem::path& folder, HistoricalCandleCache& cache,
                             const ShippedCandleSeedProgress& progress = {});

// What an import did with the shipped windows the cache can hold.
struct ShippedCandleImport {
    bool listed = false;  // the folder could be read
    int shipped = 0;
    int written = 0;
    int inCache = 0;  // written, or already cached at that length or longer
    int failedWrites = 0;
    std::string firstWriteError;
    std::vector<std::string> damaged;  // shipped files that do not inflate, by name
    // Every shipped window is in the cache: nothing is left for a later launch.
    bool complete() const { return listed && shipped > 0 && inCache == shipped; }
};
ShippedCandleImport importShippedCandleWindows(const std::filesystem::path& folder,
                                               HistoricalCandleCache& cache,
                                               const ShippedCandleSeedProgress& progress = {},
                                               const platform::WholeFileWriter& write = {});

// The first member of a gzip stream, or nothing when the bytes are not complete gzip data or
// inflate to more than `limit` bytes.
std::optional<std::string> inflateGzip(std::string_view bytes,
                                       std::size_t limit = kMaximumInflatedCandleFileBytes);

// What a shipped file name says, or nothing when the name is to be skipped.
struct ShippedCandleFileName {
    std::string symbol;  // upper-cased
    std::string granularity;
    std::int64_t months = 0;
    bool operator==(const ShippedCandleFileName&) const = default;
};
std::optional<ShippedCandleFileName> parseShippedCandleFileName(std::string_view name);

}  // namespace quillex::marketdata
