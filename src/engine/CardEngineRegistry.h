#pragma once
// The registry of card engines: one BotStarter per card key (symbol + "_" + granularity, the
// symbol as given), created on first request and kept until the registry ends (the
// process-wide one never ends). On top of it sit the operations over all cards: the
// snapshots a Run All keeps for a restore, the clear, the restore and the sync into the
// deployed-capital book.
//
// Threads: one mutex guards the map; it is held only for a look-up or an insertion, never
// while an engine is made or a published value set. Engines are made on the main thread (a
// look-up of a missing key from elsewhere waits for the main thread). Every walk goes in
// insertion order, so results never depend on hashing or timing.
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/BotStarter.h"
#include "engine/EngineServices.h"

namespace quillex::engine {

class CardEngineRegistry {
public:
    struct Environment {
        // The settings a new card starts from, and whose enabled timeframes the sync keeps;
        // asked on the main thread. Empty: the settings store's current value.
        std::function<settings::TradingSettingsSnapshot()> currentSettings;
        std::shared_ptr<const EngineServices> services;  // null: the application's own
    };

    using CardBacktestSnapshot = BotStarter::CardBacktestSnapshot;

    // The process-wide registry, created on first use.
    static CardEngineRegistry& shared();

    CardEngineRegistry();
    explicit CardEngineRegistry(Environment environment);
    ~CardEngineRegistry();
    CardEngineRegistry(const CardEngineRegistry&) = delete;
    CardEngineRegistry& operator=(const CardEngineRegistry&) = delete;

    // The card's engine, made with the current settings when missing. Any thread; a missing
    // key asked elsewhere is made on the main thread, which must not be waiting for the caller.
    BotStarter& botStarterFor(std::string_view symbol, std::string_view granularity);
    // The registered engine or null; never makes one. Any thread.
    BotStarter* find(std::string_view symbol, std::string_view granularity) const;
    // Every engine in insertion order. Any thread.
    std::vector<BotStarter*> engines() const;
    std::size_t size() const;

    // Main thread.
    std::vector<CardBacktestSnapshot> allCardBacktestSnapshots() const;
    void clearAllCardBacktests();
    void restoreCardBacktestSnapshots(const std::vector<CardBacktestSnapshot>& snapshots);
    // Any thread; run on the main thread and return once done.
    void clearAllCardBacktestsOnMain();
    void restoreCardBacktestSnapshotsOnMain(const std::vector<CardBacktestSnapshot>& snapshots);
    // Any thread: reads the summaries and the enabled timeframes on the main thread (waiting
    // for it) and rebuilds the deployed-capital book from them.
    void syncDeployedCapitalFromBots();

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    BotStarter* findLocked(std::string_view key) const;
    BotStarter& createOnMain(std::string_view symbol, std::string_view granularity);
    settings::TradingSettingsSnapshot currentSettings() const;

    Environment env_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, BotStarter*, KeyHash, std::equal_to<>> byKey_;
    std::vector<std::unique_ptr<BotStarter>> engines_;  // insertion order
};

// The process-wide registry's operations.
BotStarter& botStarterFor(std::string_view symbol, std::string_view granularity);
std::vector<BotStarter::CardBacktestSnapshot> allCardBacktestSnapshots();
void clearAllCardBacktests();
void clearAllCardBacktestsOnMain();
void restoreCardBacktestSnapshots(const std::vector<BotStarter::CardBacktestSnapshot>& snapshots);
void restoreCardBacktestSnapshotsOnMain(
    const std::vector<BotStarter::CardBacktestSnapshot>& snapshots);
void syncDeployedCapitalFromBots();

}  // namespace quillex::engine
