/*
 * Sizes, draws and hit-tests the rows of the watchlist editor's list. A single function,
 * layoutWatchlistRow, turns a row's data, rectangle, fonts and lock state into rectangles, and the
 * size hint, painting, mouse handling and tooltips all call it afresh, so what is clicked matches
 * what is drawn. No geometry is stored between calls; the delegate keeps only its fonts, its lock
 * state and a cache of tinted icons. Removal is not done here: a left-button release on the remove
 * icon emits removeRequested with the symbol.
 */
#include "editors/WatchlistRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

#include "editors/WatchlistRowsModel.h"
#include "widgets/FontRoles.h"
#include "widgets/SymbolIcon.h"
#include "widgets/Theme.h"

namespace quillex::editors {

using widgets::FontRole;
using widgets::roleFont;
using widgets::Theme;

namespace {

// These distances are in logical pixels and feed the layout. Changing one moves the painted parts
// and their hit areas together.
constexpr int kHorizontalInset = 10;
constexpr int kVerticalPadding = 6;  // 2 of the row's own plus the list's row inset
constexpr int kColumnSpacing = 3;
constexpr int kRowSpacing = 12;
constexpr int kBadgeSpacing = 6;
constexpr int kBadgeLineSpacing = 4;
constexpr int kBadgeHorizontalPadding = 6;
constexpr int kBadgeVerticalPadding = 2;
constexpr int kSplitIconGap = 4;
constexpr int kNameMaxLines = 2;

// The lines of text within width, the last one elided when more would be needed.
QStringList wrappedLines(const QFont& font, const QString& text, int width, int maxLines) {
    // Layout calls this for the line count and paint calls it for the text, so both must pass the
    // same font, width and limit or the name would not fit its rectangle.
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() + 1 == maxLines) {
            const QString rest = text.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Ignores the selected state on purpose of contrast: selection is a light wash over the base
// colour, not the palette's highlight, so the normal text colour applies to both.
QColor rowTextColor(const QStyleOptionViewItem& option) {
    return Theme::primary(option.palette);
}

}  // namespace

// QFont::pixelSize is -1 for a font sized in points, so the std::max calls also keep a valid size
// in that case. A title3 of 20 pixels gives a remove icon of 22, while 13 gives the minimum of 16.
WatchlistRowFonts WatchlistRowFonts::fromBase(const QFont& base) {
    WatchlistRowFonts fonts;
    const QFont headline = roleFont(FontRole::headline, base);
    fonts.ticker = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fonts.ticker.setPixelSize(std::max(headline.pixelSize(), widgets::kMinimumFontPixels));
    fonts.ticker.setWeight(headline.weight());
    fonts.badge = roleFont(FontRole::caption2, base);
    fonts.badge.setWeight(QFont::DemiBold);
    fonts.caption = roleFont(FontRole::caption, base);
    fonts.removeIconSize = std::max(roleFont(FontRole::title3, base).pixelSize() + 2, 16);
    return fonts;
}

// Works from the top down, with y as the next free line and bottom as the end of the content so
// far. Absent parts keep a null rectangle, which callers test with isEmpty. Only the left, right
// and top of rowRect are read, so its height may be 0 when the height is what is being asked for.
WatchlistRowGeometry layoutWatchlistRow(const WatchlistRow& row, const QRect& rowRect,
                                        const WatchlistRowFonts& fonts, bool locked) {
    WatchlistRowGeometry g;
    const int left = rowRect.left() + kHorizontalInset;
    const int right = rowRect.right() - kHorizontalInset;  // inclusive
    const int top = rowRect.top() + kVerticalPadding;
    int columnRight = right;
    if (!locked) {
        // QRect::right is inclusive, hence the + 1 here and the - 1 below. With a row 400 wide
        // from x = 0 and an 18-pixel icon, the icon covers 372 to 389, the gap 360 to 371, and the
        // text column 10 to 359, which is 350 wide. When locked the column runs to 389.
        g.remove = QRect(right - fonts.removeIconSize + 1, top, fonts.removeIconSize,
                         fonts.removeIconSize);
        columnRight = g.remove.left() - kRowSpacing - 1;
    }
    const int columnWidth = std::max(0, columnRight - left + 1);
    int y = top;
    int bottom = top;

    const QFontMetrics tickerMetrics(fonts.ticker);
    g.ticker = QRect(left, y, columnWidth, tickerMetrics.height());
    y = g.ticker.bottom() + 1;
    bottom = y;

    if (!row.badges.empty()) {
        const QFontMetrics metrics(fonts.badge);
        const int height = metrics.height() + 2 * kBadgeVerticalPadding;
        int x = left;
        y += kColumnSpacing;
        for (const auto& badge : row.badges) {
            const int width = metrics.horizontalAdvance(badge.text) + 2 * kBadgeHorizontalPadding;
            // The x > left test keeps a badge wider than the column from wrapping forever onto
            // empty lines: it stays first on its line and is narrowed to the column. With left 10,
            // column 350 and badges 120 wide, the third would start at 262 and end past 360, so it
            // wraps.
            if (x > left && x + width > left + columnWidth) {
                x = left;
                y += height + kBadgeLineSpacing;
            }
            g.badges.emplace_back(x, y, std::min(width, columnWidth), height);
            x += width + kBadgeSpacing;
        }
        // The loop leaves y at the top of the last badge line, so that line's height is still to
        // be added.
        y += height;
        bottom = y;
    }

    const QFontMetrics captionMetrics(fonts.caption);
    if (!row.name.isEmpty()) {
        const int lines = static_cast<int>(
            wrappedLines(fonts.caption, row.name, columnWidth, kNameMaxLines).size());
        y += kColumnSpacing;
        g.name = QRect(left, y, columnWidth, lines * captionMetrics.lineSpacing());
        y = g.name.bottom() + 1;
        bottom = y;
    }

    if (!row.splitLine.isEmpty()) {
        y += kColumnSpacing;
        const int h = captionMetrics.height();
        g.splitIcon = QRect(left, y, h, h);
        // The text starts after the square icon and its gap and ends with the column. For h = 15
        // and a column of 350 from x = 10, the text starts at 29 and is 331 wide.
        g.split = QRect(g.splitIcon.right() + 1 + kSplitIconGap, y,
                        std::max(0, columnWidth - h - kSplitIconGap), h);
        y += h;
        bottom = y;
    }

    // A short row must still hold the remove icon. With a ticker 17 high and an icon of 18,
    // content ends at 24 instead of 23 and the height is 30 rather than 29, so locking can change
    // row heights.
    if (!g.remove.isEmpty()) bottom = std::max(bottom, g.remove.bottom() + 1);
    g.height = bottom - rowRect.top() + kVerticalPadding;
    return g;
}

// Fonts are derived from the application font at construction, and measuring and painting both use
// this one set.
WatchlistRowDelegate::WatchlistRowDelegate(const WatchlistRowsModel& model, QObject* parent)
    : QStyledItemDelegate(parent),
      model_(model),
      fonts_(WatchlistRowFonts::fromBase(QApplication::font())) {}

// Row numbers are used directly on model_, so the index must come from a view whose rows match
// that model's one to one. A row outside it gets an invalid size.
QSize WatchlistRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= model_.rowCount()) return {};
    int width = option.rect.width();
    // Wrapping depends on width, so the height is computed for the viewport's width rather than
    // for option.rect, which serves only when no item view is given.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width();
    const auto g =
        layoutWatchlistRow(model_.row(index.row()), QRect(0, 0, width, 0), fonts_, locked_);
    return {width, g.height};
}

