/*
 * Condenses one card's trade events into totals and turns those into display texts and colours.
 * cardQuickStats filters and sorts the events, then walks them once, matching closings to openings
 * while it builds the sums, the streak and the profit curve. cardStatFigures formats the result
 * and uses holdText for the average hold. The walk depends on time order: the streak, the curve
 * and the choice of the oldest open entry would all be wrong without the sort.
 */
#include "app/cards/CardQuickStats.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/NumberText.h"
#include "settings/DateTexts.h"
#include "settings/Formatters.h"

namespace quillex::app {

using session::TradeActivityEvent;

namespace {

// Ascending with NaN last, so sorting and the open-entry map always have a total order.
struct TimeBefore {
    // With a plain <, NaN would seem equal to every number, which breaks the ordering std::sort
    // and std::map require. Here 3 comes before NaN, NaN before nothing, and two NaNs count as
    // equal.
    bool operator()(double a, double b) const {
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    }
};

QString fixed(double value, int decimals) {
    return QString::fromStdString(platform::fixedText(value, decimals));
}

QString signedDollars(double dollars) {
    return QString::fromStdString(settings::formatSignedDollars(dollars));
}

// A missing, zero or NaN value gets the neutral colour, so only a real gain or loss is coloured.
FigureColor signColor(std::optional<double> value) {
    if (!value || *value == 0 || std::isnan(*value)) return FigureColor::secondary;
    return *value > 0 ? FigureColor::green : FigureColor::red;
}

}  // namespace

CardQuickStats cardQuickStats(std::span<const TradeActivityEvent> events, std::string_view symbol,
                              std::string_view granularity) {
    // Compact copies of what the walk reads, sorted contiguously; the list position breaks
    // ties, so the order is the stable one without a pointer chase per comparison or step.
    struct Entry {
        double time;
        std::size_t position;
        double profit;
        double entryTime;
        bool opened;
        bool hasProfit;
        bool hasEntryTime;
        bool isWin;
    };
    std::vector<Entry> mine;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const TradeActivityEvent& e = events[i];
        if (e.kind != TradeActivityEvent::Kind::forgone && e.symbol == symbol &&
            e.granularity == granularity) {
            // Missing values are stored as 0, so the has flags must be checked to tell them from a
            // true 0.
            mine.push_back({e.time, i, e.profit.value_or(0), e.entryTime.value_or(0),
                            e.kind == TradeActivityEvent::Kind::opened, e.profit.has_value(),
                            e.entryTime.has_value(), e.isWin});
        }
    }
    // Both directions are tested before the position decides, so equal times, two NaNs included,
    // keep their order in the list.
    std::sort(mine.begin(), mine.end(), [](const Entry& x, const Entry& y) {
        if (TimeBefore{}(x.time, y.time)) return true;
        if (TimeBefore{}(y.time, x.time)) return false;
        return x.position < y.position;
    });

    CardQuickStats stats;
    // Open entry times with their multiplicity: the oldest is the first, an equal one is found
    // without a walk.
    std::map<double, int, TimeBefore> open;
    double holdSum = 0;
    int holdCount = 0;
    double cumulative = 0;
    std::vector<double> sums;
    for (const Entry& entryRecord : mine) {
        const Entry* e = &entryRecord;
        if (e->opened) {
            ++open[e->time];
            // The walk is in time order, so plain overwriting leaves the latest time.
            stats.lastTradeAt = e->time;
            continue;
        }
        // An event that is neither an opening nor carries a profit changes nothing: its position
        // stays open and the last trade time is kept.
        if (!e->hasProfit) continue;
        const double profit = e->profit;
        stats.lastTradeAt = e->time;
        std::optional<double> entry;
        if (e->hasEntryTime) entry = e->entryTime;
        // A closing without its own entry time is matched to the oldest opening. With openings at
        // 0 and 600, a closing at 1200 takes 0 and adds 20 minutes.
        if (!entry && !open.empty()) entry = open.begin()->first;
        if (entry) {
            auto it = open.find(*entry);
            // If no opening has this exact time, the oldest one is used up instead, so the open
            // count still falls; the hold time keeps the closing's own entry time.
            if (it == open.end()) it = open.begin();
            // The end check must come first, as there may be no opening at all. Of two openings at
            // the same time, one closing lowers the count to 1 and the key stays.
            if (it != open.end() && --it->second == 0) open.erase(it);
            holdSum += (e->time - *entry) / 60.0;
            ++holdCount;
        }
        // Wins and losses follow the event's own flag, while the gross sums and their counts below
        // follow the sign of the profit. A profit of 0 therefore counts in the win rate but in
        // neither average.
        if (e->isWin) {
            ++stats.wins;
        } else {
            ++stats.losses;
        }
        if (profit > 0) {
            stats.grossWin += profit;
            ++stats.winCount;
        } else if (profit < 0) {
            stats.grossLoss += profit;
            ++stats.lossCount;
        }
        stats.best = stats.best ? std::max(*stats.best, profit) : profit;
        stats.worst = stats.worst ? std::min(*stats.worst, profit) : profit;
        // The sign holds the direction and the size holds the length: after three wins the streak
        // is 3, the next loss makes it -1 and another -2.
        if (e->isWin) {
            stats.streak = stats.streak <= 0 ? 1 : stats.streak + 1;
        } else {
            stats.streak = stats.streak >= 0 ? -1 : stats.streak - 1;
        }
        cumulative += profit;
        sums.push_back(cumulative);
    }
    // Openings no closing has used up are the positions still open.
    for (const auto& [time, count] : open) stats.openCount += count;
    if (holdCount > 0) stats.avgHoldMinutes = holdSum / holdCount;

