// The vault in a real desktop keyring (gnome-keyring in the test run's private D-Bus session):
// what one process saves, the next reads; and with no Secret Service the vault says it is
// unavailable and writes nothing anywhere instead of falling back to a file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QUuid>
#include <cstdlib>
#include <filesystem>

#include "platform/ApplicationIdentifier.h"
#include "platform/SecretServiceStore.h"
#include "platform/SecretStore.h"
#include "settings/SecretsVault.h"
#include "support/TempDir.h"

using quillex::platform::SecretServiceStore;
using quillex::settings::SecretsVault;

namespace {

// An address that is set but empty counts as no bus. Only the variable is looked at: a bus with no
// Secret Service behind it passes here and shows up later as a refused save.
bool haveSessionBus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus != nullptr && *bus != '\0';
}

struct ChildRun {
    // Stays -1 unless the child finished and reported one passed test, so comparing with 0 is
    // enough for the callers.
    int exitCode = -1;
    std::string output;
};

// Runs one disabled test of this program in a fresh process.
ChildRun runChild(const QString& test, const QProcessEnvironment& env,
                  const QString& workingDir = {}) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty()) child.setWorkingDirectory(workingDir);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test});
    ChildRun run;
    // False both for a child that did not start and for one still running after 120000 ms. The
    // output is then empty, and the QProcess destructor kills a child that still runs.
    if (!child.waitForFinished(120000)) return run;
    run.output = QString::fromUtf8(child.readAll()).toStdString();
    // A filter that matches no test still ends with exit code 0, so a renamed child test would
    // look like a success. The summary line must say that one test passed before the exit code
    // counts.
    run.exitCode =
        run.output.find("[  PASSED  ] 1 test") == std::string::npos ? -1 : child.exitCode();
    return run;
}

// --- child processes ------------------------------------------------------------------------

TEST(SecretsVaultChild, DISABLED_ReadsWhatThePreviousProcessSaved) {
    const char* identifier = std::getenv("QUILLEX_TEST_APP_ID");
    ASSERT_NE(identifier, nullptr);
    // Set before this process first calls shared(); the service name check below fails if the
    // vault did not pick it up.
    quillex::platform::setApplicationIdentifier(identifier);
    SecretsVault& vault = SecretsVault::shared();
    EXPECT_EQ(vault.serviceName(), std::string(identifier) + ".secrets");
    // The parent saved this value with two leading spaces and a newline; the keyring holds it
    // trimmed.
    EXPECT_EQ(vault.value("alpacaKeyID"), "PKTEST123");
    EXPECT_EQ(vault.value("alpacaSecretKey"), "s3cr3t/with+chars");
    EXPECT_EQ(vault.value("deviceId"), std::nullopt);
}

TEST(SecretsVaultChild, DISABLED_NoSecretService) {
    quillex::platform::setApplicationIdentifier("io.quillex.test-nobus");
    SecretsVault& vault = SecretsVault::shared();
    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);
    auto contents = vault.contents();
    EXPECT_FALSE(contents.entries);
    EXPECT_FALSE(contents.error.empty());
    auto saved = vault.setValues({{"alpacaKeyID", "PK"}, {"alpacaSecretKey", "SECRET"}});
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.empty());
    EXPECT_EQ(vault.value("alpacaKeyID"), std::nullopt);  // asked again, still nothing
    std::string id = vault.deviceIdentifier(std::nullopt);
    // A UUID in text form: 32 hex digits and 4 hyphens. With nothing stored, the equal second
    // answer can only come from this process's memory.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(vault.deviceIdentifier(std::nullopt), id);
}

// --- parent tests ---------------------------------------------------------------------------

TEST(SecretsVaultKeyring, SavedKeysSurviveARestart) {
    if (!haveSessionBus())
        GTEST_SKIP() << "needs a Secret Service: run inside dbus-run-session with gnome-keyring "
                        "(scripts/test.sh)";
    // A fresh name for each run keeps items left by another run out of this one. Id128 gives 32
    // hex digits without braces or hyphens.
    const std::string identifier =
        "io.quillex.test-" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
    auto keyring = std::make_shared<SecretServiceStore>();
    {
        SecretsVault vault(keyring, identifier + ".secrets");
        auto saved = vault.setValues(
            {{"alpacaKeyID", "  PKTEST123\n"}, {"alpacaSecretKey", "s3cr3t/with+chars"}});
        ASSERT_TRUE(saved.ok) << saved.error;
    }
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLEX_TEST_APP_ID", QString::fromStdString(identifier));
    ChildRun run = runChild("SecretsVaultChild.DISABLED_ReadsWhatThePreviousProcessSaved", env);
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // Clearing both keys deletes the item.
    {
        SecretsVault vault(keyring, identifier + ".secrets");
        ASSERT_TRUE(vault.setValues({{"alpacaKeyID", ""}, {"alpacaSecretKey", " "}}).ok);
    }
    // The status must be notFound, which tells a deleted item from one that is present but holds
    // no entries.
    EXPECT_EQ(keyring->read(identifier + ".secrets", "vault").status,
              quillex::platform::SecretStatus::notFound);
    // Failed EXPECT checks do not end the test, so this still clears whatever they found left
    // under the service.
    keyring->removeAll(identifier + ".secrets");
}

TEST(SecretsVaultKeyring, WithoutASecretServiceNothingIsWrittenAnywhere) {
    quillex::testing::TempDir root;
    const auto home = root.path() / "home";
    for (const char* sub : {"home", "data", "config", "cache", "state", "run", "tmp", "cwd"})
        std::filesystem::create_directories(root.path() / sub);
    std::filesystem::permissions(root.path() / "run", std::filesystem::perms::owner_all);

    auto env = QProcessEnvironment::systemEnvironment();
    auto at = [&](const char* sub) { return QString::fromStdString((root.path() / sub).string()); };
    // The socket is never created, so connecting fails. Removing the variable would not do,
    // because D-Bus clients can then look for a bus elsewhere, for instance through the display
    // removed below.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + at("run") + "/no-bus");
    env.remove("DISPLAY");
    // From here on, each usual place for a fallback file lies under root, where the scan at the
    // end will find it.
    env.insert("HOME", at("home"));
    env.insert("XDG_DATA_HOME", at("data"));
    env.insert("XDG_CONFIG_HOME", at("config"));
    env.insert("XDG_CACHE_HOME", at("cache"));
    env.insert("XDG_STATE_HOME", at("state"));
    env.insert("XDG_RUNTIME_DIR", at("run"));
    env.insert("TMPDIR", at("tmp"));
    // The working directory is inside root as well, so a file written by a relative path is caught
    // too.
    ChildRun run = runChild("SecretsVaultChild.DISABLED_NoSecretService", env, at("cwd"));
    EXPECT_EQ(run.exitCode, 0) << run.output;

    QStringList written;
    // Hidden is needed to see dot files, and System to see sockets and other special files. Empty
    // directories do not count as something written.
    QDirIterator it(QString::fromStdString(root.path().string()),
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) written << it.next();
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
}

}  // namespace
