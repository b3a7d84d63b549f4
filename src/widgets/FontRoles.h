#pragma once
// Text sizes by role, relative to the application font, so every view scales together when
// the desktop's font changes. Sizes are in pixels and never below kMinimumFontPixels.
#include <QFont>

namespace quillex::widgets {

enum class FontRole {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    caption,
    caption2,
};

inline constexpr int kMinimumFontPixels = 9;

// The role's size factor against the base font (headline 1.0, caption 0.77, …).
double fontRoleScale(FontRole role);

// The role's font derived from base (the application font by default): its pixel size
// scaled, headline semibold, every other role at the base weight.
QFont roleFont(FontRole role);
QFont roleFont(FontRole role, const QFont& base);
QFont roleFont(FontRole role, QFont::Weight weight);

// True when the ten digits of the font have the same advance, so columns of figures line up.
bool hasEqualDigitAdvances(const QFont& font);

// The font with digits of equal width: the font itself when its digits already are (DejaVu
// Sans), else the system's fixed-pitch font at the same pixel size and weight.
QFont monospacedDigitFont(const QFont& font);

}  // namespace quillex::widgets
