#pragma once
// The figures of a card's statistics panel, computed from the trade-activity events of that
// card alone. Pure: it reads nothing but its arguments, so it runs on a worker.
#include <QString>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "session/TradeActivityEvent.h"

namespace quillex::app {

struct CardQuickStats {
    struct CurvePoint {
        int index = 0;   // closes so far
        double pnl = 0;  // cumulative profit after them
        bool operator==(const CurvePoint&) const = default;
    };

    static constexpr int kMaxCurveSteps = 120;

    int wins = 0;
    int losses = 0;
    double grossWin = 0;
    double grossLoss = 0;  // negative
    int winCount = 0;      // profit > 0
    int lossCount = 0;     // profit < 0
    std::optional<double> best;
    std::optional<double> worst;
    std::optional<double> avgHoldMinutes;
    int streak = 0;  // +n wins in a row, −n losses
    std::optional<double> lastTradeAt;
    int openCount = 0;
    std::vector<CurvePoint> curve;
};

// The events of one card (exact symbol and granularity, forgone openings left out), in stable
// time order, walked once. A close without a profit is ignored entirely.
CardQuickStats cardQuickStats(std::span<const session::TradeActivityEvent> events,
                              std::string_view symbol, std::string_view granularity);

// "90m", "1.5h", "2d", "1.2mo".
QString holdText(double minutes);

// How a figure's value is coloured.
enum class FigureColor { green, red, secondary, primary };

struct StatFigure {
    QString label;
    QString value;
    FigureColor color = FigureColor::primary;
    QString caption;  // empty: none
};

inline constexpr double kDefaultNeedPercent = 50;

// The eight cells of the panel's grid, row by row: win rate, profit factor, average win, average
// loss, best, worst, average hold, streak. needPercent: the break-even win rate.
std::vector<StatFigure> cardStatFigures(const CardQuickStats& stats, double needPercent);

// Texts of the panel's header.
QString openCountText(int openCount);  // "· 2 open"
QString lastTradeText(double time);    // "Last trade Dec 16, 2026" in the locale's short date

}  // namespace quillex::app