    const int n = static_cast<int>(sums.size());
    if (n > 0) {
        // Rounds the step up so that long histories stay within the limit. With a limit of 100,
        // 250 closings would give a step of 3.
        const int stride =
            std::max(1, (n + CardQuickStats::kMaxCurveSteps - 1) / CardQuickStats::kMaxCurveSteps);
        stats.curve.reserve(static_cast<std::size_t>(n / stride + 2));
        stats.curve.push_back({0, 0});
        // The index counts closings, so point i takes the sum after the i-th one, stored at i - 1.
        // The origin was added first, so the curve starts at zero profit.
        for (int i = stride; i <= n; i += stride) stats.curve.push_back({i, sums[i - 1]});
        // The last step can miss the end: steps of 3 over 250 stop at 249, and this adds 250 so
        // the curve ends at the true total.
        if (stats.curve.back().index != n) stats.curve.push_back({n, sums.back()});
    }
    return stats;
}

QString holdText(double minutes) {
    // Each limit is compared in minutes before rounding: 89 reads "89m", 90 reads "1.5h", 2880
    // reads "2d" and 86400 reads "2.0mo", a month being 43776 / 1440 = 30.4 days.
    if (!std::isfinite(minutes)) return QStringLiteral("\u2014");
    if (minutes < 90) return fixed(minutes, 0) + QLatin1Char('m');
    if (minutes < 2880) return fixed(minutes / 60, 1) + QLatin1Char('h');
    if (minutes < 86400) return fixed(minutes / 1440, 0) + QLatin1Char('d');
    return fixed(minutes / 43776, 1) + QStringLiteral("mo");
}

// Adds the same eight figures in the same order whatever the data, with a dash where there is no
// value, so positions in the list are stable.
std::vector<StatFigure> cardStatFigures(const CardQuickStats& stats, double needPercent) {
    const QString missing = QStringLiteral("\u2014");
    std::vector<StatFigure> figures;
    figures.reserve(8);

    const int total = stats.wins + stats.losses;
    const QString caption = QString::number(stats.wins) + QStringLiteral("W \u00b7 ") +
                            QString::number(stats.losses) + QStringLiteral("L \u00b7 need ") +
                            fixed(needPercent, 0) + QLatin1Char('%');
    if (total > 0) {
        const double rate = 100.0 * stats.wins / total;
        // The colour compares the unrounded rate, while the text shows it without decimals.
        figures.push_back({QStringLiteral("Win rate"), fixed(rate, 0) + QLatin1Char('%'),
                           rate >= needPercent ? FigureColor::green : FigureColor::red, caption});
    } else {
        figures.push_back({QStringLiteral("Win rate"), missing, FigureColor::secondary, caption});
    }

    QString factor = missing;
    // The gross loss is zero or negative, hence the minus: 300 won and -150 lost give 2.00. Gains
    // without a loss show infinity, and neither shows the dash.
    if (stats.grossLoss < 0) {
        factor = fixed(stats.grossWin / -stats.grossLoss, 2);
    } else if (stats.grossWin > 0) {
        factor = QStringLiteral("\u221e");
    }
    // The zero test comes first to keep the division from running without losses.
    const bool factorGood = stats.grossLoss == 0 || stats.grossWin / -stats.grossLoss >= 1;
    figures.push_back({QStringLiteral("Profit factor"), factor,
                       factorGood ? FigureColor::green : FigureColor::red,
                       QStringLiteral("wins \u00f7 losses")});

    figures.push_back(
        {QStringLiteral("Avg win"),
         stats.winCount > 0 ? signedDollars(stats.grossWin / stats.winCount) : missing,
         FigureColor::green,
         {}});
    figures.push_back(
        {QStringLiteral("Avg loss"),
         stats.lossCount > 0 ? signedDollars(stats.grossLoss / stats.lossCount) : missing,
         stats.lossCount > 0 ? FigureColor::red : FigureColor::secondary,
         {}});
    figures.push_back({QStringLiteral("Best"),
                       stats.best ? signedDollars(*stats.best) : missing,
                       signColor(stats.best),
                       {}});
    figures.push_back({QStringLiteral("Worst"),
                       stats.worst ? signedDollars(*stats.worst) : missing,
                       signColor(stats.worst),
                       {}});
    figures.push_back({QStringLiteral("Avg hold"),
                       stats.avgHoldMinutes ? holdText(*stats.avgHoldMinutes) : missing,
                       FigureColor::primary,
                       {}});
    QString streak = missing;
    // The sign becomes the letter, so -2 reads "L2"; 0, with no closings yet, keeps the dash.
    if (stats.streak > 0) streak = QLatin1Char('W') + QString::number(stats.streak);
    if (stats.streak < 0) streak = QLatin1Char('L') + QString::number(-stats.streak);
    figures.push_back({QStringLiteral("Streak"),
                       streak,
                       stats.streak < 0 ? FigureColor::red : FigureColor::green,
                       {}});
    return figures;
}

QString openCountText(int openCount) {
    return QStringLiteral("\u00b7 ") + QString::number(openCount) + QStringLiteral(" open");
}

QString lastTradeText(double time) {
    // Beyond ±10^12 s no calendar date is meaningful.
    if (!std::isfinite(time) || std::abs(time) > 1e12) return {};
    return QStringLiteral("Last trade ") +
           settings::abbreviatedDateText(time, QTimeZone::systemTimeZone());
}

}  // namespace quillex::app
