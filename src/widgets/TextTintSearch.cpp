#include "widgets/TextTintSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

#include "widgets/ColourDifference.h"
#include "widgets/Theme.h"

namespace quillex::widgets {

namespace {

// What the fitted colours add to the asked ratio, so rounding to 8-bit channels and
// anti-aliasing never take them under it.
constexpr double kFitMargin = Theme::kFittedTextContrast - Theme::kReadableTextContrast;

double channelLuminance(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The linear light of each 8-bit channel value, as QColor's floating channels give it: the
// search weighs thousands of 8-bit colours a surface.
const std::array<double, 256>& linearChannels() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) t[std::size_t(v)] = channelLuminance(QColor(v, 0, 0).redF());
        return t;
    }();
    return table;
}

double luminance(QRgb c) {
    const auto& l = linearChannels();
    return 0.2126 * l[std::size_t(qRed(c))] + 0.7152 * l[std::size_t(qGreen(c))] +
           0.0722 * l[std::size_t(qBlue(c))];
}

double ratioOf(double first, double second) {
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

LabColour lab(QRgb c) {
    const auto& l = linearChannels();
    return labFromLinearSrgb(l[std::size_t(qRed(c))], l[std::size_t(qGreen(c))],
                             l[std::size_t(qBlue(c))]);
}

LabColour lab(const QColor& c) {
    return lab(c.rgb());
}

bool apartFromAll(const LabColour& at, const std::vector<LabColour>& taken) {
    return std::all_of(taken.begin(), taken.end(), [&](const LabColour& other) {
        return ciede2000(other, at) >= Theme::kRoleSeparation;
    });
}

// The search over one surface: its luminance, the ratio a moved tint must reach there, and the
// count of candidates weighed so far.
struct Surface {
    double luminance;
    double target;
    // The least a tint may read at: the asked ratio, or all black or white can give.
    double floor;
    std::int64_t candidates = 0;

    double ratio(QRgb c) const { return ratioOf(widgets::luminance(c), luminance); }
    bool reads(QRgb c) const { return ratio(c) >= target; }
};

// A colour near `start` (smallest CIEDE2000 move) that reads on the surface and lies
// Theme::kRoleSeparation from every colour in `taken`. The moves are a grid over lightness
// (1 unit), hue (2°) and chroma (6 %), searched in rings of growing size so the answer is
// deterministic and the search ends at the first ring that holds one (and the ring after it: a
// ring is only roughly a ΔE shell). Nothing when no move within kNearRings does, or the
// surface's budget runs out first.
constexpr int kNearRings = 8;
constexpr int kMaxChromaSteps = 12;
// What the near search may spend on a surface; the rest is the far search's.
constexpr std::int64_t kNearBudget = 8'000;

std::optional<QColor> nearApartTint(const QColor& start, Surface& surface,
                                    const std::vector<LabColour>& taken) {
    const LabColour origin = lab(start);
    const double chroma = std::hypot(origin.a, origin.b);
    const double hue = std::atan2(origin.b, origin.a);
    constexpr double kDegree = std::numbers::pi / 180.0;
    // A grey has no hue to turn: its moves give it a little chroma of the hue it would have.
    const double baseChroma = std::max(chroma, 4.0);
    constexpr int kSpan = kNearRings + 1;
    // The hue turns and chroma scales of the grid, worked out once.
    std::array<double, 2 * kSpan + 1> cosines{};
    std::array<double, 2 * kSpan + 1> sines{};
    for (int dh = -kSpan; dh <= kSpan; ++dh) {
        const double h = hue + 2.0 * dh * kDegree;
        cosines[std::size_t(dh + kSpan)] = std::cos(h);
        sines[std::size_t(dh + kSpan)] = std::sin(h);
    }
    auto candidate = [&](int dl, int dh, int dc) {
        const double c = baseChroma * (1.0 + 0.06 * dc);
        const LabColour moved{origin.l + dl, c * cosines[std::size_t(dh + kSpan)],
                              c * sines[std::size_t(dh + kSpan)]};
        double r = 0;
        double g = 0;
        double b = 0;
        srgbFromLab(moved, r, g, b);
        return qRgb(qRound(r * 255.0), qRound(g * 255.0), qRound(b * 255.0));
    };
    // The role a candidate fell too near is likely the one its neighbour falls near too: it is
    // asked first.
    std::size_t lastNear = 0;
    auto apart = [&](const LabColour& at) {
        for (std::size_t k = 0; k < taken.size(); ++k) {
            const std::size_t i = (lastNear + k) % taken.size();
            if (ciede2000(taken[i], at) < Theme::kRoleSeparation) {
                lastNear = i;
                return false;
            }
        }
        return true;
    };
    std::optional<QColor> best;
    double bestMove = 0;
    int foundAt = -1;
    for (int ring = 1; ring <= kSpan; ++ring) {
        if (foundAt >= 0 ? ring > foundAt + 1 : ring > kNearRings) break;
        const int chromaSteps = std::min(ring, kMaxChromaSteps);
        for (int dl = -ring; dl <= ring; ++dl) {
            for (int dh = -ring; dh <= ring; ++dh) {
                for (int dc = -chromaSteps; dc <= chromaSteps; ++dc) {
                    if (std::max({std::abs(dl), std::abs(dh), std::abs(dc)}) != ring) continue;
                    if (surface.candidates >= kNearBudget) return best;
                    ++surface.candidates;
                    const QRgb c = candidate(dl, dh, dc);
                    if (!surface.reads(c)) continue;
                    const LabColour at = lab(c);
                    // The costly differences only where they can still decide.
                    double move = best ? ciede2000(origin, at) : 0.0;
                    if (best && move >= bestMove) continue;
                    if (!apart(at)) continue;
                    if (!best) move = ciede2000(origin, at);
                    best = QColor(c);
                    bestMove = move;
                    if (foundAt < 0) foundAt = ring;
                }
            }
        }
    }
    return best;
}

// A spread of readable colours over the whole wheel for the far search: each of 24 hues,
// vivid and soft, mixed towards black and towards white just far enough to read and a third
// further, with black and white themselves. Where room is this short a colour may read at the
// floor rather than the fitting target: black at 4.5:1 on a mid-grey keeps loss apart from
// profit where only near-whites reach 4.6.
struct Spread {
    std::vector<QColor> colours;
    std::vector<LabColour> labs;
};

Spread readableSpread(Surface& surface) {
    Spread out;
    auto reads = [&](QRgb c) { return surface.ratio(c) >= surface.floor; };
    auto add = [&](const QColor& c) {
        ++surface.candidates;
        if (!reads(c.rgb())) return;
        if (std::find(out.colours.begin(), out.colours.end(), c) != out.colours.end()) return;
        out.colours.push_back(c);
        out.labs.push_back(lab(c));
    };
    add(QColor(Qt::black));
    add(QColor(Qt::white));
    for (int hue = 0; hue < 360; hue += 15) {
        for (const double saturation : {1.0, 0.55}) {
            const QColor base = QColor::fromHsvF(hue / 360.0f, float(saturation), 1.0f);
            for (const double toward : {0.0, 1.0}) {
                auto mixed = [&](double t) {
                    auto mix = [t, toward](double c) {
                        return qRound((c + (toward - c) * t) * 255.0);
                    };
                    return qRgb(mix(base.redF()), mix(base.greenF()), mix(base.blueF()));
                };
                if (!reads(mixed(1.0))) continue;
                // The fitting target where the mix reaches it, else the floor.
                const double goal =
                    surface.ratio(mixed(1.0)) >= surface.target ? surface.target : surface.floor;
                double low = 0.0;
                double high = 1.0;
                for (int i = 0; i < 12; ++i) {
                    ++surface.candidates;
                    const double mid = (low + high) / 2.0;
                    (surface.ratio(mixed(mid)) >= goal ? high : low) = mid;
                }
                add(QColor(mixed(high)));
                add(QColor(mixed(high + (1.0 - high) / 3.0)));
            }
        }
    }
    return out;
}

// Of the spread, the colour kept farthest from the opposed roles placed (up to the wanted
// separation), then from every role placed, then nearest the role's own fitted colour.
QColor farApartTint(const QColor& fitted, const Spread& spread, Surface& surface,
                    const std::vector<LabColour>& opposed, const std::vector<LabColour>& taken) {
    auto nearest = [](const LabColour& at, const std::vector<LabColour>& others) {
        double d = Theme::kRoleSeparation;
        for (const LabColour& o : others) d = std::min(d, ciede2000(o, at));
        return d;
    };
    const LabColour origin = lab(fitted);
    std::size_t best = 0;
    double bestOpposed = -1;
    double bestAll = -1;
    double bestMove = 0;
    for (std::size_t i = 0; i < spread.colours.size(); ++i) {
        ++surface.candidates;
        const LabColour& at = spread.labs[i];
        const double fromOpposed = nearest(at, opposed);
        if (fromOpposed < bestOpposed) continue;
        const double fromAll = nearest(at, taken);
        const double move = ciede2000(origin, at);
        const bool better = fromOpposed > bestOpposed || fromAll > bestAll ||
                            (fromAll == bestAll && move < bestMove);
        if (!better) continue;
        best = i;
        bestOpposed = fromOpposed;
        bestAll = fromAll;
        bestMove = move;
    }
    return spread.colours[best];
}

}  // namespace

