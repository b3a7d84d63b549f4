#pragma once
// Pure parts of a watchlist card: its look (tint, outline, opacity, glow) and the texts and
// colours of its buttons, status line, status row, summary and price rows. The card widget
// only applies what these return, so every rule is testable without a widget.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capital/BacktestSummary.h"
#include "engine/BotStarter.h"

namespace quillex::app {

using CardSide = engine::BotStarter::OpenPositionSide;

// A named colour; the widget turns it into a QColor with the palette it paints on.
enum class CardTint {
    clear,
    primary,
    secondary,
    gray,
    green,
    red,
    orange,
    purple,
    cyan,
    blue,
    teal
};
QColor cardTintColor(CardTint tint, const QPalette& palette);
// The tint as text: an accent deepened (or, dark, lightened) just as far as it needs to read on
// the card in each of its looks, bare and under the panels' faint fill (see
// Theme::readableTextTint); secondary text fitted to those looks too (Theme::withContrast), the
// desktop's own text colour as it is.
QColor cardTextColor(CardTint tint, const QPalette& palette);
QColor cardTextColor(const QColor& accent, const QPalette& palette);
// The same as text in `font`: caption-sized text fitted with the caption margin on every look
// (Theme::forFont). The desktop's own text colour (primary) is left as it is.
QColor cardTextColor(CardTint tint, const QPalette& palette, const QFont& font);
QColor cardTextColor(const QColor& accent, const QPalette& palette, const QFont& font);
// The faint fill the stats panel and indicator badges lay over the card.
inline constexpr double kCardPanelFillOpacity = 0.06;
// The opaque surfaces card text sits on: the card in each look over the base, bare and under
// the panel fill.
std::vector<QColor> cardTextSurfaces(const QPalette& palette);

struct CardAppearance {
    CardTint tint = CardTint::clear;  // drawn over the control background
    double tintOpacity = 0.16;
    CardTint outline = CardTint::primary;
    double outlineOpacity = 0.08;
    double outlineWidth = 1;
    double opacity = 1;  // of the whole card
    bool glow = false;   // purple at 0.35, radius 10
    bool operator==(const CardAppearance&) const = default;
};

CardTint positionTint(CardSide side);
CardAppearance cardAppearance(bool folded, bool isCurrentRunAllCard, CardSide side);
// The label Run All gives the job of a card.
bool isCurrentRunAllCard(bool runAllRunning, const std::string& currentLabel,
                         const std::string& symbol, const std::string& granularity);

// Buttons and lines that name the backtest window.
QString runButtonTitle(bool running, std::int64_t months, bool compact);
QString idleBacktestLine(std::int64_t months);
QString queuedBacktestLine();

// What a card knows of its cached history: no answer yet from the cache, some cached, none.
enum class CardHistory { unknown, cached, none };
// The chart area's text while it has no candles to draw: "Waiting for candles…" only while
// they are on their way (a run, or the cache still being read); otherwise why there are none.
// preparingSamples: the first launch still copies the bundled sample history into the cache,
// which is what an empty card is waiting for then.
QString chartPlaceholderText(bool running, const QString& progress, CardHistory history,
                             bool marketDataKeyMissing, bool preparingSamples = false);
// The placeholder's tooltip: the reason in full when the card cannot get history yet; else
// empty.
QString chartPlaceholderHelp(bool running, CardHistory history, bool marketDataKeyMissing,
                             bool preparingSamples = false);
QString backtestHeading(std::int64_t months);  // "Backtest (2Y)"
// "1,234 trades · 50.0% win" with the given number of decimals on the rate.
QString tradesAndWinRate(const capital::BacktestSummary& summary, int decimals);
// Green above 0, red below, secondary at exactly 0.
CardTint signedTint(double value);

// Price row.
QString priceText(const std::string& currentPrice);
QString profitText(double profit);

// Fit layout's status line: the four summaries without the empty ones, or "No open position".
struct CardStatusLine {
    QString text;
    CardTint tint = CardTint::secondary;
    bool operator==(const CardStatusLine&) const = default;
};
CardStatusLine cardStatusLine(const std::string& hold, const std::string& deployed,
                              const std::string& tpTarget, const std::string& exitDistance);

// Which of its five states a card's backtest shows; running beats failure beats a summary.
enum class BacktestState { running, failed, finished, idle, queued };
BacktestState backtestState(bool isRunning, const std::optional<std::string>& lastError,
                            bool hasSummary, bool isQueued);

// Fit layout's status row.
struct CardStatusRow {
    BacktestState state = BacktestState::idle;
    QString text;  // progress, error, queued or idle text; the heading when finished
    CardTint tint = CardTint::secondary;
    double progress = 0;
    QString tradesText;  // finished only
    QString netText;
    CardTint netTint = CardTint::secondary;
    QString openText;  // "· 3 open", empty without open positions
    bool operator==(const CardStatusRow&) const = default;
};
CardStatusRow cardStatusRow(bool isRunning, double progress, const std::string& progressText,
                            const std::optional<std::string>& lastError,
                            const std::shared_ptr<const capital::BacktestSummary>& summary,
                            bool isQueued, std::int64_t backtestMonths);

}  // namespace quillex::app
