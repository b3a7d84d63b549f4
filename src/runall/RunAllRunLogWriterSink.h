#pragma once
// The application's run-log sink: hands a finished Run All to the shared run-log writer and
// passes its outcome back, so the status says " · log saved" only for a written JSON file.
// Start-up installs it with installRunAllRunLogSink.
#include "runall/RunAllRunServices.h"

namespace quillex::runall {

class BacktestRunLogWriter;

class RunAllRunLogWriterSink final : public RunAllRunLogSink {
public:
    // writer null: BacktestRunLogWriter::shared().
    explicit RunAllRunLogWriterSink(BacktestRunLogWriter* writer = nullptr);

    void writeRunAllRunLog(const BacktestRunAllCoordinator& coordinator,
                           const RunAllRunLogRequest& request, Done done) override;

private:
    BacktestRunLogWriter* writer_;
};

}  // namespace quillex::runall
