#pragma once
// An indeterminate busy indicator: twelve spokes fading round a circle, turning while shown.
// Tests freeze every spinner (setAnimationsFrozen) so screenshots and timings stay still.
#include <QColor>
#include <QWidget>
#include <optional>

class QTimer;

namespace quillex::widgets {

class BusySpinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSmallDiameter = 16;
    static constexpr int kLargeDiameter = 32;

    explicit BusySpinner(int diameter = kSmallDiameter, QWidget* parent = nullptr);

    // Process-wide: frozen spinners draw one fixed pose and start no timer.
    static void setAnimationsFrozen(bool frozen);
    static bool animationsFrozen();
    bool isTurning() const;
    // Which spoke leads now (0 to 11): it moves on while the spinner turns.
    int step() const { return step_; }
    // Spokes in this colour instead of the secondary text colour.
    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    int step_ = 0;
    std::optional<QColor> color_;
    QTimer* timer_;
};

}  // namespace quillex::widgets
