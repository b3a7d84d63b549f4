/*
 * A request first tries a locked look-up and goes to the main thread only on a miss, where the
 * look-up is repeated before an engine is built and stored. Ownership sits in a vector, while the
 * map holds plain pointers into it for finding by key. The bulk operations copy the pointer list
 * under the lock and then work on the engines without it. Taking snapshots, clearing and restoring
 * form a sequence: a restore compares each card's manager generation with the saved one to decide
 * which run its figures describe. The free functions at the end forward to the process-wide
 * instance.
 */
#include "engine/CardEngineRegistry.h"

#include <QCoreApplication>
#include <cstring>
#include <map>

#include "platform/MainThread.h"
#include "session/DeployedCapitalStore.h"
#include "settings/TradingSettingsStore.h"

namespace quillex::engine {
namespace {
// symbol + "_" + granularity, built on the stack when it fits so a look-up allocates nothing.
class CardKey {
public:
    // The view points into this object's own buffer or heap string, so it must not outlive the
    // key, and a copied key would still view the source's storage. A 6-character symbol with a
    // 2-character granularity needs 9 bytes and stays in the buffer; a total of 65 goes to the
    // heap.
    CardKey(std::string_view symbol, std::string_view granularity) {
        const std::size_t size = symbol.size() + 1 + granularity.size();
        char* out = buffer_;
        if (size > sizeof(buffer_)) {
            heap_.resize(size);
            out = heap_.data();
        }
        std::memcpy(out, symbol.data(), symbol.size());
        out[symbol.size()] = '_';
        std::memcpy(out + symbol.size() + 1, granularity.data(), granularity.size());
        view_ = std::string_view(out, size);
    }
    std::string_view view() const { return view_; }

private:
    char buffer_[64];
    std::string heap_;
    std::string_view view_;
};
}  // namespace

CardEngineRegistry& CardEngineRegistry::shared() {
    // Never destroyed: engines live until the process ends.
    static auto* registry = new CardEngineRegistry();
    return *registry;
}

CardEngineRegistry::CardEngineRegistry() : CardEngineRegistry(Environment{}) {}

// The environment is not changed after construction, which is why it is read without the mutex.
CardEngineRegistry::CardEngineRegistry(Environment environment) : env_(std::move(environment)) {}

CardEngineRegistry::~CardEngineRegistry() = default;

settings::TradingSettingsSnapshot CardEngineRegistry::currentSettings() const {
    if (env_.currentSettings) return env_.currentSettings();
    return settings::TradingSettingsStore::shared().makeSettingsSnapshot();
}

// The caller must hold the mutex. The map's transparent hash and equality let a string view be
// looked up without building a string.
BotStarter* CardEngineRegistry::findLocked(std::string_view key) const {
    const auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : it->second;
}

BotStarter* CardEngineRegistry::find(std::string_view symbol, std::string_view granularity) const {
    const CardKey key(symbol, granularity);
    std::lock_guard lock(mutex_);
    return findLocked(key.view());
}

BotStarter& CardEngineRegistry::botStarterFor(std::string_view symbol,
                                              std::string_view granularity) {
    if (BotStarter* engine = find(symbol, granularity)) return *engine;
    BotStarter* made = nullptr;
    // The lambda may capture the views and the result by reference because this call returns only
    // after it has run. If two threads miss the same key, the second finds the first one's engine
    // in createOnMain.
    platform::runOnMainSync([&] { made = &createOnMain(symbol, granularity); });
    return *made;
}

BotStarter& CardEngineRegistry::createOnMain(std::string_view symbol,
                                             std::string_view granularity) {
    // The main thread is the only creator, so nobody inserts the key between this look-up
    // and the insertion below.
    if (BotStarter* engine = find(symbol, granularity)) return *engine;
    // Settings and engine are prepared before the lock is taken: the mutex is not recursive, so a
    // settings callback that looked up a card would deadlock under it.
    auto settings = std::make_shared<const settings::TradingSettingsSnapshot>(currentSettings());
    auto engine = std::make_unique<BotStarter>(std::string(symbol), std::string(granularity),
                                               std::move(settings), env_.services);
    BotStarter& ref = *engine;
    std::lock_guard lock(mutex_);
    // The engine's own cardKey must have the same form as CardKey builds, or later look-ups would
    // miss it. The stored pointer stays valid when the vector grows, since only the unique_ptr
    // moves.
    byKey_.emplace(ref.cardKey(), &ref);
    engines_.push_back(std::move(engine));
    return ref;
}

// Returns a copy so callers can walk the engines unlocked. Engines are never removed, so the
// pointers hold until the registry is destroyed; cards added later are not in the list.
std::vector<BotStarter*> CardEngineRegistry::engines() const {
    std::lock_guard lock(mutex_);
    std::vector<BotStarter*> list;
    list.reserve(engines_.size());
    for (const auto& e : engines_) list.push_back(e.get());
    return list;
}

std::size_t CardEngineRegistry::size() const {
    std::lock_guard lock(mutex_);
    return engines_.size();
}

std::vector<CardEngineRegistry::CardBacktestSnapshot> CardEngineRegistry::allCardBacktestSnapshots()
    const {
    std::vector<CardBacktestSnapshot> snapshots;
    for (BotStarter* e : engines())
        snapshots.push_back({e->assetSymbol(), e->granularity(), e->backtestSummary(),
                             e->openPositionSide(), e->detailFiguresRun(), e->managersGeneration(),
                             e->activityRun()});
    return snapshots;
}

void CardEngineRegistry::clearAllCardBacktests() {
    for (BotStarter* e : engines()) {
        e->setBacktestSummary(nullptr);
        e->setOpenPositionSide(BotStarter::OpenPositionSide::none);
        e->setActivityRun(nullptr);
    }
}

void CardEngineRegistry::clearAllCardBacktestsOnMain() {
    platform::runOnMainSync([this] { clearAllCardBacktests(); });
}

// A card with no snapshot, such as one created afterwards, is emptied. For the figures, a card
// saved at generation 4 and now at 5 is marked cancelledRun, while one still at 4 gets its saved
// figuresRun back.
void CardEngineRegistry::restoreCardBacktestSnapshots(
    const std::vector<CardBacktestSnapshot>& snapshots) {
    // Snapshot keys are unique (they come from allCardBacktestSnapshots).
    std::map<std::string, const CardBacktestSnapshot*> byKey;
    // The map points into the caller's vector, which outlives it here.
    for (const auto& s : snapshots) byKey.emplace(s.symbol + "_" + s.granularity, &s);
    for (BotStarter* e : engines()) {
        const auto it = byKey.find(e->cardKey());
        const CardBacktestSnapshot* saved = it != byKey.end() ? it->second : nullptr;
        e->setActivityRun(saved ? saved->activityRun : nullptr);
        e->setBacktestSummary(saved ? saved->summary : nullptr);
        e->setOpenPositionSide(saved ? saved->openPositionSide
                                     : BotStarter::OpenPositionSide::none);
        // Managers rebuilt since the snapshot hold the replay that is being undone.
        if (!saved || saved->managersGeneration != e->managersGeneration())
            e->setDetailFiguresRun(DetailFiguresRun::cancelledRun);
        else
            e->setDetailFiguresRun(saved->figuresRun);
    }
}

void CardEngineRegistry::restoreCardBacktestSnapshotsOnMain(
    const std::vector<CardBacktestSnapshot>& snapshots) {
    platform::runOnMainSync([&] { restoreCardBacktestSnapshots(snapshots); });
}

void CardEngineRegistry::syncDeployedCapitalFromBots() {
    platform::runOnMainSync([this] {
        const auto enabled = currentSettings().enabledGranularities;
        std::vector<capital::BacktestSummary> summaries;
        for (BotStarter* e : engines()) {
            const auto& summary = e->backtestSummary();
            // Cards without a summary are skipped, and the filter uses the timeframe recorded in
            // the summary. If none qualifies, the store still receives an empty list.
            if (summary && enabled.count(summary->granularity)) summaries.push_back(*summary);
        }
        const EngineServices& services =
            env_.services ? *env_.services : EngineServices::application();
        services.deployedCapitalStore().syncFromBacktestSummaries(summaries);
    });
}

// ---- The process-wide registry ---------------------------------------------------------------

BotStarter& botStarterFor(std::string_view symbol, std::string_view granularity) {
    // These functions reach only the shared registry; engines in a separately constructed one are
    // untouched.
    return CardEngineRegistry::shared().botStarterFor(symbol, granularity);
}
std::vector<BotStarter::CardBacktestSnapshot> allCardBacktestSnapshots() {
    return CardEngineRegistry::shared().allCardBacktestSnapshots();
}
void clearAllCardBacktests() {
    CardEngineRegistry::shared().clearAllCardBacktests();
}
void clearAllCardBacktestsOnMain() {
    CardEngineRegistry::shared().clearAllCardBacktestsOnMain();
}
void restoreCardBacktestSnapshots(const std::vector<BotStarter::CardBacktestSnapshot>& snapshots) {
    CardEngineRegistry::shared().restoreCardBacktestSnapshots(snapshots);
}
void restoreCardBacktestSnapshotsOnMain(
    const std::vector<BotStarter::CardBacktestSnapshot>& snapshots) {
    CardEngineRegistry::shared().restoreCardBacktestSnapshotsOnMain(snapshots);
}
void syncDeployedCapitalFromBots() {
    CardEngineRegistry::shared().syncDeployedCapitalFromBots();
}

}  // namespace quillex::engine
