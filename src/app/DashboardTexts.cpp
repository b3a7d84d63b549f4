/*
 * Builds the dashboard's display strings from values passed in. Only starterTickers touches the
 * disk: it lists a folder and turns the file names into ordered tickers. That list is what
 * starterNoticeText takes, and an empty one shortens the notice.
 */
#include "app/DashboardTexts.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "marketdata/ShippedCandleSeeding.h"
#include "session/SymbolListStore.h"
#include "settings/Formatters.h"

namespace quillex::app {

namespace {
const QString kSeparator = QStringLiteral(" \u00B7 ");
}

const QString& dashboardSubtitleSeparator() {
    return kSeparator;
}

QString dashboardSubtitle(const DashboardSubtitleInputs& inputs) {
    QString text =
        QString::number(inputs.symbolCount) + QStringLiteral(" symbols") + kSeparator +
        QString::number(inputs.timeframeCount) + QStringLiteral(" timeframes") + kSeparator +
        QString::fromStdString(settings::holdMonthsLabel(inputs.backtestMonths)) + kSeparator +
        (inputs.marketDataKey ? QStringLiteral("Alpaca") : QStringLiteral("cache only"));
    if (inputs.fastReplay) text += kSeparator + QStringLiteral("fast UI");
    // With a count of zero the whole cache part is dropped, so cacheFormattedSize matters only
    // when there is at least one entry.
    if (inputs.cacheEntryCount >= 1)
        text += kSeparator + QString::number(inputs.cacheEntryCount) + QStringLiteral(" cached") +
                kSeparator + inputs.cacheFormattedSize;
    return text;
}

const QStringList& starterTickerOrder() {
    static const QStringList order{
        QStringLiteral("SPY"),  QStringLiteral("QQQ"),   QStringLiteral("AAPL"),
        QStringLiteral("MSFT"), QStringLiteral("NVDA"),  QStringLiteral("AMZN"),
        QStringLiteral("META"), QStringLiteral("GOOGL"),
    };
    return order;
}

QStringList starterTickers(const std::optional<std::filesystem::path>& folder) {
    QStringList tickers;
    if (!folder) return tickers;
    std::set<std::string> shipped;
    // The error code overloads keep a missing or unreadable folder from throwing: the loop is then
    // not entered and the list stays empty. An error part-way ends the loop but keeps the tickers
    // found so far.
    std::error_code error;
    std::filesystem::directory_iterator it(*folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // Kept apart from error, so an entry whose type can't be read is skipped without ending
        // the scan.
        std::error_code kindError;
        if (!it->is_regular_file(kindError)) continue;
        if (const auto name =
                marketdata::parseShippedCandleFileName(it->path().filename().string()))
            shipped.insert(name->symbol);
    }
    // The fixed starter order, then the default watchlist's, then the rest alphabetically.
    const auto& watchlist = session::SymbolListStore::defaultWatchlist();
    // Lower ranks come first. With eight starter tickers, NVDA gets 4, a non-starter at index 2 of
    // the default watchlist gets 8 + 2 = 10, and a ticker in neither list gets 8 plus the
    // watchlist's size, because find returns end.
    const auto rank = [&](const std::string& ticker) {
        const auto fixed = starterTickerOrder().indexOf(QString::fromStdString(ticker));
        if (fixed >= 0) return static_cast<std::size_t>(fixed);
        const auto listed = std::find(watchlist.begin(), watchlist.end(), ticker);
        return static_cast<std::size_t>(starterTickerOrder().size()) +
               static_cast<std::size_t>(listed - watchlist.begin());
    };
    std::vector<std::string> ordered(shipped.begin(), shipped.end());
    // Tickers in neither list share one rank; the stable sort leaves them in the alphabetical
    // order the set gave them.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    for (const auto& ticker : ordered) tickers.push_back(QString::fromStdString(ticker));
    return tickers;
}

QString starterNoticeText(const QStringList& tickers) {
    const QString connect =
        QStringLiteral("Connect Alpaca to gap-fill newer bars or fetch other tickers.");
    if (tickers.isEmpty()) return connect;
    return QStringLiteral("Starter history is bundled for ") + tickers.join(QStringLiteral(", ")) +
           QStringLiteral(
               " (generated samples, not market data). Run All works on those without "
               "a key. ") +
           connect;
}

QString researchNoticeText() {
    return QStringLiteral(
        "Research only \u2014 hypothetical backtests, no brokerage orders. Past results \u2260 "
        "future performance. Not investment advice.");
}

// The first arg fills %1 and the second %2, so 3 and 12 read "3 of 12 files".
QString seedingProgressText(int seeded, int shipped) {
    return QStringLiteral("Preparing bundled starter history\u2026 %1 of %2 files")
        .arg(seeded)
        .arg(shipped);
}

}  // namespace quillex::app
