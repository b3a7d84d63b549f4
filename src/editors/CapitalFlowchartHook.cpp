/*
 * Holds one factory in a function-local static, empty at first; installing replaces it in place,
 * so a reference handed out earlier sees the new one.
 */
#include "editors/CapitalFlowchartHook.h"

#include <utility>

namespace quillex::editors {
namespace {

CapitalFlowchartFactory& installedFactory() {
    static CapitalFlowchartFactory factory;
    return factory;
}

}  // namespace

void installCapitalFlowchartFactory(CapitalFlowchartFactory factory) {
    installedFactory() = std::move(factory);
}

const CapitalFlowchartFactory& capitalFlowchartFactory() {
    return installedFactory();
}

}  // namespace quillex::editors
