#pragma once
// The window file format of the candle cache: one compact JSON object per window, written by
// hand for speed and read with an on-demand parser.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/MarketCandles.h"

namespace quillex::marketdata {

// Seconds between 1970-01-01 and 2001-01-01 (the savedAt epoch).
inline constexpr double kReferenceDateOffsetSeconds = 978'307'200.0;

// Encoding writes compact JSON with the keys symbol, granularity,
// months, savedAt (seconds since 2001-01-01 UTC) and candles (timestampMs, open, high, low,
// close, volume); it fails (false) on a number JSON cannot hold (NaN, infinity).
bool encodeCachedWindow(std::string& out, std::string_view symbol, std::string_view granularity,
                        std::int64_t months, double savedAtUnixSeconds,
                        const std::vector<Candlestick>& candles);
struct DecodedCachedWindow {
    std::string symbol;
    std::string granularity;
    std::int64_t months = 0;
    double savedAt = 0;  // seconds since 2001-01-01 UTC, as stored
    std::vector<Candlestick> candles;
};
// The deepest nesting a window file may have; the root object is level 1.
inline constexpr int kCachedWindowMaxDepth = 64;
// No real window comes near this size (ten years of 3-minute bars are about 30 MB): a larger
// file under a window's name is damage and is never read.
inline constexpr std::uint64_t kMaximumCachedWindowFileBytes = std::uint64_t{512} << 20;
// Nothing when the text is not a complete window (a member missing, repeated or of the wrong
// type) or not well-formed JSON nested at most kCachedWindowMaxDepth deep.
std::optional<DecodedCachedWindow> decodeCachedWindow(std::string_view json);
// The same for a whole file; nothing too when it cannot be read, is not a regular file or is
// larger than kMaximumCachedWindowFileBytes.
std::optional<DecodedCachedWindow> decodeCachedWindowFile(const std::filesystem::path& file);

// The two readers behind the decodes above, for checks that hold them to each other: the
// one-pass reader of the writer's own layout, chunk by chunk through a file (nothing as well
// when the text is in another layout), and the general parser alone.
std::optional<DecodedCachedWindow> decodeWrittenLayoutFile(const std::filesystem::path& file);
std::optional<DecodedCachedWindow> decodeWithGeneralParser(std::string_view json);

// The newest candles of a window read back from the end of its file, for a reader that reads
// only the end (a window can be tens of MB). `tail` is the file's last bytes; it may begin
// inside a record. In the writer's layout, each record is decoded as the one-pass reader
// decodes it, into newestFirst (newest first):
//  - complete: `count` records, the newest ending the text with "]}", each after a ",";
//  - needMore: the text begins before that many were read (a longer end may complete it);
//  - elsewhere: anything else (another layout, damage, a list shorter than `count`): only a
//    decode of the whole file can tell what it holds.
// The text before the records read is not looked at: a complete read is the window's newest
// candles when the file is a window in the writer's layout (its candle list last).
enum class WrittenLayoutTail { complete, needMore, elsewhere };
WrittenLayoutTail readWrittenLayoutTail(std::string_view tail, std::size_t count,
                                        std::vector<Candlestick>& newestFirst);

}  // namespace quillex::marketdata
