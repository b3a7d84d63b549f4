#pragma once
// A card's container look with its colours resolved, so that a change of look can be animated:
// the position side eases over 0.25 s, the current Run All job and the folded state over 0.2 s.
// Pure; the card drives the clock.
#include <QColor>
#include <QPalette>
#include <chrono>

#include "app/cards/CardAppearance.h"

namespace quillex::app {

// What decides a card's look.
struct CardLookState {
    bool folded = false;
    bool currentJob = false;
    CardSide side = CardSide::none;
    bool operator==(const CardLookState&) const = default;
};

struct CardPaintedLook {
    QColor tint = Qt::transparent;  // with its opacity
    QColor outline = Qt::transparent;
    double outlineWidth = 1;
    double dimming = 0;  // the fold overlay's strength: 1 = the window colour at 0.28
    double glow = 0;     // 0…1 of the purple glow
    bool operator==(const CardPaintedLook&) const = default;
};

CardPaintedLook paintedLook(const CardAppearance& appearance, const QPalette& palette);

// The look `progress` (0…1) of the way from `from` to `to`. A colour fading in or out keeps
// the hue of its visible end, so a tint appears without passing through grey.
CardPaintedLook blendLooks(const CardPaintedLook& from, const CardPaintedLook& to, double progress);

// How long the change from `from` to `to` animates; zero when nothing changes. When several
// things change at once the longest wins.
std::chrono::milliseconds lookTransitionDuration(const CardLookState& from,
                                                 const CardLookState& to);

}  // namespace quillex::app
