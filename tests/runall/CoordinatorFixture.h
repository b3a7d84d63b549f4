/*
 * Gives each test a coordinator whose callbacks lead back into the fixture's own members.
 * Compounding is read from the member at each call, so a test can change it between steps. Both
 * hooks append to the same list, which therefore also shows the order of holds, releases and merge
 * changes.
 */
#pragma once
// A fresh coordinator over an in-memory settings store, a compounding reading the test sets
// and recording keep-awake and merge hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DefaultsStore.h"
#include "runall/BacktestRunAllCoordinator.h"
#include "settings/TradingSettingsStore.h"
#include "support/fakes/RecordingDefaultsWriter.h"

namespace quillex::runall {

class CoordinatorFixture : public ::testing::Test {
protected:
    CoordinatorFixture() {
        BacktestRunAllCoordinator::Collaborators c;
        c.settings = &settings;
        c.compounding = [this] { return compounding; };
        c.setActivityReason = [this](bool active, const std::string& reason) {
            hookCalls.push_back((active ? "hold " : "release ") + reason);
        };
        c.setMergesDeferred = [this](bool deferred) {
            hookCalls.push_back(deferred ? "defer merges" : "allow merges");
        };
        coordinator = std::make_unique<BacktestRunAllCoordinator>(std::move(c));
    }

    // Members are built in this order, each from those above it, and the coordinator goes first on
    // destruction, while what its callbacks capture still exists.
    platform::DefaultsStore defaults{{}};
    quillex::testing::RecordingDefaultsWriter writer{defaults};
    settings::TradingSettingsStore settings{writer, defaults};
    CompoundingReading compounding;
    std::vector<std::string> hookCalls;  // main thread only
    std::unique_ptr<BacktestRunAllCoordinator> coordinator;
};

}  // namespace quillex::runall
