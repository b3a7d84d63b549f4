/*
 * Holds the capital cap and the trade notional of a backtest run and moves them as profits are
 * reinvested and taxes charged. beginRun resets everything and must come before any period is
 * booked. reinvestPeriodResult and advanceCardPeriodSlow first settle a finished tax year, then
 * pass the kept part of the profit to applyCapStep, which moves the figures and records a step.
 * capitalLimitAt reads those steps to tell the cap at a given time. There is no lock: writers must
 * not overlap, which WriterScope asserts in debug builds, while the two live figures are atomics.
 */
#include "capital/BacktestCompoundingState.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quillex::capital {

namespace {

using settings::BacktestCompoundingAllocation;
using settings::BacktestCompoundingPeriod;
using settings::BacktestCompoundTaxMode;

constexpr std::int64_t kStartingNotional = 1600;
constexpr std::int64_t kStartingCap = 50000;
// The bounds below apply when a step changes a figure; beginRun stores the settings' own values
// unclamped.
constexpr std::int64_t kMinCap = 1000;
constexpr std::int64_t kMaxCap = 5'000'000;
constexpr std::int64_t kMinNotional = 100;
constexpr std::int64_t kMaxNotional = 25'000;
// A keep this close to 1 counts as the whole profit, so full reinvestment involves no scaling and
// leaves no stray withdrawn remainder.
constexpr double kFullKeep = 0.999;
// A smaller tax would round to 0 whole dollars and leave the cap unmoved, so it is not charged.
constexpr double kSmallestTax = 0.5;
constexpr double kCapitalGainsRate = 0.23;
constexpr double kBusinessIncomeRate = 0.46;
// Whole-dollar amounts are held within ±2^62, so sums of two never overflow.
constexpr double kDollarLimit = 4611686018427387904.0;

// A value already outside the range is pulled into it by the first change: 60 plus 5 with a floor
// of 100 gives 100.
std::int64_t clampedSum(std::int64_t value, std::int64_t change, std::int64_t lo, std::int64_t hi) {
    return std::clamp(value + change, lo, hi);
}

double keepOf(const settings::TradingSettingsSnapshot& s) {
    return static_cast<double>(s.backtestCompoundingAggressionPercent) / 100.0;
}

// A profit scaled by keep; a loss or zero is reinvested whole.
double keptPart(double profit, double keep) {
    // With a keep of 0.6 a profit of 100 becomes 60, while a loss of 100 stays -100.
    return profit > 0 && keep < kFullKeep ? profit * keep : profit;
}

}  // namespace

std::int64_t roundedDollars(double amount) {
    // Converting NaN or an infinity to an integer is undefined, so both count as no change.
    if (!std::isfinite(amount)) return 0;
    // Clamping before the cast keeps it in range. Halves round away from zero: 2.5 gives 3 and
    // -2.5 gives -3.
    return static_cast<std::int64_t>(std::round(std::clamp(amount, -kDollarLimit, kDollarLimit)));
}

#ifndef NDEBUG
// Scopes nest on one thread, as when reinvestPeriodResult calls applyCapStep, so finding the own
// thread id is fine; finding another thread's id means two writers overlap.
BacktestCompoundingState::WriterScope::WriterScope(const BacktestCompoundingState& state)
    : state_(state), previous_(state.writer_.exchange(std::this_thread::get_id())) {
    assert((previous_ == std::thread::id{} || previous_ == std::this_thread::get_id()) &&
           "two writers of the compounding state overlap");
}
BacktestCompoundingState::WriterScope::~WriterScope() {
    // Puts back the outer scope's id rather than clearing it, so the outer writer stays marked
    // until it ends too.
    state_.writer_.store(previous_);
}
#endif

BacktestCompoundingState::BacktestCompoundingState(settings::BacktestCompoundingState& figures)
    : figures_(figures) {
    figures_.tradeNotionalUSD.store(kStartingNotional);
    figures_.capitalLimitUSD.store(kStartingCap);
    figures_.runActive.store(false);
}

