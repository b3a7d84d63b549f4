#pragma once
// One live sample of the deployed capital. Live recording is never switched on in this
// application, so no sample is ever made; the capital views still read the (empty) list.
#include <memory>
#include <vector>

#include "platform/Uuid.h"

namespace quillex::session {

struct CapitalSample {
    platform::Uuid id;
    double timestamp = 0;  // Unix seconds
    double deployed = 0;
    int openPositions = 0;

    bool operator==(const CapitalSample&) const = default;
};

using CapitalSampleList = std::shared_ptr<const std::vector<CapitalSample>>;

}  // namespace quillex::session
