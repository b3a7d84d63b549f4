// The run-log writer: file names and the remembered paths, the mark-to-market drawdown, the
// analytics event once per log, failures reported as failures, and streaming through an
// atomic file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "CoordinatorFixture.h"
#include "RunLogFixtures.h"
#include "capital/EquityCurveRiskSummary.h"
#include "engine/CardEngineRegistry.h"
#include "platform/AtomicFile.h"
#include "runall/BacktestRunLogWriter.h"
#include "runall/EngineRunAllServices.h"
#include "runall/RunAllRunLogWriterSink.h"
#include "runall/RunLogFiles.h"
#include "session/CapitalTimelineStore.h"
#include "session/SymbolListStore.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

namespace quillex::runall {
namespace {

namespace fs = std::filesystem;
using Kind = session::TradeActivityEvent::Kind;

// Daylight time is seven hours behind UTC on that day, so the fixture's zone has to be in force
// for 16:30:15 UTC to come out as 093015 in a file name.
constexpr double kAt093015 = 1741969815;  // 2025-03-14 09:30:15 in Los Angeles

// Rises to 1000 and then falls to -500. On a basis of 10000 that is equity of 10000, 11000 and
// 9500, a fall of 1500 from the peak, so it cannot be confused with the 250 that the drawdown test
// starts from.
capital::MarkToMarketResult fallingCurve() {
    capital::MarkToMarketResult r;
    signals::EquityCurvePoint a;
    a.timestamp = testing::kStart;
    a.cumulativePnL = 0;
    signals::EquityCurvePoint b = a;
    b.timestamp += testing::kDay;
    b.cumulativePnL = 1000;
    signals::EquityCurvePoint c = a;
    c.timestamp += 2 * testing::kDay;
    c.cumulativePnL = -500;
    r.points = {a, b, c};
    // Fewer positions are priced than exist, so swapping the two counts would be noticed.
    r.pricedPositions = 2;
    r.totalPositions = 3;
    r.worstOpenLoss = -420;
    r.worstOpenLossAt = testing::kStart + 2 * testing::kDay;
    return r;
}

class RunLogWriterTest : public CoordinatorFixture {
protected:
    RunLogWriterTest() {
        // The names are local time; the expected ones are Los Angeles time, whatever the
        // machine's zone.
        ::setenv("TZ", "America/Los_Angeles", 1);
        ::tzset();
        // The remembered paths are reached through free functions and outlive a test, so those of
        // an earlier test are dropped first.
        forgetRunLogPaths();
        // One card's opening and its closing ten minutes later. These are the two events that the
        // valuation and the JSON are later expected to hold.
        activity.replaceBacktestEvents(
            {testing::activityEvent(testing::kStart, "AAPL", "5m", Kind::opened),
             testing::activityEvent(testing::kStart + 600, "AAPL", "5m", Kind::closed, 25.0)});
        symbols.replaceAll({"AAPL"});
        // applyMarkToMarketDrawdown changes nothing without a capital basis, and this limit is the
        // capital figure that this constructor sets.
        settings.setCapitalLimitEnabled(true);
        settings.setCapitalLimitUSD(10000);
    }

    // The returned services point into the fixture, so a writer made from them must be gone before
    // the fixture is. An empty optional stands for having no log folder at all, which is different
    // from a folder that cannot be written.
    BacktestRunLogWriter::Services services(std::optional<fs::path> folder) {
        BacktestRunLogWriter::Services s;
        // These are filled by position, so their order must match the order of the fields.
        s.sources = {&settings,
                     &activity,
                     &timeline,
                     &symbols,
                     &registry,
                     [] { return CompoundingReading{}; },
                     [] { return std::string("Alpaca SIP (historical)"); }};
        // Stands in for the valuation: it notes its arguments, runs the test's hook and returns
        // the prepared result, which is empty unless a test sets one.
        s.markToMarket =
            [this](std::span<const session::TradeActivityEvent> events, std::int64_t months,
                   std::shared_ptr<const capital::BacktestPositionRegistry::Entries> positions) {
                mtmEvents = events.size();
                mtmMonths = months;
                // Copies the entries so that they can be compared after the log is done. A null
                // pointer leaves the earlier value in place.
                if (positions) mtmPositions = *positions;
                // The hook runs after the file names are chosen and before the files are written,
                // so a test can hold the queue or alter the folder at that point.
                if (beforeWrite) beforeWrite();
                return mtmResult;
            };
        s.positions = &positions;
        s.trackRunCompleted = [this](const alerts::BacktestRunEvent& run) {
            tracked.push_back(run);
        };
        // The folder is captured by value because the function is called later, when the parameter
        // no longer exists.
        s.folder = [folder] { return folder; };
        s.appName = "Quillex";
        return s;
    }

