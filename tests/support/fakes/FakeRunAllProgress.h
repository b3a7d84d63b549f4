#pragma once
// The Run All progress the compounding status line reads, set by the test.
#include "charts/CompoundingStatusLine.h"

namespace quillex::charts {

class FakeRunAllProgress final : public RunAllProgressSource {
public:
    bool isRunning() const override { return running; }
    double pass2ProgressFraction() const override { return fraction; }

    bool running = false;
    double fraction = 0;
};

}  // namespace quillex::charts
