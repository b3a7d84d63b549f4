#pragma once
// The colours every view draws with. The named accents come from the palette; the text
// styles and fills derive from the widget's own QPalette, so a dark palette gives light text
// on dark fills without any view knowing which one is active.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "widgets/Palette.h"

namespace quillex::widgets {

class Theme {
public:
    // Secondary text: the text colour at this share, fitted where that falls short.
    static constexpr qreal kSecondaryOpacity = 0.6;
    static constexpr qreal kTertiaryOpacity = 0.25;
    static constexpr qreal kBarMaterialBlend = 0.06;

    static QColor color(PaletteColor c) { return QColor(c.red, c.green, c.blue); }
    static QColor green() { return color(kPaletteGreen); }
    static QColor red() { return color(kPaletteRed); }
    static QColor purple() { return color(kPalettePurple); }
    static QColor teal() { return color(kPaletteTeal); }
    static QColor cyan() { return color(kPaletteCyan); }
    static QColor indigo() { return color(kPaletteIndigo); }
    static QColor blue() { return color(kPaletteBlue); }
    static QColor orange() { return color(kPaletteOrange); }
    static QColor pink() { return color(kPalettePink); }
    static QColor yellow() { return color(kPaletteYellow); }
    static QColor gray() { return color(kPaletteGray); }
    // Links and focus: the desktop's usual blue accent.
    static QColor accent() { return blue(); }

    // The colour at the given opacity (multiplied into any alpha it already has).
    static QColor withOpacity(QColor c, qreal opacity);

    static QColor primary(const QPalette& palette);
    // The text colour at kSecondaryOpacity, fitted (withContrast) to read at
    // kFittedTextContrast on each plain surface (plainTextSurfaces): a soft desktop text colour
    // or an odd window would leave the plain share short.
    static QColor secondary(const QPalette& palette);
    static QColor tertiary(const QPalette& palette);
    static QColor windowBackground(const QPalette& palette);
    // The background of button bars: the window colour blended a little towards the text.
    static QColor barMaterial(const QPalette& palette);
    // A faint fill such as "primary at 0.04".
    static QColor fill(const QPalette& palette, qreal opacity) {
        return withOpacity(primary(palette), opacity);
    }
    // The opaque colour a translucent `top` gives laid over an opaque `bottom`: the surface
    // text on a fill reads against.
    static QColor over(const QColor& top, const QColor& bottom);

