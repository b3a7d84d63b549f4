/*
 * Replays openings and closings in time order against one shared amount of capital, then rebuilds
 * the per-card summaries from what was admitted. Walk turns ids and cards into numbers once, so
 * its loop works on plain arrays: prepare fills them, run steps through the events, and
 * summarizeCards turns what they hold at the end into the result. The size of an opening depends
 * on profit reinvested earlier, so a period must be closed before the first event of the next one
 * is handled. Runs with nothing to compound bypass Walk and go through the capital-cap filter.
 */
#include "capital/ChronologicalCompounding.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "capital/AdmittedIds.h"
#include "capital/CompoundingPeriodKey.h"
#include "capital/HugeBuffers.h"
#include "capital/IdTable.h"
#include "capital/Pass2Cards.h"
#include "platform/NumberText.h"
#include "settings/CapitalFigures.h"
#include "settings/ProductIdentity.h"

namespace quillex::capital {

namespace BacktestChronologicalCompounding {

namespace {

using settings::BacktestCompoundingAllocation;
using settings::BacktestCompoundingPeriod;
using ForgoneReason = session::TradeActivityEvent::ForgoneReason;

// Progress fractions: the walk moves from 0.08 to 0.80, the summary step reports 0.86, and the
// cards then climb from there to 0.94.
constexpr double kFirstFraction = 0.08;
constexpr double kWalkSpan = 0.72;
constexpr double kSummaryFraction = 0.86;
constexpr double kCardsSpan = 0.08;
// Below 20000 events a report comes every 250 events; from there on the stride is n / 80. The two
// meet at the threshold, 20000 / 80 = 250, and 40000 events give a stride of 500.
constexpr std::size_t kSmallRun = 20000;
constexpr std::size_t kSmallStride = 250;
constexpr std::size_t kReportsPerRun = 80;
// Dollars of tolerance in the bankroll checks, so rounding left by repeated subtracting and adding
// back does not refuse an opening that exactly uses up the balance.
constexpr double kBankrollSlack = 1e-9;
// From this fraction up a profit is kept whole, without a multiplication that could change its
// last bits.
constexpr double kFullKeep = 0.999;
constexpr std::uint32_t kNone = IdTable::kNone;

const char* periodWord(BacktestCompoundingPeriod period) {
    switch (period) {
        case BacktestCompoundingPeriod::monthly:
            return "monthly";
        case BacktestCompoundingPeriod::quarterly:
            return "quarterly";
        case BacktestCompoundingPeriod::off:
            break;
    }
    return "off";
}

// Reduces gains only: 100 at a keep of 0.6 gives 60, while a loss of 100 stays -100 whatever the
// keep is.
double keptPart(double profit, double keep) {
    return profit > 0 && keep < kFullKeep ? profit * keep : profit;
}

// One trade's share of a card's figures; cardTradeStats and the walk's own grouping share it,
// so both add in the same order and give the same bits.
void addTrade(CappedCardStats& s, double effectiveNotional, std::optional<double> profit,
              bool hasCloseTime, std::optional<double> unrealized, std::optional<bool> isWin) {
    // A trade counts as closed only with both a profit and a close time. Otherwise its unrealized
    // profit, or 0 if absent, goes into the net profit as well as its own total, and neither wins
    // nor losses change.
    if (!profit || !hasCloseTime) {
        const double open = unrealized.value_or(0);
        ++s.openCount;
        s.deployedAtEnd += effectiveNotional;
        s.unrealizedAtEnd += open;
        s.netProfit += open;
        return;
    }
    ++s.closedCount;
    s.netProfit += *profit;
    // The record's own win flag takes precedence over the sign of the profit; without the flag, a
    // profit of exactly 0 is a win.
    if (isWin ? *isWin : *profit >= 0)
        ++s.wins;
    else
        ++s.losses;
}

// An admitted opening while the walk runs: the record by position, what the walk changed.
struct Accepted {
    std::uint32_t record = 0;  // position in the record list
    std::uint32_t id = 0;      // id number of the bracket id
    double effectiveNotional = 0;
    std::optional<double> scaledNetProfit;
    std::optional<double> scaledUnrealizedPnL;
    std::optional<double> recordUnrealized;  // the record's unrealized profit as accepted
};

// Good for one run: prepare appends to several vectors without clearing them, and summarizeCards
// moves the forgone list out. The constructor arguments are kept as references and the records as
// pointers, so they must outlive the object. Arrays are indexed by one of three numbers, which
// must not be mixed: event position in sorted order, id number or card number.
class Walk {
public:
    Walk(const TimedEventList& events, const TradeRecordList& trades,
         const Pass1Summaries& summaries, const WalkSettings& walkSettings,
         std::int64_t symbolCount, std::int64_t months, const Pass2Reporter& reporter,
         BacktestCompoundingState& state)
        : events_(events),
          summaries_(summaries),
          walkSettings_(walkSettings),
          s_(walkSettings.trading),
          symbolCount_(symbolCount),
          months_(months),
          reporter_(reporter),
          state_(state),
          records_(trades.pointers()) {}