bool lightSurface(const QColor& surface) {
    // Mid-grey's luminance splits surfaces that want darker text from those that want lighter.
    return luminance(surface.rgb()) > 0.18;
}

double fittingTarget(const QColor& surface, double ratio) {
    const double l = luminance(surface.rgb());
    return std::min(ratio + kFitMargin, std::max(ratioOf(l, 0.0), ratioOf(l, 1.0)));
}

QColor fittedTint(const QColor& accent, const QColor& surface, double ratio) {
    if (Theme::contrastRatio(accent, surface) >= ratio) return accent;
    const double goal = ratio + kFitMargin;
    const double target = lightSurface(surface) ? 0.0 : 1.0;
    auto mixed = [&](double t) {
        auto mix = [t, target](double c) { return qRound((c + (target - c) * t) * 255.0); };
        // A translucent text colour (secondary) keeps its opacity.
        return QColor(mix(accent.redF()), mix(accent.greenF()), mix(accent.blueF()),
                      accent.alpha());
    };
    auto reads = [&](double t) { return Theme::contrastRatio(mixed(t), surface) >= goal; };
    if (!reads(1.0)) return mixed(1.0);
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 24; ++i) {
        const double mid = (low + high) / 2.0;
        (reads(mid) ? high : low) = mid;
    }
    return mixed(high);
}

