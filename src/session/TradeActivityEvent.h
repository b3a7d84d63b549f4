#pragma once
// One simulated opening, closing or refused ("forgone") opening of a backtest, as the activity
// log keeps it. Times are Unix seconds; the live file's 2001-based numbers are converted where
// the file is read and written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Uuid.h"
#include "session/TradeDates.h"
#include "signals/Pattern.h"

namespace quillex::session {

struct TradeActivityEvent {
    enum class Kind : std::uint8_t { opened, closed, forgone };
    // Why an opening was refused; also the reason of a pass-2 refusal.
    enum class ForgoneReason : std::uint8_t { capitalLimit, cardBankroll };

    platform::Uuid id;  // the store de-duplicates on it
    double time = 0;    // candle time of the opening, closing or refused opening
    std::string symbol;
    std::string granularity;
    signals::Pattern pattern = signals::Pattern::testerSmoke;
    Kind kind = Kind::opened;
    bool isWin = false;                          // closings only
    std::optional<double> profit;                // closings: realised dollars
    std::optional<double> entryTime;             // closings: when the position opened
    std::optional<ForgoneReason> forgoneReason;  // refused openings
    std::optional<std::string> side;             // "long" or "short" as the engine writes it
    std::optional<double> notional;              // openings rebuilt from pass 2 only

    bool operator==(const TradeActivityEvent&) const = default;

    // The label the activity window groups an event's pattern under: the family name of a
    // traditional pattern ("Hammer / Shooting Star"), otherwise "P" and the raw value ("P21").
    std::string patternFamilyLabel() const;
};

std::string_view rawValue(TradeActivityEvent::Kind kind);
std::string_view rawValue(TradeActivityEvent::ForgoneReason reason);
// Exact comparison, case included.
std::optional<TradeActivityEvent::Kind> tradeKindFromRawValue(std::string_view raw);
std::optional<TradeActivityEvent::ForgoneReason> forgoneReasonFromRawValue(std::string_view raw);

// The event a ledger row records: an opening or a closing of the given card timeframe; a
// closing carries the profit given, an opening none.
TradeActivityEvent makeTradeActivityEvent(const TradeDates& dates, std::string_view granularity,
                                          std::optional<double> profit);

}  // namespace quillex::session
