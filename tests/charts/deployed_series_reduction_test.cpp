// Reducing a deployed-capital curve for a plot: small lists stay whole, every bucket keeps its
// first, lowest, highest and last events in time order, unsorted input is ordered first.
#include <gtest/gtest.h>

#include <vector>

#include "charts/DeployedSeriesReduction.h"

using namespace quillex;
using session::DeploymentEvent;

namespace {

std::vector<std::pair<double, double>> points(const charts::DeployedSeries& series) {
    std::vector<std::pair<double, double>> out;
    for (const auto& p : *series.data) out.emplace_back(p.key, p.value);
    return out;
}

TEST(DeployedSeriesReduction, SmallListsStayWholeAndUnsortedOnesAreOrdered) {
    EXPECT_TRUE(charts::reduceDeployedSeries({}, 10).data->isEmpty());
    const std::vector<DeploymentEvent> events{{30, 3}, {10, 1}, {20, 2}, {10, 5}};
    const auto series = charts::reduceDeployedSeries(events, 1);
    // Stable: the two events at 10 keep their order.
    EXPECT_EQ(points(series),
              (std::vector<std::pair<double, double>>{{10, 1}, {10, 5}, {20, 2}, {30, 3}}));
    EXPECT_EQ(series.firstTime, 10);
    EXPECT_EQ(series.lastTime, 30);
    EXPECT_EQ(series.sourceCount, 4u);
    // Kept whole: the fill follows the line.
    EXPECT_EQ(series.envelope, series.data);
    EXPECT_EQ(series.meanBucketSwing, 0);
}

TEST(DeployedSeriesReduction, EachBucketKeepsFirstLowHighAndLastInTimeOrder) {
    // Two buckets over [0, 20]: times 0..9 and 10..20.
    std::vector<DeploymentEvent> events;
    const double values[] = {5, 7, 1, 9, 4, 6, 3, 8, 2, 5, 10, 10, 0, 4, 4, 4, 4, 12, 4, 4, 3};
    for (int i = 0; i <= 20; ++i) events.push_back({static_cast<double>(i), values[i]});
    const auto series = charts::reduceDeployedSeries(events, 2);
    // The fill: first, each bucket's highest, last.
    std::vector<std::pair<double, double>> envelope;
    for (const auto& p : *series.envelope) envelope.emplace_back(p.key, p.value);
    EXPECT_EQ(envelope,
              (std::vector<std::pair<double, double>>{{0, 5}, {3, 9}, {17, 12}, {20, 3}}));
    // Swings 8 and 12 over a range of 12.
    EXPECT_DOUBLE_EQ(series.meanBucketSwing, 10.0 / 12.0);
    EXPECT_EQ(points(series),
              (std::vector<std::pair<double, double>>{{0, 5},
                                                      {2, 1},
                                                      {3, 9},
                                                      {9, 5},  // first, low, high, last
                                                      {10, 10},
                                                      {12, 0},
                                                      {17, 12},
                                                      {20, 3}}));
}

TEST(DeployedSeriesReduction, OneInstantAndALowestThatIsAlsoTheFirstKeepNoDuplicates) {
    std::vector<DeploymentEvent> same(50, {100, 1});
    same[7].deployed = 9;
    const auto a = charts::reduceDeployedSeries(same, 3);
    EXPECT_EQ(points(a), (std::vector<std::pair<double, double>>{{100, 1}, {100, 9}, {100, 1}}));

    std::vector<DeploymentEvent> rising;
    for (int i = 0; i < 40; ++i) rising.push_back({static_cast<double>(i), static_cast<double>(i)});
    const auto b = charts::reduceDeployedSeries(rising, 2);
    EXPECT_EQ(points(b),
              (std::vector<std::pair<double, double>>{{0, 0}, {19, 19}, {20, 20}, {39, 39}}));
}

}  // namespace
