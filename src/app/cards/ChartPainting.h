#pragma once
// Drawing helpers shared by the card's candle chart and indicator strip.
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QString>

#include "app/cards/CandlestickChartLayout.h"

namespace quillex::app {

QColor inkColor(ChartInk ink);

// A solid or dashed pen with flat caps and mitred joins (mitre limit 10), as every chart
// stroke uses.
QPen chartPen(const QColor& color, qreal width, qreal dashOn = 0, qreal dashOff = 0);

// A small price label centred on `centre`: the text in a 9-px bold fixed-pitch font, black,
// on the colour at 0.9 opacity in a rounded rectangle (radius 3), padded 4 by 1. It always
// takes the size of its text.
void priceTag(QPainter& painter, const QString& text, const QColor& color, QPointF centre);

// A filled triangle pointing up or down, about `size` pixels tall, centred on `centre`.
void paintTriangle(QPainter& painter, QPointF centre, qreal size, bool up, const QColor& color);

}  // namespace quillex::app
