#pragma once
// The live activity file: {"savedAt": date, "events": [event, …]} in compact JSON, dates as
// seconds since 2001-01-01 00:00:00 UTC, ids as upper-case UUID texts, absent optional values
// left out. Each event holds "id", "time", "symbol", "granularity", "patternRaw", "kind",
// "isWin" and, when present, "profit", "entryTime", "forgoneReason" and "side"; an event's
// notional is never stored.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/TradeActivityEvent.h"

namespace quillex::platform {
class DefaultsStore;
}

namespace quillex::session {

// Seconds from 1970-01-01 to 2001-01-01, the file's date origin.
inline constexpr double kFileDateOffsetSeconds = 978'307'200.0;

struct LiveActivitySnapshot {
    double savedAt = 0;  // Unix seconds
    std::vector<TradeActivityEvent> events;
};

// The whole file or nothing: any text that is not JSON, a missing required key, a value of
// the wrong type or a text that is not a UUID loads nothing. Within a well-typed file an event
// whose pattern raw value or kind text is unknown is skipped, and an unknown forgone reason
// reads as none. Events keep file order.
std::optional<LiveActivitySnapshot> decodeLiveActivity(std::string_view text);

// The file's bytes; nothing when a date or profit is not finite (JSON has no such number).
std::optional<std::string> encodeLiveActivity(double savedAt,
                                              std::span<const TradeActivityEvent> events);

// "live_activity", then "_live" when the integer default "ibkr_gatewayPort" is 4001, ".json".
std::string liveActivityFileName(const platform::DefaultsStore& defaults);

}  // namespace quillex::session
