// The card's one-line summary of the open position nearest to its take-profit.
#include <gtest/gtest.h>

#include <vector>

#include "signals/ExitDistanceSnapshot.h"

namespace quillex::signals {
namespace {

// Feeds small lists of snapshots to nearestSummary and compares the text it returns with literals,
// then checks when two snapshots count as equal. The row helper sets only the progress and the
// label and fixes the other two fields, so the rows of a list differ only in what decides the
// choice and what is printed.
ExitDistanceSnapshot row(std::optional<double> progress, const char* label) {
    return ExitDistanceSnapshot{progress, 120.0, std::nullopt, label};
}

// An absent progress ranks as −1, and a later row must be strictly greater to take over. The
// suffix appears from two rows up and counts every row, with or without progress: 0.2, 0.8 and
// absent give "b · nearest of 3".
TEST(ExitDistanceSnapshot, NearestSummary) {
    struct Case {
        const char* name;
        std::vector<ExitDistanceSnapshot> rows;
        std::string expected;
    } cases[] = {
        {"no rows", {}, ""},
        {"one row without progress", {row(std::nullopt, "TP +$12")}, "TP +$12"},
        {"one row past the target", {row(1.4, "At TP · fill pending")}, "At TP · fill pending"},
        {"largest progress wins",
         {row(0.2, "a"), row(0.8, "b"), row(std::nullopt, "c")},
         "b · nearest of 3"},
        {"losing side beats absent",
         {row(std::nullopt, "absent"), row(-0.5, "under")},
         "under · nearest of 2"},
        {"−1 ties absent: earlier wins",
         {row(-1, "minus one"), row(std::nullopt, "absent")},
         "minus one · nearest of 2"},
        {"absent ties −1: earlier wins",
         {row(std::nullopt, "absent"), row(-1, "minus one")},
         "absent · nearest of 2"},
        {"equal progress: earlier wins",
         {row(0.1, "x"), row(0.5, "first"), row(0.5, "second")},
         "first · nearest of 3"},
        {"below −1 loses to absent",
         {row(-3, "deep"), row(std::nullopt, "absent")},
         "absent · nearest of 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExitDistanceSnapshot::nearestSummary(c.rows), c.expected) << c.name;
    }

    // The winner sits at index 7 of 12, so keeping the first or the last row would fail.
    std::vector<ExitDistanceSnapshot> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(row(i == 7 ? 0.9 : 0.1, i == 7 ? "seventh" : "other"));
    EXPECT_EQ(ExitDistanceSnapshot::nearestSummary(many), "seventh · nearest of 12");
}

TEST(ExitDistanceSnapshot, Equality) {
    const ExitDistanceSnapshot a{0.5, 10, 4, "x"};
    EXPECT_EQ(a, (ExitDistanceSnapshot{0.5, 10, 4, "x"}));
    EXPECT_NE(a, (ExitDistanceSnapshot{0.5, 10, std::nullopt, "x"}));
    EXPECT_NE(a, (ExitDistanceSnapshot{0.5, 10, 4, "y"}));
    // NaN differs from itself, so two snapshots built alike are unequal when their progress is
    // NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE((ExitDistanceSnapshot{nan, 10, 4, "x"}), (ExitDistanceSnapshot{nan, 10, 4, "x"}));
}

}  // namespace
}  // namespace quillex::signals