    // Writes one single-card log and waits for its completion.
    RunLogWriteOutcome writeCard(BacktestRunLogWriter& writer, double savedAt) {
        // The completion fills this local through a reference, so the function has to stay here
        // until it has been called.
        std::optional<RunLogWriteOutcome> outcome;
        writer.writeSingleCardRunLog(testing::summary("AAPL", "5m", 25), std::nullopt, savedAt,
                                     [&](const RunLogWriteOutcome& o) { outcome = o; });
        EXPECT_TRUE(quillex::testing::waitUntil([&] { return outcome.has_value(); }));
        // If the wait timed out there is no outcome to read. A default one is returned, and the
        // failure has already been recorded above.
        return outcome.value_or(RunLogWriteOutcome{});
    }

    quillex::testing::TempDir dir;
    // Declared before the stores below because they are built with its address.
    platform::FakeClock clock;
    session::SessionActivityStore activity{{&clock, &defaults}};
    session::CapitalTimelineStore timeline{&clock};
    // The writer named here is the base fixture's member. The local log writers in the tests have
    // the same name and hide it.
    session::SymbolListStore symbols{{&writer, &defaults}};
    engine::CardEngineRegistry registry{{[] { return settings::TradingSettingsSnapshot{}; }, {}}};
    // Empty by default, so a log has mark-to-market figures only in a test that sets this.
    std::optional<capital::MarkToMarketResult> mtmResult;
    std::function<void()> beforeWrite;  // runs on the writer's queue
    // Atomic because it is written on the writer's queue and read by the test. The positions below
    // are a plain map, so they may be read only after the completion has been seen.
    std::atomic<std::size_t> mtmEvents{0};
    std::atomic<std::int64_t> mtmMonths{0};
    capital::BacktestPositionRegistry positions;
    capital::BacktestPositionRegistry::Entries mtmPositions;  // written on the writer's queue
    std::vector<alerts::BacktestRunEvent> tracked;            // main thread
};

// The kind goes into the name unchanged, followed by the local date and time down to the second.
TEST_F(RunLogWriterTest, NamesFromKindAndLocalTime) {
    EXPECT_EQ(runLogFileStem("run_all", kAt093015), "run_all_20250314_093015");
    EXPECT_EQ(runLogFileStem("run_all_cancelled", kAt093015), "run_all_cancelled_20250314_093015");
}

TEST_F(RunLogWriterTest, CancelledRunAllRemembersBothPathsBeforeWriting) {
    BacktestRunLogWriter writer(services(dir.path()));
    // Set before the log is asked for, so that the valuation gets 36 months and not a default.
    settings.setBacktestMonths(36);
    std::optional<RunLogWriteOutcome> outcome;
    writer.writeRunAllRunLog(*coordinator, true, nullptr, std::nullopt, kAt093015,
                             [&](const RunLogWriteOutcome& o) { outcome = o; });
    const fs::path json = dir.path() / "run_all_cancelled_20250314_093015.json";
    const fs::path text = dir.path() / "run_all_cancelled_20250314_093015.txt";
    // Read straight after the call, with no wait: the paths have to be known as soon as the log is
    // requested, while the write may still be queued.
    EXPECT_EQ(lastWrittenRunLogJSONPath(), json);
    EXPECT_EQ(lastWrittenRunLogTextPath(), text);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->jsonWritten);
    EXPECT_TRUE(outcome->textWritten);
    EXPECT_EQ(outcome->jsonPath, json);
    EXPECT_TRUE(outcome->error.empty());
    // Both fixture events must reach the valuation, the opening as well as the closing.
    EXPECT_EQ(mtmEvents.load(), 2u);
    EXPECT_EQ(mtmMonths.load(), 36);

    auto doc = nlohmann::json::parse(*platform::readWholeFile(json));
    EXPECT_EQ(doc["meta"]["kind"], "run_all_cancelled");
    EXPECT_EQ(doc["tradeEvents"].size(), 2u);
    EXPECT_NE(platform::readWholeFile(text)->find("Backtest Run Log"), std::string::npos);
    // Nothing but the pair is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // Stops the test when there is no event, since the next line reads the first one.
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].meta.kind, "run_all_cancelled");
}

