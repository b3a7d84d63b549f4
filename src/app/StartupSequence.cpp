/*
 * Runs start-up as a race for runMainSteps between the vault worker's posted result and a timer
 * set to the wait limit. Whichever reaches the main thread first runs the remaining steps in one
 * loop; the other finds mainStepsStarted set and returns. The shared state sits in a Run that the
 * lambdas hold by shared_ptr, so it outlives both runStartupSequence and the detached threads. The
 * workers hand their results over with postToMain, so the flag, the timings and StartupState are
 * touched on the main thread only and need no lock.
 */
#include "app/StartupSequence.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/StartupState.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"

namespace quillex::app {

namespace {

using SteadyClock = std::chrono::steady_clock;
// On Linux setpriority with a thread id changes that thread alone, so the main thread keeps its
// own priority.
constexpr int kCopyNiceness = 10;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

struct Run {
    std::shared_ptr<StartupSteps> steps;
    // Not owned: it must outlive the last posted lambda, which can run long after
    // runStartupSequence has returned.
    StartupState* state = nullptr;
    StartupCallbacks callbacks;
    StartupTimings timings;
    bool mainStepsStarted = false;  // main thread
    platform::TimerHandle vaultTimer;
};

// The counts are cleared before the flag rises, so no listener sees seeding with old counts, and
// the flag rises before the thread exists, so backtests are held before the first file is copied.
void startSeeding(const std::shared_ptr<Run>& run) {
    run->state->setSeedProgress(0, 0);
    run->state->setSeeding(true);
    std::thread([run] {
        // Background work: the window comes first when the machine is busy.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kCopyNiceness);
        const auto start = SteadyClock::now();
        run->steps->seedCandleCache([run](int done, int total) {
            platform::postToMain([run, done, total] { run->state->setSeedProgress(done, total); });
        });
        const double seconds = secondsSince(start);
        platform::postToMain([run, seconds] {
            run->timings.seedingSeconds = seconds;
            run->state->setSeeding(false);
            if (run->callbacks.seedingFinished) run->callbacks.seedingFinished(run->timings);
        });
    }).detach();
}

void runMainSteps(const std::shared_ptr<Run>& run) {
    // Once: when the vault answers or the wait limit passes, whichever comes first.
    if (run->mainStepsStarted) return;
    // Set before the first step, so a second entry returns even if a step were to run an event
    // loop.
    run->mainStepsStarted = true;
    run->vaultTimer.cancel();
    const auto start = SteadyClock::now();
    StartupSteps& steps = *run->steps;
    // Step 1 ran on the worker. The cast relies on the enumerators being contiguous from 1 to
    // kStartupStepCount.
    for (int n = 2; n <= kStartupStepCount; ++n) {
        const auto step = static_cast<StartupStep>(n);
        steps.run(step);
        // Asked only once run() has created the cache the worker will fill; the copy then overlaps
        // the later steps.
        if (step == StartupStep::seedCandleCache && steps.seedingDue()) startSeeding(run);
        if (step == StartupStep::reloadSettings) steps.wireStores();
    }
    steps.wireRunAll();
    run->timings.mainThreadSeconds = secondsSince(start);
    run->state->setFinished(true);
    if (run->callbacks.finished) run->callbacks.finished(run->timings);
}

}  // namespace

std::string_view startupStepName(StartupStep step) {
    switch (step) {
        case StartupStep::loadSecretsVault:
            return "loadSecretsVault";
        case StartupStep::installCandleProviderFactory:
            return "installCandleProviderFactory";
        case StartupStep::pinProductName:
            return "pinProductName";
        case StartupStep::pinAppFolderName:
            return "pinAppFolderName";
        case StartupStep::setAccountMode:
            return "setAccountMode";
        case StartupStep::installTickerDisplayNames:
            return "installTickerDisplayNames";
        case StartupStep::createReplaySpeedStore:
            return "createReplaySpeedStore";
        case StartupStep::seedCandleCache:
            return "seedCandleCache";
        case StartupStep::createDeviceNotifier:
            return "createDeviceNotifier";
        case StartupStep::mergeCloudChanges:
            return "mergeCloudChanges";
        case StartupStep::reloadWatchlist:
            return "reloadWatchlist";
        case StartupStep::reloadSettings:
            return "reloadSettings";
        case StartupStep::trackAppLaunched:
            return "trackAppLaunched";
        case StartupStep::installCredentialsGetter:
            return "installCredentialsGetter";
        case StartupStep::startSplitWatch:
            return "startSplitWatch";
        case StartupStep::enableTestMode:
            return "enableTestMode";
    }
    return "?";
}

void runStartupSequence(std::shared_ptr<StartupSteps> steps, StartupState& state,
                        StartupCallbacks callbacks, StartupLimits limits) {
    auto run = std::make_shared<Run>();
    run->steps = std::move(steps);
    run->state = &state;
    run->callbacks = std::move(callbacks);
    platform::Clock& clock = limits.clock ? *limits.clock : platform::Clock::shared();
    const auto waitLimit = limits.vaultWait;
    // The timer is stored before the worker starts, so runMainSteps has a valid handle to cancel
    // however quickly the vault answers.
    run->vaultTimer = clock.scheduleOnMain(waitLimit, [run, waitLimit] {
        if (run->mainStepsStarted) return;
        run->timings.vaultSeconds = std::chrono::duration<double>(waitLimit).count();
        run->timings.vaultWaitExpired = true;
        run->steps->vaultWaitExpired(waitLimit);
        runMainSteps(run);
    });
    std::thread([run] {
        const auto start = SteadyClock::now();
        run->steps->loadSecretsVault();
        const double seconds = secondsSince(start);
        platform::postToMain([run, seconds] {
            // With a 20 s limit and an answer after 23 s, vaultSeconds stays 20 and the late
            // result is dropped here.
            if (run->mainStepsStarted) return;  // the wait limit passed first
            run->timings.vaultSeconds = seconds;
            runMainSteps(run);
        });
    }).detach();
}

}  // namespace quillex::app
