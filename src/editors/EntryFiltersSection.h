#pragma once
// The settings sheet's "Entry filters" card: the offsets of the RSI and stochastic thresholds
// (in a group that opens collapsed and keeps its own expansion, also while locked), the
// above-average-volume gate with its multiplier, and the window of entry hours in New York
// time. Hidden rows keep their fields; locked, every slider, switch and stepper is off.
#include <QWidget>
#include <array>

#include "editors/DraftControls.h"

class QSlider;

namespace quillex::widgets {
class DisclosureSection;
class StyledLabel;
class SwitchToggle;
}  // namespace quillex::widgets

namespace quillex::editors {

class TradingSettingsDraft;

class EntryFiltersSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowLabelWidth = 110;
    static constexpr int kThresholdValueWidth = 28;
    static constexpr int kMultiplierValueWidth = 36;

    explicit EntryFiltersSection(TradingSettingsDraft& draft, QWidget* parent = nullptr);

    void sync();

    widgets::DisclosureSection* thresholdsGroup() const { return thresholds_; }
    // RSI overbought, RSI oversold, Stoch overbought, Stoch oversold.
    QSlider* thresholdSlider(int row) const {
        return rows_.at(static_cast<std::size_t>(row)).slider;
    }
    QString thresholdValue(int row) const;
    QString thresholdHelp(int row) const;
    widgets::SwitchToggle* volumeToggle() const { return volume_; }
    QSlider* multiplierSlider() const { return multiplier_; }
    QString multiplierValue() const;
    bool multiplierRowShown() const;
    widgets::SwitchToggle* hoursToggle() const { return hours_; }
    widgets::LabeledStepper* fromStepper() const { return from_; }
    widgets::LabeledStepper* toStepper() const { return to_; }
    QString windowNote() const;
    bool hoursRowsShown() const;

private:
    struct ThresholdRow {
        QSlider* slider = nullptr;
        widgets::StyledLabel* value = nullptr;
    };
    QWidget* thresholdOffsetsPanel();

    TradingSettingsDraft& draft_;
    DraftSync sync_;
    widgets::DisclosureSection* thresholds_;
    std::array<ThresholdRow, 4> rows_{};
    widgets::SwitchToggle* volume_;
    QWidget* multiplierRow_;
    QSlider* multiplier_;
    widgets::StyledLabel* multiplierValue_;
    widgets::SwitchToggle* hours_;
    QWidget* hoursRows_;
    widgets::LabeledStepper* from_;
    widgets::LabeledStepper* to_;
    widgets::StyledLabel* windowNote_;
};

}  // namespace quillex::editors
