#pragma once
// The settings sheet's Strategy card: two rows of two choice tiles, hold until profit or a
// bracket, and longs only or longs and shorts. A click writes its field through the draft
// (also when the tile is already selected); the tiles are off while the sheet is locked.
#include <QWidget>

#include "editors/DraftControls.h"

namespace quillex::editors {

class ChoiceTile;
class TradingSettingsDraft;

class StrategySection : public QWidget {
    Q_OBJECT

public:
    explicit StrategySection(TradingSettingsDraft& draft, QWidget* parent = nullptr);

    // Selection and enabled state from the draft; writes nothing.
    void sync();

    ChoiceTile* holdTile() const { return hold_; }
    ChoiceTile* bracketTile() const { return bracket_; }
    ChoiceTile* longsOnlyTile() const { return longsOnly_; }
    ChoiceTile* longsAndShortsTile() const { return longsAndShorts_; }

private:
    TradingSettingsDraft& draft_;
    ChoiceTile* hold_;
    ChoiceTile* bracket_;
    ChoiceTile* longsOnly_;
    ChoiceTile* longsAndShorts_;
};

}  // namespace quillex::editors
