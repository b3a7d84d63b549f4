/*
 * Builds the payload that a run log is written from, for a run over all cards or for a single
 * card. The work has two stages: the gather functions read the live stores and the coordinator
 * into an input struct, and the make functions compute the payload from that struct without going
 * back to the stores. Both kinds share the settings copy, the card and event conversion and the
 * activity figures. A cancelled run that brought a card run back on show takes the single-card
 * path and is then relabelled.
 */
#include "runall/RunLogPayloadBuilder.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "capital/BacktestCompoundingState.h"
#include "capital/EquityCapitalBasis.h"
#include "capital/EquityCurvePoints.h"
#include "capital/EquityCurveRiskSummary.h"
#include "engine/CardEngineRegistry.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "session/CapitalTimelineStore.h"
#include "session/SessionActivitySummary.h"
#include "session/SymbolListStore.h"
#include "settings/ProductIdentity.h"
#include "settings/TradingSettingsConstants.h"
#include "settings/TradingSettingsStore.h"
#include "signals/Pattern.h"

namespace quillex::runall {
namespace {

// Lists up to this length are kept whole; longer ones are thinned to about this many points.
constexpr std::size_t kTimelineSampleCount = 800;
// Below half a cent a cancelled run's P/L counts as none.
constexpr double kZeroPnL = 0.005;

// The span does not own the events, so the list must stay alive while it is used. A missing list
// reads as an empty one.
std::span<const session::TradeActivityEvent> eventsOf(const session::ActivityEventList& list) {
    if (!list) return {};
    return *list;
}

// Packs the cap, whether compounding is switched on and the compounding reading into the form the
// return functions take, so that both kinds of log work out their percentages from the same rule.
ReturnRuleInputs ruleInputs(const settings::TradingSettingsSnapshot& s,
                            const CompoundingReading& compounding) {
    return {s.capitalLimitEnabled, static_cast<double>(s.capitalLimitUSD),
            s.backtestCompoundingPeriod != settings::BacktestCompoundingPeriod::off, compounding};
}

// The symbols of the cards whose candles were the shipped samples, each once, in card order.
std::vector<std::string> generatedSampleSymbols(
    const std::vector<const capital::BacktestSummary*>& cards) {
    // A vector with a linear search rather than a set, because a set would lose the card order.
    // Cards X 1h, X 1d and Y 1h, all on samples, give X, Y.
    std::vector<std::string> symbols;
    for (const auto* card : cards)
        if (card->generatedSampleCandles &&
            std::find(symbols.begin(), symbols.end(), card->symbol) == symbols.end())
            symbols.push_back(card->symbol);
    return symbols;
}

std::vector<NotUpdatedWindow> notUpdatedWindows(
    const std::vector<const capital::BacktestSummary*>& cards) {
    // One entry per card, not per symbol, as two timeframes of one symbol can end at different
    // points. The label joins symbol and timeframe with a space.
    std::vector<NotUpdatedWindow> windows;
    for (const auto* card : cards)
        if (card->historyNotUpdatedThrough)
            windows.push_back(
                {card->symbol + " " + card->granularity, *card->historyNotUpdatedThrough});
    return windows;
}

BacktestRunLogMeta commonMeta(const RunLogCommonInputs& in) {
    BacktestRunLogMeta meta;
    meta.savedAt = in.savedAt;
    // The size of the symbol list; makeSingleCardPayload overwrites it with 1.
    meta.symbolCount = in.symbolCount;
    meta.accountMode = in.accountMode;
    return meta;
}

// The keys both builders fill alike from the events: the activity summary's counts and the
// equity curve's risk figures.
void fillActivityFigures(BacktestRunLogPortfolio& p, const RunLogCommonInputs& in,
                         const session::SessionActivitySummary& summary) {
    // These counts are set in every case, while the drawdown and trough figures below need a
    // capital basis. A caller with a better forgone count has to assign it after this call.
    p.forgoneCapitalLimit = summary.forgoneCapitalLimit;
    p.closedTrades = summary.closedTrades;
    p.winRate = summary.winRate;
    p.grossProfit = summary.grossProfit;
    p.grossLoss = summary.grossLoss;

    const auto basis = capital::equityCapitalBasis(in.settings.capitalLimitEnabled,
                                                   static_cast<double>(in.settings.capitalLimitUSD),
                                                   in.timelinePortfolioPeak);
    // Without a basis, the drawdown and trough fields keep their initial values; the same holds
    // when the curve yields no risk summary.
    if (!basis) return;
    const auto points =
        capital::equityCurveFromActivityEvents(eventsOf(in.events), std::nullopt, 0);
    // The closed-trade figures, as the activity pane computes them.
    const auto risk = capital::EquityCurveRiskSummary::closedTrades(points, basis->basis);
    if (!risk) return;
    p.equityCapitalBasis = risk->capitalBasis;
    p.maxDrawdownPercent = risk->maxDrawdownPercent;
    p.maxDrawdownDollars = risk->maxDrawdownDollars;
    p.maxDrawdownAt = risk->maxDrawdownAt;
    p.troughPnL = risk->troughPnL;
    p.troughEquity = risk->troughEquity;
    p.troughReturnPercent = risk->troughReturnPercent;
    p.troughAt = risk->troughAt;
}

}  // namespace

// Copies the settings field by field from a snapshot, so a new setting has to be added here and in
// the encoder's writeSettings to reach the log. The two enabled sets become ordered lists, which
// keeps the output the same for the same settings.
BacktestRunLogSettings makeRunLogSettings(const settings::TradingSettingsSnapshot& s,
                                          std::string modeSummary) {
    BacktestRunLogSettings r;
    r.holdUntilProfit = s.holdUntilProfit;
    r.allowShorts = s.allowShorts;
    r.widenStopLoss = s.widenStopLoss;
    r.timeBasedExitEnabled = s.timeBasedExitEnabled;
    r.timeExitCandles = s.timeExitCandles;
    r.holdExpiryMonths = s.holdExpiryMonths;
    r.longStopLossBase = s.longStopLossBase;
    r.longTakeProfitBase = s.longTakeProfitBase;
    r.shortStopLossBase = s.shortStopLossBase;
    r.shortTakeProfitBase = s.shortTakeProfitBase;
    r.maxOpenPositionsPerCard = s.maxOpenPositionsPerCard;
    r.tradeNotionalUSD = s.tradeNotionalUSD;
    r.scaleInStepPercent = s.scaleInStepPercent;
    r.entrySpacing = s.entrySpacing;
    r.minimumHold = s.minimumHold;
    r.minimumHoldAllowsTakeProfit = s.minimumHoldAllowsTakeProfit;
    r.capitalLimitEnabled = s.capitalLimitEnabled;
    r.capitalLimitUSD = s.capitalLimitUSD;
    r.perCardBankrollEnabled = s.perCardBankrollEnabled;
    r.perCardBankrollUSD = s.perCardBankrollUSD;
    r.restrictToBrokerCashEnabled = s.restrictToBrokerCashEnabled;
    r.backtestCompoundingPeriod = s.backtestCompoundingPeriod;
    r.backtestCompoundingAllocation = s.backtestCompoundingAllocation;
    r.backtestCompoundTaxMode = s.backtestCompoundTaxMode;
    r.backtestCompoundingAggressionPercent = s.backtestCompoundingAggressionPercent;
    r.rsiUpOffset = s.rsiUpOffset;
    r.rsiDownOffset = s.rsiDownOffset;
    r.stoUpOffset = s.stoUpOffset;
    r.stoDownOffset = s.stoDownOffset;
    r.volumeFilterEnabled = s.volumeFilterEnabled;
    r.volumeMultiplier = s.volumeMultiplier;
    r.tradingHoursEnabled = s.tradingHoursEnabled;
    r.tradingHoursStartMinutes = s.tradingHoursStartMinutes;
    r.tradingHoursEndMinutes = s.tradingHoursEndMinutes;
    // Coarsest first; texts outside the known list are left out.
    const auto& known = settings::supportedGranularities();
    for (const auto& g : known)
        if (s.enabledGranularities.count(g)) r.enabledGranularities.push_back(g);
    // The order is that of the case list, not of the set, and a stored number that matches no case
    // is dropped.
    for (const signals::Pattern p : signals::detail::allPatternCases)
        if (s.enabledPatterns.count(signals::rawValue(p)))
            r.enabledPatterns.push_back(signals::rawValue(p));
    r.modeSummary = std::move(modeSummary);
    return r;
}

// Carries over the figures of one card. The sample-candle and not-updated marks do not travel with
// the card; they are collected into lists in the meta record.
BacktestRunLogCard makeRunLogCard(const capital::BacktestSummary& s) {
    BacktestRunLogCard c;
    c.symbol = s.symbol;
    c.granularity = s.granularity;
    c.netPnL = s.netPnL;
    c.totalTrades = s.totalTrades;
    c.wins = s.wins;
    c.losses = s.losses;
    c.winRate = s.winRate;
    c.maxDeployedPeak = s.maxDeployedPeak;
    c.peakDeployedAt = s.peakDeployedAt;
    c.openPositionsAtEnd = s.openPositionsAtEnd;
    c.deployedAtEnd = s.deployedAtEnd;
    c.unrealizedPnL = s.unrealizedPnL;
    c.candleCount = s.candleCount;
    return c;
}

// Overwrites an existing record, so one record can serve for event after event. Each field must
// therefore be assigned for every event; one that was skipped would show the previous event's
// value.
void convertRunLogTradeEvent(const session::TradeActivityEvent& e, BacktestRunLogTradeEvent& t) {
    t.time = e.time;
    t.symbol = e.symbol;
    t.granularity = e.granularity;
    t.kind = session::rawValue(e.kind);
    t.pattern = signals::rawValue(e.pattern);
    t.isWin = e.isWin;
    t.profit = e.profit;
    if (e.forgoneReason)
        t.forgoneReason = session::rawValue(*e.forgoneReason);
    else
        t.forgoneReason.reset();
    t.side = e.side;
}

BacktestRunLogTradeEvent makeRunLogTradeEvent(const session::TradeActivityEvent& e) {
    BacktestRunLogTradeEvent t;
    convertRunLogTradeEvent(e, t);
    return t;
}

std::vector<BacktestRunLogTradeEvent> BacktestRunLogTradeEvents::toVector() const {
    std::vector<BacktestRunLogTradeEvent> out;
    out.reserve(size());
    // Each event is copied, because the reference handed to the callback need not stay valid after
    // it returns.
    forEach([&](const BacktestRunLogTradeEvent& e) { out.push_back(e); });
    return out;
}

bool BacktestRunLogTradeEvents::operator==(const BacktestRunLogTradeEvents& other) const {
    // Sharing the same list settles the answer at once. Otherwise both sides are converted in full
    // and compared by content, which costs two complete vectors on a long run.
    if (events_ == other.events_) return true;
    return toVector() == other.toVector();
}

// Thins a long timeline to evenly spaced points by index, not by time, and always keeps the first
// and last event. The points are picked, not averaged, so a peak between two picked indices does
// not show.
std::vector<BacktestRunLogDeploymentPoint> sampleDeploymentTimeline(
    std::span<const session::DeploymentEvent> events) {
    const std::size_t n = events.size();
    std::vector<BacktestRunLogDeploymentPoint> out;
    const auto emit = [&](std::size_t i) {
        out.push_back({events[i].timestamp, events[i].deployed});
    };
    // Also covers the empty list, so n - 1 below cannot wrap around.
    if (n <= kTimelineSampleCount) {
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) emit(i);
        return out;
    }
    // The indices come out ascending, so the set is a sorted merge of the two ends.
    const double step = static_cast<double>(n - 1) / static_cast<double>(kTimelineSampleCount - 1);
    std::vector<std::size_t> indices;
    indices.reserve(kTimelineSampleCount + 2);
    indices.push_back(0);
    for (std::size_t i = 0; i < kTimelineSampleCount; ++i) {
        // The minimum keeps the index inside the list whatever the floating-point product does.
        const auto index =
            std::min(n - 1, static_cast<std::size_t>(std::floor(static_cast<double>(i) * step)));
        indices.push_back(index);
    }
    // Added explicitly because the last product can round to just below n - 1 and be floored to n
    // - 2. The duplicates this and the leading 0 cause are removed below, leaving 800 or 801
    // points.
    indices.push_back(n - 1);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    out.reserve(indices.size());
    for (const std::size_t i : indices) emit(i);
    return out;
}

