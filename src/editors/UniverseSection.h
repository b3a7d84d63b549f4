#pragma once
// The settings sheet's Universe card: one chip per selectable timeframe in an adaptive grid,
// tinted while the draft enables it, and the "On: " line. A chip flips its timeframe through
// the draft; the last enabled one stays on. The chips are off while the sheet is locked.
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <vector>

#include "editors/DraftControls.h"

namespace quillex::widgets {
class StyledLabel;
}

namespace quillex::editors {

class TradingSettingsDraft;

// A bordered chip in the accent tint when on and the secondary tint when off.
class TimeframeChip : public QPushButton {
    Q_OBJECT

public:
    TimeframeChip(const QString& granularity, QWidget* parent = nullptr);

    QString granularity() const { return granularity_; }
    void setOn(bool on);
    bool isOn() const { return on_; }
    // The tint of the current state (what paintEvent draws with).
    QColor tint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString granularity_;
    bool on_ = false;
};

class UniverseSection : public QWidget {
    Q_OBJECT

public:
    explicit UniverseSection(TradingSettingsDraft& draft, QWidget* parent = nullptr);

    void sync();

    const std::vector<TimeframeChip*>& chips() const { return chips_; }
    TimeframeChip* chip(const QString& granularity) const;
    QString enabledLine() const;

private:
    TradingSettingsDraft& draft_;
    std::vector<TimeframeChip*> chips_;
    widgets::StyledLabel* enabledLine_;
};

}  // namespace quillex::editors
