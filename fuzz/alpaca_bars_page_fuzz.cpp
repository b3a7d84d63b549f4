// The bars page reader of the Alpaca candle provider (AlpacaBarsPageReader,
// marketdata/AlpacaWireFormat.h).
//
// An input starting with a NUL byte describes a page (built by the program from the rest);
// any other input is the response body as is.
//
// Properties checked, on any body:
//  - the bars already in the list are left as they were, and nothing is added when the body
//    is refused;
//  - every bar added has a finite time in New York's regular session (09:30 to 16:00) and
//    finite prices and volume;
//  - a next-page token, when there is one, is not empty;
//  - the same body read again by the same reader gives the same bars and token (nothing
//    carries over from one page to the next);
// and on a described page, the reader returns exactly what the format says: nothing when the
// body is not a JSON object (here: a number too large for the parser somewhere); otherwise,
// when "bars" is an array of objects only, in order, the entries whose "t" reads as a time
// (parseAlpacaTimestamp) in the regular session and whose "o", "h", "l" and "c" are numbers,
// with those prices, that time and "v" as the volume when it is a number (else 0); when
// "bars" holds anything but objects, or is not an array, no bars; and the next-page token
// when it is a non-empty string.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "JsonText.h"
#include "marketdata/AlpacaWireFormat.h"
#include "platform/CivilCalendar.h"
#include "platform/NewYorkTime.h"
#include "platform/NumberText.h"

namespace {

namespace m = quillex::marketdata;
namespace p = quillex::platform;
using quillex::fuzz::appendJsonString;

bool inRegularSession(double t) {
    if (!std::isfinite(t)) return false;
    const int minute = p::NewYorkTime::minuteOfDay(static_cast<std::int64_t>(std::floor(t)));
    return minute >= 9 * 60 + 30 && minute < 16 * 60;
}

bool sameBar(const m::Candlestick& a, const m::Candlestick& b) {
    return a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close &&
           a.timestamp == b.timestamp && a.volume == b.volume;
}

bool sameBars(const std::vector<m::Candlestick>& a, const std::vector<m::Candlestick>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBar(a[i], b[i])) return false;
    return true;
}

const m::Candlestick kEarlier = m::Candlestick::make(1, 2, 0.5, 1.5, 1'000'000'000, 7);

void checkAnyBody(const std::string& body) {
    m::AlpacaBarsPageReader reader;
    std::vector<m::Candlestick> bars{kEarlier};
    const auto page = reader.read(body, bars);
    FUZZ_CHECK(!bars.empty() && sameBar(bars.front(), kEarlier),
               "a bar of an earlier page changed");
    if (!page) {
        FUZZ_CHECK(bars.size() == 1, "bars were added from a refused body");
        return;
    }
    for (std::size_t i = 1; i < bars.size(); ++i) {
        const auto& b = bars[i];
        FUZZ_CHECK(inRegularSession(b.timestamp), "a bar outside the regular session was added");
        FUZZ_CHECK(std::isfinite(b.open) && std::isfinite(b.high) && std::isfinite(b.low) &&
                       std::isfinite(b.close) && std::isfinite(b.volume),
                   "a bar with a figure that is not finite was added");
    }
    FUZZ_CHECK(!page->nextPageToken || !page->nextPageToken->empty(), "an empty next-page token");

    std::vector<m::Candlestick> again{kEarlier};
    const auto second = reader.read(body, again);
    FUZZ_CHECK(second && sameBars(again, bars) && second->nextPageToken == page->nextPageToken,
               "the same body read twice differs");
}

// A JSON number the bars reader must accept, with its value, or one it must refuse.
struct Number {
    std::string text;
    double value = 0;
    bool accepted = true;
};

Number pickNumber(FuzzedDataProvider& input) {
    struct Edge {
        const char* text;
        double value;
        bool accepted;
    };
    static const Edge kEdges[] = {
        {"0", 0, true},         {"-0.0", -0.0, true},
        {"1e-400", 0, true},    {"4.9e-324", 4.9e-324, true},
        {"1e308", 1e308, true}, {"18446744073709551615", 18446744073709551615.0, true},
        {"1e400", 0, false},    {"99999999999999999999", 0, false}};
    Number n;
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            const Edge& e = input.PickValueInArray(kEdges);
            n = {e.text, e.value, e.accepted};
            break;
        }
        case 1: {
            const auto i = input.ConsumeIntegralInRange<std::int64_t>(-20, 500);
            n = {p::integerText(i), static_cast<double>(i), true};
            break;
        }
        default: {
            double d = input.ConsumeFloatingPoint<double>();
            if (!std::isfinite(d)) d = 100.25;
            n = {p::shortestText(d), d, true};
        }
    }
    return n;
}

