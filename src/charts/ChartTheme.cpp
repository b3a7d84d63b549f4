#include "charts/ChartTheme.h"

#include "charts/QCustomPlot.h"
#include "widgets/FontRoles.h"
#include "widgets/Theme.h"

namespace quillex::charts {

using widgets::FontRole;
using widgets::roleFont;
using widgets::Theme;

QPen ChartTheme::axisPen(const QPalette& palette) {
    return QPen(Theme::fill(palette, kAxisOpacity), 1);
}

QPen ChartTheme::gridPen(const QPalette& palette) {
    return QPen(Theme::fill(palette, kGridOpacity), 1, Qt::SolidLine);
}

QPen ChartTheme::tickPen(const QPalette& palette) {
    return QPen(Theme::fill(palette, kAxisOpacity), 1);
}

QFont ChartTheme::tickLabelFont() {
    return roleFont(FontRole::caption2);
}

QColor ChartTheme::tickLabelColor(const QPalette& palette) {
    // Caption-sized: with the margin such text needs on the window the chart takes.
    return Theme::forFont(Theme::secondary(palette), {Theme::windowBackground(palette)},
                          tickLabelFont());
}

QFont ChartTheme::annotationFont() {
    return roleFont(FontRole::caption2);
}

QFont ChartTheme::axisTitleFont() {
    // Drawn turned on its side, the title loses the hinting that keeps thin strokes on whole
    // pixels: bold, its strokes still show their colour.
    return roleFont(FontRole::caption2, QFont::Bold);
}

void ChartTheme::apply(QCustomPlot& plot, const QPalette& palette) {
    // The plot's buffer is opaque: it takes the window colour the chart sits on.
    plot.setBackground(Theme::windowBackground(palette));
    plot.axisRect()->setBackground(Qt::NoBrush);
    for (QCPAxis* axis : plot.axisRect()->axes()) {
        axis->setBasePen(axisPen(palette));
        axis->setTickPen(tickPen(palette));
        axis->setSubTicks(false);
        axis->setTickLengthIn(0);
        axis->setTickLengthOut(kTickLength);
        axis->setTickLabelFont(tickLabelFont());
        axis->setTickLabelColor(tickLabelColor(palette));
        axis->setLabelFont(axisTitleFont());
        axis->setLabelColor(tickLabelColor(palette));
        axis->grid()->setPen(gridPen(palette));
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    plot.legend->setFont(roleFont(FontRole::caption));
    plot.legend->setTextColor(Theme::forFont(Theme::secondary(palette),
                                             {Theme::windowBackground(palette)},
                                             roleFont(FontRole::caption)));
    plot.legend->setBrush(Qt::NoBrush);
    plot.legend->setBorderPen(Qt::NoPen);
}

}  // namespace quillex::charts
