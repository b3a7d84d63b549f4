#pragma once
// The small orange "Beta" tag shown next to features still in beta: bold caption text on a
// faint orange rounded fill, its text fitted to what lies under it.
#include <QWidget>

namespace quillex::widgets {

class BetaBadge : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHorizontalPadding = 5;
    static constexpr int kVerticalPadding = 2;
    static constexpr qreal kCornerRadius = 3;
    static constexpr qreal kFillOpacity = 0.14;

    explicit BetaBadge(QWidget* parent = nullptr);

    // The translucent fill its owner paints under it (a selected tile's tint; transparent for
    // none): the text is fitted to the badge's fill over it, on whichever plain surface.
    void setUnderlay(const QColor& fill);
    QColor underlay() const { return underlay_; }
    // The text colour as painted now.
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont badgeFont() const;
    QString text() const;

    QColor underlay_ = Qt::transparent;
};

}  // namespace quillex::widgets
