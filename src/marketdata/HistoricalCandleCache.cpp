#include "marketdata/HistoricalCandleCache.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <ctime>
#include <fstream>
#include <memory>
#include <simdjson.h>

#include "platform/AppFolder.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThread.h"
#include "platform/NumberText.h"

namespace quillex::marketdata {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t minimumWindowCandles = 100;

double nowUnixSeconds() {
    using namespace std::chrono;
    return duration<double>(platform::Clock::shared().now().time_since_epoch()).count();
}

bool allPricesPositive(const std::vector<Candlestick>& candles) {
    // Written so that NaN fails too.
    return std::all_of(candles.begin(), candles.end(), [](const Candlestick& c) {
        return c.open > 0 && c.high > 0 && c.low > 0 && c.close > 0;
    });
}

void logRefusal(const std::string& problem) {
    platform::writeConsoleLine("❌ Candle cache refused an unsafe file name: " + problem + "\n");
}

// ---- Writing --------------------------------------------------------------------------------

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Appends a JSON number; false for NaN or infinity, which JSON cannot hold. Whole numbers
// below 2^53 are written without a fraction or exponent (timestamps, volumes), everything
// else in the shortest text that reads back to the same double.
inline bool appendNumber(char*& p, double value) {
    if (!std::isfinite(value)) return false;
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        auto r = std::to_chars(p, p + 32, static_cast<std::int64_t>(value));
        p = r.ptr;
        return true;
    }
    // Prices are mostly whole cents. When cents / 100 rounds back to exactly this double, the
    // two-decimal text is the shortest one that reads back to it: write it directly, which
    // is several times faster than the general shortest-text search.
    if (std::fabs(value) < 1e13) {
        const double cents = std::round(value * 100.0);
        if (cents / 100.0 == value) {
            auto whole = static_cast<std::int64_t>(cents);
            if (whole < 0) {
                *p++ = '-';
                whole = -whole;
            }
            auto r = std::to_chars(p, p + 24, whole / 100);
            p = r.ptr;
            const int fraction = static_cast<int>(whole % 100);
            *p++ = '.';
            *p++ = static_cast<char>('0' + fraction / 10);
            if (fraction % 10 != 0) *p++ = static_cast<char>('0' + fraction % 10);
            return true;
        }
    }
    auto r = std::to_chars(p, p + 32, value);
    p = r.ptr;
    return true;
}

inline void appendLiteral(char*& p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
}

// ---- Reading --------------------------------------------------------------------------------

