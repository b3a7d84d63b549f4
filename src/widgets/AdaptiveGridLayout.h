#pragma once
// A grid whose column count follows the width: as many columns of at least `minimumColumnWidth`
// as fit, max(1, ⌊(w + gap) / (min + gap)⌋), sharing the width equally. Items fill the grid row
// by row in insertion order. An item that expands horizontally fills its cell; any other is
// centred in it at its preferred width. Each row is as high as its tallest item; the layout
// reports its height for a width, so a scroll area's content grows as the window narrows.
#include <QLayout>
#include <QList>

namespace quillex::widgets {

class AdaptiveGridLayout : public QLayout {
    Q_OBJECT

public:
    AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing,
                       QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    // Columns for a width of content (inside the margins).
    static int columnCount(int width, int minimumColumnWidth, int columnSpacing);
    int columnCountForWidth(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int minimumColumnWidth_;
    int columnSpacing_;
    int rowSpacing_;
};

}  // namespace quillex::widgets
