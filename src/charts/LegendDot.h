#pragma once
// A filled circle of a chart legend, `diameter` pixels wide.
#include <QColor>
#include <QWidget>

namespace quillex::charts {

class LegendDot final : public QWidget {
public:
    LegendDot(const QColor& color, int diameter, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

}  // namespace quillex::charts
