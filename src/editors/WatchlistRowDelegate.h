#pragma once
// Paints the watchlist editor's rows: the ticker, its cached-history badges, the company
// name (two lines at most), the reverse-split warning and, unless locked, the remove button.
// Rows are measured and painted from the model's prepared texts; nothing is looked up here.
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>
#include <vector>

#include "editors/WatchlistRows.h"

namespace quillex::editors {

class WatchlistRowsModel;

struct WatchlistRowFonts {
    QFont ticker;  // headline, fixed pitch
    QFont badge;   // caption 2, semibold
    QFont caption;
    int removeIconSize = 20;  // title 3

    static WatchlistRowFonts fromBase(const QFont& base);
};

// Where everything of one row goes inside rowRect (its height is ignored).
struct WatchlistRowGeometry {
    QRect ticker;
    std::vector<QRect> badges;  // one per badge, in badge order
    QRect name;                 // empty without a name
    QRect splitIcon;            // empty without a split line
    QRect split;
    QRect remove;  // empty while locked
    int height = 0;
};

WatchlistRowGeometry layoutWatchlistRow(const WatchlistRow& row, const QRect& rowRect,
                                        const WatchlistRowFonts& fonts, bool locked);

class WatchlistRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    WatchlistRowDelegate(const WatchlistRowsModel& model, QObject* parent = nullptr);

    void setLocked(bool locked) { locked_ = locked; }
    bool locked() const { return locked_; }
    const WatchlistRowFonts& fonts() const { return fonts_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The help text at a point of a row: a badge's, the remove button's, or empty.
    QString helpTextAt(const QModelIndex& index, const QRect& rowRect, const QPoint& point) const;

Q_SIGNALS:
    void removeRequested(const QString& symbol);

private:
    // The two icons, tinted once per size and pixel ratio rather than at every paint.
    const QPixmap& icon(const QString& name, const QColor& color, QSize size, qreal ratio) const;

    const WatchlistRowsModel& model_;
    WatchlistRowFonts fonts_;
    bool locked_ = false;
    struct CachedIcon {
        QString name;
        QSize size;
        qreal ratio = 0;
        QPixmap pixmap;
    };
    mutable std::vector<CachedIcon> icons_;
};

}  // namespace quillex::editors
