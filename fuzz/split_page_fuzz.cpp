// The corporate-actions page reader of the split watch (parseCorporateActionsPage,
// marketdata/SplitWatch.h).
//
// An input starting with a NUL byte describes a page (built by the program from the rest);
// any other input is the response body as is.
//
// Properties checked, on any body:
//  - nothing is read from a body nested deeper than 64 levels (platform/OutsideJson.h);
//  - every split read has finite rates above 0 and a symbol without a lower-case ASCII letter;
//  - the page read, written back as a page of its own (all splits as forward splits, the
//    token) and read again, gives the same splits in the same order, bit for bit, and the
//    same token;
// and on a described page, the reader returns exactly what the format says: nothing when the
// body is not a JSON object (here: a number too large for a double somewhere); otherwise the
// forward then the reverse entries, in order, that are objects with string "symbol" and
// "ex_date" and number "old_rate" and "new_rate" both above 0 (others are skipped), each
// with the symbol's ASCII letters upper-cased, the date text as sent and the rates as sent;
// and the next-page token when it is a string, else an empty one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "JsonText.h"
#include "marketdata/SplitWatch.h"
#include "platform/OutsideJson.h"

namespace {

namespace m = quillex::marketdata;
using quillex::fuzz::appendJsonString;
using quillex::fuzz::pickJsonNumber;

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameSplits(const std::vector<m::StockSplit>& a, const std::vector<m::StockSplit>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].symbol != b[i].symbol || a[i].exDate != b[i].exDate ||
            !sameBits(a[i].oldRate, b[i].oldRate) || !sameBits(a[i].newRate, b[i].newRate))
            return false;
    }
    return true;
}

std::string upperCasedAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void checkAnyBody(std::string_view body) {
    const auto page = m::parseCorporateActionsPage(body);
    if (!page) return;
    FUZZ_CHECK(quillex::fuzz::nestingDepth(body) <= quillex::platform::kMaxOutsideJsonDepth,
               "a body nested deeper than the limit was read");
    for (const auto& s : page->splits) {
        FUZZ_CHECK(
            std::isfinite(s.oldRate) && s.oldRate > 0 && std::isfinite(s.newRate) && s.newRate > 0,
            "a split with a rate that is not finite and above 0");
        FUZZ_CHECK(s.symbol == upperCasedAscii(s.symbol), "a split symbol not upper-cased");
    }
    nlohmann::json rebuilt = {{"corporate_actions", {{"forward_splits", nlohmann::json::array()}}},
                              {"next_page_token", page->nextPageToken}};
    for (const auto& s : page->splits)
        rebuilt["corporate_actions"]["forward_splits"].push_back({{"symbol", s.symbol},
                                                                  {"ex_date", s.exDate},
                                                                  {"old_rate", s.oldRate},
                                                                  {"new_rate", s.newRate}});
    const auto again = m::parseCorporateActionsPage(rebuilt.dump());
    FUZZ_CHECK(again && sameSplits(again->splits, page->splits) &&
                   again->nextPageToken == page->nextPageToken,
               "a page written back does not read the same");
}

// One entry of a described split list; appends what a correct reader keeps.
void appendEntry(std::string& out, FuzzedDataProvider& input, std::vector<m::StockSplit>& expected,
                 bool& inRange) {
    if (input.ConsumeIntegralInRange(0, 9) == 0) {
        out += input.PickValueInArray({"5", "\"AAPL\"", "[]", "null", "[{\"symbol\":\"X\"}]"});
        return;
    }
    m::StockSplit split;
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
    // Each field: usually of the right type, sometimes missing or of another type.
    for (const char* name : {"symbol", "ex_date", "old_rate", "new_rate"}) {
        const bool isText = name[0] == 's' || name[0] == 'e';
        switch (input.ConsumeIntegralInRange(0, 11)) {
            case 0:
                keep = false;  // missing
                break;
            case 1:
                key(name);
                out += isText ? "12" : "\"4\"";
                keep = false;
                break;
            case 2:
                key(name);
                out += "null";
                keep = false;
                break;
            default:
                key(name);
                if (isText) {
                    std::string text = appendJsonString(out, input, 24);
                    (name[0] == 's' ? split.symbol : split.exDate) = std::move(text);
                } else {
                    const auto number = pickJsonNumber(input);
                    out += number.text;
                    inRange = inRange && number.inRange;
                    keep = keep && number.value > 0;
                    (name[0] == 'o' ? split.oldRate : split.newRate) = number.value;
                }
        }
    }
    if (input.ConsumeBool()) {
        key("id");
        out += "\"ca-1\"";
    }
    out += '}';
    split.symbol = upperCasedAscii(split.symbol);
    if (keep) expected.push_back(split);
}

void checkDescribedPage(FuzzedDataProvider& input) {
    std::string body = "{";
    std::vector<m::StockSplit> expected;
    bool inRange = true;
    std::string token;
    const int actionsShape = input.ConsumeIntegralInRange(0, 5);
    if (actionsShape == 0) {
        body += "\"corporate_actions\":[],";
    } else if (actionsShape > 1) {
        body += "\"corporate_actions\":{";
        const int lists = input.ConsumeIntegralInRange(0, 3);  // which of the two lists are there
        bool firstList = true;
        for (const char* list : {"forward_splits", "reverse_splits"}) {
            if (!(lists & (list[0] == 'f' ? 1 : 2))) continue;
            if (!firstList) body += ',';
            firstList = false;
            body += '"';
            body += list;
            body += "\":";
            if (input.ConsumeIntegralInRange(0, 7) == 0) {
                body += "{}";
                continue;
            }
            body += '[';
            const int count = input.ConsumeIntegralInRange(0, 6);
            for (int i = 0; i < count; ++i) {
                if (i > 0) body += ',';
                appendEntry(body, input, expected, inRange);
            }
            body += ']';
        }
        body += "},";
    }
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            body += "\"next_page_token\":null";
            break;
        case 1:
            body += "\"next_page_token\":7";
            break;
        default:
            body += "\"next_page_token\":";
            token = appendJsonString(body, input, 40);
    }
    body += '}';

    const auto page = m::parseCorporateActionsPage(body);
    if (!inRange) {
        FUZZ_CHECK(!page, "a body that is not JSON was read");
        return;
    }
    FUZZ_CHECK(page.has_value(), "a JSON object page was refused");
    FUZZ_CHECK(sameSplits(page->splits, expected), "the splits read differ from the page");
    FUZZ_CHECK(page->nextPageToken == token, "the next-page token read differs from the page");
    checkAnyBody(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0) {
        FuzzedDataProvider input(data + 1, size - 1);
        checkDescribedPage(input);
        return 0;
    }
    checkAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