    CappedBacktestBatchResult run();

private:
    void prepare();
    void report(std::size_t i);
    void opening(std::size_t k);
    void closing(std::size_t k);
    void closePeriod(double time, int year, double periodProfit);
    void spreadOverPool(double amount);
    // Called before opening changes any balance or count, so a refused event leaves the walk's
    // figures as they were. order[k] leads from the sorted position back to the event, which is
    // copied into the list.
    void refuse(std::size_t k, ForgoneReason reason) {
        forgone_.push_back({*index_->items[index_->order[k]], reason});
    }
    CappedBacktestBatchResult summarizeCards();

    const TimedEventList& events_;
    const Pass1Summaries& summaries_;
    const WalkSettings& walkSettings_;
    const settings::TradingSettingsSnapshot& s_;
    const std::int64_t symbolCount_;
    const std::int64_t months_;
    const Pass2Reporter& reporter_;
    BacktestCompoundingState& state_;
    std::vector<const BacktestCapitalTradeRecord*> records_;

    std::shared_ptr<const AdmittedIds::EventIndex> index_;
    // Cards: the events' card ids and the pass-1 summaries' keys, numbered together.
    IdTable cards_;
    std::vector<std::uint32_t> cardOfEventCard_;  // index card number → card number
    std::vector<std::uint32_t> stateCard_;        // card number → the state's number
    std::vector<std::uint32_t> notionalCard_;     // the same, kNoCard for an empty id
    // Per id number.
    std::vector<std::uint32_t> recordOf_;
    std::vector<std::optional<double>> tableUnrealized_;
    // Set only between an admitted opening and its closing; closing tests it to ignore events
    // whose opening did not get in.
    std::vector<std::uint8_t> open_;
    // Size given at the id's latest admitted opening. The closing hands back this same amount, so
    // deployed_ and the card's balance return what was taken even if the notional in force has
    // changed since.
    std::vector<double> openNotional_;
    // Stays set after the closing, unlike open_, because summarizeCards uses it to pick the events
    // that belong in the deployment curve.
    std::vector<std::uint8_t> admitted_;
    std::vector<std::uint32_t> acceptedOf_;  // newest accepted entry of the id
    std::size_t admittedCount_ = 0;
    // Per card number.
    std::vector<std::int64_t> openCount_;
    // Running total since the start of the run. A period's share is the difference from
    // realizedAtPeriodEnd_, so it is not reset between periods.
    std::vector<double> realized_;
    std::vector<std::uint8_t> hasRealized_;
    std::vector<double> realizedAtPeriodEnd_;
    // Tells a card without a bankroll from one whose balance happens to be 0; opening treats the
    // two differently.
    std::vector<std::uint8_t> hasBalance_;
    std::vector<double> balance_;
    std::vector<std::uint32_t> pool_;  // the pool's cards in text order of their ids
    bool poolExists_ = false;

