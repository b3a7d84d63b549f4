/*
 * Translates a compounding snapshot, or a plain capital limit, into rules, dots and texts that a
 * chart can draw without knowing the capital types. The deployed chart's overlay takes one of two
 * routes, compounding or fixed limit, and never mixes them. The per-trade functions each read the
 * snapshot on their own, so the caller has to pass the same one to all of them for title, caption,
 * start rule and dots to agree.
 */
#include "charts/CapitalChartModels.h"

#include "platform/NumberText.h"
#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

using widgets::Theme;

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Grouped, as every other dollar figure beside these charts ("$25,000").
QString wholeDollarText(std::int64_t dollars) {
    return QStringLiteral("$") + text(platform::groupedIntegerText(dollars));
}

}  // namespace

// 49,600 gives "$50k" and 2,500 gives "$2k", the half going to the even digit. Amounts up to 500
// read "$0k", so this suits caps rather than small trade sizes.
QString thousandsDollarText(double dollars) {
    return QStringLiteral("$") + text(platform::fixedText(dollars / 1000.0, 0)) +
           QStringLiteral("k");
}

std::vector<NamedRule> deployedCapOverlay(
    const std::optional<capital::BacktestCompoundingSnapshot>& snapshot, bool capitalLimitEnabled,
    double capitalLimitUSD) {
    std::vector<NamedRule> rules;
    // A snapshot whose period is off counts as no compounding and falls through to the fixed
    // limit.
    if (snapshot && snapshot->period != settings::BacktestCompoundingPeriod::off) {
        const auto start = static_cast<double>(snapshot->initialCapitalLimitUSD);
        const auto final = static_cast<double>(snapshot->finalCapitalLimitUSD);
        // Start and final rule plus one per step: a run with 3 steps gives 5 rules.
        rules.reserve(2 + snapshot->steps.size());
        rules.push_back(
            {QStringLiteral("Start cap"),
             {start,
              Theme::orange(),
              0.55,
              1.25,
              {4, 4},
              RuleAnnotation{thousandsDollarText(start) + QStringLiteral(" start"), Theme::orange(),
                             AnnotationPosition::above, AnnotationEdge::leading}}});
        // Annotated at the opposite edge from the start cap, so the two texts stay apart even when
        // both caps are equal and the lines coincide.
        rules.push_back({QStringLiteral("Final cap"),
                         {final,
                          Theme::green(),
                          0.75,
                          1.5,
                          {6, 3},
                          RuleAnnotation{thousandsDollarText(final) + QStringLiteral(" final cap"),
                                         Theme::green(), AnnotationPosition::above,
                                         AnnotationEdge::trailing}}});
        // Step rules carry no annotation, and steps with the same limit are not merged: each adds
        // its own rule at that height.
        for (const capital::CompoundCapStep& step : snapshot->steps) {
            rules.push_back({QStringLiteral("Cap step"),
                             {static_cast<double>(step.capitalLimitUSD),
                              Theme::green(),
                              0.18,
                              1,
                              {2, 5},
                              std::nullopt}});
        }
        // Leaving here keeps the fixed limit off a compounding run's chart, even when
        // capitalLimitEnabled is true.
        return rules;
    }
    if (capitalLimitEnabled) {
        rules.push_back(
            {QStringLiteral("Capital limit"),
             {capitalLimitUSD,
              Theme::orange(),
              0.7,
              1.5,
              {5, 4},
              RuleAnnotation{thousandsDollarText(capitalLimitUSD) + QStringLiteral(" cap"),
                             Theme::orange(), AnnotationPosition::above,
                             AnnotationEdge::leading}}});
    }
    return rules;
}

std::optional<QString> compoundTaxLabel(settings::BacktestCompoundTaxMode mode) {
    // There is no default case, so a compiler can warn when a new tax mode is not handled.
    switch (mode) {
        case settings::BacktestCompoundTaxMode::capitalGains:
            return QStringLiteral("CG ~23%");
        case settings::BacktestCompoundTaxMode::businessIncome:
            return QStringLiteral("biz ~46%");
        case settings::BacktestCompoundTaxMode::off:
            break;
    }
    return std::nullopt;
}

// The tax part sits inside the bracket: with capital gains the title ends in " compounding · CG
// ~23%)", with the tax off in " compounding)".
QString perTradeSizeTitle(const capital::BacktestCompoundingSnapshot& snapshot) {
    QString title = QStringLiteral("Capital per trade over time (") +
                    QString::fromUtf8(settings::rawValue(snapshot.period)) +
                    QStringLiteral(" compounding");
    if (const auto tax = compoundTaxLabel(snapshot.taxMode)) {
        title += QStringLiteral(" \u00B7 ") + *tax;
    }
    return title + QStringLiteral(")");
}

QString perTradeSizeCaption(const capital::BacktestCompoundingSnapshot& snapshot) {
    // Stays empty when the tax is off, so the sentence below reads on without a gap. Otherwise it
    // brings its own leading comma, as in "(scaled up, biz ~46% tax on yearly net)".
    QString taxSuffix;
    if (const auto tax = compoundTaxLabel(snapshot.taxMode)) {
        taxSuffix = QStringLiteral(", ") + *tax + QStringLiteral(" tax on yearly net");
    }
    // Sizes of 1000 and 2500 open the caption with "Per-trade size: $1,000 → $2,500." The floor is
    // only quoted in this text; nothing here applies it to the sizes.
    return QStringLiteral("Per-trade size: ") + wholeDollarText(snapshot.initialTradeNotionalUSD) +
           QStringLiteral(" \u2192 ") + wholeDollarText(snapshot.finalTradeNotionalUSD) +
           QStringLiteral(". Green dots = winning period (scaled up") + taxSuffix +
           QStringLiteral("), red dots = drawdown (scaled down, floored at ") +
           wholeDollarText(kPerTradeFloorUSD) + QStringLiteral(").");
}

// Uses whole dollars where the cap rules use thousands: a size of 400 would read "$0k" there, but
// reads "$400" here.
NamedRule perTradeStartRule(const capital::BacktestCompoundingSnapshot& snapshot) {
    return {QStringLiteral("Start"),
            {static_cast<double>(snapshot.initialTradeNotionalUSD),
             Theme::orange(),
             0.55,
             1.25,
             {4, 4},
             RuleAnnotation{
                 wholeDollarText(snapshot.initialTradeNotionalUSD) + QStringLiteral(" start"),
                 Theme::orange(), AnnotationPosition::below, AnnotationEdge::leading}}};
}

std::vector<PlotPoint> perTradeSizeDots(const capital::BacktestCompoundingSnapshot& snapshot) {
    std::vector<PlotPoint> dots;
    dots.reserve(snapshot.steps.size());
    for (const capital::CompoundCapStep& step : snapshot.steps) {
        // The sign of the reinvested profit sets the colour, not the change in size: -1 is red,
        // while exactly 0 is green. The dots keep the order of the steps.
        dots.push_back({step.timestamp, static_cast<double>(step.tradeNotionalUSD),
                        step.profitReinvestedUSD < 0 ? Theme::red() : Theme::green()});
    }
    return dots;
}

}  // namespace quillex::charts