// A Run All started while a card's log waits on the writer's queue empties the registry; the
// log still values the card run's own positions.
TEST_F(RunLogWriterTest, ALogValuesThePositionsOfTheRunItDescribes) {
    BacktestRunLogWriter writer(services(dir.path()));
    // These entries are in the registry when the log is requested, so they are what the valuation
    // must receive.
    positions.put("AAPL|5m|7|long|1", {100, 1000, 500});
    std::promise<void> release;
    // A shared future can be copied, which the hook needs because std::function accepts only
    // copyable callables. A plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    // Bounded, so a test that ends before the release cannot leave the writer waiting for ever
    // (the log then values the positions put below, and the check fails).
    beforeWrite = [released] { released.wait_for(std::chrono::seconds(10)); };
    std::optional<RunLogWriteOutcome> outcome;
    writer.writeSingleCardRunLog(testing::summary("AAPL", "5m", 25), std::nullopt, kAt093015,
                                 [&](const RunLogWriteOutcome& o) { outcome = o; });
    // Replaces the registry's content while the log is still unfinished, as a new run would do.
    positions.removeAll();
    positions.put("MSFT|3m|8|long|2", {50, 500, 250});
    // Lets the queue go on before the test waits for it; the other way round, the hook would use
    // up its ten seconds.
    release.set_value();
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->jsonWritten);
    // The whole map is compared, so an MSFT entry from the later run would fail the check just as
    // a missing AAPL one would.
    EXPECT_EQ(mtmPositions,
              (capital::BacktestPositionRegistry::Entries{{"AAPL|5m|7|long|1", {100, 1000, 500}}}));
}

// Tries the function alone first, with input it must ignore and then with a full curve, and
// afterwards follows the same figures through the writer into the JSON and the analytics event.
TEST_F(RunLogWriterTest, MarkToMarketDrawdown) {
    BacktestRunLogPortfolio built;
    built.equityCapitalBasis = 10000;
    built.maxDrawdownPercent = -2.5;
    built.maxDrawdownDollars = -250;
    // The closed-trade drawdown has no date, so the field that takes it over must be empty too and
    // must not receive a date from the curve.
    built.maxDrawdownAt = std::nullopt;

    // No basis, and a result without points: nothing changes.
    BacktestRunLogPortfolio noBasis = built;
    // Equity cannot be worked out without a starting capital, so even a full curve must leave each
    // field as it was.
    noBasis.equityCapitalBasis.reset();
    auto unchanged = noBasis;
    applyMarkToMarketDrawdown(fallingCurve(), unchanged);
    EXPECT_EQ(unchanged, noBasis);
    unchanged = built;
    // The reverse case: the basis is there but the result has no points. Its zero counts must not
    // overwrite the portfolio.
    applyMarkToMarketDrawdown(capital::MarkToMarketResult{}, unchanged);
    EXPECT_EQ(unchanged, built);

    auto moved = built;
    // The old figures move to the closed-trade fields, and those from the curve take their place.
    // Doing this the other way round would lose the old ones.
    applyMarkToMarketDrawdown(fallingCurve(), moved);
    EXPECT_EQ(moved.closedTradeMaxDrawdownPercent, -2.5);
    EXPECT_EQ(moved.closedTradeMaxDrawdownDollars, -250);
    EXPECT_FALSE(moved.closedTradeMaxDrawdownAt);
    EXPECT_EQ(moved.drawdownMarkToMarket, true);
    // Computed here from the same points and the same 10000, so the test checks that the result is
    // passed on and repeats no percentage by hand.
    const auto risk = capital::EquityCurveRiskSummary::compute(fallingCurve().points, 10000);
    ASSERT_TRUE(risk);
    EXPECT_EQ(moved.maxDrawdownPercent, risk->maxDrawdownPercent);
    EXPECT_EQ(moved.troughPnL, -500);
    EXPECT_EQ(moved.worstOpenLoss, -420);
    EXPECT_EQ(moved.markedPositions, 2);
    EXPECT_EQ(moved.totalPositions, 3);
    // Only the drawdown figures are replaced; the capital they are measured against stays.
    EXPECT_EQ(moved.equityCapitalBasis, 10000);

    // Through the writer: the file and the analytics event carry the figures.
    mtmResult = fallingCurve();
    BacktestRunLogWriter writer(services(dir.path()));
    const auto outcome = writeCard(writer, kAt093015);
    ASSERT_TRUE(outcome.jsonWritten);
    auto doc = nlohmann::json::parse(*platform::readWholeFile(outcome.jsonPath));
    EXPECT_EQ(doc["portfolio"]["drawdownMarkToMarket"], true);
    EXPECT_TRUE(doc["portfolio"].contains("closedTradeMaxDrawdownPercent"));
    ASSERT_EQ(tracked.size(), 1u);
    // The event must have the replaced drawdown and not the closed-trade one, or analytics and the
    // saved log would disagree.
    EXPECT_EQ(tracked[0].portfolio.maxDrawdownPercent, risk->maxDrawdownPercent);
}

