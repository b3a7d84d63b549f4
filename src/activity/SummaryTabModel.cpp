/*
 * Turns activity summaries, compounding figures and trade events into the texts, tints and
 * visibility flags of the Summary tab, without touching a widget. summaryTabModel is the main
 * path: it fills a fresh model from one inputs struct, so nothing carries over between calls. Two
 * steps come before it: forgoneEntries walks all events and cuts the list of blocked entries to
 * the newest, and summaryPass1Stats decides whether pass-1 figures may be shown. Their results
 * enter through the inputs.
 */
#include "activity/SummaryTabModel.h"

#include <algorithm>
#include <cctype>

#include "platform/NumberText.h"
#include "session/ActivityTimeOrder.h"
#include "settings/DateTexts.h"
#include "settings/Formatters.h"

namespace quillex::activity {
namespace {

using session::SessionActivitySummary;
using session::TradeActivityEvent;

const char* const kMiddleDot = " \u00B7 ";
const char* const kMissing = "\u2014";

// Falls back to plain digits when the formatter returns an empty text, so a count does not
// disappear from its line.
std::string grouped(std::int64_t count) {
    std::string text = settings::formatWholeNumber(count);
    return text.empty() ? platform::integerText(count) : text;
}

// Tests the amount before any rounding for display; exactly 0 gets the neutral tint.
SummaryTint moneyTint(double amount) {
    if (amount > 0) return SummaryTint::green;
    if (amount < 0) return SummaryTint::red;
    return SummaryTint::secondary;
}

std::string holdText(const std::optional<double>& minutes) {
    // A dash means no value is known; a hold of 0 minutes is a value and is formatted.
    return minutes ? settings::formatHoldMinutes(*minutes) : std::string(kMissing);
}

// "long" → "Long": the first letter up, the rest down (sides are plain ASCII words).
std::string capitalized(std::string_view text) {
    std::string out(text);
    bool first = true;
    for (char& c : out) {
        // std::toupper and its relatives are undefined for negative values, which a plain char can
        // hold, so the byte is made unsigned first.
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(first ? std::toupper(u) : std::tolower(u));
        // Whitespace starts a new word, so "long side" would become "Long Side".
        first = std::isspace(u) != 0;
    }
    return out;
}

SummaryMetricRow row(std::string label, std::string value, SummaryTint tint, bool shown = true) {
    return {shown, std::move(label), std::move(value), tint};
}

// The sort key and the position of an event, so that ordering moves small pairs and not whole
// events.
struct TimedIndex {
    double time;
    std::size_t index;
};

}  // namespace

// Counts all forgone entries but copies at most limit of them, newest first and in list order
// among equal times. Lists already in time order are read from the back; others go through a
// partial sort that gives the same order. No entries, or a limit of 0, gives an empty list with
// the count still right.
ForgoneEntries forgoneEntries(std::span<const TradeActivityEvent> events, std::size_t limit) {
    std::vector<TimedIndex> forgone;
    bool ordered = true;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TradeActivityEvent& e = events[i];
        if (e.kind != TradeActivityEvent::Kind::forgone) continue;
        // Compares with the previous forgone entry alone, so disorder among other kinds of event
        // does not force the sort. Once an entry is out of order, the flag stays false.
        if (ordered && !forgone.empty() && session::timeBefore(e.time, forgone.back().time)) {
            ordered = false;
        }
        forgone.push_back({e.time, i});
    }

    ForgoneEntries result;
    result.count = static_cast<std::int64_t>(forgone.size());
    const std::size_t wanted = std::min(limit, forgone.size());
    result.newest.reserve(wanted);
    // Two times are equal when neither is before the other, which keeps this test in line with the
    // ordering used for the sort.
    auto sameTime = [](double a, double b) {
        return !session::timeBefore(a, b) && !session::timeBefore(b, a);
    };

    if (ordered) {
        // Newest run of equal times first; inside a run, list order.
        std::size_t end = forgone.size();
        // Takes one run of equal times per round. For times 1, 2, 2, 3 and a limit of 3, the first
        // round takes index 3, the second finds the run 1 to 2 and appends it forwards, giving 3,
        // 1, 2.
        while (end > 0 && result.newest.size() < wanted) {
            std::size_t start = end - 1;
            while (start > 0 && sameTime(forgone[start - 1].time, forgone[end - 1].time)) --start;
            // The limit may fall inside a run: with a limit of 2 the same list gives 3, 1.
            for (std::size_t k = start; k < end && result.newest.size() < wanted; ++k) {
                result.newest.push_back(events[forgone[k].index]);
            }
            end = start;
        }
        return result;
    }

