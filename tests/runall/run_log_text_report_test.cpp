// The run log's text report: golden texts, the compounding block's variants, the Long vs
// Short and Top cards blocks, the scale-in sizes and independence from the C locale.
#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

#include "RunLogFixtures.h"
#include "runall/RunLogTextReport.h"

namespace quillex::runall {
namespace {

using Kind = session::TradeActivityEvent::Kind;

// Splits on newlines and keeps blank lines as empty strings, so "a\n\nb" gives three entries and a
// test can check the empty line between two blocks by its index. A newline at the very end adds no
// entry, so a check on the end of the text has to look at the raw string.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Compares whole lines, so a line with more text after the wanted words does not count as a match.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The index of a line; the line count when absent.
std::size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    // Because an absent line gives the line count, ASSERT_LT(index + n, lines.size()) does two
    // jobs: it fails when the line is missing and it keeps the reads up to index + n within the
    // vector.
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Pins the process-wide state that the report's text could pick up from the machine, then offers
// the report whole or as lines. The zone and locale are set in the constructor, so they hold
// before a test body builds its first payload.
class RunLogTextReport : public ::testing::Test {
protected:
    RunLogTextReport() {
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
        // Qt's default locale is separate from the C locale, which the last test changes on its
        // own.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default QLocale belongs to the whole process, so without this the US English one would
    // reach tests of other suites in the same binary. The time zone is left as set.
    ~RunLogTextReport() override { QLocale::setDefault(QLocale::c()); }

    // The application name and the folder are fixed strings, so no home directory of the machine
    // running the test gets into the golden texts.
    static std::string report(const BacktestRunLogPayload& payload) {
        return runLogTextReport(payload, "Quillex", "/home/user/.local/share/Quillex/RunLogs");
    }
    static std::vector<std::string> reportLines(const BacktestRunLogPayload& payload) {
        return splitLines(report(payload));
    }
};

// Compares both payloads' full reports with stored texts, then checks by index the order of the
// blocks after Settings, which depends on which data the payload has.
TEST_F(RunLogTextReport, GoldenTexts) {
    const std::string rich = report(testing::richPayload());
    const std::string minimal = report(testing::minimalPayload());
    testing::compareGolden("run_log_rich.txt", rich);
    testing::compareGolden("run_log_minimal.txt", minimal);
    // Looks at the raw string, since splitLines would give the same lines with or without a final
    // newline.
    EXPECT_NE(rich.back(), '\n');

    // Without compounding and with the cap off, Settings' empty line leads straight on.
    const auto lines = splitLines(minimal);
    // This line ends the Settings block for the minimal payload, so the next two entries show what
    // follows it: the blank line, then the heading of the next block.
    const std::size_t rsi =
        indexOf(lines, "RSI offsets: up +0 / down +0 \u00b7 Stoch: up +0 / down +0");
    ASSERT_LT(rsi + 2, lines.size());
    EXPECT_EQ(lines[rsi + 1], "");
    EXPECT_EQ(lines[rsi + 2], "Top cards by P/L");

    // Only the trade events differ from the minimal payload, so the Long vs Short block now
    // standing between Settings and Top cards comes from them alone.
    BacktestRunLogPayload withEvents = testing::minimalPayload();
    withEvents.tradeEvents = testing::richPayload().tradeEvents;
    const auto withEventLines = reportLines(withEvents);
    const std::size_t rsiAgain =
        indexOf(withEventLines, "RSI offsets: up +0 / down +0 \u00b7 Stoch: up +0 / down +0");
    ASSERT_LT(rsiAgain + 2, withEventLines.size());
    EXPECT_EQ(withEventLines[rsiAgain + 1], "");
    EXPECT_EQ(withEventLines[rsiAgain + 2], "Long vs Short");
}

// Walks one payload through a finished run, a partly run one and a single card, reading the header
// lines at fixed distances below the account line.
TEST_F(RunLogTextReport, HeaderSaysWhereTheCandlesCameFromAndWhichCardsHadNone) {
    BacktestRunLogPayload payload = testing::minimalPayload();
    payload.meta.cardCount = 160;
    payload.meta.completedCards = 160;
    // These names appear in the Data line but are not counted as symbols: the line with the counts
    // still says 0.
    payload.meta.generatedSampleSymbols = {"TQQQ", "SPXL", "UDOW", "UPRO"};
    payload.meta.noHistoryCards = 144;
    payload.meta.noHistoryForWantOfKey = true;
    auto lines = reportLines(payload);
    // The index is used again after the report is rebuilt. That works because the counts changed
    // in between are printed below the account line and do not move it.
    const std::size_t account = indexOf(lines, "Account: Alpaca SIP (historical)");
    ASSERT_LT(account + 4, lines.size());
    EXPECT_EQ(lines[account + 1],
              "Data: generated samples for TQQQ, SPXL, UDOW, UPRO (not market data)");
    EXPECT_EQ(lines[account + 3], "Symbols: 0 \u00b7 Cards: 160/160");
    EXPECT_EQ(lines[account + 4], "144 of 160 cards had no history \u2014 add a market-data key");

    // A cancel left 67 cards unrun: each card is counted once, 12 + 67 + 81 = 160.
    payload.meta.completedCards = 93;
    // The completed count includes the cards without history. So 93 completed less 81 without
    // history gives 12 that ran, and 160 less 93 gives 67 that were not run.
    payload.meta.noHistoryCards = 81;
    lines = reportLines(payload);
    EXPECT_EQ(lines[account + 3], "Symbols: 0 \u00b7 Cards: 93/160");
    EXPECT_EQ(lines[account + 4],
              "Of 160 cards: 12 ran \u00b7 67 not run (cancelled) \u00b7 81 had no history "
              "\u2014 add a market-data key");

    // The flag chooses only the ending: advice to add a key, or a plain statement that the candles
    // could not be loaded. With a total of one the noun is singular, "1 of 1 card".
    payload.meta.noHistoryForWantOfKey = false;
    payload.meta.noHistoryCards = 1;
    payload.meta.cardCount = 1;
    payload.meta.completedCards = 1;
    EXPECT_TRUE(hasLine(reportLines(payload),
                        "1 of 1 card had no history \u2014 their candles could not be loaded"));
}

// "Cards: 0/160" alone reads as cards run with nothing to show: a cancelled run's log says how
// many were not run; a log holding the earlier run a cancel restored, or a run that finished,
// says nothing of it; failed cards are named after it.
TEST_F(RunLogTextReport, ACancelledLogSaysWhichCardsWereNotRun) {
    // An empty expected value means that the line must be absent. The count not run is the total
    // less the completed cards, so 160 - 121 = 39. At 160 completed nothing is left to report, and
    // a restored run gets no such line even with 0 completed.
    const struct {
        const char* name;
        bool cancelled;
        bool restored;
        std::int64_t completed;
        std::optional<std::string> expected;  // the line after the cards' count
    } cases[] = {
        {"cancelled before any card", true, false, 0,
         "Of 160 cards: 0 ran \u00b7 160 not run (cancelled)"},
        {"cancelled midway", true, false, 121,
         "Of 160 cards: 121 ran \u00b7 39 not run (cancelled)"},
        {"cancelled after the last card", true, false, 160, std::nullopt},
        {"a cancel that restored the earlier run", true, true, 0, std::nullopt},
        {"finished", false, false, 160, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BacktestRunLogPayload payload = testing::minimalPayload();
        payload.meta.cancelled = c.cancelled;
        payload.meta.kind = c.cancelled ? "run_all_cancelled" : "run_all";
        payload.meta.restoredEarlierRun = c.restored;
        payload.meta.cardCount = 160;
        payload.meta.completedCards = c.completed;
        // A failed card is present in each case, so its line marks the place: it comes second
        // after the counts when the not-run line is there and first when it is not. A stray line
        // in between would therefore be caught.
        payload.meta.failedCards = {"BBB 15m: Replay failed: fault"};
        const auto lines = reportLines(payload);
        const std::string cards =
            "Symbols: 0 \u00b7 Cards: " + std::to_string(c.completed) + "/160";
        const std::size_t at = indexOf(lines, cards);
        ASSERT_LT(at + 2, lines.size());
        if (c.expected) {
            EXPECT_EQ(lines[at + 1], *c.expected);
            EXPECT_EQ(lines[at + 2], "Failed: BBB 15m: Replay failed: fault");
        } else {
            EXPECT_EQ(lines[at + 1], "Failed: BBB 15m: Replay failed: fault");
        }
    }
}

// Keeps the kind and the cancelled flag fixed and changes only the restored fields, reading the
// line directly below the saved date each time.
TEST_F(RunLogTextReport, ARestoringCancelSaysWhoseFiguresTheLogHolds) {
    BacktestRunLogPayload payload = testing::minimalPayload();
    payload.meta.kind = "run_all_cancelled";
    payload.meta.cancelled = true;
    // Built with the report's own date function, so the test finds the line without spelling out a
    // date format.
    const std::string saved =
        "Saved: " + runLogReportDate(payload.meta.savedAt, RunLogReportTime::standard);
    // A cancelled run with its own partial results needs no more than its kind.
    auto lines = reportLines(payload);
    ASSERT_LT(indexOf(lines, saved) + 1, lines.size());
    // The account line directly below the date proves that no sentence about a cancel was put in
    // between.
    EXPECT_EQ(lines[indexOf(lines, saved) + 1], "Account: Alpaca SIP (historical)");

    payload.meta.restoredEarlierRun = true;
    // The earlier run is dated 3600 seconds before this log, so printing the wrong one of the two
    // dates would show.
    payload.meta.restoredRun = RunLogIdentity{"single_card", payload.meta.savedAt - 3600};
    lines = reportLines(payload);
    EXPECT_EQ(lines[indexOf(lines, saved) + 1],
              "Cancelled \u2014 the figures below are the earlier run it restored: single_card, "
              "saved " +
                  runLogReportDate(payload.meta.savedAt - 3600, RunLogReportTime::standard));
    // An earlier run whose log is not known is still named as restored.
    payload.meta.restoredRun.reset();
    lines = reportLines(payload);
    EXPECT_EQ(lines[indexOf(lines, saved) + 1],
              "Cancelled \u2014 the figures below are the earlier run it restored");
}

// The two reports differ only in the mark-to-market flag, so the words in brackets must follow it
// while the percentage stays the same.
TEST_F(RunLogTextReport, TheLowPointIsNamedForItsCurve) {
    BacktestRunLogPayload payload = testing::minimalPayload();
    payload.portfolio.troughEquity = 48'700;
    payload.portfolio.troughReturnPercent = -2.6;
    auto startsWith = [](const std::vector<std::string>& lines, const std::string& prefix) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test. The rest of the line is left unchecked.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(startsWith(reportLines(payload), "Low point (closed trades): -2.6%"));
    payload.portfolio.drawdownMarkToMarket = true;
    EXPECT_TRUE(startsWith(reportLines(payload), "Low point (daily mark-to-market): -2.6%"));
}

// Covers the limit on printed steps, the wording of a loss and a tax step, and the choice of the
// one note below them.
TEST_F(RunLogTextReport, CompoundingStepsAndNotes) {
    BacktestRunLogPayload payload = testing::richPayload();
    // Twenty-four steps is the most that are printed in full, so this snapshot must not bring up
    // the line about further steps.
    payload.compounding = testing::compoundingSnapshot(24);
    auto lines = reportLines(payload);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("more steps") != std::string::npos;
    }));
    // The losing step and the tax step.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        // The sign before the amount is U+2212, not the ASCII hyphen, so a search with a plain "-"
        // would not find it.
        return l.find(" \u00b7 \u2212$1200 \u2192 cap $50100 \u00b7 $1002/trade") !=
               std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find(" \u00b7 year-end tax \u2212$300 \u2192 cap $50200") != std::string::npos;
    }));

    // Six steps over the limit: 24 are printed and the closing line counts the remaining 30 - 24 =
    // 6.
    payload.compounding = testing::compoundingSnapshot(30);
    lines = reportLines(payload);
    const std::size_t more = indexOf(lines, "  \u2026 + 6 more steps (see JSON)");
    ASSERT_LT(more, lines.size());
    EXPECT_NE(lines[more - 1].find("cap $52300"), std::string::npos);  // the 24th step

    struct NoteCase {
        settings::BacktestCompoundTaxMode tax;
        std::int64_t aggression;
        const char* notePrefix;
    };
    // At 100 percent the tax mode decides between the first two notes. At 75 percent with tax off,
    // the note about the share of profits takes the place of the general one.
    const NoteCase notes[] = {
        {settings::BacktestCompoundTaxMode::capitalGains, 100,
         "NOTE: Monthly/quarterly steps compound pretax"},
        {settings::BacktestCompoundTaxMode::off, 100,
         "NOTE: Compounding applies each period's realized P/L"},
        {settings::BacktestCompoundTaxMode::off, 75,
         "NOTE: 75% of each period\u2019s profits hit the book"},
    };
    for (const auto& n : notes) {
        payload.compounding->taxMode = n.tax;
        payload.settings.backtestCompoundingAggressionPercent = n.aggression;
        lines = reportLines(payload);
        // Exactly one line may start with "NOTE: ", so a second note printed beside the right one
        // fails here.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind("NOTE: ", 0) == 0; }),
                  1);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(n.notePrefix, 0) == 0;
        })) << n.notePrefix;
    }
    // The lines still hold the last pass of the loop, where the percentage was set to 75, and the
    // heading must show that figure.
    EXPECT_TRUE(hasLine(lines, "Compounding (Monthly \u00b7 Shared (equal) \u00b7 reinvest 75%)"));
}

