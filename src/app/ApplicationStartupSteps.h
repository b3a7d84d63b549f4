#pragma once
// The start-up steps over the application's own services, and the hooks they install.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "app/StartupSequence.h"
#include "marketdata/CandleProvider.h"

namespace quillex::marketdata {
class AlpacaCredentialsStore;
}

namespace quillex::app {

// The names the start-up pins, whatever the program or its application object is called.
inline constexpr const char* kProductName = "Quillex";
inline constexpr const char* kStartupAccountMode = "Alpaca SIP (historical)";

// The console line when start-up goes on without the keyring ("⚠️ Desktop keyring
// unavailable (reason) — starting without stored keys").
std::string keyringUnavailableLine(const std::string& reason);

// The stored pair when both the key ID and the secret are set; otherwise nothing.
std::optional<marketdata::AlpacaKeyPair> currentAlpacaCredentials(
    const marketdata::AlpacaCredentialsStore& store);

// Removes the temporary files that killed atomic writes left, older than this process, in the
// folders the program writes: the settings folder, the application folder and each folder in
// it (the candle cache, the run logs, …). Any thread; each folder that had some gets a
// console line.
void removeStaleTemporaryFilesAtStartup();

class ApplicationStartupSteps final : public StartupSteps {
public:
    void loadSecretsVault() override;
    void vaultWaitExpired(std::chrono::milliseconds waited) override;
    void run(StartupStep step) override;
    bool seedingDue() override;
    void seedCandleCache(const SeedProgress& progress) override;
    void wireStores() override;
    void wireRunAll() override;

private:
    // The keyring's failure is said once, by whichever of the worker and the wait limit
    // learns of it first.
    std::atomic<bool> keyringReported_{false};
};

}  // namespace quillex::app
