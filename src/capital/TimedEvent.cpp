/*
 * Turns an event kind into text backed by string literals.
 */
#include "capital/TimedEvent.h"

namespace quillex::capital {

std::string_view rawValue(TimedEvent::Kind kind) {
    return kind == TimedEvent::Kind::open ? "open" : "close";
}

}  // namespace quillex::capital
