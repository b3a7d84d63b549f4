#pragma once
// One pass-1 opening or closing as the event collector keeps it, and an opening pass 2
// refused. Times are Unix seconds.
#include <cstdint>
#include <string>
#include <string_view>

#include "session/TradeActivityEvent.h"

namespace quillex::capital {

struct TimedEvent {
    enum class Kind : std::uint8_t { open, close };

    Kind kind = Kind::open;
    std::string id;            // the trade's bracket id, shared by its opening, closing and record
    std::string cardId;        // the card key unless the engine names another card id
    std::string symbol;        // empty on a closing
    std::string granularity;   // empty on a closing
    std::int64_t pattern = 0;  // raw value of the opening pattern; 0 on a closing
    std::string side;          // "long" or "short"; empty on a closing
    double time = 0;
    double notional = 0;  // as the trade manager gives it for the opening or the closing

    bool operator==(const TimedEvent&) const = default;

    // A closing carries only its id, card id, time and notional.
    static TimedEvent closing(std::string id, std::string cardId, double time, double notional) {
        return TimedEvent{Kind::close, std::move(id), std::move(cardId), {}, {}, 0,
                          {},          time,          notional};
    }
};

std::string_view rawValue(TimedEvent::Kind kind);

struct ForgoneOpenEvent {
    TimedEvent event;  // the refused opening
    session::TradeActivityEvent::ForgoneReason reason =
        session::TradeActivityEvent::ForgoneReason::capitalLimit;

    bool operator==(const ForgoneOpenEvent&) const = default;
};

}  // namespace quillex::capital
