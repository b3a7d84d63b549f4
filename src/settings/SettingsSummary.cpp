/*
 * Builds the summary text from a settings snapshot, with one wording for hold mode and another for
 * bracket trades. The hold form appends straight to one string, while the bracket form collects
 * parts and joins them at the end. Both share the small helpers below, which either append to a
 * caller's string or return nothing when their setting has no effect. Pattern sets are named by
 * comparing them with the preset sets first and describing the pieces otherwise.
 */
#include "settings/SettingsSummary.h"

#include <algorithm>

#include "platform/NumberText.h"
#include "settings/MarketHours.h"
#include "settings/TradingSettingsConstants.h"

namespace quillex::settings {
namespace {

using platform::appendFixed;
using platform::appendInteger;

constexpr const char* kDot = " \u00b7 ";   // " · "
constexpr const char* kEnDash = "\u2013";  // "–"

// The product always values hold-mode trades as options when an expiry is set.
bool optionHoldActive(const TradingSettingsSnapshot& s) {
    // Both conditions are needed: an expiry left over from hold mode has no effect once bracket
    // trades are selected.
    return s.holdUntilProfit && s.holdExpiryMonths > 0;
}

// Pieces here carry their own leading separator, because the opening words are always present and
// something always stands before them.
std::string holdForm(const TradingSettingsSnapshot& s) {
    std::string out = s.allowShorts ? "Hold until profit \u00b7 no stop-loss"
                                    : "Longs only \u00b7 hold until profit";
    const char* tenor = optionTenorText(s.holdExpiryMonths);
    // Only 3, 6 and 12 months have a tenor text. With 6 the line gains "expire 6 months · Ω≈3.5× ·
    // options β"; with 0 the whole part is left out.
    const bool optionPart = tenor != nullptr;
    if (optionPart) {
        out += " \u00b7 expire ";
        out += tenor;
        out += " \u00b7 \u03a9\u2248";
        appendFixed(out, optionSizingFactor(s.holdExpiryMonths), 1);
        out += "\u00d7 \u00b7 options \u03b2";
    }
    out += " \u00b7 max ";
    appendInteger(out, s.maxOpenPositionsPerCard);
    out += " open/card \u00b7 $";
    appendInteger(out, s.tradeNotionalUSD);
    out += "/trade";
    // The inner append returns the string itself, so separator and text are added together, and an
    // absent text leaves no stray separator.
    if (auto t = scaleInSummaryText(s)) (out += kDot) += *t;
    if (auto t = entrySpacingSummaryText(s)) (out += kDot) += *t;
    // This suffix brings its own separator or is empty, so none is added here.
    out += minimumHoldSummarySuffix(s);
    if (auto t = optionSizingSummaryText(s)) (out += kDot) += *t;
    // The bankroll is mentioned only beside a recognised expiry tenor, even if its switch is on.
    if (optionPart && s.perCardBankrollEnabled) {
        out += " \u00b7 starting bankroll $";
        appendInteger(out, s.perCardBankrollUSD);
    }
    // The separator is appended while the argument is evaluated, so the helper continues right
    // after it.
    if (s.capitalLimitEnabled) appendCapitalLimitSummary(out += kDot, s.capitalLimitUSD);
    if (s.restrictToBrokerCashEnabled) out += " \u00b7 IBKR cash floor";
    if (s.volumeFilterEnabled) appendVolumeFilterSummary(out += kDot, s.volumeMultiplier);
    if (s.tradingHoursEnabled)
        (out += " \u00b7 hours ") +=
            tradingHoursRangeLabel(s.tradingHoursStartMinutes, s.tradingHoursEndMinutes);
    (out += " \u00b7 patterns ") += patternPresetName(s.enabledPatterns);
    return out;
}

// Parts hold no separators of their own; the loop at the end puts them in, so an optional part can
// be added or dropped without touching its neighbours.
std::string bracketForm(const TradingSettingsSnapshot& s) {
    std::vector<std::string> parts;
    parts.emplace_back("Bracket SL/TP");
    parts.emplace_back(s.allowShorts ? "long + short" : "longs only");
    // An empty part is created and filled in place through the returned reference. Such a
    // reference must not be kept past the next insertion, which may move the strings.
    appendBracketBasesSummary(parts.emplace_back(), "L", s.longStopLossBase, s.longTakeProfitBase);
    if (s.allowShorts)
        appendBracketBasesSummary(parts.emplace_back(), "S", s.shortStopLossBase,
                                  s.shortTakeProfitBase);
    if (s.timeBasedExitEnabled) {
        std::string& p = parts.emplace_back("time exit ");
        appendInteger(p, s.timeExitCandles);
        p += 'c';
    }
    // Uses the bare label, since minimumHoldSummarySuffix would add a second separator to the
    // joined text.
    if (auto label = shortLabel(s.minimumHold, s.minimumHoldAllowsTakeProfit))
        parts.push_back(*label);
    {
        std::string& p = parts.emplace_back("max ");
        appendInteger(p, s.maxOpenPositionsPerCard);
        p += " open/card";
    }
    {
        std::string& p = parts.emplace_back("$");
        appendInteger(p, s.tradeNotionalUSD);
        p += "/trade";
    }
    if (auto t = scaleInSummaryText(s)) parts.push_back(*t);
    if (auto t = entrySpacingSummaryText(s)) parts.push_back(*t);
    if (s.capitalLimitEnabled) appendCapitalLimitSummary(parts.emplace_back(), s.capitalLimitUSD);
    if (s.restrictToBrokerCashEnabled) parts.emplace_back("IBKR cash floor");
    // The check must come before the call, because appendCompoundingSummary has no wording for
    // "off".
    if (s.backtestCompoundingPeriod != BacktestCompoundingPeriod::off)
        appendCompoundingSummary(parts.emplace_back(), s);
    if (s.volumeFilterEnabled) appendVolumeFilterSummary(parts.emplace_back(), s.volumeMultiplier);
    if (s.tradingHoursEnabled)
        parts.push_back("hours " + tradingHoursRangeLabel(s.tradingHoursStartMinutes,
                                                          s.tradingHoursEndMinutes));
    parts.push_back("patterns " + patternPresetName(s.enabledPatterns));

    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += kDot;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string settingsSummaryLine(const TradingSettingsSnapshot& settings) {
    return settings.holdUntilProfit ? holdForm(settings) : bracketForm(settings);
}

std::optional<std::string> scaleInSummaryText(const TradingSettingsSnapshot& s) {
    // A step alone is not enough: with fewer than two open positions per card there is no further
    // entry to scale into.
    if (s.scaleInStepPercent <= 0 || s.maxOpenPositionsPerCard < 2) return std::nullopt;
    std::string out = "scale-in +";
    appendInteger(out, s.scaleInStepPercent);
    out += '%';
    return out;
}

std::optional<std::string> entrySpacingSummaryText(const TradingSettingsSnapshot& s) {
    if (s.maxOpenPositionsPerCard < 2) return std::nullopt;
    // The spacing type decides whether it is worth mentioning; no text from it means no part in
    // the line.
    const auto text = summaryText(s.entrySpacing);
    if (!text) return std::nullopt;
    std::string out = "entries \u2265";
    out += *text;
    out += " apart";
    return out;
}

std::optional<std::string> optionSizingSummaryText(const TradingSettingsSnapshot& s) {
    if (!optionHoldActive(s)) return std::nullopt;
    std::string out = "\u03a9\u2248";
    appendFixed(out, optionSizingFactor(s.holdExpiryMonths), 1);
    out += "\u00d7";
    return out;
}

std::string minimumHoldSummarySuffix(const TradingSettingsSnapshot& s) {
    auto label = shortLabel(s.minimumHold, s.minimumHoldAllowsTakeProfit);
    return label ? kDot + *label : std::string();
}

void appendCapitalLimitSummary(std::string& out, std::int64_t capitalLimitUSD) {
    out += "cap ~$";
    // Divided as a floating value and printed without decimals: 50000 becomes 50.0 and then "cap
    // ~$50k". Amounts that are not whole thousands lose their detail.
    appendFixed(out, static_cast<double>(capitalLimitUSD) / 1000.0, 0);
    out += 'k';
}

void appendVolumeFilterSummary(std::string& out, double multiplier) {
    out += "vol > ";
    appendFixed(out, multiplier, 1);
    out += "\u00d7SMA20";  // "×SMA20"
}

void appendBracketBasesSummary(std::string& out, const char* side, double stopLoss,
                               double takeProfit) {
    out += side;
    out += " SL ";
    appendFixed(out, stopLoss, 2);
    out += " / TP ";
    appendFixed(out, takeProfit, 2);
}

void appendCompoundingSummary(std::string& out, const TradingSettingsSnapshot& s) {
    // Expects a period other than off; whatever is not monthly is written as quarterly.
    out +=
        s.backtestCompoundingPeriod == BacktestCompoundingPeriod::monthly ? "Monthly" : "Quarterly";
    out += " compound \u00b7 ";
    out += s.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard ? "per-card"
                                                                                     : "shared";
    // Full reinvestment is the unspoken case: 100 adds nothing, 80 adds " · reinvest 80%".
    if (s.backtestCompoundingAggressionPercent <= 99) {
        out += " \u00b7 reinvest ";
        appendInteger(out, s.backtestCompoundingAggressionPercent);
        out += '%';
    }
    if (s.backtestCompoundTaxMode != BacktestCompoundTaxMode::off) {
        out += kDot;
        out += s.backtestCompoundTaxMode == BacktestCompoundTaxMode::capitalGains ? "CG ~23%"
                                                                                  : "biz ~46%";
    }
}

// The texts are literals, so the pointer stays valid and must not be freed. Callers have to test
// for null before appending it.
const char* optionTenorText(std::int64_t holdExpiryMonths) {
    switch (holdExpiryMonths) {
        case 3:
            return "3 months";
        case 6:
            return "6 months";
        case 12:
            return "1 year";
        default:
            return nullptr;
    }
}

// Keep these cases in step with optionTenorText, as holdForm prints the tenor and the factor side
// by side.
double optionSizingFactor(std::int64_t holdExpiryMonths) {
    switch (holdExpiryMonths) {
        case 3:
            return 5.0;
        case 6:
            return 3.5;
        case 12:
            return 2.5;
        default:
            return 1.0;
    }
}

std::string patternRangesText(const std::vector<std::int64_t>& values) {
    std::string out;
    std::size_t i = 0;
    // Each pass writes one run. For [5, 6, 7, 9], j moves from 0 to 2 and "5–7" is written; i then
    // becomes 3 and the single 9 follows as ", 9". A repeated value does not continue a run, so it
    // starts a new one.
    while (i < values.size()) {
        std::size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        appendInteger(out, values[i]);
        if (j > i) {
            out += kEnDash;
            appendInteger(out, values[j]);
        }
        i = j + 1;
    }
    return out;
}

std::string patternPresetName(const std::set<std::int64_t>& enabledPatterns) {
    // Known cases only, in declaration order; unknown raw values are ignored.
    std::vector<std::int64_t> list;
    // Walking the case table rather than the set drops unknown values and fixes the order.
    for (const auto& c : patternCaseNames())
        if (enabledPatterns.count(c.rawValue)) list.push_back(c.rawValue);
    // A set holding only unknown values also ends here, since the filtered list is what counts.
    if (list.empty()) return "none";
    if (list.size() == 1 && list[0] == testerSmokeRawValue) return "tester smoke only";

    // The comparisons use the filtered values and need exact equality. One extra known case, such
    // as the test pattern beside all pro ones, falls through to the piecewise naming and gives
    // "all pro · tester".
    const std::set<std::int64_t> listed(list.begin(), list.end());
    if (listed == selectablePatternRawValues()) return "pro + traditional";
    if (listed == proPatternRawValues()) return "all pro 5\u201321";
    if (listed == traditionalPatternRawValues()) return "traditional";

    std::vector<std::string> parts;
    std::vector<std::int64_t> pro;
    for (auto v : list)
        if (proPatternRawValues().count(v)) pro.push_back(v);
    // Since pro holds only members of the full set, without repeats, equal sizes mean that all are
    // enabled. Values 5, 6 and 7 give "pro 5–7".
    if (!pro.empty())
        parts.push_back(pro.size() == proPatternRawValues().size()
                            ? "all pro"
                            : "pro " + patternRangesText(pro));
    // The views point into the constant case table, so they stay valid while the names are joined.
    std::vector<std::string_view> traditional;
    for (const auto& c : patternCaseNames())
        if (traditionalPatternRawValues().count(c.rawValue) && listed.count(c.rawValue))
            traditional.push_back(c.name);
    if (!traditional.empty()) {
        if (traditional.size() == traditionalPatternRawValues().size()) {
            parts.emplace_back("all traditional");
        } else {
            std::string names;
            for (std::size_t i = 0; i < traditional.size(); ++i) {
                if (i > 0) names += '+';
                names += traditional[i];
            }
            parts.push_back(std::move(names));
        }
    }
    if (listed.count(testerSmokeRawValue)) parts.emplace_back("tester");

    // At least one part exists by now, because every case in the table is pro, traditional or the
    // test pattern.
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += kDot;
        out += parts[i];
    }
    return out;
}

}  // namespace quillex::settings
