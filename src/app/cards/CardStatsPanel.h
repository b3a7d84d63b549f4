#pragma once
// A card's statistics panel: a header (title, "· updating" while the card replays, the open
// count, the last trade), eight figures and a sparkline of the cumulative P/L. The figures are
// prepared off the main thread: the main thread only takes the source list (O(1)) and the
// break-even figure; while the card replays, the worker also adds the card's buffered events
// and a 1 s tick starts a fresh preparation.
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/cards/CardQuickStats.h"
#include "app/cards/CardStatsSource.h"
#include "charts/PreparedPanelController.h"
#include "platform/Clock.h"

namespace quillex::settings {
class TradingSettingsStore;
}
namespace quillex::charts {
class Sparkline;
}

namespace quillex::app {

// The card's events of `list` followed by the buffered ones whose id does not already occur
// among them (a buffered copy of a listed event counts once).
std::vector<session::TradeActivityEvent> cardEventsWithBuffered(
    std::span<const session::TradeActivityEvent> list,
    std::span<const session::TradeActivityEvent> buffered, std::string_view symbol,
    std::string_view granularity);

// The figures grid beside the sparkline: four columns at least as wide as their texts need
// where the body allows, the sparkline giving up width first (down to its minimum), then the
// gaps between the columns, then the one before the sparkline; only a body narrower than that
// shares the room out evenly (and texts elide, whole on hover, never shrunk).
struct StatGridLayout {
    static constexpr double kSparklineWidth = 130;
    static constexpr double kMinimumSparklineWidth = 64;
    static constexpr double kBodySpacing = 12;
    static constexpr double kColumnSpacing = 10;
    static constexpr double kTightColumnSpacing = 6;

    std::array<double, 4> columns{};
    double columnSpacing = kColumnSpacing;
    double bodySpacing = kBodySpacing;  // between the last column and the sparkline
    double sparklineWidth = kSparklineWidth;

    double columnLeft(int column) const;
};
StatGridLayout statGridLayout(
    double bodyWidth, const std::array<double, 4>& needs,
    double minimumSparklineWidth = StatGridLayout::kMinimumSparklineWidth);

struct CardStatsContent {
    std::string symbol;
    std::string granularity;
    CardQuickStats stats;
    double needPercent = kDefaultNeedPercent;
};

class CardStatsPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultHeight = 132;
    static constexpr std::chrono::seconds kReplayTick{1};

    // source and settings must outlive the panel and the work it starts (the shared stores do).
    CardStatsPanel(CardStatsSource& source, settings::TradingSettingsStore& settings,
                   QWidget* parent = nullptr, platform::Clock& clock = platform::Clock::shared());
    ~CardStatsPanel() override;

    // The card whose events are summarised; a new card clears the panel at once. run: the
    // activity log's run of the card's last backtest (the engine's activityRun); when it is
    // not the source's current run, the panel summarises that run's list, so the figures stay
    // those of the backtest the card's result line shows. Null: the current list.
    void bind(std::string symbol, std::string granularity, session::BacktestRunRef run = nullptr);
    void setRun(session::BacktestRunRef run);
    void setReplaying(bool replaying);
    void setPanelHeight(int height);

    bool isReplaying() const { return replaying_; }
    const std::optional<CardStatsContent>& content() const { return content_; }
    // Header and body texts as painted, for tests.
    QStringList headerTexts() const;
    QString bodyText() const;  // the empty-body line, or empty when figures show
    bool showsSparkline() const;
    // Figure texts the last paint had to cut short (tests).
    const QStringList& elidedTexts() const { return elided_; }
    // The whole text of a figure, label or caption drawn cut at the position, else empty (the
    // tooltip there).
    QString hoverTextAt(QPointF position) const;
    const charts::Sparkline* sparkline() const { return sparkline_; }

public Q_SLOTS:
    void refresh();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void publish(CardStatsContent content);
    void scheduleTick();
    void layoutSparkline();
    // The grid for the current width and figures (the texts' needs in the panel's fonts).
    StatGridLayout gridLayout() const;

    CardStatsSource& source_;
    settings::TradingSettingsStore& settings_;
    platform::Clock& clock_;
    charts::PreparedPanelController<CardStatsContent>* controller_ = nullptr;
    charts::Sparkline* sparkline_ = nullptr;
    std::string symbol_;
    std::string granularity_;
    session::BacktestRunRef run_;
    bool bound_ = false;
    bool replaying_ = false;
    std::uint64_t tick_ = 0;
    platform::TimerHandle tickTimer_;
    std::optional<CardStatsContent> content_;
    mutable QStringList elided_;
    struct Cut {
        QRectF box;
        QString text;
    };
    std::vector<Cut> cuts_;
};

}  // namespace quillex::app