void appendTwoDigits(std::string& out, std::int64_t v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

// Appends a bar time as a JSON string: mostly an internet date-time near or in a session,
// sometimes a text of another shape. `value` is what the reader must read from it.
void appendTime(std::string& out, FuzzedDataProvider& input, std::optional<double>& value) {
    if (input.ConsumeIntegralInRange(0, 7) == 0) {
        static const char* const kOthers[] = {"2024-03-01T14:30:00",   "2024-03-01 14:30:00Z",
                                              "2024-02-30T14:30:00Z",  "2024-03-01T24:00:00Z",
                                              "2024-03-01T14:30:00.Z", ""};
        std::string text;
        if (input.ConsumeBool()) {
            text = appendJsonString(out, input, 32);
        } else {
            text = input.PickValueInArray(kOthers);
            out += '"' + text + '"';
        }
        value = m::parseAlpacaTimestamp(text);
        return;
    }
    // A whole second from 1990 to 2040 near the session (13:00 to 21:59 UTC), written in UTC
    // or at an offset of up to ±14 hours.
    const std::int64_t day = input.ConsumeIntegralInRange<std::int64_t>(7305, 25567);
    const std::int64_t second =
        input.ConsumeIntegralInRange<std::int64_t>(13 * 3600, 22 * 3600 - 1);
    const std::int64_t instant = day * 86400 + second;
    const std::int64_t offsetMinutes =
        input.ConsumeBool() ? 0 : input.ConsumeIntegralInRange(-14 * 60, 14 * 60);
    const auto [localDay, localSecond] = p::splitDays(instant + offsetMinutes * 60);
    const p::CivilDate d = p::civilFromDays(localDay);
    std::string text = p::isoDateText(d);
    text += 'T';
    appendTwoDigits(text, localSecond / 3600);
    text += ':';
    appendTwoDigits(text, localSecond / 60 % 60);
    text += ':';
    appendTwoDigits(text, localSecond % 60);
    // Up to six digits of fraction: the time stays well away from the next whole second, so
    // both ways of summing it fall in the same second.
    double fraction = 0;
    if (input.ConsumeIntegralInRange(0, 3) == 0) {
        std::string digits = "0.";
        const int count = input.ConsumeIntegralInRange(1, 6);
        for (int i = 0; i < count; ++i)
            digits += static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
        text += digits.substr(1);
        fraction = std::strtod(digits.c_str(), nullptr);
    }
    if (offsetMinutes == 0 && input.ConsumeBool()) {
        text += 'Z';
    } else {
        const std::int64_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        text += offsetMinutes < 0 ? '-' : '+';
        appendTwoDigits(text, a / 60);
        text += ':';
        appendTwoDigits(text, a % 60);
    }
    value = static_cast<double>(instant) + fraction;
    out += '"' + text + '"';
}

struct Expected {
    double time, open, high, low, close, volume;
};

// One entry of a described bars array; notes what a correct reader keeps.
void appendEntry(std::string& out, FuzzedDataProvider& input, std::vector<Expected>& kept,
                 bool& allObjects, bool& accepted) {
    if (input.ConsumeIntegralInRange(0, 15) == 0) {
        out += input.PickValueInArray({"5", "\"bar\"", "[]", "null", "[{\"t\":1}]"});
        allObjects = false;
        return;
    }
    Expected e{};
    std::optional<double> time;
    bool keep = true;
    bool first = true;
    auto key = [&](const char* name) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
    };
    out += '{';
    for (const char* name : {"t", "o", "h", "l", "c", "v"}) {
        const bool isTime = name[0] == 't', isVolume = name[0] == 'v';
        switch (input.ConsumeIntegralInRange(0, 11)) {
            case 0:
                keep = keep && isVolume;  // missing
                break;
            case 1:
                key(name);
                out += isTime ? "1709303400" : "\"4\"";
                keep = keep && isVolume;
                break;
            default:
                key(name);
                if (isTime) {
                    appendTime(out, input, time);
                    keep = keep && time.has_value();
                } else {
                    const Number n = pickNumber(input);
                    out += n.text;
                    accepted = accepted && n.accepted;
                    double& field = name[0] == 'o'   ? e.open
                                    : name[0] == 'h' ? e.high
                                    : name[0] == 'l' ? e.low
                                    : name[0] == 'c' ? e.close
                                                     : e.volume;
                    field = n.value;
                }
        }
    }
    if (input.ConsumeBool()) {
        key("n");
        out += "12";
    }
    out += '}';
    if (keep && time && inRegularSession(*time)) {
        e.time = *time;
        kept.push_back(e);
    }
}

