#pragma once
// One watchlist card: header with badges, price row, indicator row, the backtest status with
// its run button, the candle chart with its indicator strip, and in the fit layout the card
// statistics panel. The card is bound to a CardModel rather than built per card, so the grid
// can recycle a small pool; it keeps no state of its own: a click outside the run button only
// emits detailsRequested and the grid owns the sheet.
//
// Refresh: every change only marks the card dirty. A dirty card refreshes on the next turn of
// the event loop, or, while Run All runs, on the environment's shared 100 ms tick; a card off
// the viewport refreshes when it comes back. A bind and a layout switch refresh at once, so a
// recycled view never paints its previous card's data. A refresh hands each child only what
// changed.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/cards/CardAppearance.h"
#include "app/cards/CardChartMarker.h"
#include "app/cards/CardEnvironment.h"
#include "app/cards/CardLookTransition.h"
#include "app/cards/CardModel.h"
#include "app/cards/CardStatusStrips.h"

class QVBoxLayout;
class QVariantAnimation;

namespace quillex::widgets {
class BusySpinner;
class CapsuleBadge;
class ElidedLabel;
class StyledLabel;
class TintedButton;
}  // namespace quillex::widgets

namespace quillex::app {

class CandlestickChartView;
class CardStatsPanel;
class IndicatorRowView;
class IndicatorStripView;
class CardChartArea;
class CardStatusRowView;
class CardFoldOverlay;

class BotCardView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStandardHeight = 656;
    static constexpr int kMinimumFitHeight = 600;
    static constexpr int kStandardChartHeight = 220;
    static constexpr int kMinimumChartHeight = 120;
    static constexpr int kIndicatorStripHeight = 54;
    static constexpr int kChartGap = 4;
    static constexpr int kStatusBlockHeight = 136;
    static constexpr int kDisplayCandleCount = 40;
    static constexpr int kPadding = 14;
    static constexpr int kSpacing = 10;

    explicit BotCardView(CardEnvironment& environment = CardEnvironment::shared(),
                         QWidget* parent = nullptr);
    ~BotCardView() override;

    // Shows the model's card (the model must outlive the binding); refreshes on the next turn.
    void bind(CardModel* model);
    void unbind();
    CardModel* model() const { return model_; }

    // The grid's available height in single-column mode (less its margin); none: standard.
    void setFitHeight(std::optional<int> fitHeight);
    std::optional<int> fitHeight() const { return fitHeight_; }
    // Whether the grid shows the card; a hidden card defers its refresh until it returns.
    void setOnViewport(bool onViewport);

    // Polishes, lays out and paints the (hidden, unbound) card once off screen at its current
    // size, so that its first appearance costs no more than a repaint.
    void warmUp();
    bool isWarm() const { return warm_; }

    // Runs a waiting refresh now.
    void flushRefresh();
    bool isDirty() const { return dirty_; }
    std::uint64_t refreshCount() const { return refreshCount_; }

    // What the last refresh showed (tests).
    const CardAppearance& appearance() const { return appearance_; }
    bool isCurrentRunAllCard() const { return currentJob_; }
    // The container as painted now, and how long the running change of look lasts (0: none).
    const CardPaintedLook& shownLook() const { return shownLook_; }
    std::chrono::milliseconds lookTransition() const;
    widgets::TintedButton* runButton() const;  // the one of the current layout
    bool isRunButtonShown() const;
    CandlestickChartView* chartView() const;
    IndicatorStripView* indicatorStrip() const;
    CardChartArea* chartArea() const { return chartArea_; }
    BacktestStatusStrip* backtestStrip() const { return backtestStrip_; }
    PositionStatusStrip* positionStrip() const { return positionStrip_; }
    CardStatsPanel* statsPanel() const { return statsPanel_; }
    QStringList badgeTexts() const;  // shown header badges in order, the timeframe badge last
    QString nameText() const;        // empty when no name line
    QString priceText() const;
    bool showsCachedPreview() const { return showsPreview_; }
    QString profitText() const;
    CardTint profitTint() const { return profitTint_; }
    const CardStatusLine& statusLine() const { return statusLine_; }
    const CardStatusRow& statusRow() const { return statusRow_; }
    const std::vector<CardChartMarker>& markers() const { return markers_; }
    bool showsMarkersChart() const { return markersChart_; }
    int cardHeight() const;

Q_SIGNALS:
    void detailsRequested(const QString& cardKey);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void markDirty();
    void scheduleRefresh();
    void runScheduledRefresh();
    // A refresh at once whatever the viewport or Run All's tick (a bind, a layout switch).
    void refreshNow();
    // The fit layout's position line on its backing, in the card's palette of the time.
    void applyStatusLineColours();
    void refresh();
    void applyLayout();
    void requestCoverage();
    void runClicked();
    void paintContainer(QPainter& painter) const;
    void applyLook(const CardLookState& state, const CardAppearance& appearance);
    void showLook(const CardPaintedLook& look);

    CardEnvironment& env_;
    QPointer<CardModel> model_;
    QMetaObject::Connection modelConnection_;
    std::optional<int> fitHeight_;
    bool onViewport_ = true;
    bool dirty_ = false;
    bool scheduled_ = false;
    bool pressed_ = false;
    bool warm_ = false;
    std::uint64_t refreshCount_ = 0;
    std::uint64_t coverageGeneration_ = 0;
    std::optional<std::string> coverage_;
    bool coverageKnown_ = false;  // the cache answered for the bound card
    // The cached history shown while the card's engine has no candles of its own.
    CardCachedPreviewRef preview_;

