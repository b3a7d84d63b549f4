// The values the start-up hooks answer with: the built-in ticker names and the Alpaca pair.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/ApplicationStartupSteps.h"
#include "app/TickerDisplayNames.h"
#include "marketdata/AlpacaCredentialsStore.h"
#include "settings/SecretsVault.h"
#include "support/fakes/MemorySecretStore.h"

using quillex::app::kTickerDisplayNames;
using quillex::app::lookUpTickerDisplayName;

namespace {

// Checks two lookups that answer from stored data: a fixed table of ticker names, and the key pair
// read from a secrets vault. The table test guards its size, order and ticker format, on which the
// lookup's upper-casing depends: a row with a lower-case ticker could never match an upper-cased
// query. The other tests are tables of cases comparing an optional result, where nullopt means
// that there is no answer.
TEST(TickerDisplayNames, TheTableHasUniqueShortTickersInItsFixedOrder) {
    ASSERT_EQ(kTickerDisplayNames.size(), 238u);
    std::set<std::string_view> seen;
    for (const auto& row : kTickerDisplayNames) {
        SCOPED_TRACE(std::string(row.ticker));
        EXPECT_TRUE(seen.insert(row.ticker).second) << "repeated ticker";
        EXPECT_GE(row.ticker.size(), 1u);
        EXPECT_LE(row.ticker.size(), 5u);
        for (char c : row.ticker) EXPECT_TRUE(c >= 'A' && c <= 'Z');
    }
    // The order of the list: its first, a few inside and its last.
    EXPECT_EQ(kTickerDisplayNames.front().ticker, "SLV");
    EXPECT_EQ(kTickerDisplayNames[48].ticker, "SPY");
    EXPECT_EQ(kTickerDisplayNames[125].ticker, "AAPL");
    EXPECT_EQ(kTickerDisplayNames.back().ticker, "WTW");
}

// Case is forgiven but spaces are not: "AaPl" finds Apple, while " AAPL" and "AAPL " find nothing.
// An empty or unknown ticker gives nullopt, not an empty name, so callers can tell a missing name
// apart.
TEST(TickerDisplayNames, LookUpUpperCasesAndTrimsNothing) {
    struct Case {
        const char* ticker;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"SPY", "SPDR S&P 500 ETF Trust"},
        {"QQQ", "Invesco QQQ Trust"},
        {"TQQQ", "ProShares UltraPro QQQ"},
        {"SOXL", "Direxion Daily Semiconductor Bull 3X"},
        {"GUSH", "Direxion Daily S&P Oil & Gas Exp. & Prod. Bull 2X"},
        {"TSM", "Taiwan Semiconductor (ADR)"},
        {"TSLA", "Tesla"},
        {"AAPL", "Apple Inc."},
        {"GOOGL", "Alphabet Inc. Class A"},
        {"SSO", "ProShares Ultra S&P 500 (2x)"},
        {"IBIT", "iShares Bitcoin Trust ETF"},
        {"F", "Ford Motor Company"},
        {"MMM", "3M"},
        {"WTW", "Willis Towers Watson"},
        {"aapl", "Apple Inc."},
        {"AaPl", "Apple Inc."},
        {"BRK.B", std::nullopt},
        {"", std::nullopt},
        {" AAPL", std::nullopt},
        {"AAPL ", std::nullopt},
        {"NOPE", std::nullopt},
        {"CSCL", std::nullopt},  // listed without a name known for sure
    };
    for (const Case& c : cases) EXPECT_EQ(lookUpTickerDisplayName(c.ticker), c.name) << c.ticker;
}

// Half a pair must read as no credentials at all, whichever half is missing.
TEST(CurrentAlpacaCredentials, OnlyBothValuesMakeAPair) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> stored;
        std::optional<quillex::marketdata::AlpacaKeyPair> pair;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"key only", {{"alpacaKeyID", "AK1"}}, std::nullopt},
        {"secret only", {{"alpacaSecretKey", "S1"}}, std::nullopt},
        {"both",
         {{"alpacaKeyID", "AK1"}, {"alpacaSecretKey", "S1"}},
         quillex::marketdata::AlpacaKeyPair{"AK1", "S1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new vault over its own memory store, so the values of one case can't
        // complete the pair of another.
        quillex::settings::SecretsVault vault(
            std::make_shared<quillex::platform::MemorySecretStore>(), "test.secrets");
        if (!c.stored.empty()) {
            // A failed write would look just like missing credentials, so it ends the test here
            // instead of showing up as a wrong pair below.
            ASSERT_TRUE(vault.setValues(c.stored).ok);
        }
        quillex::marketdata::AlpacaCredentialsStore store(vault);
        EXPECT_EQ(quillex::app::currentAlpacaCredentials(store), c.pair);
    }
}

}  // namespace
