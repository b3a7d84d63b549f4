// Writes the candle histories shipped with the application: for each shipped sample ticker
// (marketdata::shippedSampleTickers) and each default timeframe, one gzip-packed cache window
// "SYMBOL_tf_monthsM.json.gz" of generated regular-session bars ending at the close of the last
// regular New York session that had closed by the build time (Unix seconds), so no bar lies
// ahead of the clock when the files are made. The same arguments give the same bytes, and any
// build time between two closes gives the same windows.
//
//   quillex_candle_generator --out DIR --built-at SECONDS [--months N] [--symbols A,B,…]
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/HistoricalCandleCache.h"
#include "marketdata/ShippedSampleTickers.h"
#include "marketdata/SyntheticCandleHistory.h"
#include "platform/AtomicFile.h"
#include "platform/MarketCalendar.h"
#include "platform/NumberText.h"

namespace {

using namespace quillex;
using marketdata::SampleHistorySpec;

bool gzipBytes(std::string_view input, std::string& out) {
    z_stream stream{};
    // 15 + 16: write a gzip wrapper. Level 6 keeps the build quick and the files small.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    out.resize(deflateBound(&stream, static_cast<uLong>(input.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END;
}

int usage() {
    std::fprintf(stderr,
                 "usage: quillex_candle_generator --out DIR --built-at SECONDS [--months N] "
                 "[--symbols A,B]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path outDir;
    std::int64_t builtAt = 0;
    bool haveBuiltAt = false;
    std::int64_t months = marketdata::kShippedSampleMonths;
    std::vector<std::string> only;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i], value = argv[i + 1];
        if (flag == "--out") {
            outDir = value;
        } else if (flag == "--built-at") {
            if (!platform::parseInt64(value, builtAt) || builtAt < 0) return usage();
            haveBuiltAt = true;
        } else if (flag == "--months") {
            if (!platform::parseInt64(value, months) || months < 1 || months > 600) return usage();
        } else if (flag == "--symbols") {
            std::string list(value);
            for (std::size_t start = 0; start <= list.size();) {
                std::size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                if (comma > start) only.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || outDir.empty() || !haveBuiltAt) return usage();

    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    const platform::CivilDate end = platform::lastRegularSessionClosedBy(builtAt);
    const std::int64_t endDay = platform::daysFromCivil(end.year, end.month, end.day);
    const platform::CivilDate first = platform::civilFromDays(endDay - months * 30);
    // savedAt is the close of the last day, so the output does not depend on when it ran.
    const double savedAt = static_cast<double>(platform::regularSessionClose(end));

    std::string json, packed;
    for (const SampleHistorySpec& spec : marketdata::shippedSampleTickers()) {
        if (!only.empty() && std::find(only.begin(), only.end(), spec.symbol) == only.end())
            continue;
        const auto minuteBars = marketdata::generateSampleMinuteBars(spec, first, end);
        for (int minutes : marketdata::kShippedSampleTimeframes) {
            const std::string granularity = std::to_string(minutes) + "m";
            const auto bars = marketdata::aggregateSessionBars(minuteBars, minutes);
            if (!marketdata::encodeCachedWindow(json, spec.symbol, granularity, months, savedAt,
                                                bars) ||
                !gzipBytes(json, packed)) {
                std::fprintf(stderr, "could not encode %s %s\n", spec.symbol.c_str(),
                             granularity.c_str());
                return 1;
            }
            const std::string name =
                marketdata::cacheFileName(spec.symbol, granularity, months) + ".gz";
            std::string error;
            if (!platform::writeFileAtomically(outDir / name, packed, &error)) {
                std::fprintf(stderr, "could not write %s: %s\n", name.c_str(), error.c_str());
                return 1;
            }
        }
    }
    return 0;
}
