/*
 * Lays the grid out from top to bottom with a running y that ends as the content height.
 * layoutCardGrid places the banner, then derives the card sizes for the chosen mode, and only then
 * places the no-match line, the single column or the sections. The result goes into the caller's
 * struct, which can be reused from one layout to the next.
 */
#include "app/cards/CardGridLayout.h"

#include <algorithm>

namespace quillex::app {

int cardGridColumns(int width) {
    using L = CardGridLayout;
    // n columns need n * 340 + (n - 1) * 14, so adding one spacing to the width lets each column
    // count as 354. A width of 1048 gives 1062 / 354 = 3, and 1047 gives 2.
    return std::max(1, (width + L::kColumnSpacing) / (L::kMinimumColumnWidth + L::kColumnSpacing));
}

void layoutCardGrid(const CardGridInputs& in, CardGridLayout& out) {
    using L = CardGridLayout;
    out.singleColumn = in.singleColumn;
    // Everything optional is reset first, because a rectangle left from an earlier layout would
    // read as a banner or no-match line still shown.
    out.headers.clear();
    out.cards.clear();
    out.banner = QRect();
    out.noMatch = QRect();
    out.fitHeight.reset();
    const int width = std::max(0, in.viewportWidth);

    int y = 0;
    if (in.bannerHeight > 0) {
        out.banner = QRect(L::kBannerPadding, L::kBannerTop,
                           std::max(0, width - 2 * L::kBannerPadding), in.bannerHeight);
        // QRect::bottom() is the last row inside the rectangle, so the next free one is one
        // further.
        y = out.banner.bottom() + 1;
    }

    if (in.singleColumn) {
        out.fitHeight = std::max(in.viewportHeight - L::kFitMargin, L::kMinimumFitHeight);
        out.columns = 1;
        out.cardWidth = std::max(0, width - 2 * L::kSingleColumnPadding);
        out.cardHeight = *out.fitHeight;
        out.rowPitch = out.cardHeight + L::kSingleColumnSpacing;
    } else {
        const int inner = std::max(0, width - 2 * L::kGridPadding);
        out.columns = cardGridColumns(inner);
        // Shares what the gaps leave, up to the maximum. A viewport 1024 wide has 1000 inside and
        // 2 columns; (1000 - 14) / 2 = 493 is cut to 400.
        out.cardWidth =
            std::min(L::kMaximumColumnWidth,
                     std::max(0, (inner - L::kColumnSpacing * (out.columns - 1)) / out.columns));
        out.cardHeight = in.standardCardHeight;
        out.rowPitch = out.cardHeight + L::kRowSpacing;
    }

    // The sizes above are already set, so they hold for an empty grid too. Without sections but
    // with symbols, no no-match line is placed.
    if (in.symbolCount == 0 || in.sectionCount == 0) {
        if (in.symbolCount == 0) {
            out.noMatch = QRect(0, y + L::kNoMatchTop, width, in.noMatchHeight);
            y = out.noMatch.bottom() + 1;
        }
        out.contentHeight = y;
        return;
    }

    out.cards.reserve(std::size_t(in.sectionCount) * std::size_t(in.symbolCount));
    if (in.singleColumn) {
        for (int i = 0; i < in.sectionCount * in.symbolCount; ++i) {
            if (i > 0) y += L::kSingleColumnSpacing;
            out.cards.emplace_back(L::kSingleColumnPadding, y, out.cardWidth, out.cardHeight);
            y += out.cardHeight;
        }
        out.contentHeight = y;
        return;
    }

    const int inner = std::max(0, width - 2 * L::kGridPadding);
    const int rowWidth = out.columns * out.cardWidth + (out.columns - 1) * L::kColumnSpacing;
    // Halves the space left by the width cap: with two columns of 400 in 1000, the row is 814 wide
    // and starts at 12 + 93 = 105.
    const int left = L::kGridPadding + std::max(0, (inner - rowWidth) / 2);
    out.headers.reserve(std::size_t(in.sectionCount));
    for (int section = 0; section < in.sectionCount; ++section) {
        y += L::kSectionPadding;
        out.headers.emplace_back(0, y, width, in.headerHeight);
        y += in.headerHeight + L::kSectionSpacing;
        for (int i = 0; i < in.symbolCount; ++i) {
            const int row = i / out.columns;
            const int column = i % out.columns;
            out.cards.emplace_back(left + column * (out.cardWidth + L::kColumnSpacing),
                                   y + row * out.rowPitch, out.cardWidth, out.cardHeight);
        }
        // Rounds up, so 7 cards in 3 columns take 3 rows. There is at least one symbol here, so
        // rows - 1 is never negative.
        const int rows = (in.symbolCount + out.columns - 1) / out.columns;
        y += rows * out.cardHeight + (rows - 1) * L::kRowSpacing;
        y += L::kSectionPadding;
    }
    out.contentHeight = y;
}

}  // namespace quillex::app