    double deployed_ = 0;
    double totalRealized_ = 0;
    double totalAtPeriodEnd_ = 0;
    double scaleInRate_ = 0;
    bool capOn_ = false;
    bool longTexts_ = false;
    std::size_t stride_ = 1;
    std::vector<ForgoneOpenEvent> forgone_;
    std::vector<Accepted> accepted_;
    std::vector<BacktestCompoundingState::CardAmount> amounts_;
    std::vector<std::uint32_t> amountCards_;
};

// Builds the number tables and sizes the arrays before the first event. The order matters: ids and
// cards must be numbered before the arrays are sized by their counts, and the pool can only be
// filled once the balances exist.
void Walk::prepare() {
    state_.beginRun(s_);
    index_ = AdmittedIds::indexEvents(events_);
    const std::size_t idCount = index_->ids.size();

    for (std::string_view card : index_->cards) cardOfEventCard_.push_back(cards_.intern(card));
    // Cards with a summary but no event need a number too: they take a share of the pool and get a
    // slot in summarizeCards.
    for (const auto& [cardId, summary] : summaries_) cards_.intern(cardId);
    const std::size_t cardCount = cards_.size();
    for (std::uint32_t c = 0; c < cardCount; ++c) {
        const std::string_view id = cards_.text(c);
        stateCard_.push_back(state_.cardNumber(id));
        notionalCard_.push_back(id.empty() ? BacktestCompoundingState::kNoCard : stateCard_[c]);
    }

    // The trade table: bracket id → record (the last record of an id wins).
    recordOf_.assign(idCount, kNone);
    tableUnrealized_.assign(idCount, std::nullopt);
    for (std::uint32_t r = 0; r < records_.size(); ++r) {
        const std::uint32_t id = index_->ids.find(records_[r]->bracketId);
        // A record whose bracket id occurs in no event cannot be opened by the walk, so it is left
        // out of the table.
        if (id == kNone) continue;
        recordOf_[id] = r;
        tableUnrealized_[id] = records_[r]->unrealizedPnL;
    }
    open_ = detail::hugeVector<std::uint8_t>(idCount);
    openNotional_ = detail::hugeVector<double>(idCount);
    admitted_ = detail::hugeVector<std::uint8_t>(idCount);
    acceptedOf_.assign(idCount, kNone);

    openCount_.assign(cardCount, 0);
    realized_.assign(cardCount, 0);
    hasRealized_.assign(cardCount, 0);
    realizedAtPeriodEnd_.assign(cardCount, 0);
    hasBalance_.assign(cardCount, 0);
    balance_.assign(cardCount, 0);

    // Bankrolls need both the setting and an active option-hold simulation. Without both, pool_
    // stays empty and the balance arrays go unused.
    poolExists_ = s_.perCardBankrollEnabled && walkSettings_.optionHoldSimulationActive;
    if (poolExists_) {
        for (const auto& [cardId, summary] : summaries_) {  // the map holds them in text order
            const std::uint32_t c = cards_.find(cardId);
            pool_.push_back(c);
            hasBalance_[c] = 1;
            balance_[c] = static_cast<double>(s_.perCardBankrollUSD);
        }
    }
    capOn_ = s_.capitalLimitEnabled;
    longTexts_ = capOn_ || poolExists_;
    // Clamped to 0 to 100 percent before it becomes a rate: 10 gives 0.1, 250 gives 1.0, and a
    // negative step turns scaling in off.
    scaleInRate_ =
        static_cast<double>(std::clamp<std::int64_t>(s_.scaleInStepPercent, 0, 100)) / 100.0;
    // Room for every opening; only the pages written become resident.
    std::size_t openings = 0;
    // The flags are added up as numbers. An opening adds at most one entry to either accepted_ or
    // forgone_, so this count is an upper bound for both.
    for (const std::uint8_t o : index_->opening) openings += o;
    detail::reserveHuge(accepted_, openings);
    detail::reserveHuge(forgone_, openings);
}

// Runs before event i is handled, so the opens and forgone counts cover the events before it,
// while the position shown is i + 1.
void Walk::report(std::size_t i) {
    const std::size_t n = index_->order.size();
    std::string text = longTexts_ ? "Pass 2/2 \u00b7 " : "Compounding \u00b7 ";
    text += periodWord(s_.backtestCompoundingPeriod);
    text += " \u00b7 event ";
    platform::appendInteger(text, static_cast<std::int64_t>(i + 1));
    text += '/';
    platform::appendInteger(text, static_cast<std::int64_t>(n));
    text += " \u00b7 ";
    platform::appendInteger(text, static_cast<std::int64_t>(admittedCount_));
    text += " opens";
    if (longTexts_) {
        text += " \u00b7 ";
        platform::appendInteger(text, static_cast<std::int64_t>(forgone_.size()));
        text += " forgone";
    }
    reporter_(text,
              kFirstFraction + kWalkSpan * static_cast<double>(i + 1) / static_cast<double>(n),
              false);
}

// Sizes one opening, tests it against the cap and then the card's bankroll, and books it only if
// both hold. The first failed test decides the reason recorded.
void Walk::opening(std::size_t k) {
    const std::uint32_t c = cardOfEventCard_[index_->sortedCard[k]];
    const std::uint32_t id = index_->sortedId[k];
    const double base =
        static_cast<double>(state_.tradeNotionalForCardNumber(s_, notionalCard_[c]));
    const std::int64_t held = openCount_[c];
    // Each position the card already holds raises the size by the step, compounded: a base of 1000
    // at a rate of 0.1 with 2 positions held gives 1000 × 1.1² = 1210.
    const double u = scaleInRate_ > 0 && held >= 1
                         ? base * std::pow(1.0 + scaleInRate_, static_cast<double>(held))
                         : base;
    if (u <= 0) return refuse(k, ForgoneReason::capitalLimit);
    if (capOn_) {
        // The cap is read at the event's own time and compared with the capital already out plus
        // this opening. With a cap of 10000 and 9500 deployed, 500 is admitted and 501 is not. The
        // negated form also refuses when the cap is not a number.
        const double cap = state_.capitalLimitAt(s_, index_->sortedTime[k]);
        if (!(cap > 0 && cap >= deployed_ + u)) return refuse(k, ForgoneReason::capitalLimit);
    }
    if (poolExists_) {
        if (hasBalance_[c]) {
            // The bankroll is charged here, after the cap test has passed; a charge made earlier
            // would need undoing on a refusal.
            if (!(balance_[c] + kBankrollSlack >= u)) return refuse(k, ForgoneReason::cardBankroll);
            balance_[c] -= u;
        } else {
            // A card without a balance has nothing to spend, so only a size within the rounding
            // slack gets through.
            if (!(u <= kBankrollSlack)) return refuse(k, ForgoneReason::cardBankroll);
            hasBalance_[c] = 1;
            balance_[c] = -u;
        }
    }
    // Counts ids, not openings: an id opened again after its closing does not raise the count.
    if (!admitted_[id]) {
        admitted_[id] = 1;
        ++admittedCount_;
    }
    open_[id] = 1;
    openNotional_[id] = u;
    ++openCount_[c];
    deployed_ += u;
    const std::uint32_t r = recordOf_[id];
    // Without a trade record the opening still ties up capital and counts as admitted, but there
    // is no profit to scale and nothing to list among the approved trades.
    if (r == kNone) return;
    const BacktestCapitalTradeRecord& record = *records_[r];
    // Ratio of the new size to the recorded one: 1500 against 1000 gives 1.5. A record without a
    // positive notional keeps its figures unscaled, which also avoids dividing by zero.
    const double scale = record.notional > 0 ? u / record.notional : 1.0;
    // Only a trade with no close time has its unrealized profit scaled; a missing value becomes 0
    // here rather than staying absent.
    if (!record.closeTime) tableUnrealized_[id] = tableUnrealized_[id].value_or(0) * scale;
    acceptedOf_[id] = static_cast<std::uint32_t>(accepted_.size());
    // The scaled net profit stays absent until closing fills it in through acceptedOf_.
    accepted_.push_back({r, id, u, std::nullopt, tableUnrealized_[id], tableUnrealized_[id]});
}

// Frees the capital of an open id and, if its record has a net profit, books that profit at the
// new size. The profit goes into the realized totals only; it reaches sizes and bankrolls when the
// period is closed.
void Walk::closing(std::size_t k) {
    const std::uint32_t id = index_->sortedId[k];
    if (!open_[id]) return;  // its opening was refused or never seen
    const std::uint32_t c = cardOfEventCard_[index_->sortedCard[k]];
    const double u = openNotional_[id];
    open_[id] = 0;
    openCount_[c] = std::max<std::int64_t>(0, openCount_[c] - 1);
    if (poolExists_) {
        hasBalance_[c] = 1;
        // Only the notional comes back to the card now. Adding the profit as well would count it
        // twice, since closePeriod credits the kept part later.
        balance_[c] += u;
    }
    deployed_ -= u;
    const std::uint32_t r = recordOf_[id];
    // The capital has been released by this point, so a closing without a record or net profit
    // still lowers deployed_ but adds nothing realized.
    if (r == kNone || !records_[r]->netProfit) return;
    const BacktestCapitalTradeRecord& record = *records_[r];
    const double scale = record.notional > 0 ? u / record.notional : 1.0;
    // A recorded profit of 40 on a notional of 1000, re-sized to 1500, is booked as 60.
    const double scaled = *record.netProfit * scale;
    totalRealized_ += scaled;
    realized_[c] += scaled;
    hasRealized_[c] = 1;
    if (const std::uint32_t a = acceptedOf_[id]; a != kNone) {
        Accepted& entry = accepted_[a];
        entry.effectiveNotional = u;
        entry.scaledNetProfit = scaled;
        // With the scaled value gone, the summary falls back to recordUnrealized for this trade.
        entry.scaledUnrealizedPnL.reset();
    }
}

// Divides the amount equally over the pool's cards; a negative amount takes money away. A tax of
// 200 over 4 cards lowers each balance by 50, even below zero.
void Walk::spreadOverPool(double amount) {
    if (pool_.empty() || amount == 0) return;
    const double share = amount / static_cast<double>(pool_.size());
    for (std::uint32_t c : pool_) {
        hasBalance_[c] = 1;
        balance_[c] += share;
    }
}

// Passes a period's realized profit to the compounding state and mirrors the effect in the
// bankrolls. The caller moves the period-end snapshots forward afterwards, because the per-card
// amounts here are still measured against the old ones.
void Walk::closePeriod(double time, int year, double periodProfit) {
    if (periodProfit == 0) return;
    const double keep = static_cast<double>(s_.backtestCompoundingAggressionPercent) / 100.0;
    // Read before the reinvestment so that the difference afterwards is the tax taken by that call
    // alone.
    const double taxBefore = state_.totalTaxPaid();
    if (s_.backtestCompoundingAllocation == BacktestCompoundingAllocation::perCard) {
        amounts_.clear();
        amountCards_.clear();
        for (std::uint32_t c = 0; c < realized_.size(); ++c) {
            if (!hasRealized_[c]) continue;
            const double amount = realized_[c] - realizedAtPeriodEnd_[c];
            if (amount == 0) continue;
            // Two parallel lists: amounts_ carries the state's card numbers, amountCards_ the
            // walk's own, which index balance_. Both must be extended together.
            amounts_.push_back({stateCard_[c], amount});
            amountCards_.push_back(c);
        }
        state_.reinvestPeriodResult(s_, amounts_, symbolCount_, time, year, periodProfit);
        if (poolExists_) {
            const double tax = state_.totalTaxPaid() - taxBefore;
            // Tax is shared by the whole pool, whichever card earned the profit; the kept profit
            // below goes to the card that earned it.
            if (tax > 0) spreadOverPool(-tax);
            for (std::size_t i = 0; i < amountCards_.size(); ++i) {
                const std::uint32_t c = amountCards_[i];
                hasBalance_[c] = 1;
                balance_[c] += keptPart(amounts_[i].amount, keep);
            }
        }
    } else {
        // No per-card amounts are passed in this branch, and the bankrolls share the kept period
        // profit equally instead of by who earned it.
        state_.reinvestPeriodResult(s_, {}, symbolCount_, time, year, periodProfit);
        if (poolExists_) {
            const double tax = state_.totalTaxPaid() - taxBefore;
            if (tax > 0) spreadOverPool(-tax);
            spreadOverPool(keptPart(periodProfit, keep));
        }
    }
}

// Needs at least one event, because the steps after the loop read the last event time and the
// span; the free run function sees to that. The writer scope opens before prepare touches the
// state and lasts until the result is built.
CappedBacktestBatchResult Walk::run() {
    BacktestCompoundingState::WriterScope writer(state_);
    prepare();
    const std::size_t n = index_->order.size();
    const auto period = s_.backtestCompoundingPeriod;
    if (reporter_) {
        std::string text = capOn_ ? "Pass 2/2 \u00b7 " : "Compounding \u00b7 ";
        text += periodWord(period);
        text += capOn_ ? " compound \u00b7 " : " \u00b7 ";
        platform::appendInteger(text, static_cast<std::int64_t>(n));
        text += " events";
        reporter_(text, kFirstFraction, false);
    }
    stride_ = n < kSmallRun ? kSmallStride : n / kReportsPerRun;

    std::optional<CompoundingPeriodSpan> span;
    for (std::size_t i = 0; i < n; ++i) {
        // The last event is reported even off the stride, so the walk's progress reaches its end
        // value.
        if (reporter_ && (i % stride_ == 0 || i == n - 1)) report(i);
        const double time = index_->sortedTime[i];
        // The span is worked out again only when an event falls outside the current one, which
        // spares the calendar arithmetic for neighbouring events.
        if (!span || !span->contains(time)) {
            const CompoundingPeriodSpan next = compoundingPeriodSpan(time, period);
            // Periods without events need no closing of their own: the realized total cannot
            // change in them. The profit is booked at the time of the event that crosses the
            // boundary, but under the year of the period that ended.
            if (span && next.number != span->number) {
                closePeriod(time, yearOfPeriodNumber(span->number, period),
                            totalRealized_ - totalAtPeriodEnd_);
                // Done even when closePeriod returned early on a zero profit, so the next period
                // starts from the current totals.
                realizedAtPeriodEnd_ = realized_;
                totalAtPeriodEnd_ = totalRealized_;
            }
            span = next;
        }
        if (index_->sortedOpening[i])
            opening(i);
        else
            closing(i);
    }
    const double last = index_->sortedTime[n - 1];
    // No later event crosses the boundary of the final period, so it is closed here, and before
    // closeTaxYear, so that its profit is already in the state when the tax year is closed.
    closePeriod(last, yearOfPeriodNumber(span->number, period), totalRealized_ - totalAtPeriodEnd_);
    const double tax = state_.closeTaxYear(s_, last, symbolCount_);
    if (poolExists_ && tax > 0) spreadOverPool(-tax);

    if (reporter_)
        reporter_("Pass 2/2 \u00b7 summarizing per-card results\u2026", kSummaryFraction, false);
    return summarizeCards();
}

// Builds the result in three steps: the approved trades with their new figures, the per-card
// statistics from them, and each card's deployment curve from the admitted events.
CappedBacktestBatchResult Walk::summarizeCards() {
    CappedBacktestBatchResult result;
    // The list is moved, so from here on its size has to be read from the result, as the count at
    // the end does.
    result.forgoneEvents = std::move(forgone_);

    // Approved trades, and each accepted entry's card (by its record's card id) on the way.
    std::vector<std::uint32_t> cardOfAccepted(accepted_.size(), kNone);
    detail::reserveHuge(result.approvedTrades, accepted_.size());
    {
        std::string_view lastCard;
        std::uint32_t lastNumber = kNone;
        // Forces the first lookup: an empty first card id would otherwise equal the still empty
        // lastCard and keep kNone.
        bool looked = false;
        for (std::size_t a = 0; a < accepted_.size(); ++a) {
            const Accepted& entry = accepted_[a];
            BacktestCapitalTradeRecord record = *records_[entry.record];
            record.effectiveNotional = entry.effectiveNotional;
            if (entry.scaledNetProfit) record.netProfit = entry.scaledNetProfit;
            record.unrealizedPnL =
                entry.scaledUnrealizedPnL ? entry.scaledUnrealizedPnL : entry.recordUnrealized;
            if (!looked || record.cardId != lastCard) {
                // Points at the stored record, not at the local copy, which is moved into the
                // result a few lines below. Neighbouring trades of one card share a single lookup.
                lastCard = records_[entry.record]->cardId;
                lastNumber = cards_.find(lastCard);
                looked = true;
            }
            cardOfAccepted[a] = lastNumber;
            result.approvedTrades.push_back(std::move(record));
        }
    }

    const std::vector<detail::CardEntry> cards = detail::cardsInOrder(summaries_);
    const std::size_t cardCount = cards_.size();
    std::vector<std::uint32_t> slotOf(cardCount, kNone);
    // Maps a card number to its place in the output order. Cards without a summary keep kNone;
    // their trades stay in the approved list but enter no card's figures.
    for (std::uint32_t k = 0; k < cards.size(); ++k) slotOf[cards_.find(*cards[k].cardId)] = k;

    // The figures of each card from its accepted trades, in accepted order.
    std::vector<CappedCardStats> stats(cards.size());
    std::vector<std::vector<std::uint32_t>> acceptedOfSlot(cards.size());
    for (std::size_t a = 0; a < accepted_.size(); ++a) {
        if (cardOfAccepted[a] == kNone) continue;
        const std::uint32_t slot = slotOf[cardOfAccepted[a]];
        if (slot == kNone) continue;
        const Accepted& entry = accepted_[a];
        const BacktestCapitalTradeRecord& record = *records_[entry.record];
        addTrade(stats[slot], entry.effectiveNotional,
                 entry.scaledNetProfit ? entry.scaledNetProfit : record.netProfit,
                 record.closeTime.has_value(),
                 entry.scaledUnrealizedPnL ? entry.scaledUnrealizedPnL : entry.recordUnrealized,
                 record.isWin);
        acceptedOfSlot[slot].push_back(static_cast<std::uint32_t>(a));
    }

    // Each card's events in event order: one counting pass over the sorted list.
    const std::size_t n = index_->order.size();
    std::vector<std::uint32_t> from(cards.size() + 1, 0);
    auto slotAt = detail::hugeVector<std::uint32_t>(n);
    for (std::size_t k = 0; k < n; ++k) {
        slotAt[k] = slotOf[cardOfEventCard_[index_->sortedCard[k]]];
        // Counts go one place to the right so that the running sum below turns them into start
        // positions. Events of ids that were never admitted are left out.
        if (slotAt[k] != kNone && admitted_[index_->sortedId[k]]) ++from[slotAt[k] + 1];
    }
    // With two cards and events in slots 1, 0, 1, the counts 0, 1, 2 become 0, 1, 3: card 0 owns
    // byCard[0], card 1 owns byCard[1] and byCard[2].
    for (std::size_t c = 0; c < cards.size(); ++c) from[c + 1] += from[c];
    auto byCard = detail::hugeVector<std::uint32_t>(from.back());
    {
        // A separate copy moves forward while filling, since from is still needed as the card
        // boundaries. In the same example byCard becomes 1, 0, 2, which keeps event order within
        // each card.
        std::vector<std::uint32_t> fill(from.begin(), from.end() - 1);
        for (std::uint32_t k = 0; k < n; ++k)
            if (slotAt[k] != kNone && admitted_[index_->sortedId[k]]) byCard[fill[slotAt[k]]++] = k;
    }

    // The allocated notional by id of the card in hand; undone after each card.
    std::vector<double> allocated(index_->ids.size(), 0);
    std::vector<std::uint8_t> hasAllocated(index_->ids.size(), 0);
    const std::size_t count = cards.size();
    for (std::size_t k = 0; k < count; ++k) {
        for (std::uint32_t a : acceptedOfSlot[k]) {
            // If an id was accepted more than once, the last entry's size stands for all its
            // events on this card.
            allocated[accepted_[a].id] = accepted_[a].effectiveNotional;
            hasAllocated[accepted_[a].id] = 1;
        }
        BacktestSummary summary;
        const BacktestSummary& pass1 = *cards[k].pass1;
        summary.symbol = pass1.symbol;
        summary.granularity = pass1.granularity;
        summary.candleCount = pass1.candleCount;
        summary.generatedSampleCandles = pass1.generatedSampleCandles;
        summary.historyNotUpdatedThrough = pass1.historyNotUpdatedThrough;
        summary.months = months_;
        double running = 0;
        double peak = 0;
        std::optional<double> peakAt;
        summary.deploymentEvents.reserve(from[k + 1] - from[k]);
        for (std::uint32_t j = from[k]; j < from[k + 1]; ++j) {
            const std::uint32_t at = byCard[j];
            const std::uint32_t id = index_->sortedId[at];
            // An admitted id without an accepted entry on this card, such as one with no trade
            // record, uses the notional the event came with.
            const double x = hasAllocated[id] ? allocated[id] : index_->sortedNotional[at];
            const double time = index_->sortedTime[at];
            if (!index_->sortedOpening[at]) {
                // Held at 0 so that a closing larger than what is deployed cannot push the curve
                // negative.
                running = running - x < 0 ? 0 : running - x;
            } else {
                running += x;
                // Strictly greater, so the earliest time of an equal peak is kept: opening 100 and
                // 50, closing 100 and opening 100 reaches 150 twice, and the first time stands.
                if (running > peak) {
                    peak = running;
                    peakAt = time;
                }
            }
            summary.deploymentEvents.push_back(session::DeploymentEvent{time, running});
        }
        // Clearing the flags is enough, since allocated is read only where the flag is set. It
        // touches just this card's entries instead of the whole id range.
        for (std::uint32_t a : acceptedOfSlot[k]) hasAllocated[accepted_[a].id] = 0;
        detail::applyCardStats(summary, stats[k]);
        summary.maxDeployedPeak = peak;
        summary.peakDeployedAt = peakAt;
        result.totalNetPnL += summary.netPnL;
        if (reporter_)
            reporter_(detail::cardProgressText(k + 1, count, summary),
                      kSummaryFraction +
                          kCardsSpan * static_cast<double>(k + 1) / static_cast<double>(count),
                      false);
        result.cardResults.insert_or_assign(*cards[k].cardId, std::move(summary));
    }
    result.forgoneCapitalLimit = static_cast<std::int64_t>(result.forgoneEvents.size());
    result.approvedOpenCount = static_cast<std::int64_t>(admittedCount_);
    return result;
}

}  // namespace

// Copies the settings, so the result does not depend on the argument's lifetime. The hold
// simulation counts as active only if holdUntilProfit is set and the settings check agrees for
// this product.
WalkSettings walkSettingsOf(const settings::TradingSettingsSnapshot& trading) {
    settings::CapitalSettings capital;
    capital.holdUntilProfit = trading.holdUntilProfit;
    capital.holdExpiryMonths = trading.holdExpiryMonths;
    return {trading, trading.holdUntilProfit &&
                         settings::isOptionHoldSimulationActive(capital, settings::isQuillexApp())};
}

// Prefers the scaled figures and falls back to the record's own, the same precedence
// summarizeCards applies to its entries.
CappedCardStats cardTradeStats(std::span<const AcceptedTrade> trades) {
    CappedCardStats stats;
    for (const AcceptedTrade& t : trades)
        addTrade(
            stats, t.effectiveNotional, t.scaledNetProfit ? t.scaledNetProfit : t.record.netProfit,
            t.record.closeTime.has_value(),
            t.scaledUnrealizedPnL ? t.scaledUnrealizedPnL : t.record.unrealizedPnL, t.record.isWin);
    return stats;
}

CappedBacktestBatchResult run(const TimedEventList& events, const TradeRecordList& trades,
                              const Pass1Summaries& summaries, const WalkSettings& settings,
                              std::int64_t symbolCount, std::int64_t months,
                              const Pass2Reporter& reporter, BacktestCompoundingState& state) {
    const auto& s = settings.trading;
    // These cases must not reach Walk, which reads the last event without checking that there is
    // one. The reporter is not called on this path, and the state is not passed on.
    if (s.backtestCompoundingPeriod == BacktestCompoundingPeriod::off || symbolCount <= 0 ||
        events.empty()) {
        const AdmittedIds admitted =
            capitalCapAdmittedIds(events, static_cast<double>(s.capitalLimitUSD));
        return buildCappedBatchResult(admitted, events, trades, summaries, months, nullptr);
    }
    return Walk(events, trades, summaries, settings, symbolCount, months, reporter, state).run();
}

}  // namespace BacktestChronologicalCompounding

CappedBacktestBatchResult runCompoundingPass2(
    const BacktestCapitalEventCollector& collector, const BacktestCapitalPass1Archive& archive,
    const BacktestChronologicalCompounding::WalkSettings& settings, std::int64_t symbolCount,
    std::int64_t months, const Pass2Reporter& reporter, BacktestCompoundingState& state) {
    // Held in local variables because Walk keeps references and record pointers into them until
    // its run returns.
    const TimedEventList events = collector.events();
    const TradeRecordList trades = archive.trades();
    const Pass1Summaries summaries = archive.pass1Summaries();
    return BacktestChronologicalCompounding::run(events, trades, summaries, settings, symbolCount,
                                                 months, reporter, state);
}

}  // namespace quillex::capital
