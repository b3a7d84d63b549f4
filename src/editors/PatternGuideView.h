#pragma once
// The Patterns tab: a checklist of the 23 selectable patterns as cards (a switch, the title,
// the candle count, drawn long and short samples and their captions) in two adaptive grids,
// traditional then pro, under three preset buttons and the line naming the active set.
//
// The guide keeps no state: it shows what setState gives it and reports each change through
// its callbacks, unchecked. The owner decides what to store (refusing to switch off the last
// pattern, for instance) and calls setState again, so a refused flip springs back. setState
// updates the cards in place; the cards and their 46 strips are built once.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "signals/Pattern.h"

class QAbstractButton;
class QPushButton;

namespace quillex::widgets {
class AdaptiveGridLayout;
class StyledLabel;
}  // namespace quillex::widgets

namespace quillex::editors {

class PatternCard;

class PatternGuideView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumColumnWidth = 280;
    static constexpr int kGridSpacing = 12;

    using SetEnabled = std::function<void(signals::Pattern pattern, bool isOn)>;
    using ReplaceEnabled = std::function<void(std::set<std::int64_t> patternRawValues)>;

    PatternGuideView(bool showShorts, const std::set<std::int64_t>& enabledPatterns, bool locked,
                     SetEnabled onSetEnabled, ReplaceEnabled onReplaceEnabled,
                     QWidget* parent = nullptr);
    ~PatternGuideView() override;

    void setState(bool showShorts, const std::set<std::int64_t>& enabledPatterns, bool locked);

    // For tests and the sheet.
    int cardCount() const { return static_cast<int>(cards_.size()); }
    // The card of a selectable pattern (nullptr for the tester pattern).
    QWidget* card(signals::Pattern pattern) const;
    QAbstractButton* patternSwitch(signals::Pattern pattern) const;
    // Whether the card shows its short sample, and the opacity its samples are drawn at.
    bool shortSideShown(signals::Pattern pattern) const;
    qreal sampleOpacity(signals::Pattern pattern) const;
    // The preset buttons in the order of patternPresetButtons().
    QPushButton* presetButton(int index) const {
        return presets_.at(static_cast<std::size_t>(index));
    }
    QString activeLine() const;
    widgets::AdaptiveGridLayout* traditionalGrid() const { return traditionalGrid_; }
    widgets::AdaptiveGridLayout* proGrid() const { return proGrid_; }

private:
    PatternCard* findCard(signals::Pattern pattern) const;

    SetEnabled onSetEnabled_;
    ReplaceEnabled onReplaceEnabled_;
    std::vector<PatternCard*> cards_;
    std::vector<QPushButton*> presets_;
    widgets::StyledLabel* active_ = nullptr;
    widgets::AdaptiveGridLayout* traditionalGrid_ = nullptr;
    widgets::AdaptiveGridLayout* proGrid_ = nullptr;
};

}  // namespace quillex::editors