// Compares the timeframe as text, not by length of time: "15m" would come before "5m".
bool symbolThenGranularityAscending(const BacktestRunLogCard& a, const BacktestRunLogCard& b) {
    if (a.symbol != b.symbol) return a.symbol < b.symbol;
    return a.granularity < b.granularity;
}

BacktestRunLogPayload makeRunAllPayload(const RunAllPayloadInputs& in) {
    if (in.restoredCardRun) {
        // The card run on show: its own log's lines under the cancelled run's kind.
        BacktestRunLogPayload payload =
            makeSingleCardPayload({in.common, in.restoredCardRun, std::nullopt});
        // Only the labels change. The counts, figures, cards and events stay those of the single
        // card, and there is no compounding section, since none was passed.
        payload.meta.kind = "run_all_cancelled";
        payload.meta.cancelled = true;
        payload.meta.restoredEarlierRun = true;
        payload.meta.restoredRun = in.restoredRun;
        return payload;
    }
    const auto& s = in.common.settings;
    const ReturnRuleInputs rule = ruleInputs(s, in.compoundingState);
    BacktestRunLogPayload payload;

    payload.meta = commonMeta(in.common);
    payload.meta.kind = in.cancelled ? "run_all_cancelled" : "run_all";
    payload.meta.cancelled = in.cancelled;
    payload.meta.backtestMonths = s.backtestMonths;
    payload.meta.cardCount = in.cardCount;
    payload.meta.completedCards = in.completedCards;
    payload.meta.twoPassCapitalCap = s.capitalLimitEnabled;
    payload.meta.noHistoryCards = in.noHistoryCards;
    payload.meta.noHistoryForWantOfKey = in.noHistoryForWantOfKey;
    // Both conditions are needed: a run that finished is never marked as restored, whatever the
    // flag says.
    payload.meta.restoredEarlierRun = in.cancelled && in.restored;
    if (payload.meta.restoredEarlierRun) payload.meta.restoredRun = in.restoredRun;
    payload.meta.failedCards = in.failedCards;
    payload.meta.madeOffline = in.madeOffline;
    payload.meta.marketDataProblem = in.marketDataProblem;
    payload.meta.splitCheckProblem = in.splitCheckProblem;

    payload.settings = makeRunLogSettings(s, in.common.modeSummary);

    const session::SessionActivitySummary activity(eventsOf(in.common.events), 0);
    auto& p = payload.portfolio;
    // These come from the inputs, while the win rate, gross figures and drawdowns are derived from
    // the events further down.
    p.totalNetPnL = in.totalNetPnL;
    p.discoveryPassPnL = in.discoveryPassPnL;
    p.peakDeployed = in.portfolioPeakDeployed;
    p.peakDeployedAt = in.timelinePeakAt;
    p.sumOfCardPeaks = in.sumOfCardPeaks;
    const bool noPnL = std::fabs(in.totalNetPnL) < kZeroPnL;
    // A cancelled run under a cap with a result of 0.004 gets no return figure, so the log does
    // not show a misleading 0 %. At 0.01, or with the run finished, it is computed.
    if (!(in.cancelled && s.capitalLimitEnabled && noPnL))
        p.capitalReturnPercent = returnOnBasis(rule, in.totalNetPnL, in.portfolioPeakDeployed);
    // Unlike the figure above, this one is withheld from a cancelled run without a result whether
    // or not the cap is on.
    if (!(in.cancelled && noPnL))
        p.compoundedCapitalReturnPercent = returnOnCompoundedCap(rule, in.totalNetPnL);
    // Follows twoPassCapitalCap in the meta record: without a cap there is no separate discovery
    // return to show.
    if (s.capitalLimitEnabled)
        p.discoveryPassReturnPercent =
            returnOnBasis(rule, in.discoveryPassPnL, in.portfolioPeakDeployed);
    fillActivityFigures(p, in.common, activity);
    p.approvedOpenCount = in.approvedOpenCount;
    // Must come after fillActivityFigures, which sets the same field from the events; the capped
    // pass's own count takes precedence.
    if (in.cappedForgoneCapitalLimit) p.forgoneCapitalLimit = *in.cappedForgoneCapitalLimit;
    if (in.pass1Stats) {
        const auto& stats = *in.pass1Stats;
        p.pass1ClosedTrades = stats.closedTrades;
        // With no closed trades the rate is 0 instead of a division by zero. The casts avoid
        // integer division: 3 wins of 8 give 37.5, not 0.
        p.pass1WinRate =
            stats.closedTrades > 0
                ? static_cast<double>(stats.wins) / static_cast<double>(stats.closedTrades) * 100.0
                : 0.0;
        p.pass1AverageHoldMinutes = stats.averageHoldMinutes;
    }

    payload.compounding = in.compounding;

    // Only cards of a timeframe still enabled; with none enabled, no card.
    std::vector<const capital::BacktestSummary*> shown;
    // Entries without a summary are skipped. The raw pointers collected here stay valid because
    // the inputs hold on to the summaries for the whole call.
    for (const auto& summary : in.cardSummaries) {
        if (!summary || !s.enabledGranularities.count(summary->granularity)) continue;
        shown.push_back(summary.get());
    }
    // The same order as symbolThenGranularityAscending, applied to summaries before they are
    // converted. Being stable, it keeps two cards with equal symbol and timeframe in the order
    // they were gathered.
    std::stable_sort(shown.begin(), shown.end(), [](const auto* a, const auto* b) {
        if (a->symbol != b->symbol) return a->symbol < b->symbol;
        return a->granularity < b->granularity;
    });
    for (const auto* summary : shown) payload.cards.push_back(makeRunLogCard(*summary));
    // Taken from the sorted, filtered cards, so both lists follow the order of the logged cards
    // and name no hidden one.
    payload.meta.generatedSampleSymbols = generatedSampleSymbols(shown);
    payload.meta.notUpdatedWindows = notUpdatedWindows(shown);

    // The events are taken whole, with no filter by enabled timeframe, so they can include cards
    // missing from the list above.
    payload.tradeEvents = BacktestRunLogTradeEvents(in.common.events);
    if (in.mergedEvents) payload.deploymentTimeline = sampleDeploymentTimeline(*in.mergedEvents);
    return payload;
}

