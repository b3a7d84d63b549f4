#pragma once
// The dashboard's fixed texts and the few it builds from the stores: the header's one-line
// summary and the starter notice, which names the tickers whose history actually ships. Pure
// functions; the views read the stores and pass the values in.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillex::app {

inline constexpr const char* kActivityPaneDefaultsKey = "dashboard_showActivityPane";

// The values the header's subtitle reads.
struct DashboardSubtitleInputs {
    std::int64_t symbolCount = 0;
    std::int64_t timeframeCount = 0;
    std::int64_t backtestMonths = 0;
    bool fastReplay = false;
    std::int64_t cacheEntryCount = 0;
    QString cacheFormattedSize;
    bool marketDataKey = true;  // an Alpaca key is stored
};

// "5 symbols · 2 timeframes · 1Y · Alpaca", then " · fast UI" while fast replay is on and
// " · 3 cached · 45.3 MB" while the cache holds a file. Counts are plain digits, and the
// plural stays for one. Without a key the provider is not named (nothing comes from it):
// "… · 1Y · cache only".
QString dashboardSubtitle(const DashboardSubtitleInputs& inputs);
// " · ", between the subtitle's items.
const QString& dashboardSubtitleSeparator();

// The order the notice names the tickers of this fixed starter list in, ahead of any others.
const QStringList& starterTickerOrder();

// The tickers that have at least one shipped file in `folder`: those of the starter list in
// its order, then those of the default watchlist in its order, then the rest alphabetically;
// none without a folder (or when it cannot be read).
QStringList starterTickers(const std::optional<std::filesystem::path>& folder);

// The notice above the cards while no Alpaca key is stored; it says the bundled histories are
// generated samples. Without starter tickers only the sentence about connecting Alpaca
// remains.
QString starterNoticeText(const QStringList& tickers);

// The research-only notice along the bottom of the window.
QString researchNoticeText();

// The seeding row: "Preparing bundled starter history… k of n files".
QString seedingProgressText(int seeded, int shipped);

}  // namespace quillex::app
