// The live activity file reader (decodeLiveActivity, session/LiveActivityFile.h).
//
// Properties checked, on any text:
//  - a text the reader accepts is well-formed JSON nested at most 64 levels deep;
//  - every time, entry time and profit read is finite;
//  - an accepted file written again by the encoder reads back as the same events in the same
//    order (the notional is not stored), times within the rounding of the 2001-epoch shift.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "FuzzCheck.h"
#include "JsonText.h"
#include "platform/OutsideJson.h"
#include "session/LiveActivityFile.h"

namespace {

using quillex::session::decodeLiveActivity;
using quillex::session::encodeLiveActivity;
using quillex::session::TradeActivityEvent;

// The file stores seconds since 2001; shifting by the epoch offset and back may move a time
// by a few units in the last place of the shifted value.
bool sameTime(double a, double b) {
    return a == b || std::fabs(a - b) <= 4e-16 * (std::fabs(a) + 1e9);
}

bool sameOptionalTime(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || sameTime(*a, *b));
}

bool finiteOrAbsent(const std::optional<double>& v) {
    return !v || std::isfinite(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto snapshot = decodeLiveActivity(text);
    if (!snapshot) return 0;

    FUZZ_CHECK(nlohmann::json::accept(text.begin(), text.end()),
               "the reader accepted text that is not JSON");
    FUZZ_CHECK(quillex::fuzz::nestingDepth(text) <= quillex::platform::kMaxOutsideJsonDepth,
               "the reader accepted text nested too deep");
    FUZZ_CHECK(std::isfinite(snapshot->savedAt), "savedAt is not finite");
    for (const auto& e : snapshot->events)
        FUZZ_CHECK(std::isfinite(e.time) && finiteOrAbsent(e.entryTime) && finiteOrAbsent(e.profit),
                   "an event number is not finite");

    const auto again = encodeLiveActivity(snapshot->savedAt, snapshot->events);
    FUZZ_CHECK(again.has_value(), "the encoder refused what the reader read");
    const auto reread = decodeLiveActivity(*again);
    FUZZ_CHECK(reread.has_value(), "the reader refused what the encoder wrote");
    FUZZ_CHECK(sameTime(snapshot->savedAt, reread->savedAt), "savedAt moved on a round trip");
    FUZZ_CHECK(snapshot->events.size() == reread->events.size(),
               "the event count changed on a round trip");
    for (std::size_t i = 0; i < snapshot->events.size(); ++i) {
        TradeActivityEvent expected = snapshot->events[i];
        const TradeActivityEvent& got = reread->events[i];
        FUZZ_CHECK(sameTime(expected.time, got.time) &&
                       sameOptionalTime(expected.entryTime, got.entryTime),
                   "an event's time moved on a round trip");
        expected.time = got.time;
        expected.entryTime = got.entryTime;
        expected.notional = got.notional;
        FUZZ_CHECK(expected == got, "an event changed on a round trip");
    }
    return 0;
}
