#include "charts/AxisTickers.h"

#include <utility>

namespace quillex::charts {

TimeAxisTicker::TimeAxisTicker(double spanDays, QTimeZone zone, QLocale locale)
    : spanDays_(spanDays),
      style_(timeAxisLabelFormat(spanDays)),
      zone_(std::move(zone)),
      locale_(std::move(locale)) {}

void TimeAxisTicker::generate(const QCPRange& range, const QLocale&, QChar, int,
                              QVector<double>& ticks, QVector<double>* subTicks,
                              QVector<QString>* tickLabels) {
    const std::vector<double> marks = timeAxisTicks(range.lower, range.upper, spanDays_, zone_);
    ticks = QVector<double>(marks.begin(), marks.end());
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
    if (!format_) return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    return format_(tick);
}

}  // namespace quillex::charts
