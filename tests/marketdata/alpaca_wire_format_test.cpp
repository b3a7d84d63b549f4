// The bars service's wire format without a server: timeframes, times and the session filter.
#include <gtest/gtest.h>

#include "marketdata/AlpacaWireFormat.h"
#include "platform/NewYorkTime.h"

using namespace quillex::marketdata;
using quillex::platform::NewYorkTime;

namespace {

double ny(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    return static_cast<double>(NewYorkTime::fromLocal(y, mo, d, h, mi, s));
}

}  // namespace

TEST(AlpacaWireFormat, TimeframeParameter) {
    const std::pair<const char*, const char*> cases[] = {
        {"1m", "1Min"}, {"5m", "5Min"},     {"45m", "45Min"},  {"90m", "90Min"},  {"60m", "1Hour"},
        {"1h", "1Hour"}, {"2h", "2Hour"}, {"24h", "24Hour"}, {"junk", "5Min"}, {" 15M ", "15Min"},
    };
    for (const auto& [tf, expected] : cases) EXPECT_EQ(alpacaTimeframeParameter(tf), expected) << tf;
}

TEST(AlpacaWireFormat, ReadsInternetDateTimesAndRejectsLocalTimes) {
    const double base = 1'709'303'400;  // 2024-03-01T14:30:00Z
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T14:30:00Z"), base);
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T14:30:00.5Z"), base + 0.5);
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T14:30:00.123456789Z").value_or(0), base + 0.123456789);
    EXPECT_EQ(parseAlpacaTimestamp("2024-03-01T09:30:00-05:00"), base);
    for (const char* bad : {"2024-03-01T14:30:00", "2024-03-01 14:30:00Z", "2024-02-30T14:30:00Z",
                            "2024-03-01T24:00:00Z", "2024-03-01T14:30:00.Z", "2024-03-01T14:30:00Zjunk", ""})
        EXPECT_FALSE(parseAlpacaTimestamp(bad)) << bad;
    EXPECT_EQ(alpacaRequestTime(base + 0.9), "2024-03-01T14:30:00Z");
    EXPECT_EQ(consoleDateDescription(base), "2024-03-01 14:30:00 +0000");
}

TEST(AlpacaWireFormat, RegularSessionInSummerAndWinter) {
    struct Case {
        int h, m, s;
        bool regular;
    };
    const Case cases[] = {{9, 29, 59, false}, {9, 30, 0, true}, {9, 30, 59, true},
                          {15, 59, 59, true}, {16, 0, 0, false}, {3, 0, 0, false}};
    // 10 July 2024 is in daylight-saving time (UTC−4), 10 January 2024 in standard time (UTC−5).
    for (unsigned month : {7u, 1u}) {
        for (const Case& c : cases) {
            const double t = ny(2024, month, 10, c.h, c.m, c.s);
            // Through the same text route the bars take.
            const auto parsed = parseAlpacaTimestamp(alpacaRequestTime(t));
            ASSERT_TRUE(parsed);
            EXPECT_EQ(isRegularSessionBar(*parsed), c.regular) << month << " " << c.h << ":" << c.m << ":" << c.s;
        }
    }
}