BacktestCompoundingState& BacktestCompoundingState::shared() {
    static BacktestCompoundingState state;
    return state;
}

void BacktestCompoundingState::setCapitalLimit(std::int64_t value) {
    // Relaxed order keeps the number itself whole for readers on other threads but promises
    // nothing about other fields, such as the step list.
    figures_.capitalLimitUSD.store(value, std::memory_order_relaxed);
}
void BacktestCompoundingState::setTradeNotional(std::int64_t value) {
    figures_.tradeNotionalUSD.store(value, std::memory_order_relaxed);
}

void BacktestCompoundingState::appendStep(const CompoundCapStep& step) {
    // Written as a negated >= so that NaN on either side also fails; equal times still count as in
    // order. Once false, the flag stays so until the next beginRun, and capitalLimitAt scans
    // instead of searching.
    if (!stepTimes_.empty() && !(step.timestamp >= stepTimes_.back())) stepsInOrder_ = false;
    // Catches a NaN in the very first step, which has no predecessor to be compared with.
    if (std::isnan(step.timestamp)) stepsInOrder_ = false;
    capSteps_.push_back(step);
    stepTimes_.push_back(step.timestamp);
}

void BacktestCompoundingState::beginRun(const Settings& settings) {
    WriterScope writer(*this);
    setTradeNotional(settings.tradeNotionalUSD);
    initialTradeNotionalUSD_ = settings.tradeNotionalUSD;
    setCapitalLimit(settings.capitalLimitUSD);
    initialCapitalLimitUSD_.store(settings.capitalLimitUSD);
    // Card numbers start again from 0, so numbers obtained before this call must not be used after
    // it.
    cardIds_.clear();
    cardNumbers_.clear();
    cardNotional_.clear();
    hasCardNotional_.clear();
    capSteps_.clear();
    stepTimes_.clear();
    stepsInOrder_ = true;
    // The base step carries the starting figures, so during a run the list is never empty and an
    // early time still finds a cap.
    appendStep({kDistantPast, settings.capitalLimitUSD, settings.tradeNotionalUSD, 0, 0, 0, 0});
    cardRealizedAtLastPeriodEnd_ = 0;
    cardPeriodSpan_.reset();
    compoundStepCount_.store(0);
    totalProfitReinvested_ = 0;
    totalAfterTaxReinvested_ = 0;
    calendarYearNetPretax_ = 0;
    totalTaxPaid_ = 0;
    totalCashWithdrawn_ = 0;
    activeCalendarYear_.reset();
    // Set last, once every figure has its starting value.
    figures_.runActive.store(true);
}

void BacktestCompoundingState::endRun() {
    WriterScope writer(*this);
    // Only the flag changes; the figures, totals and steps stay readable for snapshot.
    figures_.runActive.store(false);
}

// A card replayed alone starts its own compounding run. During a Run All the state is left as it
// is, since a reset would wipe what the run has built up.
void BacktestCompoundingState::prepareCardReplay(const Settings& settings, bool runAllRunning) {
    if (runAllRunning || settings.backtestCompoundingPeriod == BacktestCompoundingPeriod::off)
        return;
    beginRun(settings);
}

std::uint32_t BacktestCompoundingState::cardNumber(std::string_view cardId) {
    const std::string key(cardId);
    // The next free number is the current size of cardIds_. The three vectors below grow together,
    // so a number indexes all of them.
    const auto [it, added] =
        cardNumbers_.try_emplace(key, static_cast<std::uint32_t>(cardIds_.size()));
    if (added) {
        cardIds_.push_back(key);
        cardNotional_.push_back(0);
        // The 0 flag marks the stored notional as not yet set, so the 0 beside it is not taken for
        // a real amount.
        hasCardNotional_.push_back(0);
    }
    return it->second;
}

std::int64_t BacktestCompoundingState::tradeNotionalForCard(const Settings& settings,
                                                            std::string_view cardId) const {
    if (cardId.empty()) return tradeNotionalForCardNumber(settings, kNoCard);
    // Only looks the card up and does not register it; an unknown id is treated like an empty one.
    const auto it = cardNumbers_.find(std::string(cardId));
    return tradeNotionalForCardNumber(settings, it == cardNumbers_.end() ? kNoCard : it->second);
}

