/*
 * Paints the mini chart from stored state: the setters keep their values and request a repaint,
 * and paintEvent builds the paths later. Line, area and rule all go through mapToWidget, so they
 * share one scale. That scale is worked out from the current points and rule on each call, so no
 * setter has to refresh it.
 */
#include "charts/Sparkline.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "widgets/Theme.h"

namespace quillex::charts {
namespace {

constexpr int kMinimumWidth = 120;

// Gives mapToWidget a width it can divide by: a flat range at 5 becomes 4.5 to 5.5, which centres
// its points. A reversed range is replaced too, around its lower end.
SparklineRange nonEmpty(SparklineRange range) {
    if (range.upper > range.lower) return range;
    return {range.lower - 0.5, range.lower + 0.5};
}

}  // namespace

Sparkline::Sparkline(QWidget* parent) : QWidget(parent), lineColor_(widgets::Theme::cyan()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(kHeight);
    setMinimumWidth(kMinimumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Sparkline::setPoints(std::vector<QPointF> points) {
    points_ = std::move(points);
    update();
}

void Sparkline::setLine(const QColor& color, qreal width, Interpolation interpolation) {
    lineColor_ = color;
    lineWidth_ = width;
    interpolation_ = interpolation;
    update();
}

void Sparkline::setArea(std::optional<QColor> fill) {
    area_ = fill;
    update();
}

void Sparkline::setRule(std::optional<SparklineRule> rule) {
    rule_ = std::move(rule);
    update();
}

void Sparkline::setKeyDomain(std::optional<SparklineRange> domain) {
    keyDomain_ = domain;
    update();
}

void Sparkline::setValueDomain(std::optional<SparklineRange> domain) {
    valueDomain_ = domain;
    update();
}

SparklineRange Sparkline::keyDomain() const {
    if (keyDomain_) return nonEmpty(*keyDomain_);
    if (points_.empty()) return {0, 1};
    // Reads the extremes off the two ends without a search, which relies on ascending x.
    return nonEmpty({points_.front().x(), points_.back().x()});
}

SparklineRange Sparkline::valueDomain() const {
    if (valueDomain_) return nonEmpty(*valueDomain_);
    // Starting from 0 keeps the baseline in view: values 3 to 8 give 0 to 8, and all zeros end as
    // -0.5 to 0.5.
    SparklineRange range{0, 0};
    for (const QPointF& point : points_) {
        if (!std::isfinite(point.y())) continue;
        range.lower = std::min(range.lower, point.y());
        range.upper = std::max(range.upper, point.y());
    }
    if (rule_ && std::isfinite(rule_->value)) {
        range.lower = std::min(range.lower, rule_->value);
        range.upper = std::max(range.upper, rule_->value);
    }
    return nonEmpty(range);
}

QPointF Sparkline::mapToWidget(QPointF point) const {
    const SparklineRange keys = keyDomain();
    const SparklineRange values = valueDomain();
    const qreal x = (point.x() - keys.lower) / (keys.upper - keys.lower) * width();
    // Widget y grows downwards, hence the subtraction: in a 0 to 10 domain at height 34, value 2.5
    // lands at y 25.5.
    const qreal y =
        height() - (point.y() - values.lower) / (values.upper - values.lower) * height();
    return {x, y};
}

QColor Sparkline::ruleColor() const {
    if (!rule_) return {};
    return rule_->color.isValid() ? rule_->color : widgets::Theme::secondary(palette());
}

QSize Sparkline::sizeHint() const {
    return {kMinimumWidth, kHeight};
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    if (points_.size() >= 2) {
        QPainterPath line;
        line.moveTo(mapToWidget(points_.front()));
        for (std::size_t i = 1; i < points_.size(); ++i) {
            const QPointF next = mapToWidget(points_[i]);
            // Moves sideways at the old height first, so (0,1) to (2,3) passes through (2,1)
            // before it jumps.
            if (interpolation_ == Interpolation::stepHold) {
                line.lineTo(next.x(), line.currentPosition().y());
            }
            line.lineTo(next);
        }
        if (area_) {
            // The area closes a copy of the line along the zero level, so the stroke below does
            // not outline the baseline. A fixed domain without 0 can put that level outside the
            // widget, where the clip cuts the fill.
            const qreal zero = mapToWidget({0, 0}).y();
            QPainterPath area = line;
            area.lineTo(line.currentPosition().x(), zero);
            area.lineTo(mapToWidget(points_.front()).x(), zero);
            area.closeSubpath();
            painter.fillPath(area, *area_);
        }
        painter.strokePath(line,
                           QPen(lineColor_, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    }
    if (rule_) {
        QPen pen(widgets::Theme::withOpacity(ruleColor(), rule_->opacity), rule_->width);
        pen.setCapStyle(Qt::FlatCap);
        if (!rule_->dash.isEmpty() && rule_->width > 0) {
            QVector<qreal> pattern;
            // QPen counts dash lengths in pen widths, so 4 px at width 2 becomes 2.
            for (qreal length : rule_->dash) pattern.append(length / rule_->width);
            pen.setDashPattern(pattern);
        }
        painter.setPen(pen);
        const qreal y = mapToWidget({0, rule_->value}).y();
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

}  // namespace quillex::charts
