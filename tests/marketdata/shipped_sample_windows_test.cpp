// The sample histories this build ships: every window the generator wrote is a plausible
// market for its ticker (bounded range near the reference level, sane bars in regular
// sessions) that ends before the file was made, and the bounded walk keeps those bounds
// whatever the end date.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "marketdata/CandleWindowFile.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "marketdata/ShippedSampleTickers.h"
#include "platform/MarketCalendar.h"
#include "platform/NewYorkTime.h"

using namespace quillex::marketdata;
using quillex::platform::CivilDate;
using quillex::platform::NewYorkTime;
namespace fs = std::filesystem;

namespace {

// Puts together the name the generator is expected to have used, in the symbol, granularity and
// months form that parseShippedCandleFileName reads. For 15 minutes the middle part is `15m`.
std::string shippedWindowName(const SampleHistorySpec& spec, int minutes) {
    return spec.symbol + "_" + std::to_string(minutes) + "m_" +
           std::to_string(kShippedSampleMonths) + "M.json.gz";
}

// Reads, inflates and decodes one file. Failures end in an empty optional: a file that cannot be
// opened reads as an empty string, and inflateGzip refuses that just as it refuses broken data.
std::optional<DecodedCachedWindow> readShippedWindow(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string packed{std::istreambuf_iterator<char>(in), {}};
    const auto json = inflateGzip(packed);
    if (!json) return std::nullopt;
    return decodeCachedWindow(*json);
}

// Checks the bounds the shipped windows promise; `minutes` is the bar length.
void expectPlausibleMarket(const std::vector<Candlestick>& candles, const SampleHistorySpec& spec,
                           int minutes, const std::string& what) {
    // Having more than 1,000 bars also makes the front() and back() calls below valid. ASSERT
    // leaves only this helper, so the caller goes on to its next window.
    ASSERT_GT(candles.size(), 1000u) << what;
    double lowest = candles.front().close, highest = lowest;
    // -1 stands for no day looked at yet, so that the first bar triggers the calendar check.
    std::int32_t checkedDay = -1;
    for (std::size_t i = 0; i < candles.size(); ++i) {
        const Candlestick& c = candles[i];
        ASSERT_GT(c.low, 0) << what << " bar " << i;
        // With the check on the high just below, this keeps open and close inside the bar's range.
        // Equality is allowed, as in a bar that closes at its low.
        ASSERT_LE(c.low, std::min(c.open, c.close)) << what << " bar " << i;
        ASSERT_GE(c.high, std::max(c.open, c.close)) << what << " bar " << i;
        ASSERT_GT(c.volume, 0) << what << " bar " << i;
        const auto t = static_cast<std::int64_t>(c.timestamp);
        const int minute = NewYorkTime::minuteOfDay(t);
        ASSERT_GE(minute, quillex::platform::kRegularOpenMinute) << what << " bar " << i;
        // The timestamp is the bar's start, so its length is added before comparing with the
        // close. A 15-minute bar from 15:45 ends at 16:00 and passes; one from 15:50 would run
        // past the close.
        ASSERT_LE(minute + minutes, quillex::platform::kRegularCloseMinute) << what << " bar " << i;
        // One look at the calendar per day.
        if (const std::int32_t day = NewYorkTime::dayKey(t); day != checkedDay) {
            ASSERT_TRUE(quillex::platform::isUsTradingDay(NewYorkTime::date(t)))
                << what << " bar " << i;
            checkedDay = day;
        }
        if (i > 0) {
            // Strictly later, so duplicates fail as well as bars out of order. The first bar has
            // nothing before it to compare with.
            ASSERT_GT(c.timestamp, candles[i - 1].timestamp) << what << " bar " << i;
        }
        lowest = std::min(lowest, c.close);
        highest = std::max(highest, c.close);
    }
    // Closes that run from 50 to 400 just pass, since 400 is 8 × 50. Highs and lows are not part
    // of this ratio.
    EXPECT_LE(highest, 8.0 * lowest) << what;
    // Only the two ends are tied to the reference level. With a reference price of 100, the first
    // and last close must each lie between 25 and 400.
    for (double close : {candles.front().close, candles.back().close}) {
        EXPECT_LE(close, 4.0 * spec.referencePrice) << what;
        EXPECT_GE(close, spec.referencePrice / 4.0) << what;
    }
}

// Compares the folder with the list of tickers and timeframes, then looks inside each file.
TEST(ShippedSampleWindows, EveryShippedWindowLooksLikeAMarket) {
    const auto folder = shippedCandlesFolder();
    ASSERT_TRUE(folder) << "the build writes the shipped windows";
    std::set<std::string> expected, found;
    for (const auto& spec : shippedSampleTickers())
        for (int minutes : kShippedSampleTimeframes)
            expected.insert(shippedWindowName(spec, minutes));
    for (const auto& entry : fs::directory_iterator(*folder))
        if (entry.path().string().ends_with(".json.gz"))
            found.insert(entry.path().filename().string());
    // Comparing whole sets catches both a window that was not written and a leftover file that no
    // ticker accounts for.
    EXPECT_EQ(found, expected);

    for (const auto& spec : shippedSampleTickers())
        for (int minutes : kShippedSampleTimeframes) {
            const std::string granularity = std::to_string(minutes) + "m";
            const std::string name = shippedWindowName(spec, minutes);
            const auto window = readShippedWindow(*folder / name);
            ASSERT_TRUE(window) << name;
            // The symbol, granularity and months inside the file have to agree with those in its
            // name, which is where the expected values come from.
            EXPECT_EQ(window->symbol, spec.symbol);
            EXPECT_EQ(window->granularity, granularity);
            EXPECT_EQ(window->months, kShippedSampleMonths);
            expectPlausibleMarket(window->candles, spec, minutes, name);
        }
}

TEST(ShippedSampleWindows, NoShippedBarLiesAheadOfTheTimeItsFileWasMade) {
    const auto folder = shippedCandlesFolder();
    ASSERT_TRUE(folder) << "the build writes the shipped windows";
    for (const auto& spec : shippedSampleTickers())
        for (int minutes : kShippedSampleTimeframes) {
            const std::string name = shippedWindowName(spec, minutes);
            const auto window = readShippedWindow(*folder / name);
            ASSERT_TRUE(window && !window->candles.empty()) << name;
            // The file's modification time is moved from the file clock to the system clock and
            // cut to whole Unix seconds, so it can be compared with bar times.
            const auto made =
                std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::file_clock::to_sys(fs::last_write_time(*folder / name))
                        .time_since_epoch())
                    .count();
            // Adds the bar's length to its start, 900 s for a 15-minute bar. Comparing the start
            // alone would accept a bar that was still running when the file was written.
            const double lastClose = window->candles.back().timestamp + minutes * 60.0;
            EXPECT_LE(lastClose, static_cast<double>(made)) << name;
            // The window's own save time is that close too, never later than the file.
            EXPECT_LE(window->savedAt + kReferenceDateOffsetSeconds, static_cast<double>(made))
                << name;
        }
}

