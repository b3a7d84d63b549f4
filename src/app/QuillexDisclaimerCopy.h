#pragma once
// The fixed texts of the risk disclosure.
#include <QString>
#include <vector>

namespace quillex::app {

// The disclosure's version: stored on acceptance and shown in the review heading.
inline constexpr int disclaimerVersion = 1;

struct QuillexDisclaimerCopy {
    struct Section {
        QString title;
        QString body;
    };
    // The seven sections in reading order, built once.
    static const std::vector<Section>& sections();
};

}  // namespace quillex::app
