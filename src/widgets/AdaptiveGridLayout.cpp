/*
 * Lays items out in rows of equally wide cells and works out the column count again from the width
 * on each pass. heightForWidth and setGeometry share one routine, arrange, which measures in both
 * cases but moves items only for setGeometry, so the reported height and the placement come from
 * the same arithmetic. The layout owns the items in its list until takeAt hands one back to the
 * caller.
 */
#include "widgets/AdaptiveGridLayout.h"

#include <QWidget>
#include <algorithm>

namespace quillex::widgets {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing,
                                       QWidget* parent)
    : QLayout(parent),
      minimumColumnWidth_(std::max(1, minimumColumnWidth)),
      columnSpacing_(std::max(0, columnSpacing)),
      rowSpacing_(std::max(0, rowSpacing)) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt shortens the list by one each time and returns null once it is empty, which ends the
// loop.
AdaptiveGridLayout::~AdaptiveGridLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

int AdaptiveGridLayout::columnCount(int width, int minimumColumnWidth, int columnSpacing) {
    const int min = std::max(1, minimumColumnWidth);
    // n columns need n minimum widths but only n - 1 gaps, so one gap is added to the width before
    // dividing. With minimum 200 and gap 10, a width of 620 gives 630 / 210 = 3 columns, while 619
    // gives 2. A width too small for one column still yields 1, which arrange relies on as a
    // divisor.
    return std::max(1, (width + columnSpacing) / (min + columnSpacing));
}

int AdaptiveGridLayout::columnCountForWidth(int width) const {
    return columnCount(width, minimumColumnWidth_, columnSpacing_);
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int AdaptiveGridLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGridLayout::sizeHint() const {
    // One row's worth of columns at their minimum width, as high as that arrangement.
    const QMargins m = contentsMargins();
    // Hidden items count here too, and an empty layout is sized as one column. Six items at
    // minimum 200 and gap 10 ask for 4 * 200 + 3 * 10 = 830 plus the margins.
    const int columns = std::max<qsizetype>(1, std::min<qsizetype>(items_.size(), 4));
    const int width = static_cast<int>(columns) * minimumColumnWidth_ +
                      static_cast<int>(columns - 1) * columnSpacing_ + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize AdaptiveGridLayout::minimumSize() const {
    // One column wide, and only as high as the tallest item: the height comes from
    // heightForWidth. The one-column height here would hold every container (a scroll area's
    // content among them) at that height, however many columns its width allows.
    const QMargins m = contentsMargins();
    int height = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) height = std::max(height, item->minimumSize().height());
    return {minimumColumnWidth_ + m.left() + m.right(), height + m.top() + m.bottom()};
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = columnCountForWidth(area.width());
    // The division rounds down, so a few pixels can stay unused at the right: 505 wide with 3
    // columns and gap 10 gives cells of 161 and leaves 2.
    const int cellWidth = std::max(1, (area.width() - (columns - 1) * columnSpacing_) / columns);
    // Hidden items are dropped before cells are assigned, so they leave no hole in the grid.
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) visible.append(item);

    int y = area.top();
    for (qsizetype rowStart = 0; rowStart < visible.size(); rowStart += columns) {
        const qsizetype rowEnd = std::min<qsizetype>(visible.size(), rowStart + columns);
        // The whole row is measured before any item is placed, because centring an item vertically
        // needs the final row height.
        int rowHeight = 0;
        for (qsizetype i = rowStart; i < rowEnd; ++i) {
            QLayoutItem* item = visible.at(i);
            const int h = item->hasHeightForWidth() ? item->heightForWidth(cellWidth)
                                                    : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply) {
            for (qsizetype i = rowStart; i < rowEnd; ++i) {
                QLayoutItem* item = visible.at(i);
                const int x =
                    area.left() + static_cast<int>(i - rowStart) * (cellWidth + columnSpacing_);
                const bool fills = item->expandingDirections() & Qt::Horizontal;
                const int w = fills ? cellWidth : std::min(cellWidth, item->sizeHint().width());
                const int h =
                    item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
                item->setGeometry(QRect(x + (cellWidth - w) / 2, y + (rowHeight - h) / 2, w, h));
            }
        }
        y += rowHeight + rowSpacing_;
    }
    // Each row added a gap below itself, so the last one is taken back: rows of 40 and 60 with gap
    // 10 end at 110. With no visible items nothing was added, and the result is just the margins.
    if (!visible.isEmpty()) y -= rowSpacing_;
    return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace quillex::widgets