BacktestRunLogPayload makeSingleCardPayload(const SingleCardPayloadInputs& in) {
    const auto& s = in.common.settings;
    // The summary is required; there is no check for null.
    const capital::BacktestSummary& summary = *in.summary;
    BacktestRunLogPayload payload;

    payload.meta = commonMeta(in.common);
    payload.meta.kind = "single_card";
    // The span comes from the summary, that is from the run itself, whereas a run over all cards
    // takes it from the settings snapshot.
    payload.meta.backtestMonths = summary.months;
    // One card of one symbol, whatever the watchlist holds.
    payload.meta.symbolCount = 1;
    payload.meta.cardCount = 1;
    payload.meta.completedCards = 1;
    payload.meta.generatedSampleSymbols = generatedSampleSymbols({&summary});
    payload.meta.notUpdatedWindows = notUpdatedWindows({&summary});

    payload.settings = makeRunLogSettings(s, in.common.modeSummary);

    const session::SessionActivitySummary activity(eventsOf(in.common.events), 0);
    auto& p = payload.portfolio;
    p.totalNetPnL = summary.netPnL;
    // With a single card, the portfolio peak and the sum of card peaks are the same number.
    p.peakDeployed = summary.maxDeployedPeak;
    p.sumOfCardPeaks = summary.maxDeployedPeak;
    p.peakDeployedAt = summary.peakDeployedAt;
    // An empty compounding reading is passed, and compoundedCapitalReturnPercent is not set for a
    // single card.
    p.capitalReturnPercent =
        returnOnBasis(ruleInputs(s, {}), summary.netPnL, summary.maxDeployedPeak);
    fillActivityFigures(p, in.common, activity);

    payload.compounding = in.compounding;
    payload.cards.push_back(makeRunLogCard(summary));
    payload.tradeEvents = BacktestRunLogTradeEvents(in.common.events);
    payload.deploymentTimeline = sampleDeploymentTimeline(summary.deploymentEvents);
    return payload;
}

