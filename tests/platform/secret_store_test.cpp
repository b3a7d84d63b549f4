// The machine-id reader, and the Secret Service back end against a real keyring (the test run
// starts gnome-keyring in a private D-Bus session) and against no Secret Service at all.
// libsecret first: GLib's headers use identifiers that Qt defines as macros.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <cstdlib>
#include <fstream>

#include "platform/MachineId.h"
#include "platform/SecretServiceStore.h"
#include "platform/SecretStore.h"
#include "support/TempDir.h"

using namespace quillex::platform;

namespace {

// An identifier is 32 hex digits in either case, with an optional final newline. The refused rows
// sit just outside that: 31 digits, a "g" as the last digit, and 32 digits split by a hyphen.
TEST(MachineId, ParsesOnlyARealIdentifier) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef\n", true},
        {"0123456789ABCDEF0123456789ABCDEF", true},
        {"00000000000000000000000000000000\n", false},  // not set up
        {"uninitialized\n", false},                     // first boot, not committed yet
        {"", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdeg", false},
        {"0123456789abcdef-0123456789abcdef", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseMachineId(c.text).has_value(), c.valid);
    }
    auto id = parseMachineId("0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(id);
    // Two digits make one byte, in text order: the leading "01" gives byte 0 and the trailing "ef"
    // gives byte 15, so 32 digits fill 16 bytes.
    EXPECT_EQ((*id)[0], 0x01);
    EXPECT_EQ((*id)[15], 0xef);

    quillex::testing::TempDir dir;
    EXPECT_FALSE(readMachineId(dir.path() / "missing"));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it.
    std::ofstream(dir.path() / "machine-id") << "fedcba9876543210fedcba9876543210\n";
    EXPECT_TRUE(readMachineId(dir.path() / "machine-id"));
}

// An unset variable and an empty one both count as no bus. Nothing is contacted, so true only
// means that an address is given.
bool haveSessionBus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && *bus != '\0';
}

// A new random id on each call keeps a test's items apart from those of other tests and earlier
// runs in the same keyring.
std::string uniqueService() {
    return "io.quillex.test-" + QUuid::createUuid().toString(QUuid::Id128).toStdString() +
           ".secrets";
}

// GoogleTest builds a new fixture for each test, so every test gets its own store object and its
// own pair of service names.
class SecretServiceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveSessionBus())
            GTEST_SKIP() << "needs a Secret Service: run inside dbus-run-session with "
                            "gnome-keyring (scripts/test.sh)";
    }
    // This runs even when SetUp skipped the test or an ASSERT ended it early. Hence the bus is
    // checked again, and items from a failed test are still removed.
    void TearDown() override {
        if (haveSessionBus()) {
            store.removeAll(service);
            store.removeAll(otherService);
        }
    }
    SecretServiceStore store;
    std::string service = uniqueService();
    std::string otherService = uniqueService();
};

TEST_F(SecretServiceStoreTest, WritesReplacesListsAndRemovesItems) {
    auto missing = store.read(service, "vault");
    ASSERT_EQ(missing.status, SecretStatus::notFound) << missing.error;

    ASSERT_TRUE(store.write(service, "vault", R"({"a":"1"})", "test").ok);
    ASSERT_TRUE(store.write(service, "vault", R"({"a":"2"})", "test").ok);  // replaced in place
    ASSERT_TRUE(store.write(service, "deviceId", "DEV", "test").ok);
    // The same key under a second service shows that an item is found by service and key together.
    // The last check of this test relies on it.
    ASSERT_TRUE(store.write(otherService, "vault", "other", "test").ok);

    auto read = store.read(service, "vault");
    EXPECT_EQ(read.status, SecretStatus::ok);
    EXPECT_EQ(read.data, R"({"a":"2"})");

    auto all = store.readAll(service);
    ASSERT_EQ(all.status, SecretStatus::ok);
    // The whole map is compared: "vault" appears once with its second text, and the item of the
    // other service is not listed.
    EXPECT_EQ(all.items,
              (std::map<std::string, std::string>{{"deviceId", "DEV"}, {"vault", R"({"a":"2"})"}}));

    EXPECT_TRUE(store.remove(service, "deviceId").ok);
    EXPECT_TRUE(store.remove(service, "deviceId").ok);  // nothing left to remove is fine
    EXPECT_EQ(store.read(service, "deviceId").status, SecretStatus::notFound);
    EXPECT_TRUE(store.removeAll(service).ok);
    EXPECT_EQ(store.readAll(service).items.size(), 0u);
    EXPECT_EQ(store.read(otherService, "vault").data, "other");  // other services untouched
}

