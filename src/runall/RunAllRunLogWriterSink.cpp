/*
 * Passes a finished run's log request on to the run-log writer, unpacked into separate arguments,
 * and wraps the callback so that an empty one is accepted. Without a writer of its own it looks up
 * the shared one at each call.
 */
#include "runall/RunAllRunLogWriterSink.h"

#include <utility>

#include "runall/BacktestRunLogWriter.h"

namespace quillex::runall {

// The pointer is kept without ownership, so a writer given here must outlive the sink.
RunAllRunLogWriterSink::RunAllRunLogWriterSink(BacktestRunLogWriter* writer) : writer_(writer) {}

void RunAllRunLogWriterSink::writeRunAllRunLog(const BacktestRunAllCoordinator& coordinator,
                                               const RunAllRunLogRequest& request, Done done) {
    BacktestRunLogWriter& writer = writer_ ? *writer_ : BacktestRunLogWriter::shared();
    // The writer gathers what it reads of the batch result before it returns.
    writer.writeRunAllRunLog(coordinator, request.cancelled, request.cappedResult.get(),
                             request.compounding, request.savedAt,
                             [done = std::move(done)](const RunLogWriteOutcome& outcome) {
                                 if (done) done(outcome);
                             });
}

}  // namespace quillex::runall
