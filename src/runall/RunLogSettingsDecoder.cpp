/*
 * Turns the "settings" object of a parsed run log into a BacktestRunLogSettings, or into nothing.
 * A small reader wraps that object: each of its public methods looks up one key, checks the value
 * and writes one field of the result. decodeRunLogSettings calls them in a single && chain, so the
 * first refusal ends the work and the half-filled struct is dropped. Fields whose optional key is
 * missing keep what the struct was constructed with.
 */
#include "runall/RunLogSettingsDecoder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "settings/TradingSettingsConstants.h"

namespace quillex::runall {
namespace {

using json = nlohmann::json;

// Each reader leaves the field alone when the key is missing and returns false when the key
// is missing but required, or present with a value it cannot take.
class Reader {
public:
    // Keeps a reference, not a copy: the JSON object must outlive the reader and stay unchanged
    // while it is in use.
    explicit Reader(const json& object) : object_(object) {}

    bool boolean(const char* key, bool& out, bool required) {
        const json* v = find(key);
        // A missing key passes when it is optional and fails when it is required. A key present
        // with JSON null is not missing: it fails the type check below, even for an optional
        // field.
        if (!v) return !required;
        if (!v->is_boolean()) return false;
        out = v->get<bool>();
        return true;
    }
    bool integer(const char* key, std::int64_t& out, bool required) {
        const json* v = find(key);
        if (!v) return !required;
        return integerValue(*v, out);
    }
    bool number(const char* key, double& out, bool required) {
        const json* v = find(key);
        if (!v) return !required;
        // is_number takes integers as well as floats, so a base written as 2 reads as 2.0. A
        // non-finite value is refused after the field was written, which does no harm because the
        // caller drops the whole struct on false.
        if (!v->is_number()) return false;
        out = v->get<double>();
        return std::isfinite(out);
    }
    bool text(const char* key, std::string& out, bool required) {
        const json* v = find(key);
        if (!v) return !required;
        if (!v->is_string()) return false;
        out = v->get<std::string>();
        return true;
    }
    // fromRaw maps the stored text to an optional-like value. A text it does not know fails the
    // read instead of falling back to the default, so an unknown mode is never shown as a known
    // one.
    template <typename Enum, typename FromRaw>
    bool enumeration(const char* key, Enum& out, bool required, FromRaw fromRaw) {
        const json* v = find(key);
        if (!v) return !required;
        if (!v->is_string()) return false;
        const auto value = fromRaw(v->get_ref<const std::string&>());
        if (!value) return false;
        out = *value;
        return true;
    }
    // Takes no required flag: a missing list is a failure. Items gather in a local list first, so
    // one bad item leaves the field untouched. Order and duplicates are kept, and an empty array
    // is accepted as an empty list.
    bool granularities(const char* key, std::vector<std::string>& out) {
        const json* v = find(key);
        if (!v || !v->is_array()) return false;
        const auto& known = settings::supportedGranularities();
        std::vector<std::string> values;
        for (const json& item : *v) {
            if (!item.is_string()) return false;
            const auto& text = item.get_ref<const std::string&>();
            if (std::find(known.begin(), known.end(), text) == known.end()) return false;
            values.push_back(text);
        }
        out = std::move(values);
        return true;
    }
    bool patterns(const char* key, std::vector<std::int64_t>& out) {
        const json* v = find(key);
        if (!v || !v->is_array()) return false;
        std::vector<std::int64_t> values;
        for (const json& item : *v) {
            std::int64_t raw = 0;
            // integerValue runs first and fills raw, which the pattern check then tests. An item
            // stored as 3.0 is therefore tested as 3, while 3.5 fails before the pattern check.
            if (!integerValue(item, raw) || !settings::isPatternRawValue(raw)) return false;
            values.push_back(raw);
        }
        out = std::move(values);
        return true;
    }

private:
    // The pointer leads into the document itself, so nothing is copied until a reader accepts the
    // value; null stands for a missing key.
    const json* find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    static bool integerValue(const json& v, std::int64_t& out) {
        if (v.is_number_integer()) {
            // The library keeps non-negative parsed integers as unsigned. Without this test
            // 9223372036854775808, one above the largest signed value, would turn negative in the
            // conversion below.
            if (v.is_number_unsigned() &&
                v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                return false;
            out = v.get<std::int64_t>();
            return true;
        }
        if (!v.is_number_float()) return false;
        // The tests come before the cast because converting a double outside the integer's range
        // is undefined behaviour. For example 5.0 gives 5, while 5.5 is refused. The lower bound
        // itself is allowed, since -2^63 fits.
        const double d = v.get<double>();
        // Whole and inside the 64-bit range (2^63 itself is not).
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0)
            return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }

