/*
 * Flattens one backtest run into a property map for analytics. An initialiser list supplies the
 * properties that are sent for each run; optional figures, the compounding snapshot and the card
 * extremes are added afterwards, only where they exist, so a missing key means "no value" and not
 * zero. Computed money figures pass through roundedTo with 2 decimals and rates or percentages
 * with 4, while settings go in unrounded. The functions keep no state and read only their
 * arguments.
 */
#include "alerts/BacktestRunEvent.h"

#include <cmath>

#include "platform/NumberText.h"

namespace quillex::alerts {
namespace {

// Lists travel as one comma-separated text: {"5m", "1h"} becomes "5m,1h". An empty list gives an
// empty string, so its property is still sent.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        if (!out.empty()) out += ',';
        out += text;
    }
    return out;
}

std::string joined(const std::vector<int>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The index decides on the comma, giving {1, 4, 7} as "1,4,7".
        if (i > 0) out += ',';
        platform::appendInteger(out, values[i]);
    }
    return out;
}

// Gives the map a std::string of its own instead of a view into storage held elsewhere.
std::string text(std::string_view raw) {
    return std::string(raw);
}

}  // namespace

// Shifts the wanted decimals in front of the point, rounds to a whole number and shifts back:
// 1234.5678 with 2 decimals becomes 123456.78, then 123457, then 1234.57.
double roundedTo(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // For 2 decimals the limit of 2^53 is reached at about 9.0e13; from there on x is returned as
    // it came. A NaN or infinite x takes the same way out, since its product is not finite either.
    const double scaled = x * scale;
    // Beyond 2^53 every double is whole already; an overflow must not turn a figure infinite.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 0x1p53) return x;
    return std::round(scaled) / scale;
}

