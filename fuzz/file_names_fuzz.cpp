// Outside text that becomes a file name or part of a URL (platform/SymbolGuard.h,
// marketdata/CandleCacheFileNames.h, marketdata/ShippedCandleSeeding.h).
//
// Properties checked, for a symbol, a timeframe and a month count taken from the input:
//  - symbolProblem refuses exactly what breaks its rule (1–15 of A–Z a–z 0–9 . - _, starting
//    with a letter or digit); timeframeProblem exactly what breaks 1–10 letters and digits;
//    cacheFileNameProblem refuses exactly when one of the two does;
//  - a symbol that passes, and the cache file name built from texts that pass, never leave
//    their folder: no "/", no NUL, not "." or "..", equal to their own std::filesystem file
//    name, and the folder joined with the name is a direct child of the folder;
//  - the cache file name gives back the upper-cased symbol, the timeframe and the months, so
//    two different windows never share a file; read as a shipped file name (".gz" appended)
//    it gives the same three back when the months are at least 1 and the symbol has no empty
//    part between underscores (the shipped-name reader skips empty parts);
//  - a shipped file name that parses has months ≥ 1, an upper-case symbol and a timeframe
//    without "_";
// and for the rest of the input:
//  - percentEncode writes only unreserved characters (A–Z a–z 0–9 - . _ ~) and %XX with
//    upper-case hex digits, and decoding it gives the input back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "marketdata/CandleCacheFileNames.h"
#include "marketdata/ShippedCandleSeeding.h"
#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"

namespace {

namespace fs = std::filesystem;
namespace m = quillex::marketdata;
namespace p = quillex::platform;

bool isAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool isUnreserved(char c) {
    return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool followsSymbolRule(std::string_view s) {
    if (s.empty() || s.size() > 15 || !isAlnum(s.front())) return false;
    for (char c : s)
        if (!(isAlnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

bool followsTimeframeRule(std::string_view s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (!isAlnum(c)) return false;
    return true;
}

std::string upperCased(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void checkStaysInFolder(const std::string& name) {
    FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos &&
                   name.find('\0') == std::string::npos && name != "." && name != "..",
               "a name that passed could leave its folder");
    FUZZ_CHECK(fs::path(name).filename().string() == name, "a name that passed is not a file name");
    const fs::path folder = "/cache/folder";
    FUZZ_CHECK((folder / name).lexically_normal().parent_path() == folder,
               "a name that passed is not a direct child of its folder");
}

void checkSymbolAndTimeframe(const std::string& symbol, const std::string& timeframe,
                             std::int64_t months) {
    const bool symbolOk = followsSymbolRule(symbol);
    const bool timeframeOk = followsTimeframeRule(timeframe);
    FUZZ_CHECK(p::isSafeSymbol(symbol) == symbolOk, "symbolProblem differs from its rule");
    FUZZ_CHECK(p::isSafeTimeframe(timeframe) == timeframeOk,
               "timeframeProblem differs from its rule");
    FUZZ_CHECK(!m::cacheFileNameProblem(symbol, timeframe).has_value() == (symbolOk && timeframeOk),
               "cacheFileNameProblem differs from the symbol and timeframe rules");
    if (symbolOk) checkStaysInFolder(symbol);
    if (!symbolOk || !timeframeOk) return;

    const std::string name = m::cacheFileName(symbol, timeframe, months);
    checkStaysInFolder(name);

    // Read back from the right: "<symbol>_<timeframe>_<months>M.json"; only the symbol may hold
    // "_".
    const std::string_view suffix = "M.json";
    FUZZ_CHECK(name.ends_with(suffix), "a cache file name without its suffix");
    const std::string_view stem = std::string_view(name).substr(0, name.size() - suffix.size());
    const std::size_t monthsCut = stem.rfind('_');
    FUZZ_CHECK(monthsCut != std::string_view::npos && monthsCut > 0,
               "no months in a cache file name");
    const std::size_t timeframeCut = stem.rfind('_', monthsCut - 1);
    FUZZ_CHECK(timeframeCut != std::string_view::npos, "no timeframe in a cache file name");
    std::int64_t readMonths = 0;
    FUZZ_CHECK(stem.substr(0, timeframeCut) == upperCased(symbol) &&
                   stem.substr(timeframeCut + 1, monthsCut - timeframeCut - 1) == timeframe &&
                   p::parseInt64(stem.substr(monthsCut + 1), readMonths) && readMonths == months,
               "a cache file name does not give back its symbol, timeframe and months");

    const bool emptyPart = symbol.find("__") != std::string::npos || symbol.back() == '_';
    if (months >= 1 && !emptyPart) {
        const auto shipped = m::parseShippedCandleFileName(name + ".gz");
        FUZZ_CHECK(shipped && shipped->symbol == upperCased(symbol) &&
                       shipped->granularity == timeframe && shipped->months == months,
                   "a shipped file name does not give back its symbol, timeframe and months");
    }
}

void checkShippedName(const std::string& name) {
    const auto parsed = m::parseShippedCandleFileName(name);
    if (!parsed) return;
    FUZZ_CHECK(parsed->months >= 1, "a shipped file name with months below 1");
    FUZZ_CHECK(parsed->symbol == upperCased(parsed->symbol), "a shipped symbol not upper-cased");
    FUZZ_CHECK(!parsed->granularity.empty() && parsed->granularity.find('_') == std::string::npos,
               "a shipped timeframe that is empty or holds '_'");
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not what percentEncode writes
}

void checkPercentEncode(std::string_view text) {
    const std::string encoded = p::percentEncode(text);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size();) {
        const char c = encoded[i];
        if (c == '%') {
            FUZZ_CHECK(i + 2 < encoded.size(), "a truncated %XX");
            const int high = hexValue(encoded[i + 1]);
            const int low = hexValue(encoded[i + 2]);
            FUZZ_CHECK(high >= 0 && low >= 0, "a %XX without two upper-case hex digits");
            const char byte = static_cast<char>(high * 16 + low);
            FUZZ_CHECK(!isUnreserved(byte), "an unreserved character was encoded");
            decoded += byte;
            i += 3;
        } else {
            FUZZ_CHECK(isUnreserved(c), "percentEncode wrote a reserved character as is");
            decoded += c;
            ++i;
        }
    }
    FUZZ_CHECK(decoded == text, "percentEncode does not decode back to its input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string symbol = input.ConsumeRandomLengthString(24);
    const std::string timeframe = input.ConsumeRandomLengthString(16);
    const std::int64_t months = input.ConsumeIntegral<std::int64_t>();
    checkSymbolAndTimeframe(symbol, timeframe, months);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    checkShippedName(rest);
    checkPercentEncode(rest);
    return 0;
}
