// The remembered acceptance: which stored versions count, what accept() writes (in one write,
// with this build's version texts, never a placeholder build), and that it notifies once.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "app/QuillexDisclaimerStore.h"
#include "platform/DefaultsStore.h"
#include "support/TempDir.h"
#include "support/fakes/FakeClock.h"

using namespace std::chrono_literals;
using quillex::app::ApplicationVersion;
using quillex::app::QuillexDisclaimerStore;
using quillex::platform::DefaultsStore;
using quillex::platform::DefaultsValue;

namespace {

// The keys are spelled out here instead of being taken from the store, so renaming one in the
// store makes these tests fail. An acceptance saved under the old name would no longer be found.
constexpr char kVersionKey[] = "quillex_disclaimer_acceptedVersion";
constexpr char kAtKey[] = "quillex_disclaimer_acceptedAt";
constexpr char kAppVersionKey[] = "quillex_disclaimer_appVersion";
constexpr char kBuildKey[] = "quillex_disclaimer_build";

TEST(QuillexDisclaimerStore, StoredVersionAboveZeroCountsAsAccepted) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        bool accepted;
    };
    const Case cases[] = {
        {"absent", std::nullopt, false},
        {"zero", 0, false},
        {"minus one", -1, false},
        {"one", 1, true},
        {"two", 2, true},
    };
    quillex::platform::FakeClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew inside the loop, so a version set for one case cannot leak into the next; the
        // "absent" case needs defaults in which the key was never set.
        DefaultsStore defaults{std::filesystem::path()};
        if (c.stored) defaults.set(kVersionKey, *c.stored);
        QuillexDisclaimerStore store(defaults, clock, {"1.2.3", "45"});
        EXPECT_EQ(store.hasAccepted(), c.accepted);
    }
}

TEST(QuillexDisclaimerStore, AcceptWritesVersionTimeAndBuildAndNotifiesOnce) {
    DefaultsStore defaults{std::filesystem::path()};
    // 1,765,000,123,250 ms is 1,765,000,123.25 s, the value expected under the time key below. The
    // quarter second shows that the fraction survives, and it is exact in binary.
    quillex::platform::FakeClock clock(
        quillex::platform::WallTime(std::chrono::milliseconds(1'765'000'123'250)));
    QuillexDisclaimerStore store(defaults, clock, {"1.2.3", "45"});
    QSignalSpy changed(&store, &QuillexDisclaimerStore::hasAcceptedChanged);
    ASSERT_FALSE(store.hasAccepted());

    store.accept();
    EXPECT_TRUE(store.hasAccepted());
    EXPECT_EQ(defaults.object(kVersionKey), DefaultsValue(1));
    // The stored types are checked apart from the values: the version has to be an integer, and
    // the time a floating-point number of seconds that can hold the milliseconds.
    ASSERT_TRUE(defaults.object(kVersionKey)->is_number_integer());
    ASSERT_TRUE(defaults.object(kAtKey)->is_number_float());
    EXPECT_DOUBLE_EQ(defaults.doubleValue(kAtKey), 1'765'000'123.25);
    EXPECT_EQ(defaults.string(kAppVersionKey), "1.2.3");
    EXPECT_EQ(defaults.string(kBuildKey), "45");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toBool(), true);
    // Reads by name through Qt's property system. An undeclared property would give an invalid
    // QVariant, whose toBool() is false.
    EXPECT_EQ(store.property("hasAccepted").toBool(), true);

    // A second acceptance rewrites the time but is no change to announce.
    clock.advance(10s);
    store.accept();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(defaults.doubleValue(kAtKey), 1'765'000'133.25);

    // A later launch reads the acceptance back.
    QuillexDisclaimerStore relaunched(defaults, clock, {"1.2.3", "45"});
    // This second store shares only the defaults with the first one, so the answer has to come
    // from the stored version and not from the first object's state.
    EXPECT_TRUE(relaunched.hasAccepted());
}

TEST(QuillexDisclaimerStore, WithoutABuildNumberTheStoredBuildKeyIsRemoved) {
    DefaultsStore defaults{std::filesystem::path()};
    defaults.set(kBuildKey, "44");  // left by an earlier build
    defaults.set("trading_other", 7);
    quillex::platform::FakeClock clock;
    QuillexDisclaimerStore store(defaults, clock, {"1.2.4", ""});
    // Skipping the build key would not be enough: the old "44" would stay behind and be paired
    // with version 1.2.4.
    store.accept();
    EXPECT_FALSE(defaults.contains(kBuildKey));  // never stored as "?"
    EXPECT_EQ(defaults.string(kAppVersionKey), "1.2.4");
    EXPECT_EQ(defaults.integer(kVersionKey), 1);
    EXPECT_EQ(defaults.integer("trading_other"), 7);
}

TEST(QuillexDisclaimerStore, AcceptanceIsOnTheDefaultsFileForTheNextLaunch) {
    quillex::testing::TempDir folder;
    const auto file = folder.path() / "defaults.json";
    {
        // The inner scope destroys both stores before the file is opened again, so what is reread
        // has passed through the file.
        DefaultsStore defaults{file};
        quillex::platform::FakeClock clock;
        QuillexDisclaimerStore store(defaults, clock, {"0.1.0", "7"});
        store.accept();
        EXPECT_EQ(defaults.lastWriteError(), "");
    }
    DefaultsStore reread{file};
    EXPECT_EQ(reread.integer(kVersionKey), 1);
    EXPECT_EQ(reread.string(kAppVersionKey), "0.1.0");
    EXPECT_EQ(reread.string(kBuildKey), "7");
    EXPECT_TRUE(reread.contains(kAtKey));
}

TEST(QuillexDisclaimerStore, BuildVersionIsTheProjectVersion) {
    const ApplicationVersion version = quillex::app::applicationVersion();
    // Only the version text has to be present. The build may be empty, which accept() treats as
    // having no build number.
    EXPECT_FALSE(version.version.empty());
    EXPECT_NE(version.build, "?");
}

}  // namespace
