/*
 * Turns ledger rows into activity events, and event kinds and refusal reasons into texts and back.
 * Each rawValue overload has a reading counterpart that must know the same spellings, otherwise a
 * written text comes back as nullopt.
 */
#include "session/TradeActivityEvent.h"

namespace quillex::session {

using signals::Pattern;

std::string TradeActivityEvent::patternFamilyLabel() const {
    if (const auto family = signals::familyName(pattern)) return std::string(*family);
    return "P" + std::to_string(signals::rawValue(pattern));
}

std::string_view rawValue(TradeActivityEvent::Kind kind) {
    // There is no default label, so a compiler with switch warnings can point out a kind added
    // later. The empty view after the switch covers values outside the enum, and
    // tradeKindFromRawValue reads it back as nullopt.
    switch (kind) {
        case TradeActivityEvent::Kind::opened:
            return "opened";
        case TradeActivityEvent::Kind::closed:
            return "closed";
        case TradeActivityEvent::Kind::forgone:
            return "forgone";
    }
    return {};
}

std::string_view rawValue(TradeActivityEvent::ForgoneReason reason) {
    switch (reason) {
        case TradeActivityEvent::ForgoneReason::capitalLimit:
            return "capitalLimit";
        case TradeActivityEvent::ForgoneReason::cardBankroll:
            return "cardBankroll";
    }
    return {};
}

std::optional<TradeActivityEvent::Kind> tradeKindFromRawValue(std::string_view raw) {
    if (raw == "opened") return TradeActivityEvent::Kind::opened;
    if (raw == "closed") return TradeActivityEvent::Kind::closed;
    if (raw == "forgone") return TradeActivityEvent::Kind::forgone;
    return std::nullopt;
}

std::optional<TradeActivityEvent::ForgoneReason> forgoneReasonFromRawValue(std::string_view raw) {
    if (raw == "capitalLimit") return TradeActivityEvent::ForgoneReason::capitalLimit;
    if (raw == "cardBankroll") return TradeActivityEvent::ForgoneReason::cardBankroll;
    return std::nullopt;
}

// Yields only opened or closed events; forgoneReason and notional stay unset.
TradeActivityEvent makeTradeActivityEvent(const TradeDates& dates, std::string_view granularity,
                                          std::optional<double> profit) {
    TradeActivityEvent event;
    // The row's id is kept instead of a new one being made, so converting the same row twice gives
    // events that can be recognised as duplicates.
    event.id = dates.id;
    event.time = dates.time;
    event.symbol = dates.asset;
    event.granularity = std::string(granularity);
    event.pattern = dates.pattern;
    event.kind =
        dates.isOpeningTrade ? TradeActivityEvent::Kind::opened : TradeActivityEvent::Kind::closed;
    event.isWin = dates.isWin;
    if (!dates.isOpeningTrade) event.profit = profit;  // an opening has no profit
    event.entryTime = dates.entryTime;
    event.side = dates.side;
    return event;
}

}  // namespace quillex::session