double BacktestCompoundingState::capitalLimitAt(const Settings& settings, double time) const {
    if (settings.backtestCompoundingPeriod == BacktestCompoundingPeriod::off || capSteps_.empty())
        return static_cast<double>(settings.capitalLimitUSD);
    // A NaN time takes the scan below, where every comparison is false and the base cap stands.
    if (stepsInOrder_ && !std::isnan(time)) {
        // The steps at or before the time form a prefix: the last of them decides.
        const auto after = std::upper_bound(stepTimes_.begin() + 1, stepTimes_.end(), time);
        // With steps at the base, 100 and 200, the time 150 gives position 2, and one less is the
        // step at 100. Time 100 finds the same step, so a step holds from its own instant on. The
        // search starts after the base step, so the index can't fall below 0.
        return static_cast<double>(
            capSteps_[static_cast<std::size_t>(after - stepTimes_.begin()) - 1].capitalLimitUSD);
    }
    std::int64_t cap = capSteps_[0].capitalLimitUSD;
    // Scans in the order of appending, so among the steps that apply the last one appended wins,
    // not the one with the latest time.
    for (const auto& step : capSteps_)
        if (step.timestamp <= time) cap = step.capitalLimitUSD;
    return static_cast<double>(cap);
}

void BacktestCompoundingState::applyCapStep(const Settings& settings,
                                            std::span<const CardAmount> perCard,
                                            std::int64_t symbolCount, double time, double capChange,
                                            double amountReinvested, double tax,
                                            double cashWithdrawn) {
    // Also guards the divisions by the symbol count below.
    if (symbolCount <= 0) return;
    WriterScope writer(*this);
    const std::int64_t delta = roundedDollars(capChange);
    if (delta != 0) setCapitalLimit(clampedSum(capitalLimitUSD(), delta, kMinCap, kMaxCap));
    // A zero change with card amounts goes on, because cards may cancel out: +300 and -300 leave
    // the cap alone but move both cards' notionals.
    if (delta == 0 && perCard.empty()) return;
    const auto n = static_cast<double>(symbolCount);
    if (settings.backtestCompoundingAllocation == BacktestCompoundingAllocation::sharedEqual) {
        // A cap change of 1000 over 4 symbols adds 250 to the notional. A change of 1 gives 0.25,
        // which rounds to 0, so the cap moves and the notional does not.
        const std::int64_t share = roundedDollars(capChange / n);
        if (share != 0)
            setTradeNotional(clampedSum(tradeNotionalUSD(), share, kMinNotional, kMaxNotional));
    } else {
        if (!perCard.empty()) {
            for (const CardAmount& a : perCard) {
                // Each card moves by its own result, still divided by the symbol count: 800 earned
                // over 4 symbols adds 200.
                const std::int64_t inc = roundedDollars(a.amount / n);
                if (inc == 0) continue;
                // A card's first change starts from the run's initial notional, not from the
                // shared figure, which other cards have moved by then.
                const std::int64_t current =
                    hasCardNotional_[a.card] ? cardNotional_[a.card] : initialTradeNotionalUSD_;
                cardNotional_[a.card] = clampedSum(current, inc, kMinNotional, kMaxNotional);
                hasCardNotional_[a.card] = 1;
            }
        } else {
            // Without card amounts, as for a tax or a single card's replay, the change is spread
            // evenly over the shared figure and every card that has its own.
            const std::int64_t share = roundedDollars(capChange / n);
            if (share != 0) {
                setTradeNotional(clampedSum(tradeNotionalUSD(), share, kMinNotional, kMaxNotional));
                for (std::size_t c = 0; c < cardNotional_.size(); ++c)
                    if (hasCardNotional_[c])
                        cardNotional_[c] =
                            clampedSum(cardNotional_[c], share, kMinNotional, kMaxNotional);
            }
        }
        // Once a card has its own notional, the shared figure is the average of those cards and
        // replaces what was set above. Integer division drops the fraction: 1600 and 1701 give
        // 1650.
        std::int64_t sum = 0;
        std::int64_t count = 0;
        for (std::size_t c = 0; c < cardNotional_.size(); ++c)
            if (hasCardNotional_[c]) {
                sum += cardNotional_[c];
                ++count;
            }
        if (count > 0) setTradeNotional(sum / count);
    }
    // Appended after both figures have moved, so the step holds the values in force from its time
    // on.
    appendStep({time, capitalLimitUSD(), tradeNotionalUSD(), roundedDollars(amountReinvested),
                delta, roundedDollars(tax), roundedDollars(cashWithdrawn)});
    // Separate load and store suffice because only one writer runs at a time; the atomic serves
    // readers.
    compoundStepCount_.store(compoundStepCount_.load() + 1);
    // This total adds the unrounded amount, while the next adds whole-dollar cap changes, taxes
    // included as negative ones.
    if (amountReinvested != 0) totalProfitReinvested_ += amountReinvested;
    if (delta != 0) totalAfterTaxReinvested_ += static_cast<double>(delta);
}

