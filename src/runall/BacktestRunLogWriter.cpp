/*
 * Saves a finished backtest run as a JSON log and a text report, and reports the run to analytics.
 * The calling thread gathers the inputs, takes a snapshot of the positions and reserves a file
 * name, because that state may change once the next run starts. The serial queue then builds the
 * payload, replaces the drawdown with the daily mark-to-market one where it can, and writes both
 * files. Last, the main thread releases the reserved name and calls the completion with the
 * outcome.
 */
#include "runall/BacktestRunLogWriter.h"

#include <cmath>
#include <ctime>

#include "alerts/AnalyticsClient.h"
#include "capital/EquityCurveRiskSummary.h"
#include "platform/AtomicFile.h"
#include "platform/ConsoleLog.h"
#include "platform/MainThread.h"
#include "platform/SerialQueue.h"
#include "runall/RunLogFiles.h"
#include "runall/RunLogJsonEncoder.h"
#include "runall/RunLogTextReport.h"
#include "session/SessionActivityStore.h"
#include "settings/ProductIdentity.h"

namespace quillex::runall {
namespace fs = std::filesystem;

namespace {

// Streams the encoder's chunks into the atomic file.
class AtomicFileSink final : public RunLogByteSink {
public:
    // Keeps only a reference, so the file writer must outlive the sink.
    explicit AtomicFileSink(platform::AtomicFileWriter& file) : file_(file) {}
    void write(std::string_view bytes) override { file_.append(bytes); }

private:
    platform::AtomicFileWriter& file_;
};

// A view without a copy: the list must stay alive while the span is used. A null list gives an
// empty span.
std::span<const session::TradeActivityEvent> eventsOf(const session::ActivityEventList& list) {
    if (!list) return {};
    return {list->data(), list->size()};
}

}  // namespace

// All that a queued job needs, so the queue does not go back to live run state. Exactly one of
// runAll and singleCard is set, and write() chooses by testing runAll.
struct BacktestRunLogWriter::Request {
    std::optional<RunAllPayloadInputs> runAll;
    std::optional<SingleCardPayloadInputs> singleCard;
    std::string kind;
    // The window handed to the mark-to-market, which for a restored card run differs from the one
    // in the settings.
    std::int64_t months = 0;
    // Starts as kind and time; submit() replaces it with the name actually reserved, which run()
    // later releases.
    std::string stem;
    fs::path json;
    fs::path text;
    // Empty when no folder could be had; write() then skips both files.
    fs::path folder;
    RunLogWriteCompletion completion;
    std::shared_ptr<const capital::BacktestPositionRegistry::Entries> positions;
};

// Local time, to the second: kind "run_all" saved at 14:07:09 on 5 March 2024 gives
// "run_all_20240305_140709". Two runs of one kind within a second get the same stem, which
// reserveNames() tells apart.
std::string runLogFileStem(const std::string& kind, double savedAt) {
    // Casting a non-finite double to an integer is undefined, so such a time is named as second 0.
    // The floor rounds down for times before 1970 too: -0.5 becomes -1.
    const std::time_t seconds =
        std::isfinite(savedAt) ? static_cast<std::time_t>(std::floor(savedAt)) : 0;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return kind + "_" + stamp;
}

// Moves the closed-trade figures aside and puts the mark-to-market ones in their place. Without a
// capital basis or a computed risk the portfolio stays untouched, and drawdownMarkToMarket stays
// absent. Meant to run once per payload: a second call would copy marked figures into the
// closed-trade fields.
void applyMarkToMarketDrawdown(const capital::MarkToMarketResult& result,
                               BacktestRunLogPortfolio& portfolio) {
    if (!portfolio.equityCapitalBasis) return;
    const auto risk =
        capital::EquityCurveRiskSummary::compute(result.points, *portfolio.equityCapitalBasis);
    if (!risk) return;
    // These six copies must come before the assignments below, which overwrite their sources.
    portfolio.closedTradeMaxDrawdownPercent = portfolio.maxDrawdownPercent;
    portfolio.closedTradeMaxDrawdownDollars = portfolio.maxDrawdownDollars;
    portfolio.closedTradeMaxDrawdownAt = portfolio.maxDrawdownAt;
    portfolio.closedTradeTroughPnL = portfolio.troughPnL;
    portfolio.closedTradeTroughEquity = portfolio.troughEquity;
    portfolio.closedTradeTroughReturnPercent = portfolio.troughReturnPercent;
    portfolio.maxDrawdownPercent = risk->maxDrawdownPercent;
    portfolio.maxDrawdownDollars = risk->maxDrawdownDollars;
    portfolio.maxDrawdownAt = risk->maxDrawdownAt;
    portfolio.troughPnL = risk->troughPnL;
    portfolio.troughEquity = risk->troughEquity;
    portfolio.troughReturnPercent = risk->troughReturnPercent;
    portfolio.troughAt = risk->troughAt;
    portfolio.drawdownMarkToMarket = true;
    portfolio.worstOpenLoss = result.worstOpenLoss;
    portfolio.worstOpenLossAt = result.worstOpenLossAt;
    portfolio.markedPositions = result.pricedPositions;
    portfolio.totalPositions = result.totalPositions;
}

// Copies the run into the form analytics takes. The trade events and the deployment timeline are
// left out, and each card is cut down to five values. It is called after the mark-to-market step,
// so the drawdown and trough values are the marked ones when there are any.
alerts::BacktestRunEvent makeBacktestRunEvent(const BacktestRunLogPayload& payload) {
    alerts::BacktestRunEvent e;
    const auto& m = payload.meta;
    // Filled by position, so the order must follow the event's own field order. The three counts
    // in a row share one type, and swapping them would still compile.
    e.meta = {m.kind,      m.cancelled,      m.backtestMonths,    m.symbolCount,
              m.cardCount, m.completedCards, m.twoPassCapitalCap, m.accountMode};
    const auto& s = payload.settings;
    auto& t = e.settings;
    t.holdUntilProfit = s.holdUntilProfit;
    t.allowShorts = s.allowShorts;
    t.widenStopLoss = s.widenStopLoss;
    t.timeBasedExitEnabled = s.timeBasedExitEnabled;
    t.capitalLimitEnabled = s.capitalLimitEnabled;
    t.perCardBankrollEnabled = s.perCardBankrollEnabled;
    t.restrictToBrokerCashEnabled = s.restrictToBrokerCashEnabled;
    t.volumeFilterEnabled = s.volumeFilterEnabled;
    t.tradingHoursEnabled = s.tradingHoursEnabled;
    t.timeExitCandles = s.timeExitCandles;
    t.holdExpiryMonths = s.holdExpiryMonths;
    t.maxOpenPositionsPerCard = s.maxOpenPositionsPerCard;
    t.tradeNotionalUSD = s.tradeNotionalUSD;
    t.capitalLimitUSD = s.capitalLimitUSD;
    t.perCardBankrollUSD = s.perCardBankrollUSD;
    t.backtestCompoundingAggressionPercent = s.backtestCompoundingAggressionPercent;
    t.tradingHoursStartMinutes = s.tradingHoursStartMinutes;
    t.tradingHoursEndMinutes = s.tradingHoursEndMinutes;
    t.longStopLossBase = s.longStopLossBase;
    t.longTakeProfitBase = s.longTakeProfitBase;
    t.shortStopLossBase = s.shortStopLossBase;
    t.shortTakeProfitBase = s.shortTakeProfitBase;
    t.rsiUpOffset = s.rsiUpOffset;
    t.rsiDownOffset = s.rsiDownOffset;
    t.stoUpOffset = s.stoUpOffset;
    t.stoDownOffset = s.stoDownOffset;
    t.volumeMultiplier = s.volumeMultiplier;
    t.backtestCompoundingPeriod = s.backtestCompoundingPeriod;
    t.backtestCompoundingAllocation = s.backtestCompoundingAllocation;
    t.backtestCompoundTaxMode = s.backtestCompoundTaxMode;
    t.enabledGranularities = s.enabledGranularities;
    // Assigned through iterators, so the two lists need not have the same element type.
    t.enabledPatterns.assign(s.enabledPatterns.begin(), s.enabledPatterns.end());
    t.modeSummary = s.modeSummary;
    const auto& p = payload.portfolio;
    auto& q = e.portfolio;
    q.totalNetPnL = p.totalNetPnL;
    q.winRate = p.winRate;
    q.grossProfit = p.grossProfit;
    q.grossLoss = p.grossLoss;
    q.peakDeployed = p.peakDeployed;
    q.sumOfCardPeaks = p.sumOfCardPeaks;
    q.closedTrades = p.closedTrades;
    q.forgoneCapitalLimit = p.forgoneCapitalLimit;
    q.discoveryPassPnL = p.discoveryPassPnL;
    q.capitalReturnPercent = p.capitalReturnPercent;
    q.compoundedCapitalReturnPercent = p.compoundedCapitalReturnPercent;
    q.discoveryPassReturnPercent = p.discoveryPassReturnPercent;
    q.equityCapitalBasis = p.equityCapitalBasis;
    q.maxDrawdownPercent = p.maxDrawdownPercent;
    q.maxDrawdownDollars = p.maxDrawdownDollars;
    q.troughPnL = p.troughPnL;
    q.troughEquity = p.troughEquity;
    q.troughReturnPercent = p.troughReturnPercent;
    q.approvedOpenCount = p.approvedOpenCount;
    if (payload.compounding) {
        const auto& c = *payload.compounding;
        // Also filled by position; several neighbours are plain amounts that the compiler could
        // not tell apart.
        e.compounding = alerts::BacktestRunEvent::Compounding{c.taxMode,
                                                              c.initialCapitalLimitUSD,
                                                              c.finalCapitalLimitUSD,
                                                              c.initialTradeNotionalUSD,
                                                              c.finalTradeNotionalUSD,
                                                              c.compoundStepCount,
                                                              c.totalProfitReinvested,
                                                              c.totalAfterTaxReinvested,
                                                              c.totalCashWithdrawn,
                                                              c.totalTaxPaid};
    }
    e.cards.reserve(payload.cards.size());
    for (const auto& card : payload.cards)
        e.cards.push_back(
            {card.symbol, card.granularity, card.netPnL, card.totalTrades, card.winRate});
    return e;
}

// Never deleted, so jobs still queued at process exit do not lose the writer they point to.
BacktestRunLogWriter& BacktestRunLogWriter::shared() {
    static auto* writer = new BacktestRunLogWriter();
    return *writer;
}

BacktestRunLogWriter::BacktestRunLogWriter() : BacktestRunLogWriter(Services{}) {}

// Each service the caller leaves empty gets its real implementation here, so a test can replace
// one and keep the others. This is done before the first job can be queued, and the later code
// calls the services without testing them.
BacktestRunLogWriter::BacktestRunLogWriter(Services services)
    : services_(std::move(services)), queue_(std::make_unique<platform::SerialQueue>(kQueueLabel)) {
    if (!services_.markToMarket)
        services_.markToMarket =
            [](std::span<const session::TradeActivityEvent> events, std::int64_t months,
               std::shared_ptr<const capital::BacktestPositionRegistry::Entries> positions) {
                capital::BacktestMarkToMarket::Sources sources;
                sources.positions = std::move(positions);
                return capital::BacktestMarkToMarket::dailyEquityCurve(events, months, sources);
            };
    if (!services_.positions) services_.positions = &capital::BacktestPositionRegistry::shared();
    if (!services_.trackRunCompleted)
        services_.trackRunCompleted = [](const alerts::BacktestRunEvent& run) {
            alerts::AnalyticsClient::shared().trackBacktestRunCompleted(run);
        };
    if (!services_.folder) services_.folder = [] { return runLogsFolder(); };
    if (services_.appName.empty()) services_.appName = settings::appBundleName();
}

BacktestRunLogWriter::~BacktestRunLogWriter() = default;

// Returns once the jobs queued before it have run. Their completions are posted to the main thread
// separately and may still be waiting there.
void BacktestRunLogWriter::waitUntilIdle() {
    queue_->sync([] {});
}

// Picks one stem for both files, so a log and its report stay a pair. If
// "single_card_20240305_140709" is taken, the next tries end in "_2", "_3" and so on. No lock is
// taken on the reserved set, and run() erases from it on the main thread, so this has to be called
// there as well.
std::pair<fs::path, fs::path> BacktestRunLogWriter::reserveNames(const fs::path& folder,
                                                                 const std::string& stem) {
    std::string chosen = stem;
    for (int n = 2;; ++n) {
        std::error_code ec;
        // The set covers names chosen by jobs whose files are not on disk yet. A single existing
        // file, JSON or text, is enough to rule a stem out. The error_code overload keeps a failed
        // lookup from throwing; it counts as not there.
        const bool taken = reserved_->count(chosen) != 0 ||
                           fs::exists(folder / (chosen + ".json"), ec) ||
                           fs::exists(folder / (chosen + ".txt"), ec);
        if (!taken) break;
        chosen = stem + "_" + std::to_string(n);
    }
    reserved_->insert(chosen);
    return {folder / (chosen + ".json"), folder / (chosen + ".txt")};
}

// Reads the coordinator and the activity store now, on the calling thread; the queue works only on
// what is gathered here.
void BacktestRunLogWriter::writeRunAllRunLog(
    const BacktestRunAllCoordinator& coordinator, bool cancelled,
    const capital::CappedBacktestBatchResult* cappedResult,
    std::optional<capital::BacktestCompoundingSnapshot> compounding, double savedAt,
    RunLogWriteCompletion completion) {
    auto& activity = services_.sources.activity ? *services_.sources.activity
                                                : session::SessionActivityStore::shared();
    // Publishing what waits first hands gathering the published list, not a merge.
    activity.flushPendingBacktestPublish();
    auto request = std::make_shared<Request>();
    request->runAll = gatherRunAllPayloadInputs(coordinator, cancelled, cappedResult,
                                                std::move(compounding), savedAt, services_.sources);
    request->kind = cancelled ? "run_all_cancelled" : "run_all";
    // A restored card run is marked over its own window.
    const auto& card = request->runAll->restoredCardRun;
    // For example, a restored card run over 6 months is marked over 6 even when the settings now
    // say 24.
    request->months = card ? card->months : request->runAll->common.settings.backtestMonths;
    request->stem = runLogFileStem(request->kind, savedAt);
    request->completion = std::move(completion);
    submit(std::move(request));
}

void BacktestRunLogWriter::writeSingleCardRunLog(
    std::shared_ptr<const capital::BacktestSummary> summary,
    std::optional<capital::BacktestCompoundingSnapshot> compounding, double savedAt,
    RunLogWriteCompletion completion) {
    // Without a summary nothing is queued, and the completion is not called.
    if (!summary) return;
    auto& activity = services_.sources.activity ? *services_.sources.activity
                                                : session::SessionActivityStore::shared();
    activity.flushPendingBacktestPublish();
    auto request = std::make_shared<Request>();
    // Read before the summary is moved away on the next statement.
    request->months = summary->months;
    request->singleCard = gatherSingleCardPayloadInputs(std::move(summary), std::move(compounding),
                                                        savedAt, services_.sources);
    request->kind = "single_card";
    request->stem = runLogFileStem(request->kind, savedAt);
    request->completion = std::move(completion);
    submit(std::move(request));
}

// The step shared by both kinds of log. Everything before the async call runs on the caller's
// thread, so the snapshot, the folder and the name are settled before the caller goes on.
void BacktestRunLogWriter::submit(std::shared_ptr<Request> request) {
    // The next run empties the registry as it starts, maybe before this log is written.
    request->positions = services_.positions->snapshot();
    auto folder = services_.folder();
    request->folder = folder.value_or(fs::path());
    if (folder) {
        auto [json, text] = reserveNames(*folder, request->stem);
        // Takes over any "_2" style suffix, so that run() releases the name that was really
        // reserved.
        request->stem = json.stem().string();
        request->json = std::move(json);
        request->text = std::move(text);
        rememberRunLogPaths(request->json, request->text);
    } else {
        // Without a folder there is nothing to remember: a bare name would point into
        // whatever the working folder is.
        request->json = request->stem + ".json";
        request->text = request->stem + ".txt";
    }
    // The job holds a plain pointer to the writer, so the writer must live until its queue has
    // drained.
    queue_->async([this, request] { run(*request); });
}

// The frame around write(): whether it returns or throws a standard exception, the name is
// released and the completion gets an outcome.
void BacktestRunLogWriter::run(Request& request) {
    RunLogWriteOutcome outcome;
    outcome.jsonPath = request.json;
    outcome.textPath = request.text;
    // Out of memory or a failing reader while the log is prepared: the run's card or pane says
    // the log was not saved, and the writer's queue goes on.
    try {
        write(request, outcome);
    } catch (const std::exception& e) {
        // A throw can come after a flag was already set, so both are cleared and the outcome
        // agrees with its error text.
        outcome.jsonWritten = false;
        outcome.textWritten = false;
        outcome.error = std::string("the run log could not be prepared (") + e.what() + ")";
        platform::consoleLog("❌ Run log write failed:", request.json.string(),
                             "(" + outcome.error + ")");
    }

    // Posted on success and on failure alike, since a stem left in the set would stay blocked. The
    // set is captured on its own, so this step does not need the writer.
    platform::postToMain([reserved = reserved_, stem = request.stem,
                          completion = std::move(request.completion),
                          outcome = std::move(outcome)] {
        // Released before the completion runs, so a completion that starts another write sees the
        // set up to date. By then a file that was written blocks the name by itself.
        reserved->erase(stem);
        if (completion) completion(outcome);
    });
}

// The order matters: the marked drawdown has to be in the payload before the analytics event, the
// JSON and the report are made from it, so that all three show the same figures.
void BacktestRunLogWriter::write(const Request& request, RunLogWriteOutcome& outcome) {
    BacktestRunLogPayload payload = request.runAll ? makeRunAllPayload(*request.runAll)
                                                   : makeSingleCardPayload(*request.singleCard);
    const auto& events =
        request.runAll ? request.runAll->common.events : request.singleCard->common.events;
    // No result leaves the closed-trade drawdown in place, and the log is still written.
    if (auto mtm = services_.markToMarket(eventsOf(events), request.months, request.positions))
        applyMarkToMarketDrawdown(*mtm, payload.portfolio);

    // Sent before the files are tried, so a missing folder or a failed write does not hold back
    // the event. The event is built here on the queue and only handed over on the main thread.
    platform::postToMain(
        [track = services_.trackRunCompleted, run = makeBacktestRunEvent(payload)] { track(run); });

    if (request.folder.empty()) {
        outcome.error = "the run-log folder cannot be made";
    } else {
        platform::AtomicFileWriter file;
        std::string error;
        if (file.open(request.json, &error)) {
            AtomicFileSink sink(file);
            const auto report = encodeRunLog(payload, sink);
            // A non-finite number is only logged with its key path; the file is still committed.
            for (const auto& key : report.nonFiniteKeyPaths)
                platform::consoleLog("⚠️ Run log: non-finite number at", key, "in",
                                     request.json.filename().string());
            // Only a successful commit counts as written; if the open failed, the flag keeps its
            // false.
            outcome.jsonWritten = file.commit(&error);
        }
        if (!outcome.jsonWritten) outcome.error = error;
        // Made from the payload and not from the JSON file, so the report is tried even when the
        // JSON failed.
        const auto text = runLogTextReport(payload, services_.appName, request.folder.string());
        std::string textError;
        outcome.textWritten = platform::writeFileAtomically(request.text, text, &textError);
        if (!outcome.textWritten) {
            // The JSON error takes precedence; the report's own error is passed on only when there
            // is no other.
            if (outcome.error.empty()) outcome.error = textError;
            platform::consoleLog("❌ Run log report write failed:", request.text.string(),
                                 "(" + textError + ")");
        }
    }
    // This closing message speaks for the JSON file alone; a failed report has its own message
    // above.
    if (outcome.jsonWritten)
        platform::consoleLog("Run log saved:", request.json.string());
    else
        platform::consoleLog("❌ Run log write failed:", request.json.string(),
                             "(" + outcome.error + ")");
}

}  // namespace quillex::runall
