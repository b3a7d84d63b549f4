#include "editors/SettingsSheetSummary.h"

#include "platform/NumberText.h"
#include "settings/MarketHours.h"
#include "settings/SettingsSummary.h"

namespace quillex::editors {
namespace {

using platform::appendFixed;
using platform::appendInteger;
using settings::BacktestCompoundingAllocation;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;
using settings::TradingSettingsSnapshot;

constexpr const char* kDot = " \u00b7 ";  // " · "

void appendBases(std::string& out, const char* side, double stopLoss, double takeProfit) {
    out += side;
    out += " SL ";
    appendFixed(out, stopLoss, 2);
    out += " / TP ";
    appendFixed(out, takeProfit, 2);
}

void appendCap(std::string& out, std::int64_t capitalLimitUSD) {
    out += "cap ~$";
    appendFixed(out, static_cast<double>(capitalLimitUSD) / 1000.0, 0);
    out += 'k';
}

void appendVolume(std::string& out, double multiplier) {
    out += "vol > ";
    appendFixed(out, multiplier, 1);
    out += "\u00d7SMA20";  // "×SMA20"
}

void appendHours(std::string& out, const TradingSettingsSnapshot& s) {
    out += "hours ";
    out += settings::tradingHoursRangeLabel(s.tradingHoursStartMinutes, s.tradingHoursEndMinutes);
}

// "Monthly compound · shared · reinvest 80% · CG ~23%", or "… (backtest)" without a tax.
void appendCompounding(std::string& out, const TradingSettingsSnapshot& s) {
    out +=
        s.backtestCompoundingPeriod == BacktestCompoundingPeriod::monthly ? "Monthly" : "Quarterly";
    out += " compound \u00b7 ";
    out += s.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard ? "per-card"
                                                                                     : "shared";
    if (s.backtestCompoundingAggressionPercent <= 99) {
        out += " \u00b7 reinvest ";
        appendInteger(out, s.backtestCompoundingAggressionPercent);
        out += '%';
    }
    switch (s.backtestCompoundTaxMode) {
        case BacktestCompoundTaxMode::capitalGains:
            out += " \u00b7 CG ~23%";
            break;
        case BacktestCompoundTaxMode::businessIncome:
            out += " \u00b7 biz ~46%";
            break;
        case BacktestCompoundTaxMode::off:
            out += " (backtest)";
            break;
    }
}

// Tenor text and position-size factor of the option simulation; null without an expiry.
const char* tenorText(std::int64_t months, double& factor) {
    switch (months) {
        case 3:
            factor = 5.0;
            return "3 months";
        case 6:
            factor = 3.5;
            return "6 months";
        case 12:
            factor = 2.5;
            return "1 year";
        default:
            return nullptr;
    }
}

std::string holdForm(const TradingSettingsSnapshot& s) {
    std::string out = s.allowShorts ? "Hold until profit \u00b7 no stop-loss"
                                    : "Longs only \u00b7 hold until profit";
    double factor = 1.0;
    const char* tenor = tenorText(s.holdExpiryMonths, factor);
    if (tenor) {
        out += " \u00b7 expire ";
        out += tenor;
        out += " \u00b7 \u03a9\u2248";  // " · Ω≈"
        appendFixed(out, factor, 1);
        out += "\u00d7 \u00b7 options \u03b2";  // "× · options β"
    }
    out += " \u00b7 max ";
    appendInteger(out, s.maxOpenPositionsPerCard);
    out += " open/card \u00b7 $";
    appendInteger(out, s.tradeNotionalUSD);
    out += "/trade";
    if (auto t = settings::scaleInSummaryText(s)) (out += kDot) += *t;
    if (auto t = settings::entrySpacingSummaryText(s)) (out += kDot) += *t;
    out += settings::minimumHoldSummarySuffix(s);
    if (tenor && s.perCardBankrollEnabled) {
        out += " \u00b7 starting bankroll $";
        appendInteger(out, s.perCardBankrollUSD);
    }
    if (s.capitalLimitEnabled) appendCap(out += kDot, s.capitalLimitUSD);
    if (s.restrictToBrokerCashEnabled) out += " \u00b7 IBKR cash floor";
    if (s.backtestCompoundingPeriod != BacktestCompoundingPeriod::off)
        appendCompounding(out += kDot, s);
    if (s.volumeFilterEnabled) appendVolume(out += kDot, s.volumeMultiplier);
    if (s.tradingHoursEnabled) appendHours(out += kDot, s);
    (out += " \u00b7 patterns ") += settings::patternPresetName(s.enabledPatterns);
    return out;
}

std::string bracketForm(const TradingSettingsSnapshot& s) {
    std::string out = "Bracket SL/TP";
    out += kDot;
    out += s.allowShorts ? "long + short" : "longs only";
    appendBases(out += kDot, "L", s.longStopLossBase, s.longTakeProfitBase);
    if (s.allowShorts) appendBases(out += kDot, "S", s.shortStopLossBase, s.shortTakeProfitBase);
    if (s.timeBasedExitEnabled) {
        out += " \u00b7 time exit ";
        appendInteger(out, s.timeExitCandles);
        out += 'c';
    }
    out += settings::minimumHoldSummarySuffix(s);
    out += " \u00b7 max ";
    appendInteger(out, s.maxOpenPositionsPerCard);
    out += " open/card \u00b7 $";
    appendInteger(out, s.tradeNotionalUSD);
    out += "/trade";
    if (auto t = settings::scaleInSummaryText(s)) (out += kDot) += *t;
    if (auto t = settings::entrySpacingSummaryText(s)) (out += kDot) += *t;
    if (s.capitalLimitEnabled) appendCap(out += kDot, s.capitalLimitUSD);
    if (s.restrictToBrokerCashEnabled) out += " \u00b7 IBKR cash floor";
    if (s.backtestCompoundingPeriod != BacktestCompoundingPeriod::off)
        appendCompounding(out += kDot, s);
    if (s.volumeFilterEnabled) appendVolume(out += kDot, s.volumeMultiplier);
    if (s.tradingHoursEnabled) appendHours(out += kDot, s);
    (out += " \u00b7 patterns ") += settings::patternPresetName(s.enabledPatterns);
    return out;
}

}  // namespace

std::string summaryLine(const TradingSettingsSnapshot& draft) {
    return draft.holdUntilProfit ? holdForm(draft) : bracketForm(draft);
}

}  // namespace quillex::editors