// On-demand parsing: numbers are converted straight into the candle list as the iterator
// passes them, with no intermediate tree (a tree of a 40 MB window would touch three times
// its size in fresh memory). Values that are not read are still checked for well-formed
// structure, and text after the root object fails the decode.
std::optional<DecodedCachedWindow> decodePadded(simdjson::padded_string_view json) {
    using namespace simdjson;
    // One parser per thread (in practice the cache queue): its buffers are reused, so a load
    // does not fault in fresh pages for the structural index every time.
    thread_local ondemand::parser parser;
    ondemand::document doc;
    if (parser.iterate(json).get(doc) != SUCCESS) return std::nullopt;
    ondemand::object root;
    if (doc.get_object().get(root) != SUCCESS) return std::nullopt;

    DecodedCachedWindow out;
    bool haveSymbol = false, haveGranularity = false, haveMonths = false, haveSavedAt = false,
         haveCandles = false;
    for (auto&& fieldResult : root) {
        ondemand::field field;
        if (std::move(fieldResult).get(field) != SUCCESS) return std::nullopt;
        ondemand::raw_json_string key = field.key();
        ondemand::value value = field.value();
        if (key.unsafe_is_equal("candles")) {
            ondemand::array candles;
            if (value.get_array().get(candles) != SUCCESS) return std::nullopt;
            out.candles.clear();
            // A written candle takes about 100 bytes; a close guess avoids most regrowth.
            out.candles.reserve(json.size() / 96 + 16);
            for (auto&& elementResult : candles) {
                ondemand::object candle;
                if (std::move(elementResult).get_object().get(candle) != SUCCESS) return std::nullopt;
                double v[6] = {0, 0, 0, 0, 0, 0};
                unsigned seen = 0;
                for (auto&& memberResult : candle) {
                    ondemand::field member;
                    if (std::move(memberResult).get(member) != SUCCESS) return std::nullopt;
                    ondemand::raw_json_string k = member.key();
                    int slot;
                    if (k.unsafe_is_equal("timestampMs")) slot = 0;
                    else if (k.unsafe_is_equal("open")) slot = 1;
                    else if (k.unsafe_is_equal("high")) slot = 2;
                    else if (k.unsafe_is_equal("low")) slot = 3;
                    else if (k.unsafe_is_equal("close")) slot = 4;
                    else if (k.unsafe_is_equal("volume")) slot = 5;
                    else continue;  // members this format does not define are skipped
                    if (member.value().get_double().get(v[slot]) != SUCCESS) return std::nullopt;
                    seen |= 1u << slot;
                }
                if (seen != 0x3f) return std::nullopt;
                out.candles.push_back(Candlestick{makeCandleId(), v[1], v[2], v[3], v[4], v[0] / 1000.0, v[5]});
            }
            haveCandles = true;
        } else if (key.unsafe_is_equal("symbol")) {
            std::string_view text;
            if (value.get_string().get(text) != SUCCESS) return std::nullopt;
            out.symbol.assign(text);
            haveSymbol = true;
        } else if (key.unsafe_is_equal("granularity")) {
            std::string_view text;
            if (value.get_string().get(text) != SUCCESS) return std::nullopt;
            out.granularity.assign(text);
            haveGranularity = true;
        } else if (key.unsafe_is_equal("months")) {
            if (value.get_int64().get(out.months) != SUCCESS) return std::nullopt;
            haveMonths = true;
        } else if (key.unsafe_is_equal("savedAt")) {
            if (value.get_double().get(out.savedAt) != SUCCESS) return std::nullopt;
            haveSavedAt = true;
        }
    }
    // Anything after the root object makes the text invalid JSON.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != OUT_OF_BOUNDS) return std::nullopt;
    if (!(haveSymbol && haveGranularity && haveMonths && haveSavedAt && haveCandles)) return std::nullopt;
    return out;
}

}  // namespace

// ---- Free functions -------------------------------------------------------------------------

bool encodeCachedWindow(std::string& out, std::string_view symbol, std::string_view granularity,
                        std::int64_t months, double savedAtUnixSeconds,
                        const std::vector<Candlestick>& candles) {
    out.clear();
    out += "{\"symbol\":";
    appendJsonString(out, upperCasedSymbol(symbol));
    out += ",\"granularity\":";
    appendJsonString(out, granularity);
    out += ",\"months\":";
    platform::appendInteger(out, months);
    out += ",\"savedAt\":";
    {
        double savedAt = savedAtUnixSeconds - referenceDateOffsetSeconds;
        if (!std::isfinite(savedAt)) return false;
        char buf[40];
        char* p = buf;
        appendNumber(p, savedAt);
        out.append(buf, p);
    }
    out += ",\"candles\":[";
    // Candles are written in blocks into a scratch buffer through a raw pointer (no bounds
    // checks per character) and appended; the output is reserved for about 100 bytes a candle
    // so it seldom grows, and nothing is zero-filled in advance.
    constexpr std::size_t maxPerCandle = 6 * 32 + 70;  // six numbers and the keys
    constexpr std::size_t blockCandles = 1024;
    out.reserve(out.size() + candles.size() * 104 + 16);
    auto block = std::make_unique_for_overwrite<char[]>(blockCandles * maxPerCandle);
    bool first = true;
    for (std::size_t start = 0; start < candles.size(); start += blockCandles) {
        const std::size_t end = std::min(candles.size(), start + blockCandles);
        char* p = block.get();
        for (std::size_t i = start; i < end; ++i) {
            const Candlestick& c = candles[i];
            if (!first) *p++ = ',';
            first = false;
            appendLiteral(p, "{\"timestampMs\":");
            if (!appendNumber(p, c.timestamp * 1000.0)) return false;
            appendLiteral(p, ",\"open\":");
            if (!appendNumber(p, c.open)) return false;
            appendLiteral(p, ",\"high\":");
            if (!appendNumber(p, c.high)) return false;
            appendLiteral(p, ",\"low\":");
            if (!appendNumber(p, c.low)) return false;
            appendLiteral(p, ",\"close\":");
            if (!appendNumber(p, c.close)) return false;
            appendLiteral(p, ",\"volume\":");
            if (!appendNumber(p, c.volume)) return false;
            *p++ = '}';
        }
        out.append(block.get(), p);
    }
    out += "]}";
    return true;
}