TEST_F(RunLogWriterTest, TwoLogsInOneSecondAreBothKept) {
    BacktestRunLogWriter writer(services(dir.path()));
    std::vector<RunLogWriteOutcome> outcomes;
    auto record = [&](const RunLogWriteOutcome& o) { outcomes.push_back(o); };
    // The second is asked for while the first is still queued, then a third after both.
    writer.writeRunAllRunLog(*coordinator, false, nullptr, std::nullopt, kAt093015, record);
    // Half a second later is still 09:30:15, so both requests lead to the same name. The first
    // file may not be on disk yet, so a look at the folder alone could miss that its name is
    // taken.
    writer.writeRunAllRunLog(*coordinator, false, nullptr, std::nullopt, kAt093015 + 0.5, record);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return outcomes.size() == 2; }));
    // By now both earlier pairs are written, so this request meets names already on disk and must
    // get the next number, 3.
    writer.writeRunAllRunLog(*coordinator, false, nullptr, std::nullopt, kAt093015, record);
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes[0].jsonPath.filename(), "run_all_20250314_093015.json");
    EXPECT_EQ(outcomes[1].jsonPath.filename(), "run_all_20250314_093015_2.json");
    // The text file has the same number as its JSON, so the pair can still be recognised by name.
    EXPECT_EQ(outcomes[1].textPath.filename(), "run_all_20250314_093015_2.txt");
    EXPECT_EQ(outcomes[2].jsonPath.filename(), "run_all_20250314_093015_3.json");
    for (const auto& o : outcomes) EXPECT_TRUE(o.jsonWritten && o.textWritten);
    // A changed file name does not make it the same log: each of the three sends its own event.
    EXPECT_EQ(tracked.size(), 3u);
}

TEST_F(RunLogWriterTest, UnwritableFolderFailsAndStillSendsAnalyticsOnce) {
    // A folder inside a regular file can be neither made nor written, even by root.
    platform::writeFileAtomically(dir.path() / "plain", "x");
    BacktestRunLogWriter writer(services(dir.path() / "plain" / "RunLogs"));
    const auto outcome = writeCard(writer, kAt093015);
    EXPECT_FALSE(outcome.jsonWritten);
    EXPECT_FALSE(outcome.textWritten);
    EXPECT_FALSE(outcome.error.empty());
    // The event is waited for separately, since the completion alone does not show that it has
    // arrived.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return tracked.size() == 1; }));
    // Runs the event loop a little longer, so that a second event still on its way would arrive
    // before the count is checked again.
    QTest::qWait(20);
    EXPECT_EQ(tracked.size(), 1u);

    // No folder at all: a failure, analytics all the same, and no bare name remembered.
    forgetRunLogPaths();
    // With no folder there is no path to join to the file name. The paths were forgotten just
    // before, so one that is present afterwards must come from this write.
    BacktestRunLogWriter homeless(services(std::nullopt));
    const auto none = writeCard(homeless, kAt093015);
    EXPECT_FALSE(none.jsonWritten);
    EXPECT_FALSE(none.error.empty());
    EXPECT_FALSE(lastWrittenRunLogJSONPath());
    // The count goes on from the first half, so 2 means one event for each failed log.
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return tracked.size() == 2; }));
}