double BacktestCompoundingState::chargeYearEndTax(const Settings& settings, double time,
                                                  std::int64_t symbolCount, double pretaxNet) {
    if (settings.backtestCompoundTaxMode == BacktestCompoundTaxMode::off || pretaxNet <= 0)
        return 0;
    WriterScope writer(*this);
    const double rate = settings.backtestCompoundTaxMode == BacktestCompoundTaxMode::businessIncome
                            ? kBusinessIncomeRate
                            : kCapitalGainsRate;
    // A net of 10000 at the 0.23 rate gives 2300, which applyCapStep takes off the cap as a
    // negative change with nothing reinvested.
    const double tax = pretaxNet * rate;
    if (tax < kSmallestTax) return 0;
    applyCapStep(settings, {}, symbolCount, time, -tax, 0, tax, 0);
    totalTaxPaid_ += tax;
    return tax;
}

double BacktestCompoundingState::closeTaxYear(const Settings& settings, double time,
                                              std::int64_t symbolCount) {
    WriterScope writer(*this);
    const double tax = chargeYearEndTax(settings, time, symbolCount, calendarYearNetPretax_);
    // Reset even when no tax was due, so a losing year does not lower the tax of the next.
    calendarYearNetPretax_ = 0;
    return tax;
}

void BacktestCompoundingState::crossYear(const Settings& settings, double time,
                                         std::int64_t symbolCount, int year) {
    // Before the first booked period there is no active year and nothing to settle. The caller
    // sets the new year afterwards.
    if (activeCalendarYear_ && *activeCalendarYear_ != year)
        closeTaxYear(settings, time, symbolCount);
}

void BacktestCompoundingState::reinvestPeriodResult(const Settings& settings,
                                                    std::span<const CardAmount> perCard,
                                                    std::int64_t symbolCount, double time,
                                                    std::optional<int> year, double periodProfit) {
    WriterScope writer(*this);
    const int y = year ? *year : localCalendarYear(time);
    // Must precede the booking below, or this period's profit would be taxed with the year before.
    crossYear(settings, time, symbolCount, y);
    const double keep = keepOf(settings);
    const double reinvest = keptPart(periodProfit, keep);
    std::vector<CardAmount> amounts;
    amounts.reserve(perCard.size());
    // Cards are scaled one by one, so their sum can differ from reinvest. At a keep of 0.5, cards
    // with +200 and -100 give +100 and -100, while the period's 100 gives 50.
    for (const CardAmount& a : perCard) {
        const double kept = keptPart(a.amount, keep);
        if (kept != 0) amounts.push_back({a.card, kept});
    }
    applyCapStep(settings, amounts, symbolCount, time, reinvest, reinvest, 0,
                 periodProfit - reinvest);
    totalCashWithdrawn_ += periodProfit - reinvest;
    // The whole profit is taxable, the withdrawn part too: 1000 at a keep of 0.6 reinvests 600,
    // withdraws 400 and adds 1000 here.
    calendarYearNetPretax_ += periodProfit;
    activeCalendarYear_ = y;
}