std::optional<DecodedCachedWindow> decodeCachedWindow(std::string_view json) {
    simdjson::padded_string padded(json);
    return decodePadded(padded);
}

std::string formattedByteCount(std::uint64_t bytes) {
    if (bytes < 1000) return platform::integerText(static_cast<std::int64_t>(bytes)) + " B";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    while (value >= 999.95 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes whole, megabytes with one decimal, larger units with two.
    int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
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
    static HistoricalCandleCache* instance = [] {
        auto* cache = new HistoricalCandleCache();  // lives until exit
        // Its published properties change on the main thread; belong there even when a
        // background queue happens to be the first user.
        if (auto* app = QCoreApplication::instance(); app != nullptr && cache->thread() != app->thread())
            cache->moveToThread(app->thread());
        return cache;
    }();
    return *instance;
}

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

std::vector<std::int64_t> HistoricalCandleCache::cachedWindowMonths(const std::string& symbol,
                                                                    const std::string& granularity) const {
    std::vector<std::int64_t> result;
    if (cacheFileNameProblem(symbol, granularity)) return result;
    auto folder = candleCacheDirectory();
    if (!folder) return result;
    std::string prefix = upperCasedSymbol(symbol) + "_" + granularity + "_";
    constexpr std::string_view suffix = "M.json";
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return result;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size()) continue;
        if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
        std::string_view middle(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
        if (std::int64_t months = 0; platform::parseInt64(middle, months)) result.push_back(months);
    }
    return result;
}

std::optional<std::vector<Candlestick>> HistoricalCandleCache::readCachedWindow(
    const std::string& symbol, const std::string& granularity, std::int64_t months) const {
    if (cacheFileNameProblem(symbol, granularity)) return std::nullopt;
    auto folder = candleCacheDirectory();
    if (!folder) return std::nullopt;
    simdjson::padded_string bytes;
    fs::path file = *folder / cacheFileName(symbol, granularity, months);
    if (simdjson::padded_string::load(file.string()).get(bytes) != simdjson::SUCCESS) return std::nullopt;
    auto window = decodePadded(bytes);
    if (!window || window->months != months || window->candles.size() < minimumWindowCandles) return std::nullopt;
    return std::move(window->candles);
}

std::optional<std::vector<Candlestick>> HistoricalCandleCache::loadCachedCandles(
    const std::string& symbol, const std::string& granularity, std::int64_t months, SampleWindowUse samples) {
    if (auto problem = cacheFileNameProblem(symbol, granularity)) {
        logRefusal(*problem);
        return std::nullopt;
    }
    const std::vector<std::string> sampleNames =
        samples == SampleWindowUse::skip ? sampleCandleWindows() : std::vector<std::string>{};
    auto usable = [&](std::int64_t m) { return !contains(sampleNames, cacheFileName(symbol, granularity, m)); };
    if (usable(months)) {
        if (auto exact = readCachedWindow(symbol, granularity, months))
            return trimCandlesToMonths(std::move(*exact), months);
    }
    std::int64_t longest = months;
    for (std::int64_t m : cachedWindowMonths(symbol, granularity))
        if (m > longest && usable(m)) longest = m;
    if (longest == months) return std::nullopt;
    auto source = readCachedWindow(symbol, granularity, longest);
    if (!source) return std::nullopt;
    auto trimmed = trimCandlesToMonths(std::move(*source), months);
    if (trimmed.size() < minimumWindowCandles || !allPricesPositive(trimmed)) return std::nullopt;
    std::string line = "📦 Reusing ";
    platform::appendInteger(line, longest);
    line += "M cache for " + upperCasedSymbol(symbol) + " " + granularity + " ";
    platform::appendInteger(line, months);
    line += "M\n";
    platform::writeConsoleLine(line);
    return trimmed;
}

void HistoricalCandleCache::saveCachedCandles(const std::string& symbol, const std::string& granularity,
                                              std::int64_t months, std::vector<Candlestick> candles) {
    if (auto problem = cacheFileNameProblem(symbol, granularity)) {
        logRefusal(*problem);
        return;
    }
    auto trimmed = trimCandlesToMonths(std::move(candles), months);
    if (trimmed.size() < minimumWindowCandles) return;
    if (!allPricesPositive(trimmed)) return;
    queue_.async([this, symbol, granularity, months, trimmed = std::move(trimmed)]() mutable {
        writeCachedWindow(symbol, granularity, months, std::move(trimmed));
    });
}

