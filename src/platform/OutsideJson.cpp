#include "platform/OutsideJson.h"

namespace quillex::platform {

nlohmann::json parseOutsideJson(std::string_view text, int maxDepth) {
    using Event = nlohmann::json::parse_event_t;
    bool tooDeep = false;
    // The callback sees how many arrays and objects enclose each one that opens. Once too
    // deep, everything after is dropped without being built, and the result is refused.
    auto parsed = nlohmann::json::parse(
        text,
        [&tooDeep, maxDepth](int depth, Event event, nlohmann::json&) {
            if ((event == Event::object_start || event == Event::array_start) && depth >= maxDepth)
                tooDeep = true;
            return !tooDeep;
        },
        /*allow_exceptions=*/false);
    if (tooDeep) return nlohmann::json(nlohmann::json::value_t::discarded);
    return parsed;
}

}  // namespace quillex::platform
