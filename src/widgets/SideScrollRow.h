#pragma once
// A row that scrolls sideways when its content (at its minimum width) is wider than the room
// it gets, instead of squeezing the content's texts: the scroll bar shows under the row only
// then, and the row is as tall as its content plus that bar.
#include <QScrollArea>

namespace quillex::widgets {

class SideScrollRow : public QScrollArea {
    Q_OBJECT

public:
    // Takes ownership of content.
    explicit SideScrollRow(QWidget* content, QWidget* parent = nullptr);

    bool isScrolling() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHeight();
};

}  // namespace quillex::widgets