// ---- Gathering (main thread) -------------------------------------------------------------

namespace {

// References to the stores one gather call reads. None is owned, so it is meant to live no longer
// than that call.
struct ResolvedSources {
    settings::TradingSettingsStore& settings;
    session::SessionActivityStore& activity;
    session::CapitalTimelineStore& timeline;
    session::SymbolListStore& symbols;
};

// Each source falls back to the shared instance on its own, so a caller can replace one store and
// leave the rest. The shared instance is not touched when a replacement is given.
ResolvedSources resolve(const RunLogSources& s) {
    return {s.settings ? *s.settings : settings::TradingSettingsStore::shared(),
            s.activity ? *s.activity : session::SessionActivityStore::shared(),
            s.timeline ? *s.timeline : session::CapitalTimelineStore::shared(),
            s.symbols ? *s.symbols : session::SymbolListStore::shared()};
}

// Takes the original sources as well as the resolved ones, because the account mode is an optional
// callback and not a store.
RunLogCommonInputs gatherCommon(const RunLogSources& sources, const ResolvedSources& r,
                                double savedAt) {
    RunLogCommonInputs in;
    in.savedAt = savedAt;
    // A snapshot, so settings edited after this point do not change the log.
    in.settings = r.settings.makeSettingsSnapshot();
    in.modeSummary = r.settings.settingsSummaryLine();
    in.accountMode = sources.accountMode ? sources.accountMode() : settings::accountMode();
    in.symbolCount = static_cast<std::int64_t>(r.symbols.symbols().size());
    // The newest list: the one waiting for its throttled publication, else the published one.
    in.events = r.activity.pendingBacktestEvents();
    if (!in.events) in.events = r.activity.backtestEvents();
    in.timelinePortfolioPeak = r.timeline.backtestPortfolioPeak();
    return in;
}

}  // namespace