    // Later first, then list order: the head of a stable sort by time, newest first.
    auto newerFirst = [](const TimedIndex& a, const TimedIndex& b) {
        if (session::timeBefore(b.time, a.time)) return true;
        if (session::timeBefore(a.time, b.time)) return false;
        // partial_sort does not keep equal elements in order, so the position settles ties and
        // makes the result the same as on the ordered path.
        return a.index < b.index;
    };
    // wanted is at most the size, so head stays within the list; entries behind it are left
    // unsorted.
    const auto head = forgone.begin() + static_cast<std::ptrdiff_t>(wanted);
    std::partial_sort(forgone.begin(), head, forgone.end(), newerFirst);
    for (auto it = forgone.begin(); it != head; ++it) result.newest.push_back(events[it->index]);
    return result;
}

// Withholds the stats while a running pass enforces the capital cap, and also when they hold no
// closed trade. Once the run has ended the two pass flags no longer matter, even if they are still
// set.
std::optional<capital::BacktestPass1Stats> summaryPass1Stats(
    const std::optional<capital::BacktestPass1Stats>& stats, bool isRunning,
    bool usingCapitalCapPass, bool capitalEnforcementPass) {
    if (isRunning && usingCapitalCapPass && capitalEnforcementPass) return std::nullopt;
    if (!stats || stats->closedTrades <= 0) return std::nullopt;
    return stats;
}

// Leaves out parts that are zero: 12 closed, 0 open and 3 forgone give "12 closed · 3 forgone".
// The open count is passed in separately and not taken from the summary.
std::string summaryCountsLine(const SessionActivitySummary& summary,
                              std::int64_t totalOpenPositions) {
    std::string line = grouped(summary.closedTrades) + " closed";
    if (totalOpenPositions > 0) line += kMiddleDot + grouped(totalOpenPositions) + " still open";
    if (summary.forgoneEvents > 0) line += kMiddleDot + grouped(summary.forgoneEvents) + " forgone";
    return line;
}

// Losses are the closed trades that were not wins: 25 wins of 40 with 3 forgone give "Pass 1: 25 /
// 15 · 3 skipped". The skipped count comes from the caller, not from the pass-1 stats.
std::string pass1WinLossCaption(const capital::BacktestPass1Stats& stats,
                                std::int64_t forgoneEvents) {
    std::string caption =
        "Pass 1: " + grouped(stats.wins) + " / " + grouped(stats.closedTrades - stats.wins);
    if (forgoneEvents > 0) caption += kMiddleDot + grouped(forgoneEvents) + " skipped";
    return caption;
}

std::string profitFactorText(const SessionActivitySummary& summary) {
    // Gross loss is held as a negative number, hence the sign change: 300 against -150 gives
    // "2.00". Without a loss the ratio has no divisor and a dash is shown.
    if (summary.grossLoss < 0)
        return platform::fixedText(summary.grossProfit / -summary.grossLoss, 2);
    return kMissing;
}

std::string sideStatsLine(const SessionActivitySummary& summary) {
    // Sides without a closing are never listed; a zero count still must not divide.
    const double perTrade =
        summary.closedTrades > 0 ? summary.netPnL / static_cast<double>(summary.closedTrades) : 0;
    // winRate is already a percentage, so 62.5 prints as "62.5%" without scaling.
    return grouped(summary.closedTrades) + " trades" + kMiddleDot + "win " +
           platform::fixedText(summary.winRate, 1) + "%" + kMiddleDot +
           settings::formatSignedDollars(perTrade) + "/trade" + kMiddleDot + "PF " +
           profitFactorText(summary);
}

std::string forgoneReasonLabel(const TradeActivityEvent& event) {
    if (!event.forgoneReason) return "Blocked";
    // There is no default case, so a compiler can warn when a reason is added without a label; a
    // value outside the named ones falls through to "Blocked".
    switch (*event.forgoneReason) {
        case TradeActivityEvent::ForgoneReason::capitalLimit:
            return "Capital limit";
        case TradeActivityEvent::ForgoneReason::cardBankroll:
            return "Starting bankroll";
    }
    return "Blocked";
}

