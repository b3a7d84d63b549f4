#pragma once
// The settings sheet's "Exits" card: the exit mode's explanation, the option-hold tenor in hold
// mode, the stop-loss and take-profit coefficients of each side with their reward-to-risk
// caption, the candle time exit and the minimum hold. Every text and visibility follows the
// draft; hidden controls keep their fields. Locked, every control is off and the texts still
// follow.
#include <QWidget>

#include "editors/DraftControls.h"

class QCheckBox;

namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::editors {

class TradingSettingsDraft;

// One coefficient row: the label, the value ("%.2f", 56 wide) and a stepper without a label.
// Stepping keeps the fraction (13.5 → 14.5) and stops at the bounds.
struct CoefficientRow {
    QWidget* row;
    widgets::StyledLabel* value;
    widgets::LabeledStepper* stepper;
};
CoefficientRow baseCoefficientRow(const QString& label, DraftBinding<double> binding,
                                  double lowerBound, double upperBound, DraftSync& sync);

class ExitsSection : public QWidget {
    Q_OBJECT

public:
    static constexpr double kCoefficientMinimum = 1;
    static constexpr double kCoefficientMaximum = 100;

    explicit ExitsSection(TradingSettingsDraft& draft, QWidget* parent = nullptr);

    void sync();

    widgets::SegmentedControl* expiryPicker() const { return expiry_; }
    widgets::LabeledStepper* longStopLossStepper() const { return longStop_.stepper; }
    widgets::LabeledStepper* longTakeProfitStepper() const { return longTake_.stepper; }
    widgets::LabeledStepper* shortStopLossStepper() const { return shortStop_.stepper; }
    widgets::LabeledStepper* shortTakeProfitStepper() const { return shortTake_.stepper; }
    QCheckBox* timeExitToggle() const { return timeExit_; }
    widgets::LabeledStepper* timeExitStepper() const { return timeExitCandles_; }
    widgets::SegmentedControl* minimumHoldPicker() const { return minimumHold_; }
    QCheckBox* stillTakeProfitToggle() const { return stillTakeProfit_; }

    // Texts and visibility as the draft decides them.
    QString longValueText() const;  // "13.00 / 26.00": stop-loss / take-profit
    QString shortValueText() const;
    QString longRatioCaption() const;
    QString shortRatioCaption() const;
    QString expiryHelpText() const;
    QString minimumHoldExplanation() const;
    bool holdBlockShown() const;
    bool optionNoteShown() const;
    bool bracketTextShown() const;
    bool shortsBoxShown() const;
    bool timeExitDetailShown() const;  // stepper and its note
    bool holdModeNoteShown() const;
    bool stillTakeProfitShown() const;  // toggle and its note

private:
    QWidget* sideBox(const QString& heading, double settings::TradingSettingsSnapshot::*stopLoss,
                     double settings::TradingSettingsSnapshot::*takeProfit, CoefficientRow& stop,
                     CoefficientRow& take, widgets::StyledLabel*& ratio);

    TradingSettingsDraft& draft_;
    DraftSync sync_;
    QWidget* holdBlock_;
    widgets::SegmentedControl* expiry_;
    widgets::StyledLabel* expiryHelp_;
    widgets::StyledLabel* optionNote_;
    widgets::StyledLabel* bracketText_;
    CoefficientRow longStop_{};
    CoefficientRow longTake_{};
    CoefficientRow shortStop_{};
    CoefficientRow shortTake_{};
    widgets::StyledLabel* longRatio_ = nullptr;
    widgets::StyledLabel* shortRatio_ = nullptr;
    QWidget* shortsBox_;
    QCheckBox* timeExit_;
    QWidget* timeExitDetail_;
    widgets::LabeledStepper* timeExitCandles_;
    widgets::StyledLabel* holdModeNote_;
    widgets::SegmentedControl* minimumHold_;
    widgets::StyledLabel* minimumHoldExplanation_;
    QWidget* stillTakeProfitBlock_;
    QCheckBox* stillTakeProfit_;
};

}  // namespace quillex::editors
