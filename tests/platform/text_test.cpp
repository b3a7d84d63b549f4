// Locale-independent number texts, the console log's replay silence and the symbol guard.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/ConsoleLog.h"
#include "platform/NumberText.h"
#include "platform/SymbolGuard.h"

using namespace quillex::platform;

TEST(NumberText, SameBytesUnderACommaDecimalLocale) {
    // A failed setlocale returns null and leaves the locale as it was, so the ASSERT stops here:
    // under the "C" locale the checks below would pass without testing anything.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
    char viaPrintf[32];
    std::snprintf(viaPrintf, sizeof viaPrintf, "%.2f", 1.5);
    EXPECT_STREQ(viaPrintf, "1,50");  // the trap these helpers avoid
    EXPECT_EQ(fixedText(1.5, 2), "1.50");
    EXPECT_EQ(fixedText(-1234.567, 1), "-1234.6");
    EXPECT_EQ(shortestText(0.1), "0.1");
    EXPECT_EQ(groupedIntegerText(1234567), "1,234,567");
    double d = 0;
    // Parsing has to read the point as the decimal mark too, where strtod under this locale would
    // stop after the 2.
    EXPECT_TRUE(parseDouble("2.75", d));
    EXPECT_EQ(d, 2.75);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

TEST(NumberText, ShortestDecimalKeepsAPointOnWholeNumbers) {
    const std::pair<double, const char*> cases[] = {
        {1700000000.0, "1700000000.0"},  // shortestText would write "1.7e+09"
        {1600.5, "1600.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-42.0, "-42.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {9007199254740991.0, "9007199254740991.0"},  // 2^53 - 1, the last in plain form
        {9007199254740992.0, "9.007199254740992e+15"},
        {1e16, "1e+16"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestDecimalText(value), text) << text;
        double back = 0;
        // NaN differs from itself, so it skips the round trip, where the equality check could not
        // hold. -0.0 == 0.0 is true, so the sign of zero is covered by the text comparison alone.
        if (value == value) {
            EXPECT_TRUE(parseDouble(shortestDecimalText(value), back));
            EXPECT_EQ(back, value) << text;
        }
    }
}

TEST(NumberText, EdgeValues) {
    EXPECT_EQ(fixedText(0.125, 2), "0.12");  // exact binary value rounds to even
    EXPECT_EQ(fixedText(std::numeric_limits<double>::quiet_NaN(), 2), "nan");
    EXPECT_EQ(fixedText(-std::numeric_limits<double>::infinity(), 2), "-inf");
    // Longer than the usual buffer: all 309 integer digits and every decimal asked for.
    EXPECT_EQ(fixedText(-1.797e308, 0).size(), 310u);
    // A double this large is a whole number, so each of the 90 decimals is exactly zero and the
    // long text is the short one plus a point and zeros.
    EXPECT_EQ(fixedText(-1.797e308, 90), fixedText(-1.797e308, 0) + "." + std::string(90, '0'));
    EXPECT_EQ(fixedText(1.5, 500), "1.5" + std::string(499, '0'));
    EXPECT_EQ(groupedIntegerText(-1000), "-1,000");
    EXPECT_EQ(groupedIntegerText(999), "999");
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be had by negating the
    // value in 64 signed bits.
    EXPECT_EQ(groupedIntegerText(INT64_MIN), "-9,223,372,036,854,775,808");
    std::int64_t i = 0;
    // The whole text must be the number: trailing characters, an empty text or a second sign make
    // the parse fail, while one leading plus is accepted.
    EXPECT_FALSE(parseInt64("12x", i));
    EXPECT_FALSE(parseInt64("", i));
    EXPECT_FALSE(parseInt64("+-5", i));
    EXPECT_FALSE(parseInt64("--5", i));
    EXPECT_TRUE(parseInt64("+5", i));
    EXPECT_EQ(i, 5);
    double d = 0;
    EXPECT_FALSE(parseDouble("+-1.5", d));
    EXPECT_TRUE(parseDouble("-1.5", d));
    EXPECT_EQ(d, -1.5);
}

TEST(ConsoleLog, SilentAndUnformattedDuringReplay) {
    testing::internal::CaptureStdout();
    consoleLog("📈", "AAPL", 5, 1.5, true);
    consoleLogWith({.separator = ",", .terminator = "|"}, "a", "b");
    // The count is read after two calls that do print, so an unchanged value proves that the
    // silenced call did not even format its arguments.
    const auto before = consoleFormatCount();
    cardReplayActive = true;
    consoleLog("never", 1);
    // The flag outlives this test, so it is cleared before the checks; left set, it would silence
    // later console output.
    cardReplayActive = false;
    EXPECT_EQ(consoleFormatCount(), before);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "📈 AAPL 5 1.5 true\na,b|");
}

TEST(SymbolGuard, RefusesUnsafeText) {
    struct Case {
        std::string text;
        bool ok;
    };
    // The explicit length 3 keeps the NUL byte inside the string, where a plain literal would end
    // at "A". The last entry is refused for its length alone, at 16 letters.
    const Case cases[] = {
        {"AAPL", true},
        {"BRK.B", true},
        {"BRK-B", true},
        {"BRK_B", true},
        {"spy", true},
        {"", false},
        {"../x", false},
        {"A/B", false},
        {".", false},
        {"..", false},
        {std::string("A\0B", 3), false},
        {"A B", false},
        {"A%2F", false},
        {"A\\B", false},
        {"ABCDEFGHIJKLMNOP", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSafeSymbol(c.text), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(symbolProblem(c.text)->empty());
        }
    }
    // Long texts are cut in the message after 41 bytes, never inside a UTF-8 character.
    auto repeat = [](std::string_view piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    // With two-byte characters, 2 + 19 * 2 = 40 bytes fit and a twentieth would reach 42, so the
    // cut falls at 40. With four-byte ones, 1 + 10 * 4 is exactly 41, but after "AB" the tenth
    // would end at 42, which leaves 2 + 9 * 4 = 38.
    const std::pair<std::string, std::string> cuts[] = {
        {repeat("A", 50), repeat("A", 41) + "…"},
        {"AA" + repeat("é", 30), "AA" + repeat("é", 19) + "…"},
        {"A" + repeat("😀", 20), "A" + repeat("😀", 10) + "…"},
        {"AB" + repeat("😀", 20), "AB" + repeat("😀", 9) + "…"},
    };
    for (const auto& [symbol, shown] : cuts)
        EXPECT_EQ(symbolProblem(symbol), "The symbol \"" + shown + "\" is too long.");
    EXPECT_TRUE(isSafeTimeframe("5m"));
    EXPECT_TRUE(isSafeTimeframe("1Hour"));
    EXPECT_FALSE(isSafeTimeframe("5m/../x"));
    EXPECT_FALSE(isSafeTimeframe(""));
}

TEST(SymbolGuard, PercentEncodesReservedCharacters) {
    // Each reserved byte becomes a percent sign and two upper-case hex digits, so "+" (0x2B) gives
    // %2B. A space gives %20 rather than the plus of form encoding.
    EXPECT_EQ(percentEncode("a+b/c=d"), "a%2Bb%2Fc%3Dd");
    EXPECT_EQ(percentEncode("AAPL,MSFT"), "AAPL%2CMSFT");
    EXPECT_EQ(percentEncode("x y~_.-"), "x%20y~_.-");
}
