#pragma once
// The settings sheet's Capital card: trade size, open trades per card, entry spacing and the
// scale-in step (both only with two or more open trades), the option-hold starting bankroll,
// the capital limit with its suggested formula, the broker-cash switch and the expandable
// explanation of the two-pass cap. Every figure and text follows the draft and the watchlist's
// size; groups hide without touching the fields they edit. Locked, every control is off.
#include <QWidget>
#include <cstdint>
#include <optional>

#include "editors/DraftControls.h"

class QCheckBox;
class QPushButton;

namespace quillex::charts {
class CapitalCapTwoPassFlowchartView;
}
namespace quillex::widgets {
class DisclosureSection;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::editors {

class TradingSettingsDraft;

class CapitalSection : public QWidget {
    Q_OBJECT

public:
    // `showCapFlow` is the sheet's expansion state of the two-pass explanation: the section
    // reads and writes it, and it survives the group being hidden.
    CapitalSection(TradingSettingsDraft& draft, bool& showCapFlow, QWidget* parent = nullptr);

    void sync();

    widgets::LabeledStepper* notionalStepper() const { return notional_; }
    widgets::LabeledStepper* maxOpenStepper() const { return maxOpen_; }
    widgets::SegmentedControl* spacingPicker() const { return spacing_; }
    widgets::LabeledStepper* scaleInStepper() const { return scaleIn_; }
    widgets::LabeledStepper* bankrollStepper() const { return bankroll_; }
    widgets::LabeledStepper* limitStepper() const { return limit_; }
    QCheckBox* bankrollToggle() const { return bankrollToggle_; }
    QCheckBox* limitToggle() const { return limitToggle_; }
    QCheckBox* brokerToggle() const { return brokerToggle_; }
    QPushButton* matchButton() const { return match_; }
    QPushButton* formulaButton() const { return formula_; }
    widgets::DisclosureSection* capFlow() const { return capFlow_; }

    // Texts as shown.
    QString notionalCaption() const;
    QString maxDeployedCaption() const;
    QString spacingCaption() const;
    QString scaleInCaption() const;
    QString bankrollHelp() const;
    QString formulaCaption() const;
    // Visibility of the element groups, as the draft decides it (whether or not the sheet is
    // on screen).
    bool spacingGroupShown() const;
    bool bankrollGroupShown() const;
    bool brokerStatusShown() const;
    bool capFlowShown() const;
    // What the flowchart was last given.
    std::optional<std::int64_t> flowchartCardCount() const { return flowchartCardCount_; }
    charts::CapitalCapTwoPassFlowchartView* flowchart() const { return flowchart_; }

private:
    TradingSettingsDraft& draft_;
    DraftSync sync_;
    widgets::LabeledStepper* notional_;
    widgets::StyledLabel* notionalCaption_;
    widgets::LabeledStepper* maxOpen_;
    widgets::StyledLabel* maxDeployed_;
    QWidget* spacingGroup_;
    widgets::SegmentedControl* spacing_;
    widgets::StyledLabel* spacingCaption_;
    widgets::LabeledStepper* scaleIn_;
    widgets::StyledLabel* scaleInCaption_;
    QWidget* bankrollGroup_;
    QCheckBox* bankrollToggle_;
    widgets::StyledLabel* bankrollHelp_;
    widgets::LabeledStepper* bankroll_;
    QPushButton* match_;
    QCheckBox* limitToggle_;
    widgets::LabeledStepper* limit_;
    widgets::StyledLabel* formulaCaption_;
    QPushButton* formula_;
    QCheckBox* brokerToggle_;
    widgets::StyledLabel* brokerStatus_;
    widgets::DisclosureSection* capFlow_;
    charts::CapitalCapTwoPassFlowchartView* flowchart_ = nullptr;
    std::optional<std::int64_t> flowchartCardCount_;
};

}  // namespace quillex::editors
