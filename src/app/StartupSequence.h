#pragma once
// The start-up routine: sixteen steps in a fixed order, run once per process whether or not
// the disclosure has been accepted. What each step does sits behind StartupSteps (the
// application's services in ApplicationStartupSteps, a recorder in tests).
//
// Two steps leave the main thread so the window keeps answering: loading the secrets vault
// (the keyring may show an unlock prompt and wait for the user) and copying the shipped
// candle files into the cache. Steps 2 to 16 wait for the vault, on the main thread, but at
// most the vault wait limit: a keyring that has not answered by then is given up for the
// session and start-up goes on without stored keys. They do not wait for the copy, which only
// holds backtests (StartupState) until it ends.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quillex::platform {
class Clock;
}

namespace quillex::app {

class StartupState;

// How long start-up waits for the keyring: time to answer an unlock prompt shown at once,
// short enough that a keyring that never answers (one 25 s D-Bus time-out and more) does not
// hold the window on "Starting…".
inline constexpr std::chrono::seconds kVaultWaitLimit{20};

enum class StartupStep {
    loadSecretsVault = 1,
    installCandleProviderFactory,
    pinProductName,
    pinAppFolderName,
    setAccountMode,
    installTickerDisplayNames,
    createReplaySpeedStore,
    seedCandleCache,
    createDeviceNotifier,
    mergeCloudChanges,
    reloadWatchlist,
    reloadSettings,
    trackAppLaunched,
    installCredentialsGetter,
    startSplitWatch,
    enableTestMode,
};
inline constexpr int kStartupStepCount = 16;
std::string_view startupStepName(StartupStep step);

using SeedProgress = std::function<void(int done, int total)>;

class StartupSteps {
public:
    virtual ~StartupSteps() = default;
    // Step 1, on a worker thread: may wait as long as the keyring takes to answer.
    virtual void loadSecretsVault() = 0;
    // Main thread: step 1 has not ended within the wait limit, and steps 2 to 16 go on
    // without it (its worker is left to finish on its own).
    virtual void vaultWaitExpired(std::chrono::milliseconds waited) { (void)waited; }
    // Steps 2 to 16 on the main thread. For seedCandleCache only its main-thread half: the
    // cache is created; the copy follows on a worker when seedingDue says so.
    virtual void run(StartupStep step) = 0;
    // Main thread, right after step 8: whether the shipped files still have to be copied.
    virtual bool seedingDue() = 0;
    // On a worker thread; progress on that thread.
    virtual void seedCandleCache(const SeedProgress& progress) = 0;
    // Main thread, after step 12: what hangs on the stores steps 10 to 12 prepared.
    virtual void wireStores() = 0;
    // Main thread, after step 16: Run All's side of the engines and the activity store.
    virtual void wireRunAll() = 0;
};

struct StartupTimings {
    double vaultSeconds = 0;  // step 1, on its worker (or the wait limit)
    bool vaultWaitExpired = false;
    double mainThreadSeconds = 0;  // steps 2 to 16 and the wiring
    std::optional<double> seedingSeconds;
};

struct StartupCallbacks {
    // Main thread, after the last step and the wiring.
    std::function<void(const StartupTimings&)> finished;
    // Main thread, when the copy ends (not called when none was due).
    std::function<void(const StartupTimings&)> seedingFinished;
};

struct StartupLimits {
    platform::Clock* clock = nullptr;  // Clock::shared()
    std::chrono::milliseconds vaultWait = kVaultWaitLimit;
};

// Starts the routine and returns at once; everything it reports, it reports on the main
// thread, in `state` and through the callbacks. The worker threads are never joined: quitting
// while the keyring or the copy is busy does not wait for them.
void runStartupSequence(std::shared_ptr<StartupSteps> steps, StartupState& state,
                        StartupCallbacks callbacks, StartupLimits limits = {});

}  // namespace quillex::app
