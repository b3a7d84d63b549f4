#pragma once
// A value with a label and a pair of − / + buttons. The value lives in a range and moves by a
// step; a step that would leave the range stops at its end (18 in 12…120 by 12 goes to 30 up
// and to 12 down). Integer settings use whole steps and whole ends, so the double they travel
// in is exact. The label is made from the value by a formatter, or hidden.
//
// Only a click (or the auto-repeat of a held button) emits `stepRequested`, with the value
// the step would give; the control does not take it itself. The owner writes its model and
// calls setValue with what the model then holds, so a refused step leaves the old value.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace quillex::widgets {

class LabeledStepper : public QWidget {
    Q_OBJECT

public:
    using Formatter = std::function<QString(double value)>;

    explicit LabeledStepper(QWidget* parent = nullptr);

    void setRange(double minimum, double maximum);
    void setStep(double step);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double step() const { return step_; }

    // Shows the value (no signal); the label and the buttons' enabled state follow it. A
    // value outside the range is shown as it is; the next step brings it back inside.
    void setValue(double value);
    double value() const { return value_; }

    // The label's text for a value; without one the label is hidden.
    void setFormatter(Formatter formatter);
    QString labelText() const;
    // Holding a button repeats the step (on by default).
    void setAutoRepeat(bool on);

    // The value one step up or down, limited to the range.
    double steppedValue(int direction) const;

    QToolButton* decrementButton() const { return down_; }
    QToolButton* incrementButton() const { return up_; }

Q_SIGNALS:
    void stepRequested(double value);

private:
    void refresh();
    void stepBy(int direction);

    QLabel* label_;
    QToolButton* down_;
    QToolButton* up_;
    Formatter formatter_;
    double minimum_ = 0;
    double maximum_ = 100;
    double step_ = 1;
    double value_ = 0;
};

}  // namespace quillex::widgets
