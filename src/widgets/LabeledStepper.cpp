/*
 * Lays out an optional label and two buttons, and turns clicks into requests for a new value. A
 * click runs stepBy, which emits the limited target while value_ stays put; the owner answers
 * through setValue, and refresh then brings the label and buttons in line. A new step needs no
 * refresh, as neither of them depends on it.
 */
#include "widgets/LabeledStepper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace quillex::widgets {

LabeledStepper::LabeledStepper(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      down_(new QToolButton(this)),
      up_(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label_->setTextFormat(Qt::PlainText);
    label_->hide();
    row->addWidget(label_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    down_->setText(QStringLiteral("\u2212"));
    up_->setText(QStringLiteral("+"));
    down_->setAccessibleName(tr("Decrement"));
    up_->setAccessibleName(tr("Increment"));
    for (QToolButton* b : {down_, up_}) {
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(400);
        b->setAutoRepeatInterval(60);
        b->setFixedSize(26, 24);
        buttons->addWidget(b);
    }
    row->addLayout(buttons);
    row->addStretch(1);
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(+1); });
    refresh();
}

void LabeledStepper::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    // An inverted range collapses to its minimum, because std::clamp needs ordered bounds: 10 and
    // 5 become 10…10.
    maximum_ = std::max(minimum, maximum);
    refresh();
}

void LabeledStepper::setStep(double step) {
    // Zero, negative and NaN steps become 1, so the minus button keeps pointing down.
    step_ = step > 0 ? step : 1;
}

void LabeledStepper::setValue(double value) {
    value_ = value;
    refresh();
}

void LabeledStepper::setFormatter(Formatter formatter) {
    formatter_ = std::move(formatter);
    label_->setVisible(static_cast<bool>(formatter_));
    refresh();
}

QString LabeledStepper::labelText() const {
    return formatter_ ? label_->text() : QString();
}

void LabeledStepper::setAutoRepeat(bool on) {
    down_->setAutoRepeat(on);
    up_->setAutoRepeat(on);
}

double LabeledStepper::steppedValue(int direction) const {
    return std::clamp(value_ + direction * step_, minimum_, maximum_);
}

void LabeledStepper::stepBy(int direction) {
    const double next = steppedValue(direction);
    // With 118 in 0…120 by 5, up asks for 120; at 120 the target equals the value and nothing is
    // emitted.
    if (next != value_) Q_EMIT stepRequested(next);
}

void LabeledStepper::refresh() {
    if (formatter_) {
        const QString text = formatter_(value_);
        if (label_->text() != text) label_->setText(text);
    }
    // A button that cannot move the value is off, as at the ends of the range.
    down_->setEnabled(value_ > minimum_);
    // A value beyond one end leaves on only the button that leads back.
    up_->setEnabled(value_ < maximum_);
}

}  // namespace quillex::widgets
