/*
 * Condenses a draft into one line of pieces separated by middle dots. summaryLine picks the hold
 * or bracket form, each form writes its own opening, and both share appendSizing and appendLimits
 * for the rest. The helpers append to one string in display order, so the order of calls is the
 * order of the text. Optional pieces bring their separator with them, which avoids stray dots when
 * one is left out.
 */
#include "editors/SettingsSheetSummary.h"

#include "platform/NumberText.h"
#include "settings/MarketHours.h"
#include "settings/SettingsSummary.h"

namespace quillex::editors {
namespace {

using platform::appendFixed;
using platform::appendInteger;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using settings::TradingSettingsSnapshot;

constexpr const char* kDot = " \u00b7 ";  // " · "

void appendHours(std::string& out, const TradingSettingsSnapshot& s) {
    out += "hours ";
    out += settings::tradingHoursRangeLabel(s.tradingHoursStartMinutes, s.tradingHoursEndMinutes);
}

// The run-log compounding piece, marked "(backtest)" when no tax applies.
void appendCompounding(std::string& out, const TradingSettingsSnapshot& s) {
    settings::appendCompoundingSummary(out, s);
    if (s.backtestCompoundTaxMode == BacktestCompoundTaxMode::off) out += " (backtest)";
}

// "max 3 open/card · $1000/trade", then scaling in and entry spacing where they apply.
void appendSizing(std::string& out, const TradingSettingsSnapshot& s) {
    // The text opens with a separator, so something must already be in the string when this is
    // called.
    out += " \u00b7 max ";
    appendInteger(out, s.maxOpenPositionsPerCard);
    out += " open/card \u00b7 $";
    appendInteger(out, s.tradeNotionalUSD);
    out += "/trade";
    // An empty optional adds neither dot nor text. The chained += works because the first one
    // returns the string itself.
    if (auto t = settings::scaleInSummaryText(s)) (out += kDot) += *t;
    if (auto t = settings::entrySpacingSummaryText(s)) (out += kDot) += *t;
}

// Cap, cash floor, compounding, filters and the pattern set: the tail of both forms.
void appendLimits(std::string& out, const TradingSettingsSnapshot& s) {
    // The separator is appended while the argument is evaluated, so it is in place before the
    // callee writes its piece.
    if (s.capitalLimitEnabled) settings::appendCapitalLimitSummary(out += kDot, s.capitalLimitUSD);
    if (s.restrictToBrokerCashEnabled) out += " \u00b7 IBKR cash floor";
    if (s.backtestCompoundingPeriod != BacktestCompoundingPeriod::off)
        appendCompounding(out += kDot, s);
    if (s.volumeFilterEnabled) settings::appendVolumeFilterSummary(out += kDot, s.volumeMultiplier);
    if (s.tradingHoursEnabled) appendHours(out += kDot, s);
    (out += " \u00b7 patterns ") += settings::patternPresetName(s.enabledPatterns);
}

std::string holdForm(const TradingSettingsSnapshot& s) {
    std::string out = s.allowShorts ? "Hold until profit \u00b7 no stop-loss"
                                    : "Longs only \u00b7 hold until profit";
    // A null tenor drops the whole expiry piece, including the sizing factor, and also the
    // bankroll further down.
    const char* tenor = settings::optionTenorText(s.holdExpiryMonths);
    if (tenor) {
        out += " \u00b7 expire ";
        out += tenor;
        out += " \u00b7 \u03a9\u2248";  // " · Ω≈"
        // One decimal is enough for this rough factor; the ≈ before it marks it as approximate.
        appendFixed(out, settings::optionSizingFactor(s.holdExpiryMonths), 1);
        out += "\u00d7 \u00b7 options \u03b2";  // "× · options β"
    }
    appendSizing(out, s);
    // The suffix is added without a dot here, so any separator has to come from the suffix itself.
    out += settings::minimumHoldSummarySuffix(s);
    // The bankroll appears only with both a tenor and its switch on; the bracket form leaves it
    // out.
    if (tenor && s.perCardBankrollEnabled) {
        out += " \u00b7 starting bankroll $";
        appendInteger(out, s.perCardBankrollUSD);
    }
    appendLimits(out, s);
    return out;
}

std::string bracketForm(const TradingSettingsSnapshot& s) {
    std::string out = "Bracket SL/TP";
    out += kDot;
    out += s.allowShorts ? "long + short" : "longs only";
    // The long bases are always listed, the short ones only when shorts are allowed, so stored but
    // unused short values do not appear.
    settings::appendBracketBasesSummary(out += kDot, "L", s.longStopLossBase, s.longTakeProfitBase);
    if (s.allowShorts)
        settings::appendBracketBasesSummary(out += kDot, "S", s.shortStopLossBase,
                                            s.shortTakeProfitBase);
    if (s.timeBasedExitEnabled) {
        out += " \u00b7 time exit ";
        appendInteger(out, s.timeExitCandles);
        out += 'c';
    }
    // The minimum hold comes before the sizing here, next to the other exit rules, whereas the
    // hold form puts it after.
    out += settings::minimumHoldSummarySuffix(s);
    appendSizing(out, s);
    appendLimits(out, s);
    return out;
}

}  // namespace

// Settings of the form not chosen stay out of the line: a time exit stored in a hold draft, for
// example, is not mentioned.
std::string summaryLine(const TradingSettingsSnapshot& draft) {
    return draft.holdUntilProfit ? holdForm(draft) : bracketForm(draft);
}

}  // namespace quillex::editors