void BacktestCompoundingState::advanceCardPeriodSlow(const Settings& settings, double candleTime,
                                                     std::int64_t symbolCount, double realizedSoFar,
                                                     bool runAllRunning) {
    if (!runActive() || settings.backtestCompoundingPeriod == BacktestCompoundingPeriod::off ||
        symbolCount <= 0 || runAllRunning)
        return;
    WriterScope writer(*this);
    const auto period = settings.backtestCompoundingPeriod;
    const CompoundingPeriodSpan span = compoundingPeriodSpan(candleTime, period);
    // Keys made under different period settings never match ("2024-03" against "2024-Q1").
    if (!cardPeriodSpan_ || (cardPeriodKind_ == period && span.number == cardPeriodSpan_->number)) {
        // The first candle, or one still inside the known period, books nothing. The realized
        // baseline stays put, so the profit keeps gathering until the period changes.
        cardPeriodSpan_ = span;
        cardPeriodKind_ = period;
        return;
    }
    // realizedSoFar is a running total, so the finished period earned the difference: 800 now
    // against 500 at the last period end is 300.
    const double pnl = realizedSoFar - cardRealizedAtLastPeriodEnd_;
    if (pnl != 0) {
        // The year comes from the finished period, not from the candle that ended it: a December
        // result noticed at a January candle belongs to the old year.
        const int year = yearOfPeriodNumber(cardPeriodSpan_->number, cardPeriodKind_);
        crossYear(settings, candleTime, symbolCount, year);
        const double reinvest = keptPart(pnl, keepOf(settings));
        applyCapStep(settings, {}, symbolCount, candleTime, reinvest, reinvest, 0, pnl - reinvest);
        totalCashWithdrawn_ += pnl - reinvest;
        calendarYearNetPretax_ += pnl;
        activeCalendarYear_ = year;
    }
    // Moves on even when nothing was booked, so the next difference starts from this period's end.
    cardRealizedAtLastPeriodEnd_ = realizedSoFar;
    cardPeriodSpan_ = span;
    cardPeriodKind_ = period;
}

std::map<std::string, std::int64_t> BacktestCompoundingState::cardNotionals() const {
    std::map<std::string, std::int64_t> out;
    // Cards still on the shared notional are left out. The map puts the rest in id order, whatever
    // their numbers.
    for (std::size_t c = 0; c < cardIds_.size(); ++c)
        if (hasCardNotional_[c]) out.emplace(cardIds_[c], cardNotional_[c]);
    return out;
}

std::optional<std::string> BacktestCompoundingState::cardActivePeriodKey() const {
    if (!cardPeriodSpan_) return std::nullopt;
    return compoundingPeriodKeyText(cardPeriodSpan_->number, cardPeriodKind_);
}

BacktestCompoundingSnapshot BacktestCompoundingState::snapshot(const Settings& settings) const {
    BacktestCompoundingSnapshot s;
    s.period = settings.backtestCompoundingPeriod;
    s.taxMode = settings.backtestCompoundTaxMode;
    s.allocation = settings.backtestCompoundingAllocation;
    s.aggressionPercent = settings.backtestCompoundingAggressionPercent;
    s.initialCapitalLimitUSD = initialCapitalLimitUSD();
    s.initialTradeNotionalUSD = initialTradeNotionalUSD_;
    s.finalCapitalLimitUSD = capitalLimitUSD();
    s.finalTradeNotionalUSD = tradeNotionalUSD();
    s.compoundStepCount = compoundStepCount();
    s.totalProfitReinvested = totalProfitReinvested_;
    s.totalAfterTaxReinvested = totalAfterTaxReinvested_;
    s.totalCashWithdrawn = totalCashWithdrawn_;
    s.totalTaxPaid = totalTaxPaid_;
    // Leaves out the base step, whose figures are already given as the initial ones.
    for (const auto& step : capSteps_)
        if (step.timestamp != kDistantPast) s.steps.push_back(step);
    return s;
}

}  // namespace quillex::capital
