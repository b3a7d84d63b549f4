#pragma once
// Everything a watchlist card follows besides its own engine: Run All's state and current job
// label, the backtest window of the settings, whether backtests are held at start-up, whether
// a market-data key is known to be missing, the
// candle cache (coverage label, asked on the utility pool, and its stats signal), ticker
// names, the cached-history previews (read on the utility pool, the newest kept per card so a
// recycled card shows its own at once), the shared activity index and the card refresh tick. One
// environment serves every card; shared() is the application's, wired to the coordinator, the
// settings store, the candle cache and the activity store. Tests make their own and set the values.
//
// Start-up state: backtests are held while the bundled starter history is being prepared;
// the shared environment follows StartupState::shared(), a test environment is set by hand.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cards/CardCachedPreview.h"
#include "app/cards/CardTradeMarkers.h"
#include "platform/Clock.h"

namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::app {

class CardStatsSource;

class CardEnvironment final : public QObject {
    Q_OBJECT

public:
    using CoverageLookup = std::function<std::optional<std::string>(
        const std::string& symbol, const std::string& granularity)>;
    using NameLookup = std::function<std::optional<std::string>(const std::string& symbol)>;
    using PreviewLookup = std::function<CardCachedPreviewRef(const std::string& symbol,
                                                             const std::string& granularity)>;

    struct Services {
        platform::Clock* clock = nullptr;                    // Clock::shared()
        settings::TradingSettingsStore* settings = nullptr;  // the shared store
        CardStatsSource* activity = nullptr;                 // must outlive the environment
        CoverageLookup coverageLabel;                        // any thread; empty: no cache badge
        NameLookup displayName;                              // main thread; empty: no names
        PreviewLookup cachedPreview;  // any thread, may read files; empty: no previews
    };

    static constexpr auto kRunAllTick = std::chrono::milliseconds(100);

    explicit CardEnvironment(Services services, QObject* parent = nullptr);
    ~CardEnvironment() override;

    static CardEnvironment& shared();

    bool isRunAllRunning() const { return runAllRunning_; }
    const std::string& runAllCurrentLabel() const { return runAllLabel_; }
    void setRunAll(bool running, std::string currentLabel);
    std::int64_t backtestMonths() const { return backtestMonths_; }
    void setBacktestMonths(std::int64_t months);
    bool backtestsHeld() const { return backtestsHeld_; }
    void setBacktestsHeld(bool held);
    // No market-data key is stored (false until the keyring has answered): a card without
    // cached history cannot get any.
    bool marketDataKeyMissing() const { return marketDataKeyMissing_; }
    void setMarketDataKeyMissing(bool missing);
    // The cache's stats changed: cards ask their coverage again.
    void notifyCacheStatsChanged() { Q_EMIT cacheStatsChanged(); }

    platform::Clock& clock() const { return *services_.clock; }
    settings::TradingSettingsStore& settings() const { return *services_.settings; }
    CardStatsSource& activitySource() const { return *services_.activity; }
    CardActivityIndexer& activityIndex() { return indexer_; }
    const CoverageLookup& coverageLabel() const { return services_.coverageLabel; }
    std::optional<std::string> displayName(const std::string& symbol) const;
    const PreviewLookup& cachedPreviewLookup() const { return services_.cachedPreview; }
    // Main thread: the newest preview read for the card (null: none yet).
    CardCachedPreviewRef rememberedPreview(const std::string& cardKey) const;
    void rememberPreview(const std::string& cardKey, CardCachedPreviewRef preview);

    // Runs refresh at the next shared tick (every 100 ms while Run All runs). An object enlisted
    // again before the tick runs once; a destroyed one is skipped.
    void enlistForTick(QObject* owner, std::function<void()> refresh);
    std::uint64_t ticks() const { return ticks_; }

Q_SIGNALS:
    void runAllChanged();
    void backtestMonthsChanged();
    void backtestsHeldChanged();
    void marketDataKeyChanged();
    void cacheStatsChanged();

private:
    void tick();

    Services services_;
    CardActivityIndexer indexer_;
    bool runAllRunning_ = false;
    std::string runAllLabel_;
    std::int64_t backtestMonths_ = 12;
    bool backtestsHeld_ = false;
    bool marketDataKeyMissing_ = false;
    struct Waiting {
        QPointer<QObject> owner;
        std::function<void()> refresh;
    };
    std::map<std::string, CardCachedPreviewRef> previews_;
    std::vector<Waiting> waiting_;
    std::vector<Waiting> running_;
    platform::TimerHandle tickTimer_;
    std::uint64_t ticks_ = 0;
};

}  // namespace quillex::app
