#pragma once
// The two axis tickers the charts use: dates at the time-axis marks in the user's zone, and
// value marks with the chart's own label text.
#include <QLocale>
#include <QTimeZone>
#include <functional>

#include "charts/QCustomPlot.h"
#include "charts/TimeAxis.h"

namespace quillex::charts {

// When the range holds no mark (data within one day), one mark in its middle names the day.
class TimeAxisTicker : public QCPAxisTicker {
public:
    TimeAxisTicker(double spanDays, QTimeZone zone, QLocale locale);
    double spanDays() const { return spanDays_; }
    DateLabelStyle labelStyle() const { return style_; }

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override;

private:
    double spanDays_;
    DateLabelStyle style_;
    QTimeZone zone_;
    QLocale locale_;
};

using ValueLabelFormatter = std::function<QString(double)>;

class ValueLabelTicker : public QCPAxisTicker {
public:
    explicit ValueLabelTicker(ValueLabelFormatter format);

protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    ValueLabelFormatter format_;
};

// Category labels at whole keys that thin out when the categories are narrower than their
// labels: only every 1st, 2nd, 5th, 10th, 20th, … category keeps its mark, the smallest step
// at which the widest label fits, so labels never overlap.
class CategoryAxisTicker : public QCPAxisTickerText {
public:
    static constexpr int kLabelGap = 6;  // pixels between neighbouring labels

    explicit CategoryAxisTicker(QCPAxis* axis) : axis_(axis) {}
    // The step for categories `pixelsPerCategory` wide whose widest label is `labelWidth`.
    static int labelStride(double pixelsPerCategory, double labelWidth);
    int currentStride() const { return stride_; }

protected:
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

private:
    QCPAxis* axis_;
    int stride_ = 1;
};

}  // namespace quillex::charts
