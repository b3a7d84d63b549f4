#pragma once
// The Alpaca market-data service's wire format for stock bars: the page request's URL and
// times, the bar timestamps, the bars page body and the text of an error body. No I/O and no
// policy here: AlpacaCandleProvider decides what to ask for, when to retry and what to cache.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "marketdata/MarketCandles.h"

namespace simdjson::dom {
class parser;
}

namespace quillex::marketdata {

// "5Min", "45Min", "90Min", "1Hour", "2Hour": the bars endpoint's timeframe for a card
// timeframe text (an unreadable text counts as 5 minutes).
std::string alpacaTimeframeParameter(std::string_view timeframe);
// An internet date-time ("2024-03-01T14:30:00Z", "…:00.5Z", "…:00-05:00") as Unix seconds;
// nothing without a zone or when malformed.
std::optional<double> parseAlpacaTimestamp(std::string_view text);
// 09:30 up to, not including, 16:00 New York time; seconds are ignored.
bool isRegularSessionBar(double unixSeconds);
// "2024-03-01T14:30:00Z" (UTC, whole seconds): the request's start and end.
std::string alpacaRequestTime(double unixSeconds);
// "2024-03-01 14:30:00 +0000": how dates appear in the console lines.
std::string consoleDateDescription(double unixSeconds);

// The most bars one page of the bars service holds, as every request asks.
inline constexpr int kBarsPerPage = 10000;

// One page of the bars of [start, end]: {base}/v2/stocks/{SYMBOL}/bars with the timeframe,
// both times, 10 000 bars a page, all adjustments, the SIP feed, oldest first, and the page
// token when given. Trailing slashes of the base are dropped; the symbol is upper-cased and,
// like the token, percent-encoded.
std::string alpacaBarsPageUrl(std::string_view baseUrl, std::string_view symbol,
                              std::string_view timeframe, double start, double end,
                              const std::optional<std::string>& pageToken);

// The message of an error response: the body without surrounding white space, or nothing
// (empty) when the body is not UTF-8.
std::string alpacaErrorBodyText(const std::string& body);

struct AlpacaBarsPage {
    std::optional<std::string> nextPageToken;  // absent (or empty on the wire) on the last page
};

// Reads bars pages ({"bars": [{"t", "o", "h", "l", "c", "v", …}, …], "next_page_token": …}),
// keeping its parse buffers from one page to the next.
class AlpacaBarsPageReader {
public:
    AlpacaBarsPageReader();
    ~AlpacaBarsPageReader();
    AlpacaBarsPageReader(const AlpacaBarsPageReader&) = delete;
    AlpacaBarsPageReader& operator=(const AlpacaBarsPageReader&) = delete;

    // Appends the page's usable bars to `bars` in server order: those with a readable time
    // in the regular session and four readable prices (a missing volume counts as 0). A
    // "bars" member that is not an array of objects adds no bars at all. Nothing when the
    // body is not a JSON object.
    std::optional<AlpacaBarsPage> read(const std::string& body, std::vector<Candlestick>& bars);

private:
    std::unique_ptr<simdjson::dom::parser> parser_;
};

}  // namespace quillex::marketdata
