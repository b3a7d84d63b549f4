// The dashboard's texts: the header's subtitle for a table of store values, and the starter
// notice, which names the tickers that have a shipped file in the folder.
#include <gtest/gtest.h>

#include <fstream>

#include "app/DashboardTexts.h"
#include "support/TempDir.h"

using namespace quillex::app;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

TEST(DashboardSubtitle, JoinsTheItemsThatApply) {
    struct Case {
        DashboardSubtitleInputs inputs;
        const char* expected;
    };
    const Case cases[] = {
        {{5, 2, 12, false, 0, "0 B", true}, "5 symbols · 2 timeframes · 1Y · Alpaca"},
        {{1, 1, 24, false, 0, "0 B", true}, "1 symbols · 1 timeframes · 2Y · Alpaca"},
        {{1234, 8, 18, true, 3, "45.3 MB", true},
         "1234 symbols · 8 timeframes · 18M · Alpaca · fast UI · 3 cached · 45.3 MB"},
        {{0, 0, 6, false, 1, "12 KB", true},
         "0 symbols · 0 timeframes · 6M · Alpaca · 1 cached · 12 KB"},
        // Without a key nothing comes from the provider: it is not named.
        {{16, 4, 120, false, 16, "80 MB", false},
         "16 symbols · 4 timeframes · 10Y · cache only · 16 cached · 80 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dashboardSubtitle(c.inputs).toStdString(), c.expected) << c.expected;
}

TEST(StarterNotice, NamesTheTickersThatShipAndSaysTheyAreSamples) {
    const QString connect =
        QStringLiteral("Connect Alpaca to gap-fill newer bars or fetch other tickers.");

    quillex::testing::TempDir all;
    for (const char* ticker : {"GOOGL", "META", "AMZN", "NVDA", "MSFT", "AAPL", "QQQ", "SPY"})
        touch(all.path() / (std::string(ticker) + "_5m_12M.json.gz"));
    EXPECT_EQ(starterNoticeText(starterTickers(all.path())),
              "Starter history is bundled for SPY, QQQ, AAPL, MSFT, NVDA, AMZN, META, GOOGL "
              "(generated samples, not market data). Run All works on those without a key. "
              "Connect Alpaca to gap-fill newer bars or fetch other tickers.");

    // What this build ships, plus files that are not shipped files: named in the default
    // watchlist's order, tickers outside it after them alphabetically, the starter list's first.
    quillex::testing::TempDir some;
    for (const char* name :
         {"UPRO_15m_120M.json.gz", "tqqq_3m_120M.json.gz", "UDOW_5m_120M.json.gz",
          "SPXL_10m_120M.json.gz", "SPXL_15m_120M.json.gz", "ZZZ_5m_12M.json.gz",
          "BRK_B_5m_12M.json.gz", "MSFT_5m_12M.json.gz", "QQQ_5m.json.gz", "NVDA_5m_12M.json"})
        touch(some.path() / name);
    fs::create_directory(some.path() / "META_5m_12M.json.gz");
    EXPECT_EQ(starterTickers(some.path()),
              (QStringList{"MSFT", "TQQQ", "SPXL", "UDOW", "UPRO", "BRK_B", "ZZZ"}));

    quillex::testing::TempDir shipped;
    for (const char* ticker : {"UPRO", "UDOW", "SPXL", "TQQQ"})
        touch(shipped.path() / (std::string(ticker) + "_5m_120M.json.gz"));
    EXPECT_EQ(starterNoticeText(starterTickers(shipped.path())),
              "Starter history is bundled for TQQQ, SPXL, UDOW, UPRO (generated samples, not "
              "market data). Run All works on those without a key. " +
                  connect);

    // No folder, an empty one or a missing one: only the last sentence.
    quillex::testing::TempDir empty;
    EXPECT_EQ(starterNoticeText(starterTickers(std::nullopt)), connect);
    EXPECT_EQ(starterNoticeText(starterTickers(empty.path())), connect);
    EXPECT_EQ(starterNoticeText(starterTickers(empty.path() / "missing")), connect);
}

TEST(DashboardTexts, SeedingAndResearchNotice) {
    EXPECT_EQ(seedingProgressText(3, 8), "Preparing bundled starter history… 3 of 8 files");
    EXPECT_EQ(researchNoticeText(),
              "Research only — hypothetical backtests, no brokerage orders. Past results ≠ future "
              "performance. Not investment advice.");
}

}  // namespace
