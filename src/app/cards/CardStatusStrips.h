#pragma once
// The two read-only strips of a watchlist card in its standard layout: the backtest strip
// (always 82 high) and the open-position strip (46 or 60 high, 16 more with a broker line).
// Each is a pure model function over the values the card passes plus a widget that paints
// the model's lines; a strip repaints only when its model changed.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cards/CardAppearance.h"
#include "app/cards/ChartPainting.h"
#include "widgets/FontRoles.h"

namespace quillex::app {

struct StripLine {
    QString text;
    widgets::FontRole role = widgets::FontRole::caption;
    QFont::Weight weight = QFont::Normal;
    bool monospacedDigits = false;
    CardTint tint = CardTint::primary;
    double opacity = 1;
    int maxLines = 1;
    int minHeight = 0;    // the line's box is at least this high
    int fixedHeight = 0;  // when above 0, the line's box is exactly this high
    // A one-line text on a backing of the card's base, its accent fitted to that alone: on a
    // holding card's tint the accent would have to be deepened out of its hue.
    bool backed = false;
    bool operator==(const StripLine&) const = default;
};

struct StripModel {
    int height = 0;
    int spacing = 4;
    bool showsProgress = false;  // a bar above the lines
    double progress = 0;
    std::vector<StripLine> lines;
    bool operator==(const StripModel&) const = default;
};

struct BacktestStripInput {
    bool isRunning = false;
    double progressFraction = 0;
    std::string progressText;
    std::optional<std::string> lastError;
    std::shared_ptr<const capital::BacktestSummary> summary;
    bool isQueued = false;
};

struct PositionStripInput {
    std::string holdSummary;
    std::string deployedSummary;
    std::string tpTargetSummary;
    std::string exitDistanceSummary;
    std::string brokerSummary;  // empty on every card here
    std::optional<double> brokerPnL;
    bool brokerIsStale = false;
};

inline constexpr int kBacktestStripHeight = 82;

StripModel backtestStripModel(const BacktestStripInput& input, std::int64_t backtestMonths);
StripModel positionStripModel(const PositionStripInput& input);
int positionStripHeight(const PositionStripInput& input);

// Paints a strip model: the optional progress bar, then each line in its box, top-leading. A
// line cut to fit shows its whole text on hover.
class StripLinesView : public QWidget {
    Q_OBJECT

public:
    explicit StripLinesView(QWidget* parent = nullptr);

    // Repaints only when the model differs from the one shown.
    void setModel(StripModel model);
    const StripModel& model() const { return model_; }

    void render(QPainter& painter, int width);
    // The whole text of the line at the position when it is drawn cut, else empty.
    QString hoverTextAt(QPoint position) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct LineBox {
        QRectF box;
        bool cut = false;
    };
    // Lays the lines out at the width, drawing them when given a painter.
    std::vector<LineBox> layoutLines(QPainter* painter, int width) const;

    StripModel model_;
    PaintCache cache_;  // the lines as painted for the model, size and palette
};

class BacktestStatusStrip final : public StripLinesView {
    Q_OBJECT

public:
    using StripLinesView::StripLinesView;
    void setInput(const BacktestStripInput& input, std::int64_t backtestMonths) {
        setModel(backtestStripModel(input, backtestMonths));
    }
};

class PositionStatusStrip final : public StripLinesView {
    Q_OBJECT

public:
    using StripLinesView::StripLinesView;
    void setInput(const PositionStripInput& input) { setModel(positionStripModel(input)); }
};

// Paints a linear progress bar of the fraction (clamped to 0…1) in the tint.
void paintProgressBar(QPainter& painter, const QRectF& rect, double fraction, const QColor& tint,
                      const QPalette& palette);

}  // namespace quillex::app