    // Last values handed to the children.
    CardAppearance appearance_;
    CardLookState lookState_;
    bool lookSettled_ = false;  // false after a bind: the first look shows without a transition
    CardPaintedLook shownLook_;
    CardPaintedLook fromLook_;
    CardPaintedLook toLook_;
    QVariantAnimation* lookAnimation_ = nullptr;
    CardPaintedLook containerLook_;
    QImage container_;
    bool currentJob_ = false;
    CardTint profitTint_ = CardTint::secondary;
    CardStatusLine statusLine_;
    CardStatusRow statusRow_;
    engine::CandleList shownCandles_;
    engine::ChartLevelList shownLevels_;
    std::vector<CardChartMarker> markers_;
    std::vector<CardChartMarker> markerScratch_;
    bool markersChart_ = false;
    bool showsPreview_ = false;
    std::optional<bool> shownRunning_;

    // Children.
    widgets::StyledLabel* symbolLabel_ = nullptr;
    widgets::CapsuleBadge* cacheBadge_ = nullptr;
    widgets::CapsuleBadge* foldedBadge_ = nullptr;
    widgets::CapsuleBadge* runAllBadge_ = nullptr;
    widgets::CapsuleBadge* timeframeBadge_ = nullptr;
    widgets::StyledLabel* nameLabel_ = nullptr;
    widgets::StyledLabel* priceLabel_ = nullptr;
    widgets::StyledLabel* profitLabel_ = nullptr;
    IndicatorRowView* indicatorRow_ = nullptr;
    CardStatsPanel* statsPanel_ = nullptr;
    PositionStatusStrip* positionStrip_ = nullptr;
    QWidget* statusBlock_ = nullptr;
    BacktestStatusStrip* backtestStrip_ = nullptr;
    widgets::TintedButton* runButton_ = nullptr;
    QWidget* compactBlock_ = nullptr;
    widgets::ElidedLabel* statusLineLabel_ = nullptr;
    CardStatusRowView* statusRowView_ = nullptr;
    widgets::TintedButton* compactRunButton_ = nullptr;
    CardChartArea* chartArea_ = nullptr;
    CardFoldOverlay* foldOverlay_ = nullptr;
    QVBoxLayout* column_ = nullptr;
};

// The chart column of a card: the candle chart over the indicator strip (4 apart), or the
// placeholder while there are no candles, with the "Replaying" badge over its corner.
class CardChartArea final : public QWidget {
    Q_OBJECT

public:
    explicit CardChartArea(settings::TradingSettingsStore& settings, QWidget* parent = nullptr);

    // fixed: the standard layout's chart height; none: the chart takes the area less 58.
    void setFixedChartHeight(std::optional<int> height);
    // text: what the placeholder says (chartPlaceholderText); help: its tooltip.
    void setPlaceholder(bool noCandles, bool running, const QString& text,
                        const QString& help = {});
    void setReplaying(bool replaying);
    // Off the viewport the busy spinner stops, so no timer runs for a card nobody sees.
    void setOnViewport(bool onViewport);
    int chartHeight() const;

    CandlestickChartView* chart() const { return chart_; }
    IndicatorStripView* strip() const { return strip_; }
    bool showsPlaceholder() const { return noCandles_; }
    widgets::BusySpinner* spinner() const { return spinner_; }
    QString placeholderText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();
    void showSpinnerIfWaiting();
    // The busy ring's top and the text box's height, centred together in the placeholder.
    double placeholderTop() const;

    CandlestickChartView* chart_;
    IndicatorStripView* strip_;
    widgets::CapsuleBadge* replayingBadge_;
    widgets::BusySpinner* spinner_;
    std::optional<int> fixedChartHeight_;
    bool noCandles_ = true;
    bool running_ = false;
    bool onViewport_ = true;
    QString text_;
};

// The fit layout's status row: progress and text, an error, the queued or idle line, or the
// summary line, painted in one pass. A failure wraps (the row grows, up to kMaxWrappedLines);
// a one-line row cut at the card's width shows its whole text on hover.
class CardStatusRowView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 26;
    static constexpr int kMaxWrappedLines = 5;

    using QWidget::QWidget;
    void setRow(const CardStatusRow& row);
    const CardStatusRow& row() const { return row_; }
    // The whole text when what is drawn is cut, else empty (no tooltip).
    QString hoverText() const;
    QSize sizeHint() const override { return {220, minimumHeight()}; }
    QSize minimumSizeHint() const override { return {0, std::max(minimumHeight(), kRowHeight)}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Part {
        QString text;
        QFont font;
        CardTint tint;
    };
    static constexpr int kProgressWidth = 110;
    static constexpr double kPartGap = 6;
    static constexpr int kWrappedBarSpace = 10;

    std::vector<Part> parts() const;
    double textLeft() const;
    // Where wrapped text starts: a running row's bar is above it.
    int wrapTop() const;
    bool wraps() const;
    int wrappedLineCount(int width) const;
    void updateHeight();

    CardStatusRow row_;
};

// The folded card's dimming: the window colour over everything at 0.28.
class CardFoldOverlay final : public QWidget {
    Q_OBJECT

public:
    explicit CardFoldOverlay(QWidget* parent);
    // 0: invisible; 1: the folded card's full dimming.
    void setDimming(double dimming);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage image_;
    double dimming_ = 0;
};

}  // namespace quillex::app
