#pragma once
// Throttles pass 2's progress reports: pass 2 can report thousands of times a second and each
// passed report becomes work on the main thread. The first report, a final one (fraction 1) and
// a forced one always pass; in between at most one per kMinInterval reaches the handler, and
// dropped reports are lost, not delayed.
//
// One pass 2 owns one reporter, used by one thread at a time; it takes no lock. A dropped
// report costs one clock read and allocates nothing; reportLazily builds its text only when
// the report passes.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/Clock.h"

namespace quillex::runall {

class BacktestPass2Progress final {
public:
    using Handler = std::function<void(const std::string& text, double fraction)>;
    // What pass 2 takes: (text, fraction, force).
    using Reporter = std::function<void(const std::string& text, double fraction, bool force)>;

    static constexpr std::chrono::milliseconds kMinInterval{120};

    explicit BacktestPass2Progress(Handler handler,
                                   platform::Clock& clock = platform::Clock::shared());

    void report(const std::string& text, double fraction, bool force = false);

    // makeText() is called only for a report that passes.
    template <typename MakeText>
    void reportLazily(MakeText&& makeText, double fraction, bool force = false) {
        if (const auto clamped = admit(fraction, force)) handler_(makeText(), *clamped);
    }

    // A callable over this reporter for pass 2 (the reporter must outlive it).
    Reporter reporter();

    // The fraction a report carries: clamped to 0…1, NaN as 0.
    static double clampedFraction(double fraction);

private:
    // The clamped fraction when the report passes (and marks the time), else none.
    std::optional<double> admit(double fraction, bool force);

    const Handler handler_;
    platform::Clock& clock_;
    // No report yet: the first one always passes.
    std::optional<std::chrono::steady_clock::time_point> lastReport_;
};

}  // namespace quillex::runall
