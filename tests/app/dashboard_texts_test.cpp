// The dashboard's texts: the header's subtitle for a table of store values, and the starter
// notice, whose tickers are the starter list's that have a shipped file in the folder.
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
        {{5, 2, 12, false, 0, "0 B"}, "5 symbols · 2 timeframes · 1Y · Alpaca"},
        {{1, 1, 24, false, 0, "0 B"}, "1 symbols · 1 timeframes · 2Y · Alpaca"},
        {{1234, 8, 18, true, 3, "45.3 MB"},
         "1234 symbols · 8 timeframes · 18M · Alpaca · fast UI · 3 cached · 45.3 MB"},
        {{0, 0, 6, false, 1, "12 KB"}, "0 symbols · 0 timeframes · 6M · Alpaca · 1 cached · 12 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dashboardSubtitle(c.inputs).toStdString(), c.expected) << c.expected;
}

TEST(StarterNotice, NamesOnlyStarterTickersThatShip) {
    const QString connect =
        QStringLiteral("Connect Alpaca to gap-fill newer bars or fetch other tickers.");

    quillex::testing::TempDir all;
    for (const char* ticker : {"GOOGL", "META", "AMZN", "NVDA", "MSFT", "AAPL", "QQQ", "SPY"})
        touch(all.path() / (std::string(ticker) + "_5m_12M.json.gz"));
    EXPECT_EQ(starterNoticeText(starterTickers(all.path())),
              "Starter history is bundled for SPY, QQQ, AAPL, MSFT, NVDA, AMZN, META, GOOGL. Run "
              "All works on those without a key. Connect Alpaca to gap-fill newer bars or fetch "
              "other tickers.");

    // What this build ships, plus files that name no starter ticker or are not shipped files.
    quillex::testing::TempDir some;
    touch(some.path() / "aapl_15m_120M.json.gz");
    touch(some.path() / "MSFT_5m_120M.json.gz");
    touch(some.path() / "MSFT_15m_120M.json.gz");
    touch(some.path() / "SPY_3m_24M.json.gz");
    touch(some.path() / "TSLA_5m_12M.json.gz");
    touch(some.path() / "QQQ_5m.json.gz");
    touch(some.path() / "NVDA_5m_12M.json");
    fs::create_directory(some.path() / "META_5m_12M.json.gz");
    EXPECT_EQ(starterTickers(some.path()), (QStringList{"SPY", "AAPL", "MSFT"}));
    EXPECT_EQ(starterNoticeText(starterTickers(some.path())),
              "Starter history is bundled for SPY, AAPL, MSFT. Run All works on those without a "
              "key. " +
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
