#pragma once
// The card detail sheet: a snapshot of one card's bot (title and last price, the overview of
// all its patterns, the last backtest, one block per pattern with its open positions and
// recent outcomes, the session footer). It only shows the report it is given; the owner hands
// it a new one with setReport, which rebuilds the content only when the report differs and
// keeps the scroll position. No broker block: nothing in the application fills the broker
// snapshot store.
#include <QDialog>
#include <QFont>
#include <optional>
#include <vector>

#include "engine/CardDetailReport.h"

class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::widgets {
class StyledLabel;
class TintedButton;
}  // namespace quillex::widgets

namespace quillex::app {

// One open position of a pattern block: its lines painted in one pass on primary at 0.04 in a
// rounded rectangle, with the progress bar towards take profit under the exit label.
class PositionDetailCard final : public QWidget {
    Q_OBJECT

public:
    struct Line {
        QString text;
        QColor color;          // invalid: primary
        bool caption = false;  // caption (the first line) or caption 2
        QFont::Weight weight = QFont::Normal;
    };

    explicit PositionDetailCard(const engine::OpenPositionDetail& position,
                                QWidget* parent = nullptr);
    const std::vector<Line>& lines() const { return lines_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int linesHeight() const;

    std::vector<Line> lines_;
    QProgressBar* bar_ = nullptr;
};

// The caption above the overview when the managers' figures come from another run than the
// card's summary (none when both describe the same backtest).
struct DetailFiguresCaption {
    QString title;
    QString detail;
};
std::optional<DetailFiguresCaption> detailFiguresCaption(engine::DetailFiguresRun run);

class BotCardDetailView final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 540;
    static constexpr int kMinimumHeight = 620;
    static constexpr int kLabelColumnWidth = 120;
    static constexpr int kProgressMaximumWidth = 180;
    static constexpr int kProgressSteps = 1000;

    // settings: the indicator row's thresholds (null: the shared store).
    explicit BotCardDetailView(engine::BotCardDetailReport report, QWidget* parent = nullptr,
                               settings::TradingSettingsStore* settings = nullptr);
    ~BotCardDetailView() override;

    // Shows the report; false (and nothing rebuilt) when it equals the one shown.
    bool setReport(const engine::BotCardDetailReport& report);
    const engine::BotCardDetailReport& report() const { return report_; }

    // Tests.
    int contentBuilds() const { return builds_; }
    QScrollArea* scrollArea() const { return scroll_; }
    widgets::TintedButton* doneButton() const { return done_; }
    QString titleText() const;
    QString priceText() const;  // empty when no price line

private:
    void buildHeader(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* column);
    void rebuild();
    QWidget* buildContent() const;

    engine::BotCardDetailReport report_;
    settings::TradingSettingsStore* settings_;
    widgets::StyledLabel* title_ = nullptr;
    widgets::StyledLabel* price_ = nullptr;
    widgets::TintedButton* done_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    widgets::StyledLabel* footerSession_ = nullptr;
    widgets::StyledLabel* footerCombined_ = nullptr;
    int builds_ = 0;
};

}  // namespace quillex::app
