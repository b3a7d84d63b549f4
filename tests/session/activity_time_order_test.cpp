// Time order of activity lists: the merge of a list with waiting batches must equal the stable
// sort of everything in that order, with NaN after every number and −0 tied with +0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "session/ActivityTimeOrder.h"

using namespace quillex::session;
using quillex::platform::Uuid;

namespace {

TradeActivityEvent at(double time, std::uint64_t id) {
    TradeActivityEvent e;
    e.id = Uuid{0, id};
    e.time = time;
    e.symbol = "SYM";
    return e;
}

std::vector<TradeActivityEvent> stableSorted(std::vector<TradeActivityEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return timeBefore(a.time, b.time); });
    return events;
}

}  // namespace

TEST(ActivityTimeOrder, MergeEqualsTheStableSortOfTheParts) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    // Few distinct times, so ties are everywhere; the odd values sit among them.
    const double times[] = {-kInf, -1, -0.0, 0.0, 1, 2, 3, kInf, kNaN};
    std::mt19937 random(11);
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::uint64_t id = 1;
        const int sources = 1 + static_cast<int>(random() % 40);
        std::vector<TradeActivityEvent> base;
        std::vector<std::vector<TradeActivityEvent>> batches(static_cast<std::size_t>(sources));
        auto fill = [&](std::vector<TradeActivityEvent>& part) {
            const int n = static_cast<int>(random() % 30);
            for (int i = 0; i < n; ++i) part.push_back(at(times[random() % 9], id++));
        };
        fill(base);  // the base may be out of order (a list published as given)
        for (auto& batch : batches) {
            fill(batch);
            batch = stableSorted(std::move(batch));
        }
        std::vector<TradeActivityEvent> all = base;
        for (const auto& batch : batches) all.insert(all.end(), batch.begin(), batch.end());
        const auto expected = stableSorted(all);

        auto parts = batches;
        const auto merged = mergeByTime(base, parts);
        ASSERT_EQ(merged.size(), expected.size());
        for (std::size_t i = 0; i < merged.size(); ++i)
            ASSERT_EQ(merged[i].id, expected[i].id) << i;
        EXPECT_TRUE(isTimeOrdered(merged));

        auto sorted = all;
        sortByTime(sorted);
        auto sameId = [](const auto& a, const auto& b) { return a.id == b.id; };
        EXPECT_TRUE(
            std::equal(sorted.begin(), sorted.end(), expected.begin(), expected.end(), sameId));
    }
}
