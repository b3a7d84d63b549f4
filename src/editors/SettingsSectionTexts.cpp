/*
 * Turns a settings draft into the explanatory sentences of the capital, backtest and universe
 * sections. Each function reads the draft afresh and returns a new string, with no state kept
 * between calls. Trade sizes and per-card totals come from the capital figures helpers, while the
 * compounding example does its own arithmetic on a fixed $5000 profit. Amounts are rounded to
 * whole dollars before they are printed.
 */
#include "editors/SettingsSectionTexts.h"

#include <cmath>

#include "editors/CapitalSectionFigures.h"
#include "platform/NumberText.h"
#include "settings/TradingSettingsConstants.h"

namespace quillex::editors {

using platform::integerText;
using settings::BacktestCompoundingAllocation;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using settings::TradingSettingsSnapshot;

namespace {

// Half the watchlist rounded up, at least one: the symbols the suggested cap runs at once.
std::int64_t halfWatchlist(std::int64_t symbolCount) {
    // Adding the remainder rounds up without computing symbolCount + 1: 7 symbols give 3 + 1 = 4,
    // and 0 gives 1.
    return symbolCount < 1 ? 1 : symbolCount / 2 + symbolCount % 2;
}

// std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
std::int64_t rounded(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

}  // namespace

std::string scaleInExplanationText(const TradingSettingsSnapshot& draft) {
    // A step below 1 percent means equal sizes, so a list would only repeat one amount.
    if (draft.scaleInStepPercent < 1)
        return "Each extra open trade on a card is sized the same as the first. Raise this to "
               "put more money into a card while its earlier trades are still open.";
    std::string text = "Trade sizes while earlier trades on the card are still open: ";
    // One size is printed per allowed open trade, counted from index 0; a limit of 3 prints three
    // sizes joined by two arrows.
    for (std::int64_t i = 0; i < draft.maxOpenPositionsPerCard; ++i) {
        if (i > 0) text += " \u2192 ";
        text += "$" + integerText(scaleInTradeSizeUSD(i, draft));
    }
    return text +
           ". Sizing resets as trades close. Live, backtest, and capital cap all use the larger "
           "size.";
}

std::string capitalLimitFormulaText(const TradingSettingsSnapshot& draft,
                                    std::int64_t symbolCount) {
    std::string perCard;
    // Without a step, or with room for just one trade, no later trade is enlarged and the plain
    // product describes a card. Otherwise the sizes differ, so the card's total is printed
    // instead.
    if (draft.scaleInStepPercent < 1 || draft.maxOpenPositionsPerCard < 2)
        perCard = "$" + integerText(draft.tradeNotionalUSD) + "/trade \u00d7 " +
                  integerText(draft.maxOpenPositionsPerCard) + " open/card";
    else
        perCard = "$" + integerText(maxDeployedOnOneCardUSD(draft)) + "/card (" +
                  integerText(draft.maxOpenPositionsPerCard) + " open, +" +
                  integerText(draft.scaleInStepPercent) + "% each)";
    // For example, $1600 per trade, 2 open, no step and 31 symbols read "$1600/trade × 2 open/card
    // × 16 symbols (½ of 31-symbol watchlist)".
    return "Formula: " + perCard + " \u00d7 " + integerText(halfWatchlist(symbolCount)) +
           " symbols (\u00bd of " + integerText(symbolCount) + "-symbol watchlist)";
}

// Only the compounding period selects the text; the bankroll amount and its switch play no part.
std::string startingBankrollHelpText(const TradingSettingsSnapshot& draft) {
    if (draft.backtestCompoundingPeriod == BacktestCompoundingPeriod::off)
        return "Each symbol\u00d7TF starts with this cash. New entries need cash \u2265 $/trade; "
               "wins return premium + P/L on that card, so a broke sleeve folds until cash "
               "recovers. With compounding on, Pass 1 maps signals and Pass 2 enforces bankroll "
               "against the growing $/trade (plus shared top-ups). Suggest \u2248 max open \u00d7 "
               "$/trade.";
    return "Each symbol\u00d7TF starts with this cash. Run All Pass 1 only maps signals (no "
           "bankroll folds). Pass 2 applies it for real: entry needs cash \u2265 the compounded "
           "$/trade, closes return that premium, and each compound period tops up sleeves from "
           "the shared book (Shared) or that card\u2019s own P/L (Per card). Suggest \u2248 max "
           "open \u00d7 $/trade.";
}

// 18 stays "18 months", 12 is "1 year" and 120 is "10 years"; 0 counts as a multiple of 12 and
// gives "0 years".
std::string historyDepthText(std::int64_t months) {
    if (months % 12 != 0) return integerText(months) + " months";
    if (months == 12) return "1 year";
    return integerText(months / 12) + " years";
}

// The draft's percentage is inserted for profits only; the 100% for losses is fixed wording. So is
// the 30-symbol example: 5000 / 30 rounds to 167, and 500 + 167 = 667. It does not follow the
// draft.
std::string compoundingAllocationText(const TradingSettingsSnapshot& draft) {
    const std::string a = integerText(draft.backtestCompoundingAggressionPercent);
    if (draft.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard)
        return "Per card: cap still gets " + a +
               "% of portfolio profits (losses 100%), but a card\u2019s $/trade (and "
               "starting-bankroll cash, when on) only moves with that card\u2019s own reinvested "
               "P/L. Other cards\u2019 sizes stay put.";
    return "Shared (equal): " + a +
           "% of period profits hits the portfolio cap (losses 100%). Trade size only moves by "
           "reinvested P/L \u00f7 symbols. With starting bankroll on, Pass 2 splits the same book "
           "delta across sleeves as cash top-ups so compounded $/trade stays fundable. Example "
           "with 30 symbols & $500/trade: +$5,000 at 100% \u2192 cap +$5,000, every card\u2019s "
           "$/trade +$167 \u2192 $667 \u2014 not $5,500.";
}

// The tax mode is tested first and wins over the allocation; without tax, per-card and then shared
// wording follows. With 50%, 30 symbols and $500 per trade, reinvested is 2500, withdrawn 2500 and
// step 83, so the shared text shows $500 → $583.
std::string compoundingExampleText(const TradingSettingsSnapshot& draft, std::int64_t symbolCount) {
    constexpr std::int64_t kProfit = 5000;
    const std::int64_t a = draft.backtestCompoundingAggressionPercent;
    // At least one symbol, because m divides the reinvested profit below.
    const std::int64_t m = symbolCount < 1 ? 1 : symbolCount;
    const std::int64_t reinvested =
        rounded(static_cast<double>(a) / 100.0 * static_cast<double>(kProfit));
    // Taken as the remainder, so the reinvested and withdrawn amounts add up to exactly $5000
    // after rounding.
    const std::int64_t withdrawn = kProfit - reinvested;
    const std::int64_t step = rounded(static_cast<double>(reinvested) / static_cast<double>(m));
    const std::int64_t notional = draft.tradeNotionalUSD;
    const std::string p = integerText(kProfit);

    // This text always describes a year of monthly steps, whatever period the draft holds.
    if (draft.backtestCompoundTaxMode != BacktestCompoundTaxMode::off) {
        const bool gains = draft.backtestCompoundTaxMode == BacktestCompoundTaxMode::capitalGains;
        const double rate = gains ? 0.23 : 0.46;
        // Tax is what remains after the kept share is rounded: 5000 - 3850 = 1150 at 23%, and 5000
        // - 2700 = 2300 at 46%.
        const std::int64_t tax = kProfit - rounded((1.0 - rate) * static_cast<double>(kProfit));
        return "Example: year nets +$" + p + " pretax. Monthly steps reinvest " + integerText(a) +
               "% (+$" + integerText(reinvested) + " to cap, +$" + integerText(step) +
               "/trade on Shared; $" + integerText(withdrawn) +
               " cash). At year-end, tax \u2248 $" + integerText(tax) + " (" +
               (gains ? "CG ~23%" : "biz ~46%") +
               ") is withdrawn from the cap \u2014 not from each trade size again. A \u2212$" + p +
               " year pays no tax.";
    }
    if (draft.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard)
        return "Example: if one card alone nets +$" + p + " at " + integerText(a) +
               "% \u2192 cap +$" + integerText(reinvested) + ", that card\u2019s trade $" +
               integerText(notional) + " \u2192 $" + integerText(notional + step) +
               "; other cards unchanged. Losses on a card shrink only that card (100%).";
    // While compounding is off the period picker shows Monthly, and so does the example.
    const std::string period =
        draft.backtestCompoundingPeriod == BacktestCompoundingPeriod::quarterly ? "quarterly"
                                                                                : "monthly";
    // The step is shown both inside the new trade size and on its own, so the reader can follow
    // the division by symbols.
    return "Example: +$" + p + " in a " + period + " period at " + integerText(a) +
           "% \u2192 cap +$" + integerText(reinvested) + " (withdraw $" + integerText(withdrawn) +
           " cash), every card\u2019s trade $" + integerText(notional) + " \u2192 $" +
           integerText(notional + step) + " (+$" + integerText(step) + " = reinvested \u00f7 " +
           integerText(m) + " symbols). A \u2212$" + p +
           " month shrinks both at 100% (floored at minimums).";
}

std::string enabledTimeframesText(const TradingSettingsSnapshot& draft) {
    std::string text;
    // Walking the supported list rather than the draft's set fixes the order and drops unsupported
    // entries. With nothing enabled the result is an empty string.
    for (const std::string& g : settings::supportedGranularities()) {
        if (draft.enabledGranularities.count(g) == 0) continue;
        if (!text.empty()) text += ", ";
        text += timeframeChipLabel(g);
    }
    return text;
}

// Only the displayed label changes; lookups in the draft must keep using the plain "1h".
std::string timeframeChipLabel(const std::string& granularity) {
    return granularity == "1h" ? "1h / 60m" : granularity;
}

}  // namespace quillex::editors
