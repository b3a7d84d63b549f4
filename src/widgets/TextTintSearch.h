#pragma once
// Fitting accents as text to one opaque surface: an accent deepened (light surface) or
// lightened (dark) just far enough to read, and a set of accents that each carry a meaning
// (the text roles) kept visibly apart from each other on that surface. Plain colour math over
// QColor values; the caller memoises (Theme::readableTextTint).
#include <QColor>
#include <cstdint>
#include <vector>

namespace quillex::widgets {

// Whether the surface wants darker text (above mid-grey's luminance) rather than lighter.
bool lightSurface(const QColor& surface);

// What a surface allows: the ratio the fitted colours aim at (the asked ratio plus a margin
// for 8-bit rounding and anti-aliasing), lowered to the best black or white gives where even
// they fall short of it (a mid-grey surface).
double fittingTarget(const QColor& surface, double ratio);

// The accent itself where it reads at `ratio` on the surface, else mixed towards black (light
// surface) or white (dark) by the least amount that reaches fittingTarget, in 8-bit channels.
QColor fittedTint(const QColor& accent, const QColor& surface, double ratio);

struct SeparatedTints {
    std::vector<QColor> tints;  // one per role, in the roles' order
    // Candidate colours weighed for the surface: the search's work, bounded whatever the
    // surface (kMaxSearchCandidates).
    std::int64_t candidates = 0;
};

// The most candidates the search weighs for one surface.
inline constexpr std::int64_t kMaxSearchCandidates = 12'000;

// The roles fitted to the surface, in order of precedence: each fitted, then, where it falls
// within Theme::kRoleSeparation of a role placed before it, moved by the smallest step over
// lightness, hue and chroma that is apart from all of them and still reads. Every tint reads at
// fittingTarget. Where no such step is within reach, the role takes, of a spread of readable
// colours over every hue (black and white among them), the one kept farthest from the first
// two roles — they carry opposite meanings (money up, money down) — then from the others, then
// nearest its own colour; the second role itself is placed farthest from the first.
SeparatedTints separateRoles(const std::vector<QColor>& roles, const QColor& surface, double ratio);

}  // namespace quillex::widgets