RunAllPayloadInputs gatherRunAllPayloadInputs(
    const BacktestRunAllCoordinator& coordinator, bool cancelled,
    const capital::CappedBacktestBatchResult* cappedResult,
    std::optional<capital::BacktestCompoundingSnapshot> compounding, double savedAt,
    const RunLogSources& sources) {
    const ResolvedSources r = resolve(sources);
    RunAllPayloadInputs in;
    in.common = gatherCommon(sources, r, savedAt);
    in.cancelled = cancelled;
    in.cardCount = coordinator.totalCount();
    // A card a cancel stopped while it waited for its history did not run.
    in.completedCards = coordinator.completedCount() - coordinator.cancelledCardCount();
    in.totalNetPnL = coordinator.totalNetPnL();
    in.discoveryPassPnL = coordinator.discoveryPassPnL();
    in.portfolioPeakDeployed = coordinator.portfolioPeakDeployed();
    in.timelinePeakAt = r.timeline.backtestPortfolioPeakAt();
    in.sumOfCardPeaks = r.timeline.backtestSumOfCardPeaks();
    in.compoundingState = sources.compounding
                              ? sources.compounding()
                              : readCompounding(capital::BacktestCompoundingState::shared());
    // Without a capped result the approved count keeps its initial value and the forgone count
    // later comes from the events.
    if (cappedResult) {
        in.approvedOpenCount = cappedResult->approvedOpenCount;
        in.cappedForgoneCapitalLimit = cappedResult->forgoneCapitalLimit;
    }
    in.noHistoryCards = coordinator.noHistoryCount();
    in.noHistoryForWantOfKey = coordinator.noHistoryForWantOfKey();
    in.failedCards = coordinator.failedCards();
    in.madeOffline = coordinator.madeOffline();
    in.marketDataProblem = coordinator.marketDataProblem();
    in.splitCheckProblem = coordinator.splitCheckProblem();
    in.pass1Stats = coordinator.pass1Stats();
    in.compounding = std::move(compounding);
    in.mergedEvents = r.timeline.backtestMergedEvents();
    in.restored = cancelled && coordinator.restoredPriorRun();
    // Set before the early return below, so that the log of a restored card run can name the run
    // too.
    if (in.restored) in.restoredRun = coordinator.shownRunIdentity();
    // A cancel that brought back a card run: the log describes that run, the one on show
    // (its activity log is the card's), not the Run All before it.
    if (const auto& card = coordinator.shownSingleCardRun(); cancelled && card) {
        // The card summaries stay empty on this path; makeRunAllPayload branches on
        // restoredCardRun first and does not read them.
        in.restoredCardRun = card;
        return in;
    }
    engine::CardEngineRegistry& engines =
        sources.engines ? *sources.engines : engine::CardEngineRegistry::shared();
    // Cards that have no summary are left out here; the timeframe filter and the sorting follow in
    // makeRunAllPayload.
    for (engine::BotStarter* bot : engines.engines())
        if (bot->backtestSummary()) in.cardSummaries.push_back(bot->backtestSummary());
    return in;
}

// The summary must not be null, as makeSingleCardPayload dereferences it. It is passed in by the
// caller, while settings, events and the portfolio peak are read from the stores as they stand
// now, so call this while they still describe the same run.
SingleCardPayloadInputs gatherSingleCardPayloadInputs(
    std::shared_ptr<const capital::BacktestSummary> summary,
    std::optional<capital::BacktestCompoundingSnapshot> compounding, double savedAt,
    const RunLogSources& sources) {
    const ResolvedSources r = resolve(sources);
    SingleCardPayloadInputs in;
    in.common = gatherCommon(sources, r, savedAt);
    in.summary = std::move(summary);
    in.compounding = std::move(compounding);
    return in;
}

}  // namespace quillex::runall
