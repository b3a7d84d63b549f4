/*
 * Writes a run log payload out as a plain text report for reading. Each block function appends its
 * lines to one shared vector and closes with an empty line, and runLogTextReport calls the blocks
 * in reading order and joins the lines at the end. The blocks only read the payload; a figure held
 * as an optional gets its line, or its part of a line, when it is present. Dates go through
 * runLogReportDate, which follows the default locale and local time.
 */
#include "runall/RunLogTextReport.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <vector>

#include "platform/NumberText.h"
#include "runall/MissingHistoryText.h"
#include "settings/DateTexts.h"
#include "settings/Formatters.h"
#include "settings/MarketHours.h"
#include "settings/SettingsSummary.h"

namespace quillex::runall {
namespace {

// Limits on the two lists that grow with the run, so that a long run still gives a readable
// report: steps past the first are summed up in one closing line, cards past the second are left
// out.
constexpr std::size_t kStepLines = 24;
constexpr std::size_t kTopCards = 15;
constexpr const char* kMinusSign = "\u2212";
constexpr const char* kEmDash = "\u2014";

std::string fixed(double value, int decimals) {
    return platform::fixedText(value, decimals);
}
std::string integer(std::int64_t value) {
    return platform::integerText(value);
}
// printf's "%+.0f".
std::string signedWhole(double value) {
    // The sign is read from the formatted text, not from the value: 5 becomes "+5", "-5" stays,
    // and zero gets a plus. Text starting with 'n' is left without a sign.
    std::string text = fixed(value, 0);
    if (text.empty() || (text[0] != '-' && text[0] != 'n')) text.insert(text.begin(), '+');
    return text;
}
std::string percent1(double value) {
    return fixed(value, 1) + "%";
}

// Gives the pattern for the time part. The style without a time never gets here, because
// runLogReportDate skips the call for it.
QString timeFormat(const QLocale& locale, RunLogReportTime style) {
    if (style == RunLogReportTime::shortened) return locale.timeFormat(QLocale::ShortFormat);
    // The long form without its zone name.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Removes each run of the zone letter t with the blanks before it, so "h:mm:ss AP t" becomes
    // "h:mm:ss AP". The trim after it is for patterns that put the zone first, where a leading
    // blank would remain.
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return format.trimmed();
}

std::string lowercase(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be when char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Says which run this is and how far its data can be relied on. The notes on restored figures,
// sample data, stale history, failed cards and service problems come before the first figure, so
// that a reader meets them before the profit.
void headerBlock(std::vector<std::string>& lines, const BacktestRunLogMeta& m,
                 const std::string& appName) {
    lines.push_back(appName + " \u2014 Backtest Run Log");
    lines.push_back(std::string(32, '='));
    lines.push_back("Run: " + m.kind);
    lines.push_back("Saved: " + runLogReportDate(m.savedAt, RunLogReportTime::standard));
    // The figures below are not this run's: say whose they are.
    if (m.restoredEarlierRun) {
        // The earlier run's identity is optional; without it the sentence ends here and still
        // warns that the figures belong to another run.
        std::string line = "Cancelled \u2014 the figures below are the earlier run it restored";
        if (m.restoredRun)
            line += ": " + m.restoredRun->kind + ", saved " +
                    runLogReportDate(m.restoredRun->savedAt, RunLogReportTime::standard);
        lines.push_back(std::move(line));
    }
    lines.push_back("Account: " + m.accountMode);
    // The account line names the provider whatever served the candles: say so when any were
    // the generated samples.
    if (!m.generatedSampleSymbols.empty()) {
        std::string line = "Data: generated samples for ";
        for (std::size_t i = 0; i < m.generatedSampleSymbols.size(); ++i) {
            if (i > 0) line += ", ";
            line += m.generatedSampleSymbols[i];
        }
        lines.push_back(line + " (not market data)");
    }
    // Said once here: the card's own text about it is gone when its run ends.
    if (!m.notUpdatedWindows.empty()) {
        // Each entry carries its own last date, since cards can have been updated to different
        // days; entries are joined as "card (thru date), card (thru date)".
        std::string line = "Data: cached history not updated for ";
        for (std::size_t i = 0; i < m.notUpdatedWindows.size(); ++i) {
            if (i > 0) line += ", ";
            line += m.notUpdatedWindows[i].card + " (thru " +
                    runLogReportDate(m.notUpdatedWindows[i].through, RunLogReportTime::shortened) +
                    ")";
        }
        lines.push_back(line + " \u2014 the market-data service could not be used");
    }
    lines.push_back("Period: " + settings::holdMonthsLabel(m.backtestMonths));
    lines.push_back("Symbols: " + integer(m.symbolCount) +
                    " \u00b7 Cards: " + integer(m.completedCards) + "/" + integer(m.cardCount));
    // At most one of the two notes is written. The one on unrun cards needs a cancelled run that
    // shows its own figures: with a restored run, the cancel does not describe the figures shown.
    if (const auto missing = missingHistoryText(m.noHistoryCards, m.completedCards, m.cardCount,
                                                m.noHistoryForWantOfKey))
        lines.push_back(*missing);
    else if (m.cancelled && !m.restoredEarlierRun)
        // "Cards: 0/160" alone would leave the unrun cards to read as run with nothing to show.
        if (const auto notRun = notRunText(m.completedCards, m.cardCount)) lines.push_back(*notRun);
    // The helper returns a list of lines, which are moved one by one into the report in the order
    // given.
    for (auto& failed : failedCardLines(m.failedCards)) lines.push_back(std::move(failed));
    if (m.madeOffline) lines.emplace_back(kOfflineRunText);
    if (!m.marketDataProblem.empty()) lines.push_back(marketDataProblemText(m.marketDataProblem));
    if (!m.splitCheckProblem.empty()) lines.push_back(splitCheckFailedText(m.splitCheckProblem));
    if (m.twoPassCapitalCap) lines.push_back("Capital cap: 2-pass filter ON");
    lines.emplace_back();
}

// Besides the portfolio figures this takes the settings, to name the capital that percentages
// refer to, and the cards, to add up what is still open at the end.
void portfolioBlock(std::vector<std::string>& lines, const BacktestRunLogPortfolio& p,
                    const BacktestRunLogSettings& s, const std::vector<BacktestRunLogCard>& cards) {
    lines.push_back("Portfolio");
    lines.push_back(std::string(9, '-'));
    lines.push_back("Net P/L: " + settings::formatSignedDollars(p.totalNetPnL));
    if (p.discoveryPassPnL)
        lines.push_back("Pass 1 preview P/L (uncapped): $" + fixed(*p.discoveryPassPnL, 2));
    lines.push_back("Peak deployed (portfolio merge): " +
                    settings::formatWholeDollars(p.peakDeployed));
    if (p.peakDeployedAt)
        lines.push_back("Peak at: " +
                        runLogReportDate(*p.peakDeployedAt, RunLogReportTime::shortened));
    lines.push_back("Sum of per-card peaks (upper bound): " +
                    settings::formatWholeDollars(p.sumOfCardPeaks));
    // Rates arrive as percentages, not fractions: percent1 only rounds and adds the sign, so 62.5
    // prints as "62.5%" and 0.625 would print as "0.6%".
    lines.push_back("Closed trades: " + integer(p.closedTrades) +
                    " \u00b7 Win rate: " + percent1(p.winRate));
    // Count and rate are printed together or not at all. The hold time is kept in minutes and
    // divided by the 1440 minutes of a day, so 2160 reads "1.5d".
    if (p.pass1ClosedTrades && p.pass1WinRate) {
        std::string line = "Pass 1 (before cap): " + integer(*p.pass1ClosedTrades) +
                           " trades \u00b7 Win rate: " + percent1(*p.pass1WinRate);
        if (p.pass1AverageHoldMinutes)
            line += " \u00b7 avg hold " + fixed(*p.pass1AverageHoldMinutes / 1440.0, 1) + "d";
        lines.push_back(std::move(line));
    }
    // The minus is part of the fixed text, so the loss is printed as a magnitude: a gross loss of
    // -200 reads "-$200.00" and not with two signs.
    lines.push_back("Gross +$" + fixed(p.grossProfit, 2) + " / -$" +
                    fixed(std::fabs(p.grossLoss), 2) + " (closed trades, after fees)");
    // With the gross line this adds up to the net: the open positions' marks after the fees
    // their entries paid.
    double unrealized = 0;
    // Example for the sum: gross +500 and -200 with 50 unrealized on open positions gives a net of
    // 350. Both totals here are added up from the cards, as the portfolio line below needs the
    // count and the amount together.
    std::int64_t open = 0;
    for (const auto& c : cards) {
        unrealized += c.unrealizedPnL;
        open += c.openPositionsAtEnd;
    }
    if (open > 0)
        lines.push_back("Unrealized (" + integer(open) + " still open, after entry fees): " +
                        settings::formatSignedDollars(unrealized));
    if (p.approvedOpenCount)
        lines.push_back("Approved opens (pass 2): " + integer(*p.approvedOpenCount));
    if (p.forgoneCapitalLimit > 0)
        lines.push_back("Forgone (capital cap): " + integer(p.forgoneCapitalLimit));
    // The label follows the same switch as the equity curve basis further down: with the capital
    // limit on, the return is named after the starting cap, otherwise after the peak capital.
    if (p.capitalReturnPercent)
        lines.push_back(std::string("Return on ") +
                        (s.capitalLimitEnabled ? "starting cap" : "peak capital") + ": " +
                        percent1(*p.capitalReturnPercent));
    if (p.compoundedCapitalReturnPercent)
        lines.push_back("Return on final compounded cap: " +
                        percent1(*p.compoundedCapitalReturnPercent));
    if (p.discoveryPassReturnPercent)
        lines.push_back("Pass 1 (uncapped) return: " + percent1(*p.discoveryPassReturnPercent));
    // A payload without the mark-to-market flag is labelled as closed trades. The amount and the
    // date are extras to the percentage: without the percentage the whole line is left out, even
    // when they are present.
    if (p.maxDrawdownPercent) {
        std::string line = p.drawdownMarkToMarket.value_or(false)
                               ? "Max drawdown (daily mark-to-market, from peak equity)"
                               : "Max drawdown (closed trades, from peak equity)";
        line += ": " + percent1(*p.maxDrawdownPercent);
        if (p.maxDrawdownDollars)
            line += " (" + settings::formatSignedDollars(*p.maxDrawdownDollars) + ")";
        if (p.maxDrawdownAt)
            line += " \u00b7 " + runLogReportDate(*p.maxDrawdownAt, RunLogReportTime::none);
        lines.push_back(std::move(line));
    }
    // A second drawdown with its own label, so that it can stand beside the line above without
    // being taken for the same curve.
    if (p.closedTradeMaxDrawdownPercent) {
        std::string line =
            "Closed-trades-only drawdown: " + percent1(*p.closedTradeMaxDrawdownPercent);
        if (p.closedTradeMaxDrawdownDollars)
            line += " (" + settings::formatSignedDollars(*p.closedTradeMaxDrawdownDollars) + ")";
        lines.push_back(std::move(line));
    }
    // The low point needs both the return and the equity, as the sentence is built around the two;
    // the P/L is added when known.
    if (p.closedTradeTroughEquity && p.closedTradeTroughReturnPercent) {
        std::string line =
            "Closed-trades-only low point: " + percent1(*p.closedTradeTroughReturnPercent) +
            " \u00b7 equity ~$" + fixed(*p.closedTradeTroughEquity, 0);
        if (p.closedTradeTroughPnL)
            line += " \u00b7 P/L " + settings::formatSignedDollars(*p.closedTradeTroughPnL);
        lines.push_back(std::move(line));
    }
    if (p.worstOpenLoss) {
        std::string line =
            "Worst open-position paper loss: " + settings::formatSignedDollars(*p.worstOpenLoss);
        if (p.worstOpenLossAt)
            line += " \u00b7 " + runLogReportDate(*p.worstOpenLossAt, RunLogReportTime::none);
        // Shows how much of the loss rests on real prices: 12 of 15 positions priced reads "12/15
        // positions priced". It needs both counts.
        if (p.markedPositions && p.totalPositions)
            line += " \u00b7 " + integer(*p.markedPositions) + "/" + integer(*p.totalPositions) +
                    " positions priced";
        lines.push_back(std::move(line));
    }
    if (p.troughEquity && p.troughReturnPercent) {
        // Named for its curve, as the drawdown is: the closed-trade curve's low point differs.
        std::string line = p.drawdownMarkToMarket.value_or(false)
                               ? "Low point (daily mark-to-market): "
                               : "Low point (closed trades): ";
        line += percent1(*p.troughReturnPercent) + " \u00b7 equity ~$" + fixed(*p.troughEquity, 0);
        if (p.troughPnL) line += " \u00b7 P/L " + settings::formatSignedDollars(*p.troughPnL);
        if (p.troughAt) line += " \u00b7 " + runLogReportDate(*p.troughAt, RunLogReportTime::none);
        lines.push_back(std::move(line));
    }
    if (p.equityCapitalBasis)
        lines.push_back("Equity curve basis: $" + fixed(*p.equityCapitalBasis, 0) + " (" +
                        (s.capitalLimitEnabled ? "starting cap" : "peak deployed") + ")");
    lines.emplace_back();
}

// Lists the size of each successive open trade on a card, growing by the step percent each time.
// With a notional of 1000, a step of 10 and three positions the sizes are 1000, 1100 and 1210. The
// percent is clamped to 0 to 100, and a step of 0 repeats the notional.
std::string scaleInSizes(const BacktestRunLogSettings& s) {
    const double c =
        static_cast<double>(std::clamp<std::int64_t>(s.scaleInStepPercent, 0, 100)) / 100.0;
    std::string out;
    for (std::int64_t i = 0; i < s.maxOpenPositionsPerCard; ++i) {
        const double multiplier = (c > 0 && i > 0) ? std::pow(1.0 + c, static_cast<double>(i)) : 1;
        if (i > 0) out += " \u2192 ";
        // Each size is computed from the notional and rounded once, so rounding does not build up:
        // 25 at 10% gives 28 and then 30, where growing the rounded 28 would give 31.
        out += "$" + fixed(std::round(static_cast<double>(s.tradeNotionalUSD) * multiplier), 0);
    }
    return out;
}

// Lists the settings the run used. Optional features get a line when they are switched on, so a
// missing line means the feature was off or had nothing to act on.
void settingsBlock(std::vector<std::string>& lines, const BacktestRunLogSettings& s) {
    lines.push_back("Settings");
    lines.push_back(std::string(8, '-'));
    lines.push_back(s.modeSummary);
    // Putting the patterns into a set drops duplicates and fixes the order, so the preset name
    // does not depend on how the log listed them.
    lines.push_back("Patterns: " + settings::patternPresetName(std::set<std::int64_t>(
                                       s.enabledPatterns.begin(), s.enabledPatterns.end())));
    lines.push_back("Trade notional (start): $" + integer(s.tradeNotionalUSD));
    // With a single position per card there is no extra trade to scale or to space, so neither
    // this line nor the spacing line is printed, whatever their settings hold.
    if (s.scaleInStepPercent > 0 && s.maxOpenPositionsPerCard > 1)
        lines.push_back("Scale-in: +" + integer(s.scaleInStepPercent) + "% per extra open trade (" +
                        scaleInSizes(s) + ")");
    if (s.maxOpenPositionsPerCard > 1)
        lines.push_back("Entry spacing per card: " +
                        std::string(settings::durationText(s.entrySpacing)));
    if (s.minimumHold != settings::MinimumHold::off)
        lines.push_back(
            "Minimum hold: " + std::string(settings::durationText(s.minimumHold)) + " \u2014 " +
            (s.minimumHoldAllowsTakeProfit ? "no stop-loss / time exit (TP still allowed)"
                                           : "no exits at all"));
    // Marked as the start value, as the notional is, because compounding can move both; the final
    // values stand in the compounding block.
    if (s.capitalLimitEnabled)
        lines.push_back("Capital limit (start): $" + integer(s.capitalLimitUSD));
    if (s.perCardBankrollEnabled)
        lines.push_back("Starting bankroll: $" + integer(s.perCardBankrollUSD));
    if (s.volumeFilterEnabled)
        lines.push_back("Volume filter: last 3-bar avg > " + fixed(s.volumeMultiplier, 1) +
                        "\u00d7SMA20");
    if (s.tradingHoursEnabled)
        lines.push_back(
            "Entry hours: " +
            settings::tradingHoursRangeLabel(s.tradingHoursStartMinutes, s.tradingHoursEndMinutes));
    lines.push_back("RSI offsets: up " + signedWhole(s.rsiUpOffset) + " / down " +
                    signedWhole(s.rsiDownOffset) + " \u00b7 Stoch: up " +
                    signedWhole(s.stoUpOffset) + " / down " + signedWhole(s.stoDownOffset));
    lines.emplace_back();
}

// One compounding step as a line: date, change, then the cap and trade size that hold after it. A
// step that paid at least one dollar of tax is shown as the year-end withdrawal, any other as
// profit or loss put into the book.
std::string stepLine(const capital::CompoundCapStep& step) {
    std::string line = "  " + runLogReportDate(step.timestamp, RunLogReportTime::none) + " \u00b7 ";
    if (step.taxPaidUSD < 1) {
        // The sign is written before the dollar sign, so the amount itself is negated when below
        // zero: -250 reads as a minus followed by $250.
        line += step.profitReinvestedUSD >= 0 ? "+" : kMinusSign;
        line += "$" + integer(step.profitReinvestedUSD < 0 ? -step.profitReinvestedUSD
                                                           : step.profitReinvestedUSD);
    } else {
        line += std::string("year-end tax ") + kMinusSign + "$" + integer(step.taxPaidUSD);
    }
    line += " \u2192 cap $" + integer(step.capitalLimitUSD) + " \u00b7 $" +
            integer(step.tradeNotionalUSD) + "/trade";
    return line;
}

// Describes how the cap and trade size moved. The caller passes no snapshot whose period is off,
// which is why the title can call everything but quarterly monthly.
void compoundingBlock(std::vector<std::string>& lines,
                      const capital::BacktestCompoundingSnapshot& c,
                      const BacktestRunLogSettings& s) {
    using settings::BacktestCompoundTaxMode;
    // This value from the settings drives the title and the notes, while the line on where the P/L
    // went prints the percent held in the snapshot.
    const std::int64_t aggr = s.backtestCompoundingAggressionPercent;
    const bool taxOn = c.taxMode != BacktestCompoundTaxMode::off;
    const bool business = c.taxMode == BacktestCompoundTaxMode::businessIncome;
    std::string title = "Compounding (";
    title += c.period == settings::BacktestCompoundingPeriod::quarterly ? "Quarterly" : "Monthly";
    title += " \u00b7 ";
    title += c.allocation == settings::BacktestCompoundingAllocation::perCard ? "Per card"
                                                                              : "Shared (equal)";
    // At 100 all profit is reinvested and the title need not say so. The same limit of 99 picks
    // the closing note below, so the two must change together.
    if (aggr <= 99) title += " \u00b7 reinvest " + integer(aggr) + "%";
    // The rates are fixed text: the tax amounts printed below come ready from the snapshot, and
    // nothing here computes with these percentages.
    if (taxOn) title += std::string(" \u00b7 ") + (business ? "biz ~46%" : "CG ~23%");
    title += ")";
    lines.push_back(std::move(title));
    lines.push_back(std::string(24, '-'));
    lines.push_back("Start cap: $" + integer(c.initialCapitalLimitUSD) + " \u2192 Final cap: $" +
                    integer(c.finalCapitalLimitUSD));
    lines.push_back("Start notional: $" + integer(c.initialTradeNotionalUSD) + " \u2192 Final " +
                    (c.allocation == settings::BacktestCompoundingAllocation::perCard
                         ? "average notional"
                         : "notional") +
                    ": $" + integer(c.finalTradeNotionalUSD));
    // The net is the sum of the three parts: 700 in the book, 100 withdrawn and 200 tax make 1000.
    // Each is rounded on its own, so the printed parts can miss the printed net by a dollar or so.
    lines.push_back("Where P/L went: book $" + fixed(c.totalAfterTaxReinvested, 0) +
                    " \u00b7 cash withdrawn $" + fixed(c.totalCashWithdrawn, 0) + " (" +
                    integer(c.aggressionPercent) + "% reinvest) \u00b7 tax $" +
                    fixed(c.totalTaxPaid, 0) + " = net $" +
                    fixed(c.totalAfterTaxReinvested + c.totalCashWithdrawn + c.totalTaxPaid, 0));
    if (taxOn) {
        lines.push_back("Pretax reinvested: $" + fixed(c.totalProfitReinvested, 0) +
                        " \u00b7 After tax in book: $" + fixed(c.totalAfterTaxReinvested, 0) +
                        " across " + integer(c.compoundStepCount) + " steps (" +
                        (business ? "Business income ~46%" : "Capital gains ~23%") +
                        ", yearly net)");
        lines.push_back(
            "NOTE: Monthly/quarterly steps compound pretax (profits \u00d7 aggression%; losses "
            "100%). Tax is withdrawn once per calendar year on that year's full pretax net if "
            "positive (intra-year losses offset wins).");
    } else {
        lines.push_back("Net reinvested (profit \u2212 drawdown): $" +
                        fixed(c.totalProfitReinvested, 0) + " across " +
                        integer(c.compoundStepCount) + " steps");
        if (aggr > 99)
            lines.push_back(
                "NOTE: Compounding applies each period's realized P/L to the cap + trade size "
                "during pass 2 \u2014 profits scale up, losing periods (drawdowns) scale back "
                "down (floored at the minimums), affecting which later signals fit.");
        else
            lines.push_back("NOTE: " + integer(aggr) +
                            "% of each period\u2019s profits hit the book; the rest is treated as "
                            "cash withdrawn. Losses always scale the book at 100% (floored at the "
                            "minimums).");
    }
    // Shows the first steps in the snapshot's order and counts the rest: 30 steps give 24 lines
    // and "+ 6 more steps".
    for (std::size_t i = 0; i < c.steps.size() && i < kStepLines; ++i)
        lines.push_back(stepLine(c.steps[i]));
    if (c.steps.size() > kStepLines)
        lines.push_back("  \u2026 + " +
                        integer(static_cast<std::int64_t>(c.steps.size() - kStepLines)) +
                        " more steps (see JSON)");
    lines.emplace_back();
}

// Splits closed trades by side in one pass over the events, keeping running totals instead of
// copying trades. Without a closed event that has a side the whole block, heading included, is
// left out.
void longShortBlock(std::vector<std::string>& lines, const BacktestRunLogTradeEvents& events) {
    struct Side {
        std::int64_t count = 0;
        std::int64_t wins = 0;
        double pnl = 0;
        double winning = 0;
        double losing = 0;
    };
    Side longSide;
    Side shortSide;
    bool any = false;
    events.forEach([&](const BacktestRunLogTradeEvent& e) {
        if (e.kind != "closed" || !e.side) return;
        any = true;
        // The side is compared without regard to case, so "Long" and "long" count together; the
        // event kind above must match exactly.
        const std::string side = lowercase(*e.side);
        Side* target = side == "long" ? &longSide : side == "short" ? &shortSide : nullptr;
        if (!target) return;
        // A trade without a profit figure counts as 0: it adds nothing to the P/L but still lowers
        // the average per trade.
        const double profit = e.profit.value_or(0);
        ++target->count;
        // Wins follow the event's own flag, while the winning and losing sums follow the sign of
        // the profit. A profit of exactly 0 goes to the losing sum and leaves it unchanged.
        if (e.isWin) ++target->wins;
        target->pnl += profit;
        if (profit > 0)
            target->winning += profit;
        else
            target->losing += profit;
    });
    if (!any) return;
    lines.push_back("Long vs Short");
    lines.push_back(std::string(13, '-'));
    const auto sideLine = [&](const char* name, const Side& side) {
        // Leaves out a side without trades, which also keeps the divisions by n below from
        // dividing by zero.
        if (side.count == 0) return;
        const double n = static_cast<double>(side.count);
        // Winning sum over losing sum: 300 won against 150 lost gives 2.00. A side without losses
        // has no such ratio and shows a dash.
        const std::string pf =
            side.losing < 0 ? fixed(side.winning / -side.losing, 2) : std::string(kEmDash);
        lines.push_back(
            std::string(name) + " \u00b7 " + integer(side.count) + " trades \u00b7 win " +
            percent1(static_cast<double>(side.wins) / n * 100.0) + " \u00b7 P/L $" +
            fixed(side.pnl, 2) + " \u00b7 $" + fixed(side.pnl / n, 2) + "/trade \u00b7 PF " + pf);
    };
    sideLine("Long", longSide);
    sideLine("Short", shortSide);
    lines.emplace_back();
}

void topCardsBlock(std::vector<std::string>& lines, const std::vector<BacktestRunLogCard>& cards) {
    lines.push_back("Top cards by P/L");
    lines.push_back(std::string(16, '-'));
    // Sorts pointers, so the cards are not copied and the payload keeps its own order. The
    // pointers stay valid because the card list is not changed here.
    std::vector<const BacktestRunLogCard*> sorted;
    sorted.reserve(cards.size());
    for (const auto& c : cards) sorted.push_back(&c);
    // Highest profit first; the stable sort keeps cards with equal P/L in the payload's order, so
    // the same payload gives the same list each time.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->netPnL > b->netPnL; });
    for (std::size_t i = 0; i < sorted.size() && i < kTopCards; ++i) {
        const auto& c = *sorted[i];
        lines.push_back(c.symbol + " \u00b7 " + c.granularity + " \u00b7 $" + fixed(c.netPnL, 2) +
                        " \u00b7 " + integer(c.totalTrades) + " trades \u00b7 peak ~$" +
                        fixed(c.maxDeployedPeak, 0));
    }
    lines.emplace_back();
}

}  // namespace

// Takes seconds since 1970 and gives the date, with the time after it unless the style asks for
// none. The text depends on the machine's time zone and on the default locale.
std::string runLogReportDate(double time, RunLogReportTime style) {
    const QLocale locale;
    // A NaN or infinite time becomes 0, the start of 1970, as casting it to an integer would be
    // undefined. Floor drops the fraction downwards, also before 1970: -0.5 becomes -1, not 0.
    const auto seconds = static_cast<qint64>(std::floor(std::isfinite(time) ? time : 0));
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);  // local time
    QString text = locale.toString(when.date(), settings::abbreviatedDateFormat(locale));
    if (style != RunLogReportTime::none)
        text += QStringLiteral(", ") + locale.toString(when.time(), timeFormat(locale, style));
    return text.toStdString();
}

std::string runLogTextReport(const BacktestRunLogPayload& payload, const std::string& appName,
                             const std::string& folderPath) {
    std::vector<std::string> lines;
    headerBlock(lines, payload.meta, appName);
    portfolioBlock(lines, payload.portfolio, payload.settings, payload.cards);
    settingsBlock(lines, payload.settings);
    // A snapshot whose period is off counts as no compounding. The reminder about the cap is then
    // printed if a capital limit was set; with neither, the report goes straight on to the sides.
    if (payload.compounding &&
        payload.compounding->period != settings::BacktestCompoundingPeriod::off) {
        compoundingBlock(lines, *payload.compounding, payload.settings);
    } else if (payload.settings.capitalLimitEnabled) {
        lines.push_back("Peak deployed should stay at or below the active cap during pass 2.");
        lines.emplace_back();
    }
    longShortBlock(lines, payload.tradeEvents);
    topCardsBlock(lines, payload.cards);
    lines.push_back("Files");
    lines.push_back(std::string(5, '-'));
    lines.push_back(
        "JSON includes: settings, all trade events, deployment timeline sample, per-card "
        "summaries.");
    lines.push_back("Folder: " + folderPath);

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The newline goes between lines, so the text does not end with one.
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace quillex::runall