TEST_F(RunLogTextReport, LongVsShort) {
    BacktestRunLogPayload payload = testing::minimalPayload();
    // Time, symbol and interval are the same for each event, so only the profit and the side can
    // change the totals.
    const auto closed = [](double profit, std::optional<std::string> side) {
        return testing::activityEvent(testing::kStart, "AAPL", "5m", Kind::closed, profit, side);
    };
    const auto events = [](std::vector<session::TradeActivityEvent> list) {
        return BacktestRunLogTradeEvents(
            std::make_shared<const std::vector<session::TradeActivityEvent>>(std::move(list)));
    };
    // The side is matched whatever its case, so "long" and "Long" make 2 trades, 10 + 20 = 30 and
    // 15 each; with no loss the profit factor is a dash. Short has -5 + 15 = 10, one win in two, 5
    // each and a factor of 15 / 5 = 3. "sideways" belongs to neither side.
    payload.tradeEvents = events({closed(10, "long"), closed(20, "Long"), closed(-5, "short"),
                                  closed(15, "short"), closed(1, "sideways")});
    auto lines = reportLines(payload);
    EXPECT_TRUE(hasLine(lines,
                        "Long \u00b7 2 trades \u00b7 win 100.0% \u00b7 P/L $30.00 \u00b7 "
                        "$15.00/trade \u00b7 PF \u2014"));
    EXPECT_TRUE(hasLine(lines,
                        "Short \u00b7 2 trades \u00b7 win 50.0% \u00b7 P/L $10.00 \u00b7 "
                        "$5.00/trade \u00b7 PF 3.00"));

    // Openings and closings without a side make no block.
    auto opening = closed(10, "long");
    // This event has a side but closes nothing, and the one beside it closes but has no side.
    // Neither can be counted, so even the heading must be gone.
    opening.kind = Kind::opened;
    payload.tradeEvents = events({opening, closed(5, std::nullopt)});
    lines = reportLines(payload);
    EXPECT_FALSE(hasLine(lines, "Long vs Short"));
}

