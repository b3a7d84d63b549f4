/*
 * Draws a ring of fading spokes and turns it by advancing a step counter on a timer. The timer is
 * started when the widget is shown and stopped when it is hidden, so a hidden spinner causes no
 * wake-ups.
 */
#include "widgets/BusySpinner.h"

#include <QPainter>
#include <QTimer>
#include <atomic>

#include "widgets/Theme.h"

namespace quillex::widgets {

namespace {
constexpr int kSpokes = 12;
constexpr int kStepMilliseconds = 80;
// Shared by all spinners and read when one is shown, so a change takes effect at the next showing.
std::atomic<bool> frozen{false};
}  // namespace

BusySpinner::BusySpinner(int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), timer_(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    timer_->setInterval(kStepMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void BusySpinner::setAnimationsFrozen(bool value) {
    frozen.store(value);
}

bool BusySpinner::animationsFrozen() {
    return frozen.load();
}

bool BusySpinner::isTurning() const {
    return timer_->isActive();
}

void BusySpinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize BusySpinner::sizeHint() const {
    return {diameter_, diameter_};
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!animationsFrozen()) timer_->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = color_.value_or(Theme::secondary(palette()));
    const qreal r = diameter_ / 2.0;
    const qreal width = std::max<qreal>(1.5, diameter_ / 10.0);
    p.translate(r, r);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (step_ - i + kSpokes) % kSpokes;
        QColor c = base;
        // At step 2, spoke 2 has age 0 and full opacity, spoke 1 has age 1 and about 0.93, and
        // spoke 3 has age 11 and about 0.27.
        c.setAlphaF(base.alphaF() * (1.0 - 0.8 * age / kSpokes));
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(360.0 * i / kSpokes);
        // Stopping one pen width short of the edge leaves room for the round cap: at diameter 20
        // the line runs from 4.5 to 8 and its cap reaches 9 of 10.
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r + width));
        p.restore();
    }
}

}  // namespace quillex::widgets
