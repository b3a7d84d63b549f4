/*
 * Resolves a card's appearance into plain colours and numbers, and mixes two such looks.
 * paintedLook makes the end points, blendLooks gives the look in between for a progress value, and
 * lookTransitionDuration says how long the change lasts. No state is kept between calls, so the
 * caller holds both looks and the elapsed time.
 */
#include "app/cards/CardLookTransition.h"

#include <algorithm>

namespace quillex::app {

namespace {
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

QColor blendColors(QColor from, QColor to, double t) {
    // Qt::transparent is black with alpha 0, so mixing it directly would darken the colour
    // halfway. With the other end's RGB borrowed, only the alpha moves: halfway to opaque red is
    // pure red at half alpha.
    if (from.alpha() == 0) from = QColor(to.red(), to.green(), to.blue(), 0);
    if (to.alpha() == 0) to = QColor(from.red(), from.green(), from.blue(), 0);
    return QColor::fromRgbF(static_cast<float>(lerp(from.redF(), to.redF(), t)),
                            static_cast<float>(lerp(from.greenF(), to.greenF(), t)),
                            static_cast<float>(lerp(from.blueF(), to.blueF(), t)),
                            static_cast<float>(lerp(from.alphaF(), to.alphaF(), t)));
}
}  // namespace

CardPaintedLook paintedLook(const CardAppearance& appearance, const QPalette& palette) {
    CardPaintedLook look;
    if (appearance.tint != CardTint::clear) {
        look.tint = cardTintColor(appearance.tint, palette);
        // Scales the alpha the colour already has instead of replacing it: 0.5 with an opacity of
        // 0.4 becomes 0.2. A clear tint skips this and stays transparent.
        look.tint.setAlphaF(static_cast<float>(look.tint.alphaF() * appearance.tintOpacity));
    }
    look.outline = cardTintColor(appearance.outline, palette);
    look.outline.setAlphaF(static_cast<float>(look.outline.alphaF() * appearance.outlineOpacity));
    look.outlineWidth = appearance.outlineWidth;
    // The opacity only switches the dimming on; how far it lies below 1 does not matter here.
    look.dimming = appearance.opacity < 1 ? 1 : 0;
    look.glow = appearance.glow ? 1 : 0;
    return look;
}

CardPaintedLook blendLooks(const CardPaintedLook& from, const CardPaintedLook& to,
                           double progress) {
    const double t = std::clamp(progress, 0.0, 1.0);
    // Returns the end looks untouched, so a finished blend compares equal to its target with no
    // rounding from the colour conversion.
    if (t >= 1) return to;
    if (t <= 0) return from;
    CardPaintedLook look;
    look.tint = blendColors(from.tint, to.tint, t);
    look.outline = blendColors(from.outline, to.outline, t);
    look.outlineWidth = lerp(from.outlineWidth, to.outlineWidth, t);
    look.dimming = lerp(from.dimming, to.dimming, t);
    look.glow = lerp(from.glow, to.glow, t);
    return look;
}

std::chrono::milliseconds lookTransitionDuration(const CardLookState& from,
                                                 const CardLookState& to) {
    using std::chrono::milliseconds;
    milliseconds duration{0};
    // Each change can only raise the duration, so side and fold changing together take 250 ms.
    if (from.side != to.side) duration = std::max(duration, milliseconds(250));
    if (from.currentJob != to.currentJob) duration = std::max(duration, milliseconds(200));
    if (from.folded != to.folded) duration = std::max(duration, milliseconds(200));
    return duration;
}

}  // namespace quillex::app
