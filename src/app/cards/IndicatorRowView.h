#pragma once
// A card's row of three indicator badges (RSI, STO K, STO D) and the signal word, painted as
// one widget (it sits on every card, so it carries no child labels). The threshold offsets
// are read from the settings at every paint, not observed.
#include <QWidget>
#include <array>

#include "app/cards/IndicatorBadges.h"

namespace quillex::settings {
class TradingSettingsStore;
}

namespace quillex::app {

class IndicatorRowView : public QWidget {
    Q_OBJECT

public:
    explicit IndicatorRowView(QWidget* parent = nullptr,
                              settings::TradingSettingsStore* settings = nullptr);

    void setIndicators(const signals::IndicatorSnapshot& indicators);
    const signals::IndicatorSnapshot& indicators() const { return indicators_; }

    // What the next paint shows, for tests and the detail sheet.
    struct Badge {
        QString label;
        QString value;
        IndicatorHighlight highlight = IndicatorHighlight::neutral;
    };
    std::array<Badge, 3> badges() const;
    SignalWord word() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    signals::IndicatorThresholdOffsets offsets() const;

    settings::TradingSettingsStore* settings_;
    signals::IndicatorSnapshot indicators_;
};

}  // namespace quillex::app
