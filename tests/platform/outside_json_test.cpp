// Outside JSON: nesting up to the limit parses, deeper is refused like text that is not JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/OutsideJson.h"

using quillex::platform::kMaxOutsideJsonDepth;
using quillex::platform::parseOutsideJson;

namespace {
std::string nestedArrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}
}  // namespace

TEST(OutsideJson, RefusesNestingDeeperThanTheLimit) {
    struct Row {
        std::string text;
        bool refused;
    };
    const std::string atLimit = nestedArrays(kMaxOutsideJsonDepth);
    const std::vector<Row> rows{
        {R"({"a":[1,{"b":"c"}],"d":null})", false},
        {atLimit, false},
        {nestedArrays(kMaxOutsideJsonDepth + 1), true},
        {R"({"k":)" + nestedArrays(kMaxOutsideJsonDepth) + "}", true},  // objects count too
        {nestedArrays(100'000), true},
        {"[\"" + std::string(1'000, '[') + "\"]", false},  // brackets inside a text are not nesting
        {"{\"a\":", true},
        {"", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        const auto parsed = parseOutsideJson(row.text);
        EXPECT_EQ(parsed.is_discarded(), row.refused);
    }
    // What is accepted is the whole value, as the plain parser reads it.
    const std::string text = R"({"a":[1,{"b":"c"}],"d":null,"e":[[2.5]]})";
    EXPECT_EQ(parseOutsideJson(text), nlohmann::json::parse(text));
    EXPECT_EQ(parseOutsideJson(atLimit).dump(), atLimit);
}
