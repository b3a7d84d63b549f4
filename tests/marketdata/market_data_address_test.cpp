// Where market-data requests go: the Alpaca host, or a stand-in on this machine named by the
// environment. Any other value is ignored, and the console says so once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "marketdata/AlpacaCandleProvider.h"
#include "marketdata/MarketDataAddress.h"

using namespace quillex::marketdata;

TEST(MarketDataAddress, OnlyALoopbackStandInIsTakenAndARefusedValueIsTold) {
    const std::string alpaca(AlpacaCandleProvider::kDefaultBaseUrl);
    struct Case {
        const char* value;  // nullptr: unset
        bool taken;
        bool told;
    };
    for (const Case& c :
         {Case{nullptr, false, false}, Case{"", false, false},
          Case{"http://127.0.0.1:8089", true, false}, Case{"https://example.com", false, true},
          Case{"http://example.com:8089", false, true}, Case{"https://127.0.0.1:8089", false, true},
          Case{"not an address", false, true}}) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            ::setenv(kMarketDataUrlVariable, c.value, 1);
        else
            ::unsetenv(kMarketDataUrlVariable);
        ::testing::internal::CaptureStdout();
        // Asked for again and again, as every download does.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(marketDataBaseUrl(), c.taken ? std::string(c.value) : alpaca);
            EXPECT_EQ(marketDataGoesToLoopback(), c.taken);
        }
        const std::string console = ::testing::internal::GetCapturedStdout();
        if (c.told) {
            EXPECT_EQ(console,
                      std::string("⚠️ QUILLEX_MARKET_DATA_URL is ignored: only a plain "
                                  "http address on this machine "
                                  "(http://127.0.0.1:<port>) can stand in for the "
                                  "market-data service; requests go to ") +
                          alpaca + "\n");
        } else {
            EXPECT_EQ(console, "");
        }
    }
    ::unsetenv(kMarketDataUrlVariable);
}
