/*
 * Builds a card's result text in one string, appending line by line and adding the last two lines
 * only when their figures are above zero.
 */
#include "capital/BacktestSummary.h"

#include "platform/NumberText.h"
#include "settings/Formatters.h"

namespace quillex::capital {

namespace {
constexpr const char* kDot = " \u00b7 ";
}

std::string BacktestSummary::cardText() const {
    using platform::appendFixed;
    using platform::appendInteger;
    std::string text;
    text.reserve(160);
    text += symbol;
    text += ' ';
    text += granularity;
    text += kDot;
    text += settings::holdMonthsLabel(months);
    text += kDot;
    appendInteger(text, candleCount);
    text += " candles\nTrades: ";
    appendInteger(text, totalTrades);
    text += " \u00b7 Wins: ";
    appendInteger(text, wins);
    text += " \u00b7 Losses: ";
    appendInteger(text, losses);
    text += "\nWin rate: ";
    appendFixed(text, winRate, 1);
    text += "%\nNet P/L: $";
    appendFixed(text, netPnL, 2);
    // The count of open positions decides for the whole line: with none open, deployed and
    // unrealized amounts are left out whatever they hold.
    if (openPositionsAtEnd > 0) {
        text += "\nStill open: ";
        appendInteger(text, openPositionsAtEnd);
        text += " \u00b7 Deployed ~$";
        appendFixed(text, deployedAtEnd, 0);
        if (unrealizedPnL != 0) {  // a NaN is shown too
            text += " \u00b7 Unrealized $";
            appendFixed(text, unrealizedPnL, 2);
        }
    }
    // A NaN peak fails this comparison, so unlike a NaN unrealized profit it leaves its line out.
    if (maxDeployedPeak > 0) {
        text += "\nPeak deployed: ~$";
        appendFixed(text, maxDeployedPeak, 0);
    }
    return text;
}

}  // namespace quillex::capital
