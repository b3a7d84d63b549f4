#pragma once
// Six boxes explaining why a capped (or compounding) Run All takes two passes: pass 1 replays
// every card uncapped, then the recorded openings and closings are sorted by time and admitted
// under the cap without replaying again. A group box around a sideways-scrolling row whose
// scroll bar shows only when the row is too wide; boxes keep their width however narrow the
// row gets, and are as tall as their wrapped titles.
#include <QGroupBox>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;

namespace quillex::charts {

class FlowchartStepBox;

class CapitalCapTwoPassFlowchartView : public QGroupBox {
    Q_OBJECT

public:
    enum class HighlightPass { discovery, enforcement };

    static constexpr int kStepContentWidth = 132;
    static constexpr int kStepPadding = 10;
    static constexpr int kStepCount = 6;

    explicit CapitalCapTwoPassFlowchartView(std::optional<std::int64_t> cardCount = std::nullopt,
                                            std::optional<HighlightPass> highlight = std::nullopt,
                                            QWidget* parent = nullptr);

    void setCardCount(std::optional<std::int64_t> cardCount);
    void setHighlightPass(std::optional<HighlightPass> highlight);
    std::optional<std::int64_t> cardCount() const { return cardCount_; }
    std::optional<HighlightPass> highlightPass() const { return highlight_; }

    QScrollArea* scrollArea() const { return scroll_; }
    const FlowchartStepBox& step(int index) const {
        return *steps_.at(static_cast<std::size_t>(index));
    }

private:
    std::optional<std::int64_t> cardCount_;
    std::optional<HighlightPass> highlight_;
    QScrollArea* scroll_ = nullptr;
    std::vector<FlowchartStepBox*> steps_;
};

// "Pass 1: run all 24 cards"; without a count of at least 1, "Pass 1: run all cards".
QString passOneTitle(std::optional<std::int64_t> cardCount);

// One box: a semibold caption title over an optional secondary caption2 subtitle, on a rounded
// faint fill with a thin outline, or, highlighted, a stronger fill and a 2 px accent outline.
class FlowchartStepBox : public QWidget {
    Q_OBJECT

public:
    FlowchartStepBox(const QString& title, const QString& subtitle, const QColor& accent,
                     QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setHighlighted(bool highlighted);
    QString title() const;
    bool highlighted() const { return highlighted_; }
    qreal fillOpacity() const { return highlighted_ ? 0.08 : 0.04; }
    qreal outlineWidth() const { return highlighted_ ? 2 : 1; }
    // The accent when highlighted, else the text colour at 12 %.
    QColor outlineColor() const;
    // The box's fixed width with its wrapped lines' full height.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QColor accent_;
    bool highlighted_ = false;
};

}  // namespace quillex::charts
