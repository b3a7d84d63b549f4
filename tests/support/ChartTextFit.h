#pragma once
// Chart texts a user cannot read whole: every visible text item of every chart under a widget
// (rule and bar annotations), measured where the chart's last replot put it, must lie inside
// its chart. Header-only; include it from tests that link the charts.
#include <QRectF>
#include <QWidget>
#include <string>
#include <vector>

#include "charts/QCustomPlot.h"
#include "support/ViewFit.h"

namespace quillex::testing {

inline std::vector<TextFitProblem> chartTextsOutside(const QWidget& root) {
    std::vector<TextFitProblem> problems;
    QList<const QCustomPlot*> plots = root.findChildren<const QCustomPlot*>();
    if (const auto* self = qobject_cast<const QCustomPlot*>(&root)) plots.push_back(self);
    for (const QCustomPlot* plot : plots) {
        if (!plot->isVisible()) continue;
        for (int i = 0; i < plot->itemCount(); ++i) {
            const auto* text = qobject_cast<const QCPItemText*>(plot->item(i));
            if (!text || !text->visible() || text->text().isEmpty()) continue;
            // A text clipped to its axis rect shows only inside it.
            const QRect clip = text->clipToAxisRect() && text->clipAxisRect()
                                   ? text->clipAxisRect()->rect()
                                   : plot->rect();
            const QRectF area = QRectF(clip).adjusted(-0.5, -0.5, 0.5, 0.5);
            const QRectF box(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition());
            if (!area.contains(box.normalized()))
                problems.push_back(
                    {widgetPath(plot, &root), text->text().toStdString(),
                     "painted at " + std::to_string(int(box.top())) + ".." +
                         std::to_string(int(box.bottom())) + " × " +
                         std::to_string(int(box.left())) + ".." + std::to_string(int(box.right())) +
                         " outside " + std::to_string(clip.top()) + ".." +
                         std::to_string(clip.bottom()) + " × " + std::to_string(clip.left()) +
                         ".." + std::to_string(clip.right())});
        }
    }
    return problems;
}

// Labels, buttons and chart texts together: what the view tests check before a screenshot.
inline std::vector<TextFitProblem> unreadableTexts(const QWidget& root) {
    std::vector<TextFitProblem> problems = clippedTexts(root);
    for (auto& p : chartTextsOutside(root)) problems.push_back(std::move(p));
    return problems;
}

// A chart's texts for the contrast walk (lowContrastTexts): the plot paints them into its own
// buffer, so they are painted again onto the device.
inline bool paintChartTexts(QWidget& widget, QPaintDevice& device) {
    auto* plot = qobject_cast<QCustomPlot*>(&widget);
    if (plot == nullptr) return false;
    QCPPainter painter(&device);
    plot->toPainter(&painter, plot->width(), plot->height());
    return true;
}

}  // namespace quillex::testing
