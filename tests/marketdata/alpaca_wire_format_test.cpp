// The bars service's wire format without a server: timeframes, times, the session filter and
// the bars page reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "marketdata/AlpacaWireFormat.h"
#include "platform/NewYorkTime.h"

using namespace quillex::marketdata;
using quillex::platform::NewYorkTime;

namespace {

// Gives Unix seconds for a New York wall-clock time, as a double so it compares directly with bar
// timestamps. 1 March 2024 09:30 is 14:30 UTC, which gives 1709303400.
double ny(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    return static_cast<double>(NewYorkTime::fromLocal(y, mo, d, h, mi, s));
}

}  // namespace

TEST(AlpacaWireFormat, TimeframeParameter) {
    // Only 60m turns into hours here: 90m stays in minutes because it is no whole number of hours,
    // and 24h is not turned into a day. Text that cannot be read falls back to 5Min, while case
    // and surrounding blanks do not matter.
    const std::pair<const char*, const char*> cases[] = {
        {"1m", "1Min"},  {"5m", "5Min"},  {"45m", "45Min"},  {"90m", "90Min"}, {"60m", "1Hour"},
        {"1h", "1Hour"}, {"2h", "2Hour"}, {"24h", "24Hour"}, {"junk", "5Min"}, {" 15M ", "15Min"},
    };
    for (const auto& [tf, expected] : cases)
        EXPECT_EQ(alpacaTimeframeParameter(tf), expected) << tf;
}

TEST(AlpacaWireFormat, ReadsInternetDateTimesAndRejectsLocalTimes) {
    const double base = 1'709'303'400;  // 2024-03-01T14:30:00Z
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T14:30:00Z"), base);
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T14:30:00.5Z"), base + 0.5);
    // The comparison is exact although doubles of this size lie about 2.4e-7 apart, so the parser
    // has to round the nine digits to the same double as this sum. A failed parse becomes 0 and
    // fails the check.
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T14:30:00.123456789Z").value_or(0),
              base + 0.123456789);
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T09:30:00-05:00"), base);
    // In order: no zone, a blank in place of the T, a day February lacks, hour 24, a point without
    // digits, text after the zone, and nothing at all.
    for (const char* bad :
         {"2024-03-01T14:30:00", "2024-03-01 14:30:00Z", "2024-02-30T14:30:00Z",
          "2024-03-01T24:00:00Z", "2024-03-01T14:30:00.Z", "2024-03-01T14:30:00Zjunk", ""})
        EXPECT_FALSE(parseAlpacaTimestamp(bad)) << bad;
    // The fraction is cut off, not rounded: 0.9 s past the minute still gives second 00.
    EXPECT_EQ(alpacaRequestTime(base + 0.9), "2024-03-01T14:30:00Z");
    EXPECT_EQ(consoleDateDescription(base), "2024-03-01 14:30:00 +0000");
}

TEST(AlpacaWireFormat, RegularSessionInSummerAndWinter) {
    struct Case {
        int h, m, s;
        bool regular;
    };
    // The session is half-open: 09:30:00 is the first second inside it and 16:00:00 the first one
    // after it.
    const Case cases[] = {{9, 29, 59, false}, {9, 30, 0, true},  {9, 30, 59, true},
                          {15, 59, 59, true}, {16, 0, 0, false}, {3, 0, 0, false}};
    // 10 July 2024 is in daylight-saving time (UTC−4), 10 January 2024 in standard time (UTC−5).
    for (unsigned month : {7u, 1u}) {
        for (const Case& c : cases) {
            // The same wall-clock time is a different instant in each month: 09:30 is 13:30 UTC in
            // July and 14:30 UTC in January. A filter with one fixed offset would fail in one of
            // them.
            const double t = ny(2024, month, 10, c.h, c.m, c.s);
            // Through the same text route the bars take.
            const auto parsed = parseAlpacaTimestamp(alpacaRequestTime(t));
            ASSERT_TRUE(parsed);
            EXPECT_EQ(isRegularSessionBar(*parsed), c.regular)
                << month << " " << c.h << ":" << c.m << ":" << c.s;
        }
    }
}