TEST_F(RunLogWriterTest, FailedJsonWriteStillWritesTheText) {
    // Has to be the very name the writer will choose, because the hook puts a folder there to
    // block it.
    const fs::path json = dir.path() / "single_card_20250314_093015.json";
    // A folder appears at the JSON name after the name was chosen: the rename fails.
    beforeWrite = [json] { fs::create_directory(json); };
    BacktestRunLogWriter writer(services(dir.path()));
    const auto outcome = writeCard(writer, kAt093015);
    // The outcome still names the path that was tried, so the failure can be reported with it.
    EXPECT_EQ(outcome.jsonPath, json);
    EXPECT_FALSE(outcome.jsonWritten);
    // The two writes are independent: a failed JSON does not stop the text or mark it as failed.
    EXPECT_TRUE(outcome.textWritten);
    EXPECT_NE(outcome.error.find("Cannot replace"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(outcome.textPath));
    EXPECT_TRUE(fs::is_directory(json));
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // The folder blocking the JSON name and the text file make two; a temporary file left over
    // from the failed rename would be a third.
    EXPECT_EQ(entries, 2);
}

// Checks that the sink passes on the cancelled flag and the save time, seen in the file name, and
// that it returns a failure as well as a success.
TEST_F(RunLogWriterTest, RunAllSinkHandsTheRunToTheWriterAndItsOutcomeBack) {
    struct Case {
        bool writable;
        bool cancelled;
        const char* file;
    };
    for (const Case c :
         {Case{true, true, "run_all_cancelled_20250314_093015.json"},
          Case{true, false, "run_all_20250314_093015.json"}, Case{false, false, nullptr}}) {
        SCOPED_TRACE(c.cancelled ? "cancelled" : c.writable ? "finished" : "unwritable");
        // A new folder for each case, so no earlier log can satisfy the check that the file
        // exists.
        quillex::testing::TempDir folder;
        platform::writeFileAtomically(folder.path() / "plain", "x");
        BacktestRunLogWriter writer(
            services(c.writable ? folder.path() : folder.path() / "plain" / "RunLogs"));
        RunAllRunLogWriterSink sink(&writer);
        RunAllRunLogRequest request;
        request.cancelled = c.cancelled;
        request.savedAt = kAt093015;
        std::optional<RunLogWriteOutcome> outcome;
        // The outcome arrives by value, so it can be moved out of the callback.
        sink.writeRunAllRunLog(*coordinator, request,
                               [&](RunLogWriteOutcome o) { outcome = std::move(o); });
        ASSERT_TRUE(quillex::testing::waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->jsonWritten, c.writable);
        if (c.file) {
            EXPECT_EQ(outcome->jsonPath, folder.path() / c.file);
            EXPECT_TRUE(fs::exists(folder.path() / c.file));
        }
    }
}

// Uses one coordinator for both passes, because the second has to start with the error left by the
// first.
TEST_F(RunLogWriterTest, ASingleCardLogThatFailsIsReportedToThePane) {
    platform::writeFileAtomically(dir.path() / "plain", "x");
    struct Case {
        const char* name;
        fs::path folder;
        bool saved;
    };
    // The unwritable run goes first and the writable one must clear what it left.
    for (const Case& c : {Case{"unwritable", dir.path() / "plain" / "RunLogs", false},
                          Case{"writable", dir.path(), true}}) {
        SCOPED_TRACE(c.name);
        BacktestRunLogWriter writer(services(c.folder));
        // The write's own outcome, seen on its way to the pane: the pane's text is cleared
        // before every write, so an empty text alone says nothing about this one.
        std::optional<RunLogWriteOutcome> outcome;
        // Connects the services to the writer as the application would, with the test listening in
        // between. The pane's error is changed only when the completion is passed on.
        EngineRunAllServices engineServices(
            *coordinator,
            [&writer, &outcome](const capital::BacktestSummary& summary,
                                const std::optional<capital::BacktestCompoundingSnapshot>& cs,
                                double savedAt, RunLogWriteCompletion done) {
                // The summary arrives by reference and the writing happens later on a queue, so a
                // shared copy is made that lives as long as the writer needs it.
                writer.writeSingleCardRunLog(
                    std::make_shared<const capital::BacktestSummary>(summary), cs, savedAt,
                    [&outcome, done = std::move(done)](const RunLogWriteOutcome& o) {
                        // Stored before the call is passed on, so the outcome is already there
                        // when the coordinator reacts to it.
                        outcome = o;
                        done(o);
                    });
            });
        int changes = 0;
        QObject::connect(coordinator.get(),
                         &BacktestRunAllCoordinator::singleCardRunLogErrorChanged,
                         [&changes] { ++changes; });
        engineServices.writeSingleCardRunLog(*testing::summary("AAPL", "5m", 25), std::nullopt,
                                             kAt093015);
        // Waits for the queue to finish. The outcome is still waited for below, since a finished
        // queue does not by itself show that the completion has run.
        writer.waitUntilIdle();
        ASSERT_TRUE(quillex::testing::waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(outcome->jsonWritten, c.saved);
        // Looks at the disk as well, so the reported result is compared with what is really there.
        EXPECT_EQ(fs::exists(c.folder / "single_card_20250314_093015.json"), c.saved);
        if (c.saved) {
            // The text was not empty after the first pass, so clearing it must send at least one
            // signal. The exact number is left open.
            EXPECT_GE(changes, 1);
            EXPECT_EQ(coordinator->singleCardRunLogError(), "");
        } else {
            // The pane must show the writer's own message, and the next check makes sure that the
            // match is not between two empty texts.
            EXPECT_EQ(coordinator->singleCardRunLogError(), outcome->error);
            EXPECT_FALSE(outcome->error.empty());
        }
    }
}

}  // namespace
}  // namespace quillex::runall
