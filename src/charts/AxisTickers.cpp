/*
 * Turns an axis range into marks and label texts at the points where QCustomPlot calls its
 * tickers. The date ticker replaces the whole generation step, while the other two override a
 * single part of it: the text of one mark, or the choice of marks. The category ticker lets the
 * library pick the marks first, then drops those that would crowd, and remembers the step of its
 * latest pass.
 */
#include "charts/AxisTickers.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <utility>

namespace quillex::charts {

TimeAxisTicker::TimeAxisTicker(double spanDays, QTimeZone zone, QLocale locale)
    : spanDays_(spanDays),
      style_(timeAxisLabelFormat(spanDays)),
      zone_(std::move(zone)),
      locale_(std::move(locale)) {}

// The axis's own locale, number format and precision are ignored: zone, locale and label style are
// fixed at construction, so another span needs another ticker.
void TimeAxisTicker::generate(const QCPRange& range, const QLocale&, QChar, int,
                              QVector<double>& ticks, QVector<double>* subTicks,
                              QVector<QString>* tickLabels) {
    const std::vector<double> marks = timeAxisTicks(range.lower, range.upper, spanDays_, zone_);
    ticks = QVector<double>(marks.begin(), marks.end());
    // Data within one day holds no midnight: one mark in the middle still names the day.
    if (ticks.isEmpty() && std::isfinite(range.lower) && std::isfinite(range.upper) &&
        range.upper > range.lower) {
        const double middle = range.center();
        // A middle that yields an empty label gets no mark.
        if (!timeAxisLabel(middle, style_, zone_, locale_).isEmpty()) ticks.append(middle);
    }
    // The optional outputs are cleared first, as the caller may hand in vectors filled by an
    // earlier pass.
    if (subTicks) subTicks->clear();
    if (tickLabels) {
        tickLabels->clear();
        tickLabels->reserve(ticks.size());
        for (double tick : ticks) tickLabels->append(timeAxisLabel(tick, style_, zone_, locale_));
    }
}

ValueLabelTicker::ValueLabelTicker(ValueLabelFormatter format) : format_(std::move(format)) {}

QString ValueLabelTicker::getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                                       int precision) {
    // Calling an empty std::function throws, so without a formatter the library's number text is
    // used.
    if (!format_) return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    return format_(tick);
}

int CategoryAxisTicker::labelStride(double pixelsPerCategory, double labelWidth) {
    // Written as a negation so that NaN ends here too, keeping every label.
    if (!(pixelsPerCategory > 0) || !std::isfinite(labelWidth)) return 1;
    // With categories 10 px wide and a 34 px label, 40 px are needed: steps 1 and 2 give 10 and
    // 20, step 5 gives 50 and is returned.
    const double needed = labelWidth + kLabelGap;
    // 1, 2, 5, 10, 20, 50, …: a step a reader can follow, as automatic marks take.
    for (int magnitude = 1; magnitude <= 100000000; magnitude *= 10) {
        for (int factor : {1, 2, 5}) {
            const int stride = factor * magnitude;
            if (stride * pixelsPerCategory >= needed) return stride;
        }
    }
    return 1000000000;
}

QVector<double> CategoryAxisTicker::createTickVector(double tickStep, const QCPRange& range) {
    QVector<double> all = QCPAxisTickerText::createTickVector(tickStep, range);
    // Reset before the early return, so that currentStride() reports 1 when nothing is thinned.
    stride_ = 1;
    if (!axis_ || all.size() < 2 || range.size() <= 0) return all;
    const double length = axis_->orientation() == Qt::Horizontal ? axis_->axisRect()->width()
                                                                 : axis_->axisRect()->height();
    const QFontMetricsF metrics(axis_->tickLabelFont());
    double widest = 0;
    for (double key : all) {
        // Labels beside a vertical axis stack, so there their height decides, not their width.
        const QString& label = mTicks.value(key);
        widest = std::max(widest, axis_->orientation() == Qt::Horizontal
                                      ? metrics.horizontalAdvance(label)
                                      : metrics.height());
    }
    stride_ = labelStride(length / range.size(), widest);
    if (stride_ == 1) return all;
    QVector<double> kept;
    kept.reserve(all.size() / stride_ + 1);
    for (double key : all) {
        // The key itself is tested, not its place in the list: at step 5 the marks stay on 0, 5,
        // 10 whether the view starts at 0 or at 3.
        const double index = std::round(key);
        if (std::fmod(index, stride_) == 0) kept.append(key);
    }
    return kept;
}

}  // namespace quillex::charts
