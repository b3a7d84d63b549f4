#include "signals/ExitDistanceSnapshot.h"

#include <cstddef>
#include <cstdint>

#include "platform/NumberText.h"

namespace quillex::signals {

std::string ExitDistanceSnapshot::nearestSummary(std::span<const ExitDistanceSnapshot> rows) {
    if (rows.empty()) return {};
    // The first row of a stable largest-first sort: only a strictly larger key displaces the
    // current pick, so equal keys keep input order.
    auto key = [](const ExitDistanceSnapshot& row) { return row.progressToTP.value_or(-1.0); };
    std::size_t nearest = 0;
    double best = key(rows[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const double k = key(rows[i]);
        if (k > best) {
            best = k;
            nearest = i;
        }
    }
    if (rows.size() == 1) return rows[0].label;
    std::string text = rows[nearest].label;
    text += " · nearest of ";
    platform::appendInteger(text, static_cast<std::int64_t>(rows.size()));
    return text;
}

}  // namespace quillex::signals