// Draws everything itself without calling the base class, so no style highlight or focus frame
// appears. The surface colour is worked out first because the later text colours are adjusted to
// be readable on it.
void WatchlistRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= model_.rowCount()) return;
    const WatchlistRow& row = model_.row(index.row());
    const auto g = layoutWatchlistRow(row, option.rect, fonts_, locked_);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The row's own surface: the list's base, washed blue while selected.
    QColor surface = option.palette.color(QPalette::Base);

    if (option.state & QStyle::State_Selected) {
        // The wash as painted (8-bit blending), which the caption-sized texts are fitted to.
        QImage wash(1, 1, QImage::Format_RGB32);
        wash.fill(surface);
        // The temporary painter is destroyed at the end of this statement, so the pixel is
        // finished before it is read. The opacity must equal the one of the visible wash below, or
        // texts would be fitted to a colour that is not on screen.
        QPainter(&wash).fillRect(0, 0, 1, 1, Theme::withOpacity(Theme::accent(), 0.16));
        surface = wash.pixelColor(0, 0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::withOpacity(Theme::accent(), 0.16));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 6, 6);
    }
    // A hairline between rows.
    painter->setPen(QPen(Theme::fill(option.palette, 0.08), 1));
    painter->drawLine(option.rect.left() + kHorizontalInset, option.rect.bottom(),
                      option.rect.right() - kHorizontalInset, option.rect.bottom());

    painter->setPen(rowTextColor(option));
    painter->setFont(fonts_.ticker);
    painter->drawText(
        g.ticker, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(fonts_.ticker).elidedText(row.symbol, Qt::ElideRight, g.ticker.width()));

    if (!row.badges.empty()) {
        painter->setFont(fonts_.badge);
        const QFontMetrics metrics(fonts_.badge);
        for (std::size_t i = 0; i < row.badges.size() && i < g.badges.size(); ++i) {
            const QRectF r(g.badges[i]);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::withOpacity(Theme::green(), 0.15));
            painter->drawRoundedRect(r, r.height() / 2, r.height() / 2);
            // Caption-sized: fitted with the caption margin to the pill.
            const QColor pill = Theme::over(Theme::withOpacity(Theme::green(), 0.15), surface);
            // The text tint is fitted to the pill as it looks over the current surface, so it can
            // differ between selected and unselected rows.
            painter->setPen(Theme::forFont(Theme::readableTextTint(Theme::green(), pill), {pill},
                                           fonts_.badge));
            painter->drawText(
                g.badges[i].adjusted(kBadgeHorizontalPadding, 0, -kBadgeHorizontalPadding, 0),
                Qt::AlignCenter | Qt::TextSingleLine,
                metrics.elidedText(row.badges[i].text, Qt::ElideRight,
                                   g.badges[i].width() - 2 * kBadgeHorizontalPadding));
        }
    }

    if (!g.name.isEmpty()) {
        painter->setFont(fonts_.caption);
        painter->setPen(
            Theme::forFont(Theme::secondary(option.palette), {surface}, fonts_.caption));
        const QFontMetrics metrics(fonts_.caption);
        const QStringList lines =
            wrappedLines(fonts_.caption, row.name, g.name.width(), kNameMaxLines);
        int y = g.name.top();
        for (const QString& line : lines) {
            painter->drawText(QRect(g.name.left(), y, g.name.width(), metrics.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += metrics.lineSpacing();
        }
    }

    // The icon is tested separately because in a very narrow column the text width can drop to 0
    // while the icon still has its size.
    if (!g.split.isEmpty() || !g.splitIcon.isEmpty()) {
        const QColor orange = Theme::orange();
        painter->drawPixmap(g.splitIcon,
                            icon(QStringLiteral("scissors"), orange, g.splitIcon.size(),
                                 painter->device()->devicePixelRatioF()));
        painter->setFont(fonts_.caption);
        painter->setPen(Theme::readableTextTint(orange, surface));
        painter->drawText(g.split, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(fonts_.caption)
                              .elidedText(row.splitLine, Qt::ElideRight, g.split.width()));
    }

    if (!g.remove.isEmpty()) {
        painter->drawPixmap(g.remove,
                            icon(QStringLiteral("minus.circle.fill"), Theme::red(), g.remove.size(),
                                 painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

// Tints an icon once per name, size and pixel ratio and reuses it on later paints. The colour is
// not part of the lookup, so a name has to be used with one colour only, as paint does. Callers
// use the returned reference at once, before another call can add an entry.
const QPixmap& WatchlistRowDelegate::icon(const QString& name, const QColor& color, QSize size,
                                          qreal ratio) const {
    for (const auto& cached : icons_)
        if (cached.name == name && cached.size == size && cached.ratio == ratio)
            return cached.pixmap;
    icons_.push_back(
        {name, size, ratio, widgets::tintedPixmap(widgets::symbolIcon(name), size, color, ratio)});
    return icons_.back().pixmap;
}

// Handles left-button events on the remove icon and passes the rest to the base class.
// Double-click is included because the second press of a quick pair arrives as that event and
// would otherwise reach the base class.
bool WatchlistRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (!locked_ && index.isValid() && index.row() < model_.rowCount() &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // This refers into the model, and a receiver of removeRequested may drop the row, so
        // nothing reads it after the signal.
        const WatchlistRow& row = model_.row(index.row());
        const auto g = layoutWatchlistRow(row, option.rect, fonts_, locked_);
        if (mouse->button() == Qt::LeftButton && g.remove.contains(mouse->position().toPoint())) {
            // The press is swallowed so the row is not selected; the release removes.
            if (event->type() == QEvent::MouseButtonRelease) Q_EMIT removeRequested(row.symbol);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// The point and rowRect must share one coordinate system. A locked row has a null remove rectangle
// that contains no point, so it offers no removal hint; the ticker, name and split line have no
// help either.
QString WatchlistRowDelegate::helpTextAt(const QModelIndex& index, const QRect& rowRect,
                                         const QPoint& point) const {
    if (!index.isValid() || index.row() >= model_.rowCount()) return {};
    const WatchlistRow& row = model_.row(index.row());
    const auto g = layoutWatchlistRow(row, rowRect, fonts_, locked_);
    if (g.remove.contains(point)) return QStringLiteral("Remove ") + row.symbol;
    for (std::size_t i = 0; i < g.badges.size() && i < row.badges.size(); ++i)
        if (g.badges[i].contains(point)) return row.badges[i].help;
    return {};
}

bool WatchlistRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        const QString text = helpTextAt(index, option.rect, event->pos());
        // Hiding explicitly closes a tip left from a badge or icon once the pointer rests on a
        // part without help.
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(event->globalPos(), text, view);
        }
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace quillex::editors