SeparatedTints separateRoles(const std::vector<QColor>& roles, const QColor& surface,
                             double ratio) {
    const double target = fittingTarget(surface, ratio);
    Surface on{luminance(surface.rgb()), target, std::min(ratio, target)};
    std::optional<Spread> spread;
    SeparatedTints out;
    std::vector<LabColour> placed;
    for (std::size_t i = 0; i < roles.size(); ++i) {
        QColor tint = fittedTint(roles[i], surface, ratio);
        // Near mid-grey even black or white, the far end of the mix, may fall short: the other
        // one reads better there.
        if (on.ratio(tint.rgb()) < on.floor)
            tint = on.ratio(qRgb(0, 0, 0)) >= on.ratio(qRgb(255, 255, 255)) ? QColor(Qt::black)
                                                                            : QColor(Qt::white);
        if (!apartFromAll(lab(tint), placed)) {
            if (std::optional<QColor> near = nearApartTint(tint, on, placed)) {
                tint = *near;
            } else {
                if (!spread) spread = readableSpread(on);
                const std::vector<LabColour> opposed(placed.begin(),
                                                     placed.begin() + std::min<std::size_t>(2, i));
                tint = farApartTint(tint, *spread, on, opposed, placed);
            }
        }
        out.tints.push_back(tint);
        placed.push_back(lab(tint));
    }
    out.candidates = on.candidates;
    return out;
}

}  // namespace quillex::widgets
