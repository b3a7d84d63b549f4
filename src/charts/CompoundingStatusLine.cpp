/*
 * Chooses the guidance text in a fixed order: a run in progress wins over the settings, and
 * without a run the compounding period is looked at before the tax mode. The chart mode mostly
 * picks the wording of the branch that was reached. The overload with live sources only gathers
 * the values and hands them to the one that works on plain inputs.
 */
#include "charts/CompoundingStatusLine.h"

#include "settings/TradingSettingsStore.h"

namespace quillex::charts {

using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;

QString compoundingStatusLine(CompoundTaxChartMode mode, const CompoundingStatusInputs& inputs) {
    const bool tax = mode == CompoundTaxChartMode::tax;
    if (inputs.isRunning) {
        // Both bounds are exclusive: 0.4 gives the short progress line, while 0 and 1 fall through
        // to the longer text about waiting for pass 2.
        if (inputs.pass2ProgressFraction > 0 && inputs.pass2ProgressFraction < 1) {
            return QStringLiteral("Pass 2 compounding in progress\u2026");
        }
        return tax ? QStringLiteral(
                         "Compounding + tax charts build in Pass 2 after all cards "
                         "finish mapping. They\u2019ll fill when compounding "
                         "completes.")
                   : QStringLiteral(
                         "Compounding builds in Pass 2 (after mapping). Charts stay "
                         "empty during Pass 1 on purpose.");
    }
    if (inputs.period != BacktestCompoundingPeriod::off) {
        // A tax mode that is off matters only to the tax chart; with the same settings the
        // compound chart gets the text below.
        if (tax && inputs.taxMode == BacktestCompoundTaxMode::off) {
            return QStringLiteral(
                "Compounding is on, but tax mode is Off. Choose Capital gains "
                "~23% or Business income ~46% in Settings, then Run All again.");
        }
        return tax ? QStringLiteral(
                         "Settings look right \u2014 finish a Run All through Pass 2. "
                         "Year-end tax only appears after profitable calendar years "
                         "(or end of run).")
                   : QStringLiteral(
                         "Settings look right \u2014 finish a Run All through Pass 2. "
                         "Cap and $/trade paths appear here when compounding has "
                         "period steps.");
    }
    // Reached with no run active and the period off. The tax mode is not looked at here, because
    // an off period already decides the answer.
    return tax ? QStringLiteral(
                     "Turn on compounding and a tax mode in Settings, then Run All. "
                     "Year-end tax bars appear here after Pass 2.")
               : QStringLiteral(
                     "Turn on compounding in Settings, then Run All. Cap and $/trade "
                     "paths appear here after Pass 2.");
}

QString compoundingStatusLine(CompoundTaxChartMode mode, const RunAllProgressSource& runAll,
                              const settings::TradingSettingsStore& settings) {
    return compoundingStatusLine(mode, CompoundingStatusInputs{
                                           runAll.isRunning(),
                                           runAll.pass2ProgressFraction(),
                                           settings.backtestCompoundingPeriod(),
                                           settings.backtestCompoundTaxMode(),
                                       });
}

}  // namespace quillex::charts
