// The pass-2 progress throttle on a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runall/BacktestPass2Progress.h"
#include "support/fakes/FakeClock.h"

using namespace quillex;
using runall::BacktestPass2Progress;
using namespace std::chrono_literals;

namespace {

struct Report {
    std::string text;
    double fraction;
    // Fractions are compared exactly, which works because values within 0 to 1 are expected to
    // pass through unchanged.
    bool operator==(const Report&) const = default;
};

class Pass2Progress : public ::testing::Test {
protected:
    platform::FakeClock clock;
    std::vector<Report> passed;
    // The callback writes to passed and the throttle takes the clock, so both members are declared
    // above it and exist first.
    BacktestPass2Progress progress{[this](const std::string& text, double fraction) {
                                       passed.push_back({text, fraction});
                                   },
                                   clock};
};

TEST_F(Pass2Progress, ThrottlesBetweenFirstAndFinalReports) {
    struct Case {
        const char* name;
        double second;
        bool force;
        bool passes;
    };
    const Case cases[] = {
        {"in between", 0.4, false, false},
        {"final", 1.0, false, true},
        {"clamped to final", 1.7, false, true},
        {"forced", 0.4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Report> seen;
        // A new throttle per case makes "a" its first report, which passes. "b" comes 50 ms later,
        // inside the interval, so it needs the force flag or a fraction that is 1 after clamping.
        BacktestPass2Progress p(
            [&](const std::string& text, double fraction) {
                seen.push_back({text, fraction});
            },
            clock);
        p.report("a", 0.3, false);
        clock.advance(50ms);
        p.report("b", c.second, c.force);
        ASSERT_EQ(seen.size(), c.passes ? 2u : 1u);
        EXPECT_EQ(seen[0], (Report{"a", 0.3}));
    }
}

TEST_F(Pass2Progress, FirstReportPassesAndTheIntervalReopens) {
    progress.report("first", 0.1, false);
    // The interval is 120 ms: 119 is too early and one more is enough. That also shows that the
    // dropped report did not restart the wait, which runs from the last one passed.
    clock.advance(119ms);
    progress.report("early", 0.2, false);
    clock.advance(1ms);
    progress.report("on time", 0.3, false);
    clock.advance(10ms);
    progress.report("early again", 0.35, false);
    EXPECT_EQ(passed, (std::vector<Report>{{"first", 0.1}, {"on time", 0.3}}));
}

TEST_F(Pass2Progress, ClampsFractions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> cases[] = {
        {-0.2, 0}, {1.7, 1}, {nan, 0}, {0.5, 0.5}, {-std::numeric_limits<double>::infinity(), 0}};
    for (const auto& [in, out] : cases) {
        passed.clear();
        // The clock stands still here, so force is needed to get each report past the throttle.
        // NaN must become 0, although a plain std::clamp would hand it through.
        progress.report("x", in, true);
        ASSERT_EQ(passed.size(), 1u);
        EXPECT_EQ(passed[0].fraction, out) << in;
    }
}

TEST_F(Pass2Progress, LazyTextIsBuiltOnlyWhenPassing) {
    int built = 0;
    auto text = [&] {
        ++built;
        return std::string("Pass 2/2 · 10/20 events…");
    };
    progress.reportLazily(text, 0.5);
    progress.reportLazily(text, 0.6);
    clock.advance(200ms);
    progress.reportLazily(text, 0.7);
    // The first and third calls pass and build the text; the second falls at the same instant as
    // the first and must be dropped before building.
    EXPECT_EQ(built, 2);
    EXPECT_EQ(passed.size(), 2u);

    // The reporter pass 2 takes goes through the same throttle.
    auto reporter = progress.reporter();
    // No time has passed since the 0.7 report, so a reporter with a state of its own would let
    // this one through as its first.
    reporter("dropped", 0.8, false);
    reporter("forced", 0.8, true);
    EXPECT_EQ(passed.back(), (Report{"forced", 0.8}));
    EXPECT_EQ(passed.size(), 3u);
}

}  // namespace