TEST(AlpacaWireFormat, BarsPageKeepsUsableSessionBarsAndDropsAPageWithANonObjectBar) {
    const double open = ny(2024, 3, 1, 9, 30);  // 14:30Z
    const std::string good = R"({"t":"2024-03-01T14:30:00Z","o":10,"h":12,"l":9,"c":11,"v":500})";
    // Kept despite the missing volume, which is read as 0. The bars below are each left out for
    // one reason: a minute before the open, no close, a time without a zone, a price given as
    // text.
    const std::string noVolume = R"({"t":"2024-03-01T14:31:00Z","o":10,"h":12,"l":9,"c":11})";
    const std::string early = R"({"t":"2024-03-01T14:29:00Z","o":10,"h":12,"l":9,"c":11,"v":1})";
    const std::string noClose = R"({"t":"2024-03-01T14:32:00Z","o":10,"h":12,"l":9,"v":1})";
    const std::string localTime = R"({"t":"2024-03-01T09:33:00","o":10,"h":12,"l":9,"c":11,"v":1})";
    const std::string textPrice =
        R"({"t":"2024-03-01T14:34:00Z","o":"10","h":12,"l":9,"c":11,"v":1})";
    struct Case {
        const char* name;
        std::string body;
        // False only where the body is not a JSON object. A page whose bars are unusable still
        // counts as read, so its token can lead on to the next page.
        bool object;                // read at all
        std::vector<double> added;  // times of the bars appended
        // A missing, null or empty token is expected as nullopt, so a download has one way to tell
        // that it is done.
        std::optional<std::string> nextToken;
    };
    const Case cases[] = {
        {"usable bars only",
         R"({"bars":[)" + good + "," + early + "," + noClose + "," + localTime + "," + textPrice +
             "," + noVolume + R"(],"next_page_token":"a+b/c=="})",
         true,
         {open, open + 60},
         "a+b/c=="},
        {"a non-object bar drops the page",
         R"({"bars":[)" + good + R"(,5],"next_page_token":"t"})",
         true,
         {},
         "t"},
        {"bars not an array",
         R"({"bars":)" + good + R"(,"next_page_token":null})",
         true,
         {},
         std::nullopt},
        {"empty token is the last page",
         R"({"bars":[],"next_page_token":""})",
         true,
         {},
         std::nullopt},
        {"no members", "{}", true, {}, std::nullopt},
        {"an array", "[" + good + "]", false, {}, std::nullopt},
        {"not JSON", "<html>busy</html>", false, {}, std::nullopt},
        {"empty body", "", false, {}, std::nullopt},
    };
    AlpacaBarsPageReader reader;  // one reader for all pages, as in a download
    for (const Case& c : cases) {
        // A bar of an earlier page stays whatever this page holds.
        std::vector<Candlestick> bars{Candlestick::make(1, 1, 1, 1, open - 86'400, 1)};
        // The reader appends to the vector it is given. The bar put there a day before the open
        // must therefore stay in front, even when the page is refused.
        const std::optional<AlpacaBarsPage> page = reader.read(c.body, bars);
        ASSERT_EQ(page.has_value(), c.object) << c.name;
        ASSERT_EQ(bars.size(), 1 + c.added.size()) << c.name;
        EXPECT_EQ(bars.front().timestamp, open - 86'400) << c.name;
        for (std::size_t i = 0; i < c.added.size(); ++i)
            EXPECT_EQ(bars[1 + i].timestamp, c.added[i]) << c.name;
        if (page) {
            EXPECT_EQ(page->nextPageToken, c.nextToken) << c.name;
        }
    }
    std::vector<Candlestick> bars;
    // This body has no token member at all, and the page still counts as read.
    ASSERT_TRUE(reader.read(R"({"bars":[)" + good + "," + noVolume + "]}", bars));
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].open, 10);
    EXPECT_EQ(bars[0].high, 12);
    EXPECT_EQ(bars[0].low, 9);
    EXPECT_EQ(bars[0].close, 11);
    EXPECT_EQ(bars[0].volume, 500);
    EXPECT_EQ(bars[1].volume, 0);
}

TEST(AlpacaWireFormat, ErrorBodyTextIsTrimmedUtf8) {
    EXPECT_EQ(alpacaErrorBodyText(" \t{\"message\":\"forbidden\"}\r\n"),
              R"({"message":"forbidden"})");
    EXPECT_EQ(alpacaErrorBodyText("rate limit \xe2\x80\x94 slow down\n"),
              "rate limit \xe2\x80\x94 slow down");
    // The byte 0xFF cannot occur in UTF-8. The whole text is then dropped, not just that byte.
    EXPECT_EQ(alpacaErrorBodyText("bad \xff byte"), "");
}
