/*
 * Holds what one download run has learned about the service and forwards its page events to the
 * page accounting. Failure state and page accounting have separate mutexes, so counting pages
 * never waits for a failure report. Once the run is marked offline it stays so, and the first
 * cause is kept. The rest of the code hands runs around: one process-wide current run behind a
 * mutex, and one per thread that a scope object installs and puts back.
 */
#include "marketdata/HistoryDownloadRun.h"

#include <string>
#include <utility>

namespace quillex::marketdata {
namespace {

constexpr int kServerFailuresMakingFailing = 2;

// Guards gCurrent alone; tScoped needs no lock because each thread has its own copy.
std::mutex gCurrentMutex;
std::shared_ptr<HistoryDownloadRun> gCurrent;
thread_local std::shared_ptr<HistoryDownloadRun> tScoped;

}  // namespace

// Takes effect at the first report, without counting failures. True is returned only to the call
// that switched the run offline, so a caller can act on the change once.
bool HistoryDownloadRun::markOffline(const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (offline_.load(std::memory_order_relaxed)) return false;
    offlineReason_ = reason;
    problem_ = Problem::unreachable;
    // Stored last and with release order, so a thread that sees true through an acquire load also
    // sees the reason and problem written above.
    offline_.store(true, std::memory_order_release);
    return true;
}

bool HistoryDownloadRun::noteServerFailure(int status) {
    std::lock_guard lock(mutex_);
    return countFailedWindow(Problem::failing, "HTTP " + std::to_string(status), status);
}

bool HistoryDownloadRun::noteNoAnswer(const std::string& reason) {
    std::lock_guard lock(mutex_);
    return countFailedWindow(Problem::notAnswering, reason, 0);
}

// The caller must hold mutex_. The failure that reaches the limit names the problem: an HTTP 503
// followed by a silent window ends as notAnswering with status 0.
bool HistoryDownloadRun::countFailedWindow(Problem problem, std::string reason, int status) {
    if (offline_.load(std::memory_order_relaxed)) return false;
    // Errors and silence count alike: either way the service is not serving this run.
    if (++serverFailuresInARow_ < kServerFailuresMakingFailing) return false;
    offlineReason_ = std::move(reason);
    problem_ = problem;
    failingStatus_ = status;
    offline_.store(true, std::memory_order_release);
    return true;
}

// Breaks the streak, so failure, answer, failure counts as one. A run already offline stays
// offline.
void HistoryDownloadRun::noteServiceAnswered() {
    std::lock_guard lock(mutex_);
    serverFailuresInARow_ = 0;
}

// Changes only the text shown, not offline_; the status is ignored.
void HistoryDownloadRun::noteKeyRefused(int) {
    std::lock_guard lock(mutex_);
    keyRefused_ = true;
}

HistoryDownloadRun::Problem HistoryDownloadRun::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

// A service problem outranks a refused key, which is reported only when there is none.
std::optional<std::string> HistoryDownloadRun::problemText() const {
    std::lock_guard lock(mutex_);
    switch (problem_) {
        case Problem::unreachable:
            return "market data unreachable";
        case Problem::failing:
            return "Alpaca failing (HTTP " + std::to_string(failingStatus_) + ")";
        case Problem::notAnswering:
            return "Alpaca not answering";
        case Problem::none:
            break;
    }
    if (keyRefused_) return "Alpaca key refused";
    return std::nullopt;
}

std::optional<std::string> HistoryDownloadRun::offlineReason() const {
    std::lock_guard lock(mutex_);
    if (!offline_.load(std::memory_order_relaxed)) return std::nullopt;
    return offlineReason_;
}

void HistoryDownloadRun::expectWindow(std::string_view timeframe, std::int64_t months) {
    std::lock_guard lock(pagesMutex_);
    pages_.expectWindow(timeframe, months);
}

void HistoryDownloadRun::noteWindowFetches(std::string_view timeframe, std::int64_t pages,
                                           bool wholeWindow, double spanShare) {
    std::lock_guard lock(pagesMutex_);
    pages_.windowFetches(timeframe, pages, wholeWindow, spanShare);
}

void HistoryDownloadRun::noteWindowEnded(std::string_view timeframe, bool downloaded) {
    std::lock_guard lock(pagesMutex_);
    pages_.windowEnded(timeframe, downloaded);
}

void HistoryDownloadRun::notePageReceived() {
    std::lock_guard lock(pagesMutex_);
    pages_.pageReceived();
}

void HistoryDownloadRun::noteHoldBegan(double seconds) {
    std::lock_guard lock(pagesMutex_);
    pages_.holdBegan(seconds);
}

void HistoryDownloadRun::noteHoldEnded(double seconds) {
    std::lock_guard lock(pagesMutex_);
    pages_.holdEnded(seconds);
}

void HistoryDownloadRun::notePacedWait(double seconds) {
    std::lock_guard lock(pagesMutex_);
    pages_.pacedWaitBegan(seconds);
}

// Returns a copy made under the lock, so its numbers belong together even while pages keep
// arriving.
HistoryDownloadCounts HistoryDownloadRun::counts() const {
    std::lock_guard lock(pagesMutex_);
    return pages_.counts();
}

std::shared_ptr<HistoryDownloadRun> currentHistoryDownloadRun() {
    std::lock_guard lock(gCurrentMutex);
    return gCurrent;
}

void setCurrentHistoryDownloadRun(std::shared_ptr<HistoryDownloadRun> run) {
    // Declared outside the locked block so that the old run, if this was its last reference, is
    // destroyed after gCurrentMutex is released.
    std::shared_ptr<HistoryDownloadRun> previous;
    {
        std::lock_guard lock(gCurrentMutex);
        previous = std::exchange(gCurrent, std::move(run));
    }
}

// Keeps the run it displaces, so scopes can nest. They must end in reverse order on the thread
// that made them, since the destructor writes that thread's tScoped.
HistoryDownloadRunScope::HistoryDownloadRunScope(std::shared_ptr<HistoryDownloadRun> run)
    : previous_(std::exchange(tScoped, std::move(run))) {}

HistoryDownloadRunScope::~HistoryDownloadRunScope() {
    tScoped = std::move(previous_);
}

// Null when the calling thread has no scope; it does not fall back to the process-wide run.
std::shared_ptr<HistoryDownloadRun> HistoryDownloadRunScope::current() {
    return tScoped;
}

}  // namespace quillex::marketdata
