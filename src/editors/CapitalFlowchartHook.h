#pragma once
// The Capital section's disclosure group shows the charts' flowchart of the two-pass capital
// cap. The section reaches it only through this hook, so the flowchart can be supplied by
// whichever library draws it: start-up installs a factory; until one is installed the group
// holds its explanation text alone.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillex::editors {

struct CapitalFlowchart {
    QWidget* view = nullptr;  // owned by the parent the factory was given
    // The number of cards a Run All replays (the flowchart shows it on its card stack).
    std::function<void(std::optional<std::int64_t> cardCount)> setCardCount;
};

using CapitalFlowchartFactory = std::function<CapitalFlowchart(QWidget* parent)>;

// Main thread; affects sheets built afterwards. An empty factory removes it.
void installCapitalFlowchartFactory(CapitalFlowchartFactory factory);
const CapitalFlowchartFactory& capitalFlowchartFactory();

}  // namespace quillex::editors
