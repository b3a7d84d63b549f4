#pragma once
// Prepares a deployed-capital curve for a plot of a given width: the events' time span is cut
// into equal buckets (a few per pixel column) and each bucket keeps its first, lowest, highest
// and last event, in time order. Every column's extremes survive, so the drawn peak and trough
// are the true ones, while a jagged curve of 10^6 events becomes a few thousand points that
// draw quickly; the fill takes only each bucket's highest event. Pure, one pass over sorted events
// (unsorted ones are stably sorted by time first), safe on any thread.
#include <QSharedPointer>
#include <span>

#include "charts/QCustomPlot.h"
#include "session/DeploymentEvent.h"

namespace quillex::charts {

struct DeployedSeries {
    QSharedPointer<QCPGraphDataContainer> data;  // sorted by time
    // The fill's outline: each bucket's highest event (the area under a curve in a column
    // reaches its highest point), with the first and last events; the same as data when the
    // list was kept whole.
    QSharedPointer<QCPGraphDataContainer> envelope;
    // The mean of the buckets' (highest - lowest) over the whole value range, 0..1: how far
    // the curve swings inside one bucket.
    double meanBucketSwing = 0;
    double firstTime = 0;
    double lastTime = 0;
    std::size_t sourceCount = 0;
};

// buckets below 1 count as 1. A list of at most 4 × buckets events is kept whole.
DeployedSeries reduceDeployedSeries(std::span<const session::DeploymentEvent> events, int buckets);

}  // namespace quillex::charts
