#pragma once
// Where the card grid puts everything, computed from sizes alone: the error banner, the
// no-match line, one header per timeframe section and one rectangle per card (section by
// section, symbols in order), in content coordinates. Multi-column: per section a header
// filling the width, then rows of max(1, ⌊(w + 14) / 354⌋) columns at most 400 wide, centred
// in the width less 12 on each side. Single-column: every card without headers, one per row,
// 8 apart, 10 in from each side, max(viewport − 8, 600) high.
#include <QRect>
#include <optional>
#include <vector>

namespace quillex::app {

struct CardGridInputs {
    int viewportWidth = 0;
    int viewportHeight = 0;
    int sectionCount = 0;  // timeframes
    int symbolCount = 0;   // filtered symbols
    bool singleColumn = false;
    int bannerHeight = 0;   // the error banner's own height; 0: no banner
    int headerHeight = 0;   // a section header's height
    int noMatchHeight = 0;  // the no-match line's height
    int standardCardHeight = 0;
};

struct CardGridLayout {
    static constexpr int kMinimumColumnWidth = 340;
    static constexpr int kMaximumColumnWidth = 400;
    static constexpr int kColumnSpacing = 14;
    static constexpr int kRowSpacing = 14;
    static constexpr int kGridPadding = 12;
    static constexpr int kSectionPadding = 8;
    static constexpr int kSectionSpacing = 12;
    static constexpr int kSingleColumnSpacing = 8;
    static constexpr int kSingleColumnPadding = 10;
    static constexpr int kFitMargin = 8;
    static constexpr int kMinimumFitHeight = 600;
    static constexpr int kBannerPadding = 12;
    static constexpr int kBannerTop = 8;
    static constexpr int kNoMatchTop = 40;

    bool singleColumn = false;
    int columns = 1;
    int cardWidth = 0;
    int cardHeight = 0;
    std::optional<int> fitHeight;  // the card height hint, single-column only
    QRect banner;                  // null: none
    QRect noMatch;                 // null: cards shown
    std::vector<QRect> headers;    // per section, multi-column only
    std::vector<QRect> cards;      // section * symbolCount + symbol
    int rowPitch = 0;              // card height plus the row spacing
    int contentHeight = 0;
};

int cardGridColumns(int width);
void layoutCardGrid(const CardGridInputs& in, CardGridLayout& out);

}  // namespace quillex::app
