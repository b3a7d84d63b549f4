#pragma once
// The "Fast" toggle of the dashboard header: a checkable tool button bound to the fast-replay
// store, on a rounded fill (purple when on, a faint text tint when off). Locked while a
// backtest runs; the tooltip always describes the current choice.
#include <QToolButton>

namespace quillex::runall {
class BacktestReplaySpeedStore;
}

namespace quillex::widgets {

class BacktestFastReplayToggle final : public QToolButton {
    Q_OBJECT

public:
    static constexpr int kHorizontalInset = 8;
    static constexpr int kVerticalInset = 4;
    static constexpr qreal kCornerRadius = 8;
    static constexpr qreal kOnFillOpacity = 0.25;
    static constexpr qreal kOffFillOpacity = 0.06;
    static constexpr const char* kOnTooltip =
        "Fast on: sparse progress UI only (no live chart/RSI during replay). Results unchanged.";
    static constexpr const char* kOffTooltip =
        "Fast off: live chart + RSI while replaying (slower on long histories).";

    // Edits the given store (the shared one when null), which must outlive the toggle.
    explicit BacktestFastReplayToggle(runall::BacktestReplaySpeedStore* speed = nullptr,
                                      QWidget* parent = nullptr);

    void setLocked(bool locked);
    bool isLocked() const { return locked_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncFromStore();

    runall::BacktestReplaySpeedStore& speed_;
    bool locked_ = false;
};

}  // namespace quillex::widgets
