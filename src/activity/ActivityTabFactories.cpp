/*
 * Builds the pane's tab bodies, passing each the parts of the context it needs and leaving
 * ownership to the Qt parent. The context is read only during the call, so anything a body uses
 * later is captured by value or by the address of an object that must outlive it.
 */
#include "activity/ActivityTabFactories.h"

#include "activity/SummaryTabBody.h"
#include "activity/SymbolsTabBody.h"
#include "activity/TimelineTabBody.h"
#include "activity/TradeLogTabBody.h"

namespace quillex::activity {

ActivityTabBody* makeSummaryTabBody(const ActivityTabContext& context, QWidget* parent) {
    SummaryTabBody::Sources sources;
    sources.coordinator = &context.coordinator;
    sources.settings = &context.settings;
    sources.clock = &context.clock;
    if (context.compoundingSnapshot) {
        // The getter is copied into the lambda, so it doesn't depend on the context staying alive.
        // A null snapshot becomes nullopt; otherwise the shared object is copied out.
        sources.compoundingSnapshot = [snapshot = context.compoundingSnapshot]()
            -> std::optional<capital::BacktestCompoundingSnapshot> {
            const auto current = snapshot();
            if (!current) return std::nullopt;
            return *current;
        };
    }
    return new SummaryTabBody(std::move(sources), parent);
}

ActivityTabBody* makeSymbolsTabBody(const ActivityTabContext& context, QWidget* parent) {
    return new SymbolsTabBody(parent, context.clock);
}

ActivityTabBody* makeTimelineTabBody(const ActivityTabContext& context, QWidget* parent) {
    return new TimelineTabBody(parent, context.clock);
}

ActivityTabBody* makeTradeLogTabBody(const ActivityTabContext& context, QWidget* parent) {
    auto* body = new TradeLogTabBody(&context.settings,
                                     context.logSort ? *context.logSort : LogSortMode::bestByCard,
                                     parent, context.clock);
    // The pointer is written on later picks, so its target must outlive the body. With none, the
    // log starts at bestByCard and picks aren't kept.
    if (LogSortMode* logSort = context.logSort) {
        QObject::connect(body, &TradeLogTabBody::logSortPicked, body,
                         [logSort](LogSortMode mode) { *logSort = mode; });
    }
    return body;
}

}  // namespace quillex::activity
