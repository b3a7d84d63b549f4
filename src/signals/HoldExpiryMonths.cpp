/*
 * Maps the option-hold tenor between its stored month count, its sizing factor, its help text and
 * its JSON form. The help text is a per-tenor lead joined to one shared tail, whose number comes
 * from tenorSizingFactor, so the factor a user reads is the one that function returns. JSON
 * decoding goes through holdExpiryMonthsFromRaw, which keeps the list of accepted month counts in
 * one switch.
 */
#include "signals/HoldExpiryMonths.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/NumberText.h"

namespace quillex::signals {
namespace {

// Expands the two printf directives the texts use, "%.1f" and "%%", without consulting the
// locale (printf would write "3,5" under a German locale).
std::string formatFactorText(std::string_view format, double factor) {
    std::string out;
    out.reserve(format.size() + 8);
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Near the end of the text substr returns a shorter view, so the comparison fails without
        // reading past it. The loop's own increment adds the fourth character to the three skipped
        // here.
        if (format.substr(i, 4) == "%.1f") {
            platform::appendFixed(out, factor, 1);
            i += 3;
        } else if (format.substr(i, 2) == "%%") {
            out += '%';
            i += 1;
        } else {
            // Copying byte by byte keeps UTF-8 intact, because no byte of a multi-byte character
            // equals '%'.
            out += format[i];
        }
    }
    return out;
}

// Starts with a space because the lead is joined directly in front. A literal percent sign must
// stay doubled here, since the text passes through formatFactorText.
constexpr std::string_view kOptionTextTail =
    " ATM option (sizing \u03A9 \u2248 %.1f\u00D7). P/L: Black\u2013Scholes reprice at close using "
    "the "
    "symbol\u2019s realized volatility and time left (\u03B8 + intrinsic), 1%% spread each side. "
    "Take-profit only sells once the option is in profit.";

}  // namespace

std::optional<HoldExpiryMonths> holdExpiryMonthsFromRaw(std::int64_t raw) {
    switch (raw) {
        case 0:
            return HoldExpiryMonths::off;
        case 3:
            return HoldExpiryMonths::three;
        case 6:
            return HoldExpiryMonths::six;
        case 12:
            return HoldExpiryMonths::twelve;
        default:
            return std::nullopt;
    }
}

double tenorSizingFactor(HoldExpiryMonths months) {
    switch (months) {
        case HoldExpiryMonths::three:
            return 5.0;
        case HoldExpiryMonths::six:
            return 3.5;
        case HoldExpiryMonths::twelve:
            return 2.5;
        case HoldExpiryMonths::off:
            break;
    }
    return 1.0;
}

std::string helpText(HoldExpiryMonths months) {
    std::string_view lead;
    switch (months) {
        case HoldExpiryMonths::off:
            // Returned as it stands, without formatting: there is no factor to show.
            return "No option expiry \u2014 stock-sized holds until take-profit.";
        case HoldExpiryMonths::three:
            lead = "~3-month";
            break;
        case HoldExpiryMonths::six:
            lead = "~6-month";
            break;
        case HoldExpiryMonths::twelve:
            lead = "~1-year";
            break;
    }
    std::string format(lead);
    format += kOptionTextTail;
    // For six months the result begins "~6-month ATM option (sizing Ω ≈ 3.5×)".
    return formatFactorText(format, tenorSizingFactor(months));
}

void to_json(nlohmann::json& json, HoldExpiryMonths months) {
    json = rawValue(months);
}

// Only JSON integers are accepted, so 6.0 and "6" throw just as 5 does. The target is assigned
// only after a successful parse and keeps its old value on a throw.
void from_json(const nlohmann::json& json, HoldExpiryMonths& months) {
    if (json.is_number_integer()) {
        if (auto parsed = holdExpiryMonthsFromRaw(json.get<std::int64_t>())) {
            months = *parsed;
            return;
        }
    }
    throw nlohmann::json::other_error::create(
        501, "not a hold expiry in months (0, 3, 6 or 12): " + json.dump(), &json);
}

}  // namespace quillex::signals