AnalyticsProperties backtestRunEventProperties(const BacktestRunEvent& run,
                                               const AnalyticsAppIdentity& app) {
    const auto& meta = run.meta;
    const auto& s = run.settings;
    const auto& p = run.portfolio;
    // These keys are present whatever the switches say: capital_limit_usd is sent even when
    // capital_limit_enabled is false, so a reader of the event has to look at both. The two volume
    // bar counts are constants written here, not settings of the run.
    AnalyticsProperties m{
        {"product", app.product},
        {"account_mode", meta.accountMode},
        {"app_version", app.appVersion},
        {"build", app.build},
        {"run_kind", meta.kind},
        {"cancelled", meta.cancelled},
        {"backtest_months", meta.backtestMonths},
        {"symbol_count", meta.symbolCount},
        {"card_count", meta.cardCount},
        {"completed_cards", meta.completedCards},
        {"two_pass_capital_cap", meta.twoPassCapitalCap},
        {"total_net_pnl", roundedTo(p.totalNetPnL, 2)},
        {"closed_trades", p.closedTrades},
        {"win_rate", roundedTo(p.winRate, 4)},
        {"gross_profit", roundedTo(p.grossProfit, 2)},
        {"gross_loss", roundedTo(p.grossLoss, 2)},
        {"peak_deployed", roundedTo(p.peakDeployed, 2)},
        {"sum_of_card_peaks", roundedTo(p.sumOfCardPeaks, 2)},
        {"forgone_capital_limit", p.forgoneCapitalLimit},
        {"hold_until_profit", s.holdUntilProfit},
        {"allow_shorts", s.allowShorts},
        {"widen_stop_loss", s.widenStopLoss},
        {"time_based_exit_enabled", s.timeBasedExitEnabled},
        {"time_exit_candles", s.timeExitCandles},
        {"hold_expiry_months", s.holdExpiryMonths},
        {"long_stop_loss_base", s.longStopLossBase},
        {"long_take_profit_base", s.longTakeProfitBase},
        {"short_stop_loss_base", s.shortStopLossBase},
        {"short_take_profit_base", s.shortTakeProfitBase},
        {"max_open_positions_per_card", s.maxOpenPositionsPerCard},
        {"trade_notional_usd", s.tradeNotionalUSD},
        {"capital_limit_enabled", s.capitalLimitEnabled},
        {"capital_limit_usd", s.capitalLimitUSD},
        {"per_card_bankroll_enabled", s.perCardBankrollEnabled},
        {"per_card_bankroll_usd", s.perCardBankrollUSD},
        {"restrict_to_broker_cash", s.restrictToBrokerCashEnabled},
        {"compounding_period", text(settings::rawValue(s.backtestCompoundingPeriod))},
        {"compounding_allocation", text(settings::rawValue(s.backtestCompoundingAllocation))},
        {"compound_tax_mode", text(settings::rawValue(s.backtestCompoundTaxMode))},
        {"compounding_aggression_percent", s.backtestCompoundingAggressionPercent},
        {"enabled_granularities", joined(s.enabledGranularities)},
        {"enabled_patterns", joined(s.enabledPatterns)},
        {"mode_summary", s.modeSummary},
        {"rsi_up_offset", s.rsiUpOffset},
        {"rsi_down_offset", s.rsiDownOffset},
        {"sto_up_offset", s.stoUpOffset},
        {"sto_down_offset", s.stoDownOffset},
        {"volume_filter_enabled", s.volumeFilterEnabled},
        {"volume_multiplier", s.volumeMultiplier},
        {"volume_recent_bars", std::int64_t{3}},
        {"volume_sma_period", std::int64_t{20}},
        {"trading_hours_enabled", s.tradingHoursEnabled},
        {"trading_hours_start_minutes", s.tradingHoursStartMinutes},
        {"trading_hours_end_minutes", s.tradingHoursEndMinutes},
    };

    // Adds the key only when there is a value. A figure that is present and zero is still sent as
    // 0, which keeps "was zero" apart from "was not computed".
    auto optional = [&](const char* key, const std::optional<double>& value, int decimals) {
        if (value) m[key] = roundedTo(*value, decimals);
    };
    // The percentage means little without what it is a percentage of, so both keys are written
    // together or not at all. With the capital limit on, the basis is "starting_cap", otherwise
    // "peak_deployed".
    if (p.capitalReturnPercent) {
        m["capital_return_percent"] = roundedTo(*p.capitalReturnPercent, 4);
        m["capital_return_basis"] =
            std::string(s.capitalLimitEnabled ? "starting_cap" : "peak_deployed");
    }
    optional("compounded_capital_return_percent", p.compoundedCapitalReturnPercent, 4);
    optional("discovery_pass_pnl", p.discoveryPassPnL, 2);
    optional("discovery_pass_return_percent", p.discoveryPassReturnPercent, 4);
    optional("equity_capital_basis", p.equityCapitalBasis, 2);
    optional("max_drawdown_percent", p.maxDrawdownPercent, 4);
    optional("max_drawdown_dollars", p.maxDrawdownDollars, 2);
    optional("trough_equity", p.troughEquity, 2);
    optional("trough_pnl", p.troughPnL, 2);
    optional("trough_return_percent", p.troughReturnPercent, 4);
    // A count, so it goes in as an integer and bypasses the helper, which takes doubles and rounds
    // them.
    if (p.approvedOpenCount) m["approved_open_count"] = *p.approvedOpenCount;

    // The reference is to the optional itself, and the condition tests whether it holds a
    // snapshot. Without one, none of the keys in this block are written here.
    if (const auto& c = run.compounding) {
        m["compound_initial_capital"] = c->initialCapitalLimitUSD;
        m["compound_final_capital"] = c->finalCapitalLimitUSD;
        m["compound_initial_notional"] = c->initialTradeNotionalUSD;
        m["compound_final_notional"] = c->finalTradeNotionalUSD;
        m["compound_step_count"] = c->compoundStepCount;
        m["compound_profit_reinvested"] = roundedTo(c->totalProfitReinvested, 2);
        m["compound_after_tax_reinvested"] = roundedTo(c->totalAfterTaxReinvested, 2);
        // The same key was already filled from the settings in the initialiser list. When there is
        // a snapshot, its own tax mode replaces that value.
        m["compound_tax_mode"] = text(settings::rawValue(c->taxMode));
        m["compound_cash_withdrawn"] = roundedTo(c->totalCashWithdrawn, 2);
        m["compound_tax_paid"] = roundedTo(c->totalTaxPaid, 2);
    }

    // front() needs at least one card, hence the test; a run without cards sends no best or worst
    // keys.
    if (!run.cards.empty()) {
        const BacktestRunEvent::Card* best = &run.cards.front();
        // Both searches start at the first card and move only on a strict improvement, which keeps
        // the earliest of equals. Net results of 5, −2, 5, −2 give the first card as best and the
        // second as worst; a single card is reported as both. The pointers stay valid because the
        // vector is not changed here.
        const BacktestRunEvent::Card* worst = best;
        for (const auto& card : run.cards) {
            if (card.netPnL > best->netPnL) best = &card;
            if (card.netPnL < worst->netPnL) worst = &card;
        }
        m["best_card_symbol"] = best->symbol;
        m["best_card_granularity"] = best->granularity;
        m["best_card_net_pnl"] = roundedTo(best->netPnL, 2);
        m["best_card_trades"] = best->totalTrades;
        m["best_card_win_rate"] = roundedTo(best->winRate, 4);
        m["worst_card_symbol"] = worst->symbol;
        m["worst_card_granularity"] = worst->granularity;
        m["worst_card_net_pnl"] = roundedTo(worst->netPnL, 2);
    }
    return m;
}

}  // namespace quillex::alerts
