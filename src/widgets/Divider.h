#pragma once
// A one-pixel horizontal rule between stacked parts of a view, in a faint text colour so it
// shows on light and dark palettes alike.
#include <QWidget>

namespace quillex::widgets {

class Divider : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kOpacity = 0.15;

    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quillex::widgets