TEST_F(SecretServiceStoreTest, KeepsUnicodeAndBinarySafeTexts) {
    // The text mixes characters of two, three and four UTF-8 bytes with quotes and a backslash, so
    // any re-encoding or escaping left in the stored item would show in the comparison.
    const std::string text = "k\u00e9y \u2014 \xF0\x9F\x94\x91 with \"quotes\" and \\";
    ASSERT_TRUE(store.write(service, "vault", text, "test").ok);
    EXPECT_EQ(store.read(service, "vault").data, text);
}

// Runs in a child process whose session bus address leads nowhere.
TEST(SecretServiceStoreChild, DISABLED_NoSecretService) {
    // The DISABLED_ prefix keeps this out of a normal run, where a working bus would make its
    // checks fail. The parent test below selects it by its full name, so renaming one means
    // changing the other.
    SecretServiceStore store;
    auto read = store.read("io.quillex.nobus.secrets", "vault");
    // The status must differ from notFound, otherwise a caller would take an unreachable keyring
    // for an empty one.
    EXPECT_EQ(read.status, SecretStatus::unavailable);
    EXPECT_FALSE(read.error.empty());
    EXPECT_EQ(store.readAll("io.quillex.nobus.secrets").status, SecretStatus::unavailable);
    auto written = store.write("io.quillex.nobus.secrets", "vault", "{}", "test");
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(written.error.empty());
    EXPECT_FALSE(store.remove("io.quillex.nobus.secrets", "vault").ok);
    EXPECT_FALSE(store.removeAll("io.quillex.nobus.secrets").ok);
}

// Starts this same test program again with a changed environment. GLib shares one session bus
// connection within a process, so a new process is the way to begin without one, and the parent's
// own bus address stays as it was.
TEST(SecretServiceStoreUnavailable, EveryCallSaysTheKeyringDidNotAnswer) {
    quillex::testing::TempDir dir;
    auto env = QProcessEnvironment::systemEnvironment();
    // The path lies in a new temporary folder where no socket was created, so connecting fails.
    // insert() replaces the address inherited from the parent.
    env.insert("DBUS_SESSION_BUS_ADDRESS",
               QString::fromStdString("unix:path=" + (dir.path() / "no-bus").string()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=SecretServiceStoreChild.DISABLED_NoSecretService"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone isn't enough: a run in which the test was skipped also ends with 0. This
    // text shows that one test really ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Runs in a child process with its own D-Bus session and keyring, so locking the keyring
// cannot disturb other tests.
TEST(SecretServiceStoreChild, DISABLED_LockedKeyring) {
    SecretServiceStore store;
    const std::string service = uniqueService();
    // An item is stored while the keyring is still unlocked, so that the later read has something
    // the lock withholds.
    ASSERT_TRUE(store.write(service, "vault", "stored", "test").ok);

    GError* error = nullptr;
    SecretService* connection = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(connection, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        connection, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // A one-element list on the stack: zero initialisation leaves next and prev null. It only
    // borrows the collection and must not be passed to g_list_free.
    GList objects{};
    objects.data = collection;
    // The call returns how many objects were locked, so 1 means that the collection itself was.
    ASSERT_EQ(secret_service_lock_sync(connection, &objects, nullptr, nullptr, &error), 1);
    // These drop only this test's references. The lock is state of the keyring daemon and outlasts
    // them.
    g_object_unref(collection);
    g_object_unref(connection);

    // The desktop cannot show an unlock prompt here, so the collection stays locked: neither
    // the stored item nor a missing one may read as "no item".
    EXPECT_EQ(store.read(service, "vault").status, SecretStatus::unavailable);
    EXPECT_EQ(store.read(service, "missing").status, SecretStatus::unavailable);
    EXPECT_EQ(store.readAll(service).status, SecretStatus::unavailable);
    EXPECT_FALSE(store.write(service, "vault", "replaced", "test").ok);
}

TEST(SecretServiceStoreUnavailable, LockedKeyringIsNotAnEmptyKeyring) {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon";
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    // With no display named, no unlock prompt can appear, which the child test depends on.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // A keyring of its own: the surrounding session's keyring files have another password.
    quillex::testing::TempDir home;
    env.insert("HOME", QString::fromStdString(home.path().string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home.path() / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.path() / "config").string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // dbus-run-session starts a private bus and runs the shell on it. The shell pipes a password
    // without a newline to the keyring daemon, which unlocks with it, and only if that succeeds
    // does exec replace the shell with this test program. The second "sh" becomes $0, so "$@"
    // holds the program and its two flags. The program's exit code comes back through
    // dbus-run-session to the check below.
    child.start("dbus-run-session",
                {"--", "sh", "-c",
                 "printf %s pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
                 "exec \"$@\"",
                 "sh", QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests",
                 "--gtest_filter=SecretServiceStoreChild.DISABLED_LockedKeyring"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