    const json& object_;
};

}  // namespace

std::optional<BacktestRunLogSettings> decodeRunLogSettings(const nlohmann::json& document) {
    // Checked before find, so that an array or a bare value at the top level gives nothing instead
    // of being searched for a key.
    if (!document.is_object()) return std::nullopt;
    const auto it = document.find("settings");
    if (it == document.end() || !it->is_object()) return std::nullopt;
    Reader r(*it);
    BacktestRunLogSettings s;
    constexpr bool req = true;
    constexpr bool opt = false;
    // A key added to this chain has to be read with opt, or every log saved without it would stop
    // decoding as a whole. The two list readers have no such choice and fail on a missing key.
    const bool ok =
        r.boolean("holdUntilProfit", s.holdUntilProfit, req) &&
        r.boolean("allowShorts", s.allowShorts, req) &&
        r.boolean("widenStopLoss", s.widenStopLoss, req) &&
        r.boolean("timeBasedExitEnabled", s.timeBasedExitEnabled, req) &&
        r.integer("timeExitCandles", s.timeExitCandles, req) &&
        r.integer("holdExpiryMonths", s.holdExpiryMonths, opt) &&
        r.number("longStopLossBase", s.longStopLossBase, req) &&
        r.number("longTakeProfitBase", s.longTakeProfitBase, req) &&
        r.number("shortStopLossBase", s.shortStopLossBase, req) &&
        r.number("shortTakeProfitBase", s.shortTakeProfitBase, req) &&
        r.integer("maxOpenPositionsPerCard", s.maxOpenPositionsPerCard, req) &&
        r.integer("tradeNotionalUSD", s.tradeNotionalUSD, req) &&
        r.integer("scaleInStepPercent", s.scaleInStepPercent, opt) &&
        r.enumeration("entrySpacing", s.entrySpacing, opt, settings::entrySpacingFromRawValue) &&
        r.enumeration("minimumHold", s.minimumHold, opt, settings::minimumHoldFromRawValue) &&
        r.boolean("minimumHoldAllowsTakeProfit", s.minimumHoldAllowsTakeProfit, opt) &&
        r.boolean("capitalLimitEnabled", s.capitalLimitEnabled, req) &&
        r.integer("capitalLimitUSD", s.capitalLimitUSD, req) &&
        r.boolean("perCardBankrollEnabled", s.perCardBankrollEnabled, opt) &&
        r.integer("perCardBankrollUSD", s.perCardBankrollUSD, opt) &&
        r.boolean("restrictToBrokerCashEnabled", s.restrictToBrokerCashEnabled, opt) &&
        r.enumeration("backtestCompoundingPeriod", s.backtestCompoundingPeriod, req,
                      settings::backtestCompoundingPeriodFromRawValue) &&
        r.enumeration("backtestCompoundingAllocation", s.backtestCompoundingAllocation, opt,
                      settings::backtestCompoundingAllocationFromRawValue) &&
        r.enumeration("backtestCompoundTaxMode", s.backtestCompoundTaxMode, opt,
                      settings::backtestCompoundTaxModeFromRawValue) &&
        r.integer("backtestCompoundingAggressionPercent", s.backtestCompoundingAggressionPercent,
                  opt) &&
        r.granularities("enabledGranularities", s.enabledGranularities) &&
        r.patterns("enabledPatterns", s.enabledPatterns) &&
        r.text("modeSummary", s.modeSummary, req) && r.number("rsiUpOffset", s.rsiUpOffset, req) &&
        r.number("rsiDownOffset", s.rsiDownOffset, req) &&
        r.number("stoUpOffset", s.stoUpOffset, req) &&
        r.number("stoDownOffset", s.stoDownOffset, req) &&
        r.boolean("volumeFilterEnabled", s.volumeFilterEnabled, req) &&
        r.number("volumeMultiplier", s.volumeMultiplier, req) &&
        r.boolean("tradingHoursEnabled", s.tradingHoursEnabled, opt) &&
        r.integer("tradingHoursStartMinutes", s.tradingHoursStartMinutes, opt) &&
        r.integer("tradingHoursEndMinutes", s.tradingHoursEndMinutes, opt);
    if (!ok) return std::nullopt;
    return s;
}

}  // namespace quillex::runall
