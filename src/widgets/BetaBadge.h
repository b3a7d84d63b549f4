#pragma once
// The small orange "Beta" tag shown next to features still in beta: bold caption text on a
// faint orange rounded fill.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont badgeFont() const;
    QString text() const;
};

}  // namespace quillex::widgets