void checkDescribedPage(FuzzedDataProvider& input) {
    std::string body = "{";
    std::vector<Expected> kept;
    bool allObjects = true, accepted = true, barsArray = false;
    std::optional<std::string> token;
    switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            break;  // no bars member
        case 1:
            body += "\"bars\":{\"t\":\"2024-03-01T14:30:00Z\"},";
            break;
        case 2:
            body += "\"bars\":null,";
            break;
        default: {
            barsArray = true;
            body += "\"bars\":[";
            const int count = input.ConsumeIntegralInRange(0, 8);
            for (int i = 0; i < count; ++i) {
                if (i > 0) body += ',';
                appendEntry(body, input, kept, allObjects, accepted);
            }
            body += "],";
        }
    }
    body += "\"symbol\":\"AAPL\",\"next_page_token\":";
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            body += "null";
            break;
        case 1:
            body += "7";
            break;
        default: {
            std::string text = appendJsonString(body, input, 40);
            if (!text.empty()) token = std::move(text);
        }
    }
    body += '}';

    m::AlpacaBarsPageReader reader;
    std::vector<m::Candlestick> bars;
    const auto page = reader.read(body, bars);
    if (!accepted) {
        FUZZ_CHECK(!page && bars.empty(), "a body that is not JSON was read");
        return;
    }
    FUZZ_CHECK(page.has_value(), "a JSON object page was refused");
    FUZZ_CHECK(page->nextPageToken == token, "the next-page token read differs from the page");
    if (!barsArray || !allObjects) {
        FUZZ_CHECK(bars.empty(), "bars were added from a page whose bars are not all objects");
    } else {
        FUZZ_CHECK(bars.size() == kept.size(), "the number of bars read differs from the page");
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const auto& b = bars[i];
            const auto& e = kept[i];
            // The reader sums the fraction's digits its own way: equal to well below a microsecond.
            FUZZ_CHECK(std::fabs(b.timestamp - e.time) < 1e-6, "a bar time differs from the page");
            FUZZ_CHECK(b.open == e.open && b.high == e.high && b.low == e.low &&
                           b.close == e.close && b.volume == e.volume,
                       "a bar figure differs from the page");
        }
    }
    checkAnyBody(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0) {
        FuzzedDataProvider input(data + 1, size - 1);
        checkDescribedPage(input);
        return 0;
    }
    checkAnyBody(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
