// The chart-service response reader of the benchmark curve
// (BenchmarkIndexCurve::parseChartResponse, marketdata/BenchmarkIndexCurve.h), in the
// America/Los_Angeles time zone.
//
// An input starting with a NUL byte describes a response (built by the program from the
// rest); any other input is the response body as is.
//
// Properties checked, on any body:
//  - nothing is read from a body nested deeper than 64 levels (platform/OutsideJson.h);
//  - every close read is finite, and every date is the start of its own local day (for times
//    no calendar holds, beyond 10^15 seconds, the time itself);
// and on a described response, the reader returns exactly what the format says: nothing
// when the body is not JSON, lacks chart.result[0].timestamp (an array of integers) or
// chart.result[0].indicators.quote[0].close (an array); otherwise, for each index below both
// lengths whose close is a finite number, that close as sent, dated at the start of the
// local day holding the timestamp (not after it, less than 25 hours before it).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "JsonText.h"
#include "marketdata/BenchmarkIndexCurve.h"
#include "platform/NumberText.h"
#include "platform/OutsideJson.h"

namespace {

using quillex::fuzz::pickJsonNumber;
using quillex::marketdata::BenchmarkIndexCurve;
using quillex::marketdata::DailyClose;

constexpr double kCalendarLimit = 1e15;  // seconds; beyond it startOfLocalDay keeps the time

void checkAnyBody(std::string_view body) {
    const auto closes = BenchmarkIndexCurve::parseChartResponse(body);
    if (!closes) return;
    FUZZ_CHECK(quillex::fuzz::nestingDepth(body) <= quillex::platform::kMaxOutsideJsonDepth,
               "a body nested deeper than the limit was read");
    for (const DailyClose& c : *closes) {
        FUZZ_CHECK(std::isfinite(c.close), "a close that is not finite");
        FUZZ_CHECK(std::isfinite(c.date) && BenchmarkIndexCurve::startOfLocalDay(c.date) == c.date,
                   "a close not dated at the start of a local day");
    }
}

struct ExpectedClose {
    std::int64_t time = 0;
    double close = 0;
};

// The parts of a response, each of which can be left out or given the wrong type.
enum class Shape {
    whole,
    chartNotObject,
    resultEmpty,
    resultNotObject,
    noTimestamps,
    fractionalTimestamp,
    indicatorsNotObject,
    quoteEmpty,
    closesNotArray,
    notJson,
    kMaxValue = notJson
};

void checkDescribedResponse(FuzzedDataProvider& input) {
    const Shape shape = input.ConsumeEnum<Shape>();
    const std::size_t timeCount = input.ConsumeIntegralInRange<std::size_t>(0, 12);
    const std::size_t closeCount = input.ConsumeIntegralInRange<std::size_t>(0, 12);

    std::vector<std::int64_t> times;
    std::string timestamps = "[";
    for (std::size_t i = 0; i < timeCount; ++i) {
        std::int64_t t = 0;
        switch (input.ConsumeIntegralInRange(0, 3)) {
            case 0:  // the last dozen years
                t = input.ConsumeIntegralInRange<std::int64_t>(1'300'000'000, 1'800'000'000);
                break;
            case 1:
                t = input.ConsumeIntegralInRange<std::int64_t>(-2'000'000'000'000,
                                                               2'000'000'000'000);
                break;
            case 2:
                t = input.ConsumeIntegralInRange<std::int64_t>(-1'000'000'000'000'000,
                                                               1'000'000'000'000'000);
                break;
            default:
                t = input.ConsumeIntegral<std::int64_t>();
        }
        if (i > 0) timestamps += ',';
        quillex::platform::appendInteger(timestamps, t);
        times.push_back(t);
    }
    if (shape == Shape::fractionalTimestamp) timestamps += timeCount > 0 ? ",1.5" : "1.5";
    timestamps += ']';

    std::vector<ExpectedClose> expected;
    bool inRange = true;
    std::string closes = "[";
    for (std::size_t i = 0; i < closeCount; ++i) {
        if (i > 0) closes += ',';
        const int kind = input.ConsumeIntegralInRange(0, 7);
        if (kind == 0) {
            closes += "null";
        } else if (kind == 1) {
            closes += input.ConsumeBool() ? "\"101.5\"" : "true";
        } else {
            const auto number = pickJsonNumber(input);
            closes += number.text;
            inRange = inRange && number.inRange;
            if (i < timeCount) expected.push_back({times[i], number.value});
        }
    }
    closes += ']';

    std::string body;
    switch (shape) {
        case Shape::chartNotObject:
            body = "{\"chart\":[]}";
            break;
        case Shape::resultEmpty:
            body = "{\"chart\":{\"result\":[]}}";
            break;
        case Shape::resultNotObject:
            body = "{\"chart\":{\"result\":[" + timestamps + "]}}";
            break;
        case Shape::noTimestamps:
            body = "{\"chart\":{\"result\":[{\"indicators\":{\"quote\":[{\"close\":" + closes +
                   "}]}}]}}";
            break;
        case Shape::indicatorsNotObject:
            body =
                "{\"chart\":{\"result\":[{\"timestamp\":" + timestamps + ",\"indicators\":[]}]}}";
            break;
        case Shape::quoteEmpty:
            body = "{\"chart\":{\"result\":[{\"timestamp\":" + timestamps +
                   ",\"indicators\":{\"quote\":[]}}]}}";
            break;
        case Shape::closesNotArray:
            body = "{\"chart\":{\"result\":[{\"timestamp\":" + timestamps +
                   ",\"indicators\":{\"quote\":[{\"close\":{}}]}}]}}";
            break;
        default:
            body = "{\"chart\":{\"result\":[{\"meta\":{\"symbol\":\"SPY\"},\"timestamp\":" +
                   timestamps + ",\"indicators\":{\"quote\":[{\"open\":[],\"close\":" + closes +
                   "}]}}],\"error\":null}}";
            if (shape == Shape::notJson) body.pop_back();
    }

    const auto read = BenchmarkIndexCurve::parseChartResponse(body);
    if (shape != Shape::whole || !inRange) {
        FUZZ_CHECK(!read, "a response without the expected shape was read");
        return;
    }
    FUZZ_CHECK(read.has_value(), "a response with the expected shape was refused");
    FUZZ_CHECK(read->size() == expected.size(), "a different number of closes read");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const DailyClose& got = (*read)[i];
        // == rather than bits: JSON "-0" is the integer 0.
        FUZZ_CHECK(got.close == expected[i].close, "a close read differs from the one sent");
        const double t = static_cast<double>(expected[i].time);
        if (std::fabs(t) > kCalendarLimit) {
            FUZZ_CHECK(got.date == t, "a time beyond the calendar was not kept as it is");
        } else {
            FUZZ_CHECK(got.date <= t && t - got.date < 25 * 3600,
                       "a close dated outside the local day of its timestamp");
            FUZZ_CHECK(BenchmarkIndexCurve::startOfLocalDay(got.date) == got.date,
                       "a close not dated at the start of a local day");
        }
    }
    checkAnyBody(body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TZ", "America/Los_Angeles", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0) {
        FuzzedDataProvider input(data + 1, size - 1);
        checkDescribedResponse(input);
        return 0;
    }
    checkAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
