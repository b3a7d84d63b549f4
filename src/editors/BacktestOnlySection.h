#pragma once
// The settings sheet's "Backtest only" card: the history depth and how a Run All compounds
// (on or off, period, allocation, aggression, yearly tax), with the texts and the worked
// example that follow the draft and the watchlist's size. Switching compounding off hides the
// compounding details and disables the two pickers; their fields keep their values. Locked,
// every control is off.
#include <QWidget>

#include "editors/DraftControls.h"

class QCheckBox;
class QComboBox;
class QSlider;

namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::editors {

class TradingSettingsDraft;

class BacktestOnlySection : public QWidget {
    Q_OBJECT

public:
    explicit BacktestOnlySection(TradingSettingsDraft& draft, QWidget* parent = nullptr);

    void sync();

    widgets::LabeledStepper* historyStepper() const { return history_; }
    QCheckBox* compoundingToggle() const { return compounding_; }
    widgets::SegmentedControl* periodPicker() const { return period_; }
    widgets::SegmentedControl* allocationPicker() const { return allocation_; }
    QSlider* aggressionSlider() const { return aggression_; }
    QComboBox* taxPicker() const { return tax_; }

    QString allocationText() const;
    QString aggressionFigure() const;
    QString exampleText() const;
    // Visibility as the draft decides it: the Run All caption, the allocation group (text,
    // aggression row, slider, caption) and the tax group (picker, caption, example).
    bool runAllCaptionShown() const;
    bool allocationGroupShown() const;
    bool taxGroupShown() const;

private:
    TradingSettingsDraft& draft_;
    DraftSync sync_;
    widgets::LabeledStepper* history_;
    QCheckBox* compounding_;
    widgets::StyledLabel* runAllCaption_;
    widgets::SegmentedControl* period_;
    widgets::SegmentedControl* allocation_;
    QWidget* allocationGroup_;
    widgets::StyledLabel* allocationText_;
    widgets::StyledLabel* aggressionFigure_;
    QSlider* aggression_;
    QWidget* taxGroup_;
    QComboBox* tax_;
    widgets::StyledLabel* example_;
};

}  // namespace quillex::editors