TEST_F(RunLogTextReport, TopCardsAndScaleIn) {
    BacktestRunLogPayload payload = testing::minimalPayload();
    // Seventeen cards are two more than the block shows. S16 leads with 100, S3 follows with 50,
    // and the other fifteen tie at -12.34. The trade count equals the card's number, so a row
    // mixing up two cards would show.
    for (int i = 0; i < 17; ++i) {
        BacktestRunLogCard card;
        card.symbol = "S" + std::to_string(i);
        card.granularity = "5m";
        card.netPnL = i == 3 ? 50 : (i == 16 ? 100 : -12.34);
        card.totalTrades = i;
        // Half a dollar below 1000, so the peak must be rounded to whole dollars and not cut off
        // to 999.
        card.maxDeployedPeak = 999.5;
        payload.cards.push_back(card);
    }
    payload.settings.scaleInStepPercent = 150;
    payload.settings.maxOpenPositionsPerCard = 3;
    // The line lists one size for each of the three positions allowed, and each expected size is
    // twice the one before.
    payload.settings.tradeNotionalUSD = 1600;
    const auto lines = reportLines(payload);
    const std::size_t top = indexOf(lines, "Top cards by P/L");
    // The rows begin two lines below the heading, so fifteen of them take top + 2 to top + 16 and
    // the blank line is at top + 17.
    ASSERT_LT(top + 17, lines.size());
    EXPECT_EQ(lines[top + 2], "S16 \u00b7 5m \u00b7 $100.00 \u00b7 16 trades \u00b7 peak ~$1000");
    EXPECT_EQ(lines[top + 3], "S3 \u00b7 5m \u00b7 $50.00 \u00b7 3 trades \u00b7 peak ~$1000");
    // Equal P/L keeps the payload's order; 15 lines in all.
    EXPECT_EQ(lines[top + 4], "S0 \u00b7 5m \u00b7 $-12.34 \u00b7 0 trades \u00b7 peak ~$1000");
    // S3 has moved up, so the tied rows run S0, S1, S2, S4 and on to S13 in the fifteenth row. S14
    // and S15 are dropped.
    EXPECT_EQ(lines[top + 16].rfind("S13 ", 0), 0u);
    EXPECT_EQ(lines[top + 17], "");
    EXPECT_TRUE(
        hasLine(lines, "Scale-in: +150% per extra open trade ($1600 \u2192 $3200 \u2192 $6400)"));
}

// The German locale writes a decimal comma, so a number formatted through the C locale would turn
// 1.5 into 1,5 and change the bytes.
TEST_F(RunLogTextReport, SameBytesUnderAGermanCLocale) {
    const BacktestRunLogPayload payload = testing::richPayload();
    const std::string before = report(payload);
    // Copied into a string because the pointer returned by setlocale may be overwritten by the
    // next call, which comes on the following line.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "locale missing: scripts/setup.sh generates de_DE.UTF-8";
    const std::string german = report(payload);
    // The C locale is process-wide, so it is put back before the comparison and before another
    // test can run under it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(german, before);
}

}  // namespace
}  // namespace quillex::runall
