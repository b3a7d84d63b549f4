#pragma once
// The Symbols tab: P/L per symbol as coloured bars best to worst, best / worst / net tiles and
// a table of the symbols with their close counts. The rows are prepared off the main thread
// once per snapshot generation while the tab is shown; the widget only renders them, reusing
// its chart and table.
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "activity/ActivityTabBody.h"
#include "activity/SymbolPnL.h"
#include "charts/PreparedPanelController.h"
#include "platform/Clock.h"

namespace quillex::charts {
class ChartPlot;
}
namespace quillex::widgets {
class LoadingBox;
class StatTile;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::activity {

// The table under the chart: one painted line per symbol (dot, symbol, closes, P/L) with a
// divider between lines, on a faint rounded fill. Painting only the lines in view keeps a
// few hundred symbols cheap.
class SymbolPnLTable : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 12;
    static constexpr int kLineVerticalPadding = 5;
    static constexpr int kSpacing = 10;
    static constexpr int kDotSize = 8;
    static constexpr int kSymbolWidth = 56;
    static constexpr qreal kCornerRadius = 10;
    static constexpr qreal kFillOpacity = 0.04;

    struct Line {
        QString symbol;
        QString closes;
        QString pnl;
        QColor dot;
        QColor pnlColor;
    };

    explicit SymbolPnLTable(QWidget* parent = nullptr);
    void setLines(std::vector<Line> lines);
    const std::vector<Line>& lines() const { return lines_; }
    int lineHeight() const { return lineHeight_; }
    int dividerCount() const { return lines_.empty() ? 0 : static_cast<int>(lines_.size()) - 1; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateFonts();

    std::vector<Line> lines_;
    QFont symbolFont_;
    QFont closesFont_;
    QFont pnlFont_;
    int lineHeight_ = 0;
};

class SymbolsTabBody : public ActivityTabBody {
    Q_OBJECT

public:
    static constexpr qreal kBarCornerRadius = 3;

    explicit SymbolsTabBody(QWidget* parent = nullptr,
                            platform::Clock& clock = platform::Clock::shared());

    void setPaneState(const ActivityPaneState& state) override;
    // Renders a prepared model (what the preparation publishes).
    void apply(std::shared_ptr<const PreparedSymbols> prepared);

    // The state and the parts it shows, for the host and the tests.
    const PreparedSymbols* prepared() const { return prepared_.get(); }
    bool isLoading() const { return controller_->isLoading(); }
    QString taskKey() const { return controller_->key(); }
    int preparationsOnMainThread() const { return onMainThread_->load(); }
    int publishCount() const { return publishCount_; }
    widgets::StyledLabel* countLabel() const { return countLabel_; }
    widgets::StyledLabel* emptyLabel() const { return emptyLabel_; }
    widgets::LoadingBox* loadingBox() const { return loadingBox_; }
    QWidget* content() const { return content_; }
    widgets::StatTile* tile(int index) const { return tiles_[index]; }
    charts::ChartPlot* plot() const { return plot_; }
    QWidget* chartFrame() const { return chartFrame_; }
    SymbolPnLTable* table() const { return table_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateState();
    void render();
    void renderChart(const PreparedSymbols& p);
    QColor valueColor(double amount) const;

    std::shared_ptr<const PreparedSymbols> prepared_;
    std::shared_ptr<std::atomic<int>> onMainThread_ = std::make_shared<std::atomic<int>>(0);
    int publishCount_ = 0;
    charts::PreparedPanelController<std::shared_ptr<const PreparedSymbols>>* controller_;

    widgets::StyledLabel* countLabel_;
    widgets::StyledLabel* emptyLabel_;
    widgets::LoadingBox* loadingBox_;
    QWidget* content_;
    widgets::StatTile* tiles_[3];
    QWidget* chartFrame_;
    charts::ChartPlot* plot_ = nullptr;
    SymbolPnLTable* table_;
};

}  // namespace quillex::activity
