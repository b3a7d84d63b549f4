/*
 * Turns a card's state (folded, current Run All job, position side, backtest progress and outcome)
 * into looks, text colours and strings, without touching a widget. cardAppearance decides the
 * card's looks; cardTextSurfaces runs it over the state combinations to learn which backgrounds
 * text can land on, and the cardTextColor overloads fit their colours against those backgrounds,
 * so a changed tint or opacity there shifts text colours too. backtestState picks the state that
 * cardStatusRow then fills in with the text helpers. Apart from a per-thread colour memo, nothing
 * is kept between calls.
 */
#include "app/cards/CardAppearance.h"

#include <algorithm>
#include <cmath>

#include "settings/Formatters.h"
#include "widgets/Theme.h"

namespace quillex::app {

using widgets::Theme;

QColor cardTintColor(CardTint tint, const QPalette& palette) {
    switch (tint) {
        case CardTint::clear:
            return Qt::transparent;
        case CardTint::primary:
            return Theme::primary(palette);
        case CardTint::secondary:
            return Theme::secondary(palette);
        case CardTint::gray:
            return Theme::gray();
        case CardTint::green:
            return Theme::green();
        case CardTint::red:
            return Theme::red();
        case CardTint::orange:
            return Theme::orange();
        case CardTint::purple:
            return Theme::purple();
        case CardTint::cyan:
            return Theme::cyan();
        case CardTint::blue:
            return Theme::blue();
        case CardTint::teal:
            return Theme::teal();
    }
    // Reached only by a value outside the enumerators; with no default label in the switch, a
    // compiler can warn when a new tint is added without a case.
    return Qt::transparent;
}

// Walks 4 sides x 2 folded x 2 current = 16 states, which collapse to at most nine card colours:
// the untinted base, one folded gray, three position tints at 0.16, and at 0.14 purple plus the
// same three position tints. Each new colour is added together with its panel-filled version, so
// the list holds up to 18 entries.
std::vector<QColor> cardTextSurfaces(const QPalette& palette) {
    std::vector<QColor> out;
    const QColor base = palette.color(QPalette::Base);
    const QColor panelFill = Theme::fill(palette, kCardPanelFillOpacity);
    for (const CardSide side :
         {CardSide::none, CardSide::long_, CardSide::short_, CardSide::mixed}) {
        for (const bool folded : {false, true}) {
            for (const bool current : {false, true}) {
                const CardAppearance look = cardAppearance(folded, current, side);
                QColor tint = cardTintColor(look.tint, palette);
                // Scales the colour's own alpha instead of replacing it, so Qt::transparent stays
                // at 0 whatever tintOpacity says.
                tint.setAlphaF(static_cast<float>(tint.alphaF() * look.tintOpacity));
                const QColor card = Theme::over(tint, base);
                // Folded states share one colour whatever the side or current job, so seven of the
                // eight stop here.
                if (std::find(out.begin(), out.end(), card) != out.end()) continue;
                out.push_back(card);
                out.push_back(Theme::over(panelFill, card));
            }
        }
    }
    return out;
}

QColor cardTextColor(const QColor& accent, const QPalette& palette) {
    // Asked for on every repaint of every card line: the answer depends only on the accent
    // and the palette's base and text.
    struct Memo {
        QRgb accent;
        QRgb base;
        QRgb text;
        QColor tint;
    };
    // One list per thread, so no lock is needed. A theme change that alters base or text simply
    // misses and computes anew; the older entries stay until the list is cleared.
    thread_local std::vector<Memo> memo;
    const QRgb base = palette.color(QPalette::Base).rgba();
    const QRgb text = Theme::primary(palette).rgba();
    for (const Memo& m : memo)
        if (m.accent == accent.rgba() && m.base == base && m.text == text) return m.tint;
    // The surfaces are built only on a miss; a hit has returned before the 16-state walk.
    const QColor tint = Theme::readableTextTint(accent, cardTextSurfaces(palette));
    // Bounds the memo: at 64 entries all are dropped and this colour starts a fresh list, so
    // changing accents or themes cannot grow it further.
    if (memo.size() >= 64) memo.clear();
    memo.push_back({accent.rgba(), base, text, tint});
    return tint;
}

// Clear and primary pass through unfitted, so clear gives transparent text. The accents, gray
// included, go through the memoised overload.
QColor cardTextColor(CardTint tint, const QPalette& palette) {
    switch (tint) {
        case CardTint::clear:
        case CardTint::primary:
            return cardTintColor(tint, palette);
        case CardTint::secondary:
            // The plain share reads on the window; the card's tinted looks ask for more.
            return Theme::withContrast(Theme::secondary(palette), cardTextSurfaces(palette),
                                       Theme::kFittedTextContrast);
        default:
            return cardTextColor(cardTintColor(tint, palette), palette);
    }
}

// The font fit starts from the colour already fitted to the surfaces. It runs on each call,
// because the memo holds only the colour before the font is considered.
QColor cardTextColor(CardTint tint, const QPalette& palette, const QFont& font) {
    const QColor text = cardTextColor(tint, palette);
    if (tint == CardTint::clear || tint == CardTint::primary) return text;
    return Theme::forFont(text, cardTextSurfaces(palette), font);
}

QColor cardTextColor(const QColor& accent, const QPalette& palette, const QFont& font) {
    return Theme::forFont(cardTextColor(accent, palette), cardTextSurfaces(palette), font);
}

// CardTint::clear doubles as "no position" in cardAppearance, so giving CardSide::none a colour
// here would tint and outline cards that hold nothing.
CardTint positionTint(CardSide side) {
    switch (side) {
        case CardSide::long_:
            return CardTint::green;
        case CardSide::short_:
            return CardTint::red;
        case CardSide::mixed:
            return CardTint::orange;
        case CardSide::none:
            break;
    }
    return CardTint::clear;
}

// For an unfolded card the position wins the fill but the current job wins the outline: a long
// card that is the current job gets a green fill at 0.14 inside a solid purple outline of width 2.
// With neither, the struct's defaults leave a clear fill and a faint primary outline.
CardAppearance cardAppearance(bool folded, bool isCurrentRunAllCard, CardSide side) {
    CardAppearance a;
    const CardTint position = positionTint(side);
    if (folded) {
        // Folded wins over the position colour and the current-job look.
        a.opacity = 0.72;
        a.tint = CardTint::gray;
        a.tintOpacity = 0.12;
        a.outline = CardTint::gray;
        a.outlineOpacity = 0.55;
        a.outlineWidth = 1.5;
    } else {
        a.tint = position != CardTint::clear ? position
                 : isCurrentRunAllCard       ? CardTint::purple
                                             : CardTint::clear;
        a.tintOpacity = isCurrentRunAllCard ? 0.14 : 0.16;
        if (isCurrentRunAllCard) {
            a.outline = CardTint::purple;
            a.outlineOpacity = 1;
            a.outlineWidth = 2;
        } else if (position != CardTint::clear) {
            a.outline = position;
            a.outlineOpacity = 0.55;
            a.outlineWidth = 2;
        }
    }
    // Set outside the branches, so a folded card that is the current job keeps its gray look and
    // still glows.
    a.glow = isCurrentRunAllCard;
    return a;
}

bool isCurrentRunAllCard(bool runAllRunning, const std::string& currentLabel,
                         const std::string& symbol, const std::string& granularity) {
    if (!runAllRunning) return false;
    static constexpr std::string_view kSeparator = " \u00b7 ";
    // Compares piece by piece without building the joined label. The length test comes first, so
    // the offsets below stay inside the label and a longer label cannot match by its beginning:
    // symbol "ABC" with granularity "1H" matches "ABC · 1H" but not "ABC · 1Hour".
    return currentLabel.size() == symbol.size() + kSeparator.size() + granularity.size() &&
           currentLabel.compare(0, symbol.size(), symbol) == 0 &&
           currentLabel.compare(symbol.size(), kSeparator.size(), kSeparator) == 0 &&
           currentLabel.compare(symbol.size() + kSeparator.size(), std::string::npos,
                                granularity) == 0;
}

static QString monthsLabel(std::int64_t months) {
    return QString::fromStdString(settings::holdMonthsLabel(months));
}

QString runButtonTitle(bool running, std::int64_t months, bool compact) {
    if (running) return QStringLiteral("Running\u2026");
    return compact ? QStringLiteral("Run ") + monthsLabel(months)
                   : QStringLiteral("Run ") + monthsLabel(months) + QStringLiteral(" Backtest");
}

QString idleBacktestLine(std::int64_t months) {
    return QStringLiteral("Run a ") + monthsLabel(months) +
           QStringLiteral(" backtest to see results");
}

// The order of the tests matters. A run's own progress text comes first, then the sample copy,
// which also covers a cache that has not answered yet. Next, a run without progress text or a
// history that is unknown or cached waits for candles. Only an idle card known to have no history
// reaches the last return.
QString chartPlaceholderText(bool running, const QString& progress, CardHistory history,
                             bool marketDataKeyMissing, bool preparingSamples) {
    if (running && !progress.isEmpty()) return progress;
    if (!running && preparingSamples && history != CardHistory::cached)
        return QStringLiteral("Preparing the bundled sample history\u2026");
    if (running || history != CardHistory::none) return QStringLiteral("Waiting for candles\u2026");
    return marketDataKeyMissing
               ? QStringLiteral("No history cached \u2014 add a market-data key")
               : QStringLiteral("No history cached \u2014 a backtest downloads it");
}

// Uses the same sample-copy test as chartPlaceholderText, so tooltip and text agree; while samples
// are being prepared, that reason also hides a missing key.
QString chartPlaceholderHelp(bool running, CardHistory history, bool marketDataKeyMissing,
                             bool preparingSamples) {
    if (!running && preparingSamples && history != CardHistory::cached)
        return QStringLiteral(
            "The bundled sample history is being copied into the candle cache on this first "
            "launch; backtests can run once it is ready.");
    if (running || history != CardHistory::none || !marketDataKeyMissing) return {};
    return QStringLiteral(
        "A backtest replays this card\u2019s cached candles, and none are cached. Without a "
        "market-data key none can be downloaded: add one to run this card.");
}

QString queuedBacktestLine() {
    return QStringLiteral("Queued \u2014 waiting for this card\u2019s turn");
}

QString backtestHeading(std::int64_t months) {
    return QStringLiteral("Backtest (") + monthsLabel(months) + QLatin1Char(')');
}

QString tradesAndWinRate(const capital::BacktestSummary& summary, int decimals) {
    std::string count = settings::formatWholeNumber(summary.totalTrades);
    // An empty result from the formatter falls back to plain digits, so the count is not left
    // blank.
    QString countText =
        count.empty() ? QString::number(summary.totalTrades) : QString::fromStdString(count);
    // The rate is already a percentage: 50 with 0 decimals prints "50% win". NaN or infinity
    // prints as 0.
    const double rate = std::isfinite(summary.winRate) ? summary.winRate : 0.0;
    return countText + QStringLiteral(" trades \u00b7 ") + QString::number(rate, 'f', decimals) +
           QStringLiteral("% win");
}

// NaN fails both comparisons and gets the neutral tint, like 0.
CardTint signedTint(double value) {
    if (value > 0) return CardTint::green;
    if (value < 0) return CardTint::red;
    return CardTint::secondary;
}

QString priceText(const std::string& currentPrice) {
    if (currentPrice.empty()) return Theme::missingFigure();
    return QStringLiteral("$") + QString::fromStdString(currentPrice);
}

QString profitText(double profit) {
    return QString::fromStdString(settings::formatSignedDollars(profit));
}

// compare cuts the length off at the text's end, so a text shorter than the prefix is just
// unequal.
static bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A separator is added only once some text is there, so an empty part leaves no stray dot: "",
// "A", "", "B" gives "A · B".
CardStatusLine cardStatusLine(const std::string& hold, const std::string& deployed,
                              const std::string& tpTarget, const std::string& exitDistance) {
    CardStatusLine line;
    for (const std::string* part : {&hold, &deployed, &tpTarget, &exitDistance}) {
        if (part->empty()) continue;
        if (!line.text.isEmpty()) line.text += QStringLiteral(" \u00b7 ");
        line.text += QString::fromStdString(*part);
    }
    if (line.text.isEmpty()) line.text = QStringLiteral("No open position");
    // The tint hangs on the opening word of hold, so rewording that text elsewhere would turn the
    // line cyan. With only a target or exit distance filled in, the line has text but keeps the
    // secondary tint.
    if (startsWith(hold, "FOLDED")) {
        line.tint = CardTint::secondary;
    } else if (startsWith(hold, "HOLD")) {
        line.tint = CardTint::orange;
    } else if (!hold.empty() || !deployed.empty()) {
        line.tint = CardTint::cyan;
    }
    return line;
}

// An error that is set but empty does not count as a failure. Queued shows only when there is
// neither an error nor a summary, so a card waiting for another run keeps showing its last result.
BacktestState backtestState(bool isRunning, const std::optional<std::string>& lastError,
                            bool hasSummary, bool isQueued) {
    if (isRunning) return BacktestState::running;
    if (lastError && !lastError->empty()) return BacktestState::failed;
    if (hasSummary) return BacktestState::finished;
    return isQueued ? BacktestState::queued : BacktestState::idle;
}

CardStatusRow cardStatusRow(bool isRunning, double progress, const std::string& progressText,
                            const std::optional<std::string>& lastError,
                            const std::shared_ptr<const capital::BacktestSummary>& summary,
                            bool isQueued, std::int64_t backtestMonths) {
    CardStatusRow row;
    row.state = backtestState(isRunning, lastError, summary != nullptr, isQueued);
    switch (row.state) {
        case BacktestState::running:
            // The finite test is needed because std::clamp would pass NaN through; infinity also
            // becomes 0, not 1.
            row.progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
            row.text = progressText.empty() ? QStringLiteral("Starting\u2026")
                                            : QString::fromStdString(progressText);
            row.tint = CardTint::purple;
            break;
        case BacktestState::failed:
            // The dereference relies on backtestState returning failed only for an error that is
            // set; in the same way, finished implies a summary that is not null.
            row.text =
                QStringLiteral("Backtest failed \u2014 ") + QString::fromStdString(*lastError);
            row.tint = CardTint::red;
            break;
        // Queued and idle keep the row's default secondary tint and zero progress.
        case BacktestState::queued:
            row.text = queuedBacktestLine();
            break;
        case BacktestState::idle:
            row.text = idleBacktestLine(backtestMonths);
            break;
        case BacktestState::finished:
            // The heading names the window stored in the summary, not backtestMonths, so it stays
            // true to the run after the setting changes.
            row.text = backtestHeading(summary->months);
            row.tint = CardTint::purple;
            row.tradesText = tradesAndWinRate(*summary, 0);
            row.netText = profitText(summary->netPnL);
            row.netTint = signedTint(summary->netPnL);
            if (summary->openPositionsAtEnd >= 1) {
                row.openText = QStringLiteral("\u00b7 ") +
                               QString::number(summary->openPositionsAtEnd) +
                               QStringLiteral(" open");
            }
            break;
    }
    return row;
}

}  // namespace quillex::app