void HistoricalCandleCache::writeCachedWindow(const std::string& symbol, const std::string& granularity,
                                              std::int64_t months, std::vector<Candlestick> candles) {
    auto existing = cachedWindowMonths(symbol, granularity);
    // Real bars never go into a sample window: a longer sample stays as it is beside the
    // real window, for use without keys.
    const std::vector<std::string> sampleNames = sampleCandleWindows();
    std::int64_t longest = months;
    for (std::int64_t m : existing)
        if (m > longest && !contains(sampleNames, cacheFileName(symbol, granularity, m))) longest = m;
    if (longest > months) {
        if (auto source = readCachedWindow(symbol, granularity, longest)) {
            // The new candles win over the stored ones; the longer window is what gets written.
            candles = trimCandlesToMonths(mergeCandlesByTime(*source, candles), longest);
            months = longest;
        }
    }
    std::string json;
    if (!encodeCachedWindow(json, symbol, granularity, months, nowUnixSeconds(), candles)) return;
    auto folder = candleCacheDirectory();
    if (!folder) return;
    if (!platform::writeFileAtomically(*folder / cacheFileName(symbol, granularity, months), json)) return;
    std::vector<std::string> replaced = {cacheFileName(symbol, granularity, months)};
    for (std::int64_t d : existing) {
        if (d >= months) continue;
        std::error_code ec;
        fs::remove(*folder / cacheFileName(symbol, granularity, d), ec);
        if (!ec) replaced.push_back(cacheFileName(symbol, granularity, d));
    }
    forgetSampleCandleWindows(replaced);
    refreshCacheStats();
}

void HistoricalCandleCache::scheduleCacheStatsRefresh() {
    queue_.async([this] { refreshCacheStats(); });
}

void HistoricalCandleCache::refreshCacheStats() {
    QPointer<HistoricalCandleCache> self(this);
    auto post = [self](qint64 count, QString text) {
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
    qint64 count = 0;
    std::uint64_t total = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".json") continue;
        ++count;
        std::error_code sizeError;
        auto size = it->file_size(sizeError);
        if (!sizeError) total += size;
    }
    post(count, QString::fromStdString(formattedByteCount(total)));
}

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
}

std::optional<CandleCacheCoverage> HistoricalCandleCache::cacheCoverage(const std::string& symbol,
                                                                        const std::string& granularity) {
    if (cacheFileNameProblem(symbol, granularity)) return std::nullopt;
    std::string key = upperCasedSymbol(symbol) + "_" + granularity;
    {
        std::lock_guard lock(coverageLock_);
        if (auto found = coverageCache_.find(key); found != coverageCache_.end()) return found->second;
    }
    auto windows = cachedWindowMonths(symbol, granularity);
    if (windows.empty()) return std::nullopt;
    auto folder = candleCacheDirectory();
    if (!folder) return std::nullopt;
    fs::path file = *folder / cacheFileName(symbol, granularity, *std::max_element(windows.begin(), windows.end()));
    auto firstMs = firstCachedTimestampMs(file);
    if (!firstMs) return std::nullopt;
    auto lastMs = lastCachedTimestampMs(file);
    if (!lastMs) return std::nullopt;
    CandleCacheCoverage coverage{*firstMs / 1000.0, *lastMs / 1000.0};
    std::lock_guard lock(coverageLock_);
    coverageCache_[key] = coverage;
    return coverage;
}

void HistoricalCandleCache::clearAll() {
    queue_.async([this] { removeAllCachedFiles(); });
}

void HistoricalCandleCache::removeAllCachedFiles() {
    auto folder = candleCacheDirectory();
    if (!folder) return;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec) return;
    std::vector<fs::path> doomed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".json") doomed.push_back(it->path());
    }
    for (const auto& path : doomed) {
        std::error_code removeError;
        fs::remove(path, removeError);
    }
    platform::DefaultsStore::standard().remove("bundledCandleSeed_v1");
    forgetAllSampleCandleWindows();
    refreshCacheStats();
}

void HistoricalCandleCache::waitForQueuedWork() {
    queue_.sync([] {});
}

}  // namespace quillex::marketdata
