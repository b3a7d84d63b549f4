/*
 * Two pairs of tiles edit two booleans of the shared draft, and the same booleans decide which
 * tiles look selected. The widget stores no setting itself: a click copies the draft, changes one
 * field in the copy and passes it to writeDraft, then sync() reads back whatever the draft holds.
 * The two tiles of a pair are exact opposites of one field, so one of them is selected after each
 * sync.
 */
#include "editors/StrategySection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "editors/ChoiceTile.h"
#include "editors/TradingSettingsDraft.h"

namespace quillex::editors {

using settings::TradingSettingsSnapshot;

namespace {

// Two tiles side by side, each taking half the width.
QHBoxLayout* tileRow(ChoiceTile* left, ChoiceTile* right) {
    // The row starts without a parent; addLayout in the constructor hands it and its tiles to the
    // widget's column.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(left, 1, Qt::AlignVCenter);
    row->addWidget(right, 1, Qt::AlignVCenter);
    return row;
}

}  // namespace

StrategySection::StrategySection(TradingSettingsDraft& draft, QWidget* parent)
    : QWidget(parent),
      draft_(draft),
      hold_(new ChoiceTile("arrow.up.right.circle", tr("Hold until profit"), true,
                           tr("Ride winners. No stop-loss. Expiry \u2192 options sim (Beta)."))),
      bracket_(new ChoiceTile("square.stack.3d.up", tr("Bracket"), false,
                              tr("Take-profit + stop-loss on every entry."))),
      longsOnly_(
          new ChoiceTile("arrow.up.circle", tr("Longs only"), false, tr("Skip short setups."))),
      longsAndShorts_(new ChoiceTile("arrow.up.arrow.down.circle", tr("Longs + shorts"), false,
                                     tr("Trade both directions."))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(tileRow(hold_, bracket_));
    column->addLayout(tileRow(longsOnly_, longsAndShorts_));

    // A tile writes its value even when it is already selected.
    auto write = [this](bool TradingSettingsSnapshot::*field, bool value) {
        // The whole snapshot is copied so that the other settings keep their current values.
        TradingSettingsSnapshot next = draft_.draft();
        next.*field = value;
        draft_.writeDraft(std::move(next));
        // A locked draft returns from writeDraft without a signal, so the tiles are refreshed here
        // rather than relying on draftChanged.
        sync();
    };
    connect(hold_, &QAbstractButton::clicked, this,
            [write] { write(&TradingSettingsSnapshot::holdUntilProfit, true); });
    connect(bracket_, &QAbstractButton::clicked, this,
            [write] { write(&TradingSettingsSnapshot::holdUntilProfit, false); });
    connect(longsOnly_, &QAbstractButton::clicked, this,
            [write] { write(&TradingSettingsSnapshot::allowShorts, false); });
    connect(longsAndShorts_, &QAbstractButton::clicked, this,
            [write] { write(&TradingSettingsSnapshot::allowShorts, true); });
    // Replaces the selection flags given to the tiles above with the draft's real values.
    sync();
}

void StrategySection::sync() {
    const TradingSettingsSnapshot& d = draft_.draft();
    hold_->setSelected(d.holdUntilProfit);
    bracket_->setSelected(!d.holdUntilProfit);
    longsOnly_->setSelected(!d.allowShorts);
    longsAndShorts_->setSelected(d.allowShorts);
    const bool enabled = !draft_.locked();
    for (ChoiceTile* tile : {hold_, bracket_, longsOnly_, longsAndShorts_})
        tile->setEnabled(enabled);
}

}  // namespace quillex::editors