// Feeds the generator an extreme specification and holds the result to the same limits as the
// shipped windows, then checks that a second run gives the same bars.
TEST(ShippedSampleWindows, TheBoundedWalkHoldsItsBoundsForAnyEndDate) {
    // More volatile and faster trending than anything shipped, over ten years to a few ends.
    const SampleHistorySpec wild{"WILD", 12.0, 1.1, 0.06, 5e5, 99};
    for (const CivilDate end :
         {CivilDate{2021, 3, 5}, CivilDate{2026, 12, 17}, CivilDate{2031, 7, 1}}) {
        const std::int64_t endDay = quillex::platform::daysFromCivil(end.year, end.month, end.day);
        // 3,600 days is a little under ten calendar years. Counting in days avoids having to deal
        // with month lengths and leap days.
        const CivilDate first = quillex::platform::civilFromDays(endDay - 3600);
        const auto minutes = generateSampleMinuteBars(wild, first, end);
        std::ostringstream what;
        what << "ending " << end.year << "-" << end.month << "-" << end.day;
        expectPlausibleMarket(minutes, wild, 1, what.str());
        // A full regular session has 6.5 × 60 = 390 one-minute bars, so a remainder would point to
        // a session that was cut short.
        EXPECT_EQ(minutes.size() % 390, 0u);
    }
    // The same specification and dates give the same bars.
    const CivilDate first{2024, 1, 1}, last{2024, 6, 30};
    const auto once = generateSampleMinuteBars(wild, first, last);
    const auto again = generateSampleMinuteBars(wild, first, last);
    // std::equal takes its length from the first range only, so the sizes must be known to match
    // before it walks the second. The prices are compared exactly, without tolerance.
    ASSERT_EQ(again.size(), once.size());
    EXPECT_TRUE(std::equal(
        once.begin(), once.end(), again.begin(), [](const Candlestick& a, const Candlestick& b) {
            return a.timestamp == b.timestamp && a.open == b.open && a.high == b.high &&
                   a.low == b.low && a.close == b.close && a.volume == b.volume;
        }));
}

}  // namespace