    // The contrast ratio of text over an opaque background (1 to 21); a translucent text
    // colour is composited over the background first.
    static double contrastRatio(const QColor& text, const QColor& background);
    // An accent as text: the accent itself when it reads at the given ratio on the background,
    // else the accent mixed towards black (light background) or white (dark) until it does.
    static QColor readableTint(const QColor& accent, const QColor& background,
                               double ratio = kReadableTextContrast);
    static constexpr double kReadableTextContrast = 4.5;
    // The surfaces text is drawn on, opaque: the window and the base (lists, cards), each
    // plain, under fills up to "primary at 0.08" and under any accent up to kSurfaceTint (a
    // card holding a position, a tinted badge or banner); and the bar material.
    static constexpr qreal kSurfaceTint = 0.16;
    static std::vector<QColor> textSurfaces(const QPalette& palette);
    // The plain surfaces a label or link is laid on without knowing which: the window, the
    // base, a faint fill (up to "primary at 0.08": a row, a box, a bar) over either, and the
    // bar material.
    static std::vector<QColor> plainTextSurfaces(const QPalette& palette);
    // An accent as text on one opaque surface: the accent itself where it already reads at
    // `ratio`, else deepened (light surface) or lightened (dark) just far enough to read at
    // ratio + 0.1 (kFittedTextContrast for 4.5:1), so green stays green and orange orange. The
    // palette's text roles (textRoles) are also kept kRoleSeparation apart from each other on
    // that surface, as a reader takes each colour for a meaning; where a surface leaves too
    // little room, money up and down are kept apart first (see separateRoles). Bounded work,
    // memoised per surface and ratio.
    static QColor readableTextTint(const QColor& accent, const QColor& surface,
                                   double ratio = kReadableTextContrast);
    // How many surfaces this thread has fitted the text roles to (memo misses).
    static std::int64_t roleSearchCount();
    // Fits the text roles to each surface on a background thread and hands each answer to the
    // calling thread's memo (the main thread's: it must run an event loop). A surface takes a
    // few milliseconds: a view about to be shown for the first time (a run's summary tiles)
    // then finds its tints fitted instead of searching them all in one turn. Surfaces already
    // in the memo are skipped.
    static void fitRolesAhead(const std::vector<QColor>& surfaces,
                              double ratio = kReadableTextContrast);
    // Whether this thread has the text roles fitted to the surface.
    static bool hasFittedRoles(const QColor& surface, double ratio = kReadableTextContrast);
    // For text whose surface changes under it (a card's look): the accent fitted to each of
    // the surfaces, taken where it reads on all of them.
    static QColor readableTextTint(const QColor& accent, const std::vector<QColor>& surfaces);
    // The target when a tint must be fitted: a little over 4.5:1, so rounding to 8-bit
    // channels and anti-aliasing never take it under.
    static constexpr double kFittedTextContrast = 4.6;
    // Small text lighter than bold (hasThinStrokes): its thin strokes, anti-aliased, read
    // fainter than its colour, so such text is fitted to this ratio (the strokes as drawn
    // still read 4.5:1).
    static constexpr double kCaptionTextContrast = 5.5;
    // Whether text in the font is at caption size or below.
    static bool isCaptionSize(const QFont& font);
    // Text at subheadline size and below, lighter than bold: a stem about a pixel wide that
    // the rasteriser leaves across two pixels colours neither fully, so the strokes read
    // fainter than the colour (a subheadline label fitted to 4.6:1 read 4.2 from its pixels).
    // Bold strokes cover whole pixels in the text's own colour, so bold small text needs no
    // margin, and an accent keeps its hue (orange stays orange, not brown).
    static bool hasThinStrokes(const QFont& font);
    // The ratio a text colour for the font is fitted to: kCaptionTextContrast for text with
    // thin strokes, else kFittedTextContrast.
    static double fittedContrast(const QFont& font);
    // `text` taken towards black or white (whichever reads better on the surface), then made
    // more opaque, just far enough to read at `ratio` on each surface; unchanged where it
    // already does; black or white itself where even that falls short (a mid-grey). Memoised
    // per colour, surfaces and ratio.
    static QColor withContrast(const QColor& text, const std::vector<QColor>& surfaces,
                               double ratio);
    // Any text colour (an accent fitted by readableTextTint, a text style) as text in `font`
    // on the surfaces: with the caption margin where its strokes are thin (hasThinStrokes).
    static QColor forFont(const QColor& text, const std::vector<QColor>& surfaces,
                          const QFont& font);
    // The smallest CIEDE2000 difference between two text roles on the same surface.
    static constexpr double kRoleSeparation = 10.0;
    // The accents that carry a meaning as text (money up and down, hold and take-profit,
    // open count, backtest, links, …), the ones kept apart first.
    static std::vector<QColor> textRoles();
    // CIEDE2000 difference of two opaque colours.
    static double colourDifference(const QColor& first, const QColor& second);
    // The colours of the palette's accents, in a fixed order (the surface tints).
    static std::vector<QColor> accents();

    // What a view shows for a figure it does not have.
    static QString missingFigure() { return QStringLiteral("\u2014"); }
    // A count with US grouping, as money is written; plain digits when the formatter yields
    // nothing.
    static QString count(std::int64_t value);
    static QString count(std::optional<std::int64_t> value) {
        return value ? count(*value) : missingFigure();
    }
};

}  // namespace quillex::widgets