// Fills the model section by section in the order of the tab. Optional inputs that are absent
// leave their part of the model at its defaults.
SummaryTabModel summaryTabModel(const SummaryTabInputs& in) {
    const SessionActivitySummary& s = in.summary;
    SummaryTabModel m;

    // Performance.
    const double total = s.netPnL + s.unrealizedPnL;
    m.total = settings::formatSignedDollars(total);
    m.totalTint = moneyTint(total);
    m.countsLine = summaryCountsLine(s, in.totalOpenPositions);
    m.performanceRows[realizedRow] =
        row("Realized P/L", settings::formatSignedDollars(s.netPnL), moneyTint(s.netPnL));
    // The row is filled even at 0 and merely marked as not shown.
    m.performanceRows[unrealizedRow] =
        row("Unrealized (open)", settings::formatSignedDollars(s.unrealizedPnL),
            moneyTint(s.unrealizedPnL), s.unrealizedPnL != 0);
    // The label gives the share taken out, the complement of the aggression percentage: 70 yields
    // "30% of profits".
    if (in.compounding && in.compounding->totalCashWithdrawn > 0) {
        m.performanceRows[cashRow] = row(
            "Cash withdrawn (" + platform::integerText(100 - in.compounding->aggressionPercent) +
                "% of profits)",
            "~" + settings::formatWholeDollars(in.compounding->totalCashWithdrawn),
            SummaryTint::purple);
    }
    // The amount is held as a positive number, so the minus sign is put in front as text.
    if (in.compounding && in.compounding->totalTaxPaid > 0) {
        m.performanceRows[taxRow] = row(
            "Year-end tax", "\u2212~" + settings::formatWholeDollars(in.compounding->totalTaxPaid),
            SummaryTint::orange);
    }

    // Tiles.
    const double need = in.breakEvenWinRate.value_or(50);
    // A reference into the model, as are the two below, so the captions added further down land in
    // the same tiles.
    SummaryStatTile& winRate = m.tiles[winRateTile];
    winRate.title =
        "Win rate" + std::string(kMiddleDot) + "need " + platform::fixedText(need, 0) + "%";
    winRate.value = platform::fixedText(s.winRate, 1) + "%";
    // Without closed trades there is no rate to judge and the tile stays green. The comparison
    // uses the exact need, not the whole number in the title: with a need of 54.6, a rate of 54.7
    // is green although the title says 55.
    winRate.tint = s.closedTrades == 0 || s.winRate >= need ? SummaryTint::green : SummaryTint::red;
    SummaryStatTile& winsLosses = m.tiles[winsLossesTile];
    winsLosses.title = in.optionHold ? "W / Exp" : "W / L";
    winsLosses.value = grouped(s.wins) + " / " + grouped(s.losses);
    winsLosses.tint = SummaryTint::blue;
    SummaryStatTile& hold = m.tiles[averageHoldTile];
    hold.title = "Avg hold";
    hold.value = holdText(s.averageHoldMinutes);
    hold.tint = SummaryTint::orange;
    if (in.pass1) {
        const capital::BacktestPass1Stats& p = *in.pass1;
        // Guards the division for callers that fill pass1 without summaryPass1Stats. For 30 wins
        // of 40 the rate is 75.
        const double rate = p.closedTrades > 0 ? static_cast<double>(p.wins) /
                                                     static_cast<double>(p.closedTrades) * 100
                                               : 0;
        winRate.caption = "Pass 1: " + platform::fixedText(rate, 1) + "%" + kMiddleDot +
                          grouped(p.closedTrades) + " trades";
        winsLosses.caption = pass1WinLossCaption(p, s.forgoneEvents);
        hold.caption = "Pass 1: " + holdText(p.averageHoldMinutes);
    }

    // Breakdown.
    m.breakdownRows[grossProfitRow] =
        row("Gross profit", settings::formatSignedDollars(s.grossProfit), SummaryTint::green);
    m.breakdownRows[grossLossRow] =
        row(in.optionHold ? "Gross expired" : "Gross loss",
            settings::formatSignedDollars(s.grossLoss), SummaryTint::red);
    if (s.medianHoldMinutes) {
        m.breakdownRows[medianHoldRow] =
            row("Median hold", settings::formatHoldMinutes(*s.medianHoldMinutes),
                SummaryTint::secondary);
    }
    if (s.longestHoldMinutes) {
        m.breakdownRows[longestHoldRow] =
            row("Longest hold", settings::formatHoldMinutes(*s.longestHoldMinutes),
                SummaryTint::secondary);
    }
    if (s.mostActiveSymbol) {
        m.breakdownRows[mostActiveRow] =
            row("Most active", *s.mostActiveSymbol, SummaryTint::secondary);
    }
    // Shown for any forgone entry, counting the capital-limit refusals only.
    m.breakdownRows[forgoneCapRow] = row("Forgone (capital cap)", grouped(s.forgoneCapitalLimit),
                                         SummaryTint::orange, s.forgoneEvents >= 1);

    // Sides.
    if (in.sides) {
        m.sides.reserve(in.sides->size());
        for (const session::SideActivitySummary& side : *in.sides) {
            SummarySideRow r;
            r.side = side.side;
            r.title = capitalized(side.side);
            // Compares the raw side text exactly, so a side other than "long" gets the red tint.
            r.titleTint = side.side == "long" ? SummaryTint::green : SummaryTint::red;
            r.net = settings::formatSignedDollars(side.summary.netPnL);
            r.netTint = moneyTint(side.summary.netPnL);
            r.statsLine = sideStatsLine(side.summary);
            m.sides.push_back(std::move(r));
        }
    }

    // Timeframes.
    m.winLossHeader = in.optionHold ? "W/Exp" : "W/L";
    // Without a list the rows stay empty, which applyTable takes as the reason to hide the whole
    // group.
    if (in.timeframes) {
        const auto& list = *in.timeframes;
        m.timeframeCategories.reserve(list.size());
        m.timeframeGains.reserve(list.size());
        m.timeframeLosses.reserve(list.size());
        m.timeframeRows.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const SessionActivitySummary& t = list[i].summary;
            m.timeframeCategories.push_back(list[i].granularity);
            // A timeframe at exactly 0 (only openings) is a zero-height gain.
            m.timeframeGains.push_back(t.netPnL >= 0 ? t.netPnL : 0.0);
            // Losses stay negative so their bars point down. The gain and loss lists must keep one
            // entry per category, as the chart matches them by position.
            m.timeframeLosses.push_back(t.netPnL < 0 ? t.netPnL : 0.0);
            SummaryTimeframeRow r;
            r.granularity = list[i].granularity;
            r.pnl = settings::formatSignedDollars(t.netPnL);
            r.pnlTint = moneyTint(t.netPnL);
            r.trades = grouped(t.closedTrades);
            // A timeframe with openings but no closings shows a dash, since 0% would read as all
            // trades lost.
            r.winPercent = t.closedTrades != 0 ? platform::fixedText(t.winRate, 0) + "%"
                                               : std::string(kMissing);
            r.winsLosses = grouped(t.wins) + "/" + grouped(t.losses);
            r.dividerBelow = i + 1 < list.size();
            m.timeframeRows.push_back(std::move(r));
        }
    }

    // Forgone entries: the prepared list decides once it belongs to these events; until then
    // the summary's count does.
    m.forgoneShown = in.forgone && in.forgoneCurrent ? in.forgone->count > 0 : s.forgoneEvents > 0;
    // Loading shows just while no list has ever arrived. With an older list at hand its rows
    // remain until the new one replaces them, so the group does not flicker between snapshots.
    m.forgoneLoading = m.forgoneShown && !in.forgone;
    if (m.forgoneShown && in.forgone) {
        m.forgoneRows.reserve(in.forgone->newest.size());
        for (const TradeActivityEvent& e : in.forgone->newest) {
            SummaryForgoneRow r;
            r.id = e.id;
            r.title = e.symbol + kMiddleDot + e.granularity;
            r.detail = e.patternFamilyLabel() + kMiddleDot +
                       (e.side ? capitalized(*e.side) : std::string(kMissing)) + kMiddleDot +
                       settings::abbreviatedDateTimeText(e.time).toStdString();
            r.reason = forgoneReasonLabel(e);
            m.forgoneRows.push_back(std::move(r));
        }
        const auto limit = static_cast<std::int64_t>(kForgoneRowLimit);
        // count covers all forgone entries while the rows stop at the limit, so 23 entries beyond
        // it give "+ 23 more". This relies on the list having been cut at kForgoneRowLimit;
        // another limit in forgoneEntries would make the number disagree with the rows.
        if (in.forgone->count > limit) {
            m.forgoneMoreLine = "+ " + platform::integerText(in.forgone->count - limit) + " more";
        }
    }
    return m;
}

}  // namespace quillex::activity
