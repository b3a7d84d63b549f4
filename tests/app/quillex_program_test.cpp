// The built program end to end, started as its own process: offscreen, in a temporary home
// and XDG folders, with every proxy pointing at a closed loopback port so nothing leaves the
// machine. The smoke run, a relaunch, a quit in the middle of seeding, start-up against a
// keyring that never answers or refuses, a second launch of a running profile, odd entries under
// window names, and an install.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/AtomicFile.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace fs = std::filesystem;
using quillex::testing::TempDir;

namespace {

constexpr int kSmokeTimeoutMs = 480'000;  // beyond the smoke run's own 420 s
const QString kProgram = QStringLiteral(QUILLEX_PROGRAM);

// A loopback port nothing listens on.
int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One user's profile: its own home and XDG folders and its own keyring item.
struct Profile {
    TempDir root;
    fs::path data() const { return root.path() / "data"; }
    fs::path config() const { return root.path() / "config"; }
    fs::path defaultsFile() const { return config() / "Quillex" / "defaults.json"; }
    fs::path candleCache() const { return data() / "Quillex" / "CandleCache"; }

    Profile() {
        for (const char* folder : {"home", "data", "config", "run"})
            fs::create_directories(root.path() / folder);
        fs::permissions(root.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        // A desktop screen with room for the default window (the offscreen default, 800 × 600,
        // would cut it).
        std::ofstream(screenConfig())
            << R"({"screens":[{"name":"Desktop","x":0,"y":0,"width":1920,"height":1080,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    }
    fs::path screenConfig() const { return root.path() / "screen.json"; }

    QProcessEnvironment environment(const QString& busAddress = {}) const {
        auto env = QProcessEnvironment::systemEnvironment();
        if (!busAddress.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert("HOME", QString::fromStdString((root.path() / "home").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(data().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(config().string()));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root.path() / "run").string()));
        env.insert("QT_QPA_PLATFORM",
                   QString::fromStdString("offscreen:configfile=" + screenConfig().string()));
        const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            env.insert(name, proxy);
        env.remove("no_proxy");
        env.remove("NO_PROXY");
        return env;
    }

    nlohmann::json defaults() const {
        std::ifstream in(defaultsFile());
        if (!in) return nlohmann::json::object();
        return nlohmann::json::parse(in, nullptr, false);
    }
    void writeDefaults(const nlohmann::json& values) const {
        fs::create_directories(defaultsFile().parent_path());
        std::ofstream(defaultsFile()) << values.dump();
    }
};

struct Outcome {
    int exitCode = -1;
    bool crashed = false;
    std::string out;
    std::string err;
};

QStringList withApplicationId(QStringList arguments) {
    arguments << QStringLiteral("--application-id=io.quillex.test.program%1").arg(::getpid());
    return arguments;
}

Outcome run(const QString& program, const Profile& profile, const QStringList& arguments,
            int timeoutMs = kSmokeTimeoutMs) {
    QProcess process;
    process.setProcessEnvironment(profile.environment());
    process.start(program, withApplicationId(arguments));
    Outcome outcome;
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        outcome.crashed = true;
    }
    outcome.exitCode = process.exitCode();
    outcome.crashed = outcome.crashed || process.exitStatus() != QProcess::NormalExit;
    outcome.out = process.readAllStandardOutput().toStdString();
    outcome.err = process.readAllStandardError().toStdString();
    return outcome;
}

std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    return files;
}

TEST(QuillexProgram, SmokeTestFromAFreshProfileThenARelaunch) {
    Profile profile;
    const fs::path png = profile.root.path() / "window.png";
    const Outcome smoke =
        run(kProgram, profile, {"--smoke-test=" + QString::fromStdString(png.string())});
    ASSERT_FALSE(smoke.crashed) << smoke.err;
    ASSERT_EQ(smoke.exitCode, 0) << smoke.err;
    EXPECT_NE(smoke.out.find("✅ Seeded 16 bundled candle file(s) into cache"), std::string::npos)
        << smoke.out;
    EXPECT_NE(smoke.out.find("smoke test: trades per shipped card: TQQQ 15m "), std::string::npos)
        << smoke.out;

    // The window's picture: its size, and not one flat colour.
    QImage picture(QString::fromStdString(png.string()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(1280, 840));
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height() && colours.size() < 3; y += 4)
        for (int x = 0; x < picture.width() && colours.size() < 3; x += 4)
            colours.insert(picture.pixel(x, y));
    EXPECT_GE(colours.size(), 2u) << "a blank picture";

    const auto defaults = profile.defaults();
    EXPECT_EQ(defaults.value("quillex_disclaimer_acceptedVersion", 0), 1);
    EXPECT_EQ(defaults.value("bundledCandleSeed_v1", false), true);
    // Factory settings and the default watchlist: TQQQ leads it.
    EXPECT_EQ(defaults.value("trading_backtestMonths", 120), 120);
    EXPECT_EQ(filesIn(profile.candleCache(), ".json").size(), 16u);

    // A log of the TQQQ 5m card's run, and one of Run All over the whole watchlist, in which
    // the cards with shipped history have candles and trades.
    std::map<std::string, nlohmann::json> logs;
    for (const auto& file : filesIn(profile.data() / "Quillex" / "RunLogs", ".json")) {
        std::ifstream in(file);
        const auto log = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(log.is_object()) << file;
        logs[log["meta"]["kind"].get<std::string>()] = log;
    }
    ASSERT_EQ(logs.size(), 2u);
    const auto& card = logs["single_card"];
    EXPECT_EQ(card["meta"]["accountMode"], "Alpaca SIP (historical)");
    EXPECT_EQ(card["meta"]["backtestMonths"], 120);
    ASSERT_EQ(card["cards"].size(), 1u);
    EXPECT_EQ(card["cards"][0]["symbol"], "TQQQ");
    EXPECT_EQ(card["cards"][0]["granularity"], "5m");

    const auto& all = logs["run_all"];
    EXPECT_EQ(all["meta"]["cardCount"], 160);
    std::int64_t shippedCards = 0, trades = 0;
    for (const auto& entry : all["cards"]) {
        const std::string symbol = entry["symbol"];
        if (symbol != "TQQQ" && symbol != "SPXL" && symbol != "UDOW" && symbol != "UPRO") continue;
        ++shippedCards;
        EXPECT_GT(entry["candleCount"].get<std::int64_t>(), 10'000) << entry.dump();
        trades += entry["totalTrades"].get<std::int64_t>();
    }
    EXPECT_EQ(shippedCards, 16);
    EXPECT_GT(trades, 0);

    // Accepted and seeded: the next launch's first frame is the dashboard.
    const Outcome probe = run(kProgram, profile, {"--startup-probe"}, 60'000);
    ASSERT_FALSE(probe.crashed) << probe.err;
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("content=dashboard"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("seeding not needed"), std::string::npos) << probe.out;

    // Quitting while the card replays its history exits at once, without waiting for it.
    QProcess replaying;
    replaying.setProcessEnvironment(profile.environment());
    replaying.start(kProgram,
                    withApplicationId({"--smoke-test=" + QString::fromStdString(png.string())}));
    QByteArray out;
    while (!out.contains("Candle cache hit") && replaying.waitForReadyRead(60'000))
        out += replaying.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Candle cache hit")) << out.toStdString();
    QElapsedTimer quitting;
    quitting.start();
    replaying.terminate();
    ASSERT_TRUE(replaying.waitForFinished(10'000));
    EXPECT_LE(quitting.elapsed(), 2000);
    EXPECT_EQ(replaying.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(replaying.exitCode(), 0);
}

// Odd entries under window names in a fresh profile: a 200 GiB sparse file under the window
// the card reads, a folder and a dangling link where seeding writes, a FIFO and a link to
// /dev/zero under longer windows a listing finds. The smoke run neither crashes nor blocks,
// and every shipped card still has its history.
TEST(QuillexProgram, OddEntriesUnderWindowNamesNeitherCrashNorBlockTheSmokeRun) {
    Profile profile;
    const fs::path cache = profile.candleCache();
    fs::create_directories(cache);
    {
        const int fd = ::open((cache / "TQQQ_5m_120M.json").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{200} << 30), 0);
        ::close(fd);
    }
    fs::create_directories(cache / "SPXL_5m_120M.json" / "inside");
    fs::create_symlink(profile.root.path() / "nowhere.json", cache / "UDOW_10m_120M.json");
    ASSERT_EQ(::mkfifo((cache / "TQQQ_15m_240M.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", cache / "UPRO_3m_240M.json");

    const fs::path png = profile.root.path() / "window.png";
    const Outcome smoke =
        run(kProgram, profile, {"--smoke-test=" + QString::fromStdString(png.string())});
    ASSERT_FALSE(smoke.crashed) << smoke.err;
    ASSERT_EQ(smoke.exitCode, 0) << smoke.err;
    EXPECT_NE(smoke.out.find("smoke test: trades per shipped card: TQQQ 15m "), std::string::npos)
        << smoke.out;
    EXPECT_NE(smoke.out.find("✅ Restored TQQQ_5m_120M.json from the shipped candle history"),
              std::string::npos)
        << smoke.out;

    // Every entry set aside as it was (nothing followed or read), the 16 windows in place.
    const std::map<std::string, fs::file_type> aside = {
        {"TQQQ_5m_120M.json.damaged", fs::file_type::regular},
        {"SPXL_5m_120M.json.damaged", fs::file_type::directory},
        {"UDOW_10m_120M.json.damaged", fs::file_type::symlink},
        {"TQQQ_15m_240M.json.damaged", fs::file_type::fifo},
        {"UPRO_3m_240M.json.damaged", fs::file_type::symlink}};
    for (const auto& [name, type] : aside)
        EXPECT_EQ(fs::symlink_status(cache / name).type(), type) << name;
    std::size_t windows = 0;
    for (const auto& file : filesIn(cache, ".json")) {
        EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular) << file;
        ++windows;
    }
    EXPECT_EQ(windows, 16u);

    std::int64_t shippedCards = 0;
    for (const auto& file : filesIn(profile.data() / "Quillex" / "RunLogs", ".json")) {
        std::ifstream in(file);
        const auto log = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(log.is_object()) << file;
        if (log["meta"]["kind"] != "run_all") continue;
        for (const auto& entry : log["cards"]) {
            const std::string symbol = entry["symbol"];
            if (symbol != "TQQQ" && symbol != "SPXL" && symbol != "UDOW" && symbol != "UPRO")
                continue;
            ++shippedCards;
            EXPECT_GT(entry["candleCount"].get<std::int64_t>(), 10'000) << entry.dump();
        }
    }
    EXPECT_EQ(shippedCards, 16);
}

TEST(QuillexProgram, QuittingMidSeedingExitsAtOnceAndTheNextLaunchFinishes) {
    Profile profile;
    QProcess process;
    process.setProcessEnvironment(profile.environment());
    process.start(kProgram, withApplicationId({}));
    ASSERT_TRUE(process.waitForStarted());
    // The copy has begun once the first window lands in the cache.
    ASSERT_TRUE(quillex::testing::waitUntil(
        [&] { return !filesIn(profile.candleCache(), ".json").empty(); }, 60'000));
    QElapsedTimer quitting;
    quitting.start();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10'000));
    EXPECT_LE(quitting.elapsed(), 2000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(profile.defaults().value("bundledCandleSeed_v1", false))
        << "seeding was cut short";

    // What killed writes leave behind, in each folder the program writes.
    const std::vector<fs::path> folders = {profile.defaultsFile().parent_path(),
                                           profile.candleCache(),
                                           profile.data() / "Quillex" / "RunLogs"};
    for (const fs::path& folder : folders) {
        fs::create_directories(folder);
        const fs::path left = folder / ".run.json.tmp-4242";
        std::ofstream(left) << "{";
        fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }

    const Outcome next = run(kProgram, profile, {"--startup-probe"});
    ASSERT_FALSE(next.crashed) << next.err;
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.out.find("startup-probe: seeding "), std::string::npos) << next.out;
    EXPECT_TRUE(profile.defaults().value("bundledCandleSeed_v1", false));
    EXPECT_EQ(filesIn(profile.candleCache(), ".json").size(), 16u);
    for (const fs::path& folder : folders) {
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(
                quillex::platform::isAtomicWriteTemporaryName(entry.path().filename().string()))
                << entry.path();
    }
    // One planted here, perhaps one more the cut-short copy left.
    EXPECT_NE(next.out.find(" stale temporary file(s) from " + profile.candleCache().string()),
              std::string::npos)
        << next.out;
}

// A stand-in for the desktop keyring on a private bus: it owns the Secret Service's name and
// either never answers (a keyring waiting on its unlock prompt), refuses every call, or passes
// every call on to the real keyring of the test session and answers the store call (CreateItem)
// only after a while (a keyring waiting on its password prompt). It serves on its own thread
// and counts the calls it got.
class FakeKeyring : public QDBusVirtualObject {
public:
    enum class Mode { silent, refusing, slowStore };
    static constexpr int kStoreDelayMs = 8000;
    explicit FakeKeyring(Mode mode) : mode_(mode) {}
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            QMutexLocker lock(&mutex_);
            ++calls_;
            if (message.member() == QLatin1String("CreateItem")) ++storeCalls_;
        }
        if (mode_ == Mode::refusing)
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QStringLiteral("The keyring refuses")));
        if (mode_ == Mode::slowStore) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.secrets"), message.path(), message.interface(),
                message.member());
            call.setArguments(message.arguments());
            const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block);
            if (message.member() == QLatin1String("CreateItem")) QThread::msleep(kStoreDelayMs);
            connection.send(
                answer.type() == QDBusMessage::ErrorMessage
                    ? message.createErrorReply(answer.errorName(), answer.errorMessage())
                    : message.createReply(answer.arguments()));
        }
        return true;  // silent: no answer at all
    }
    int calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    int storeCalls() const {
        QMutexLocker lock(&mutex_);
        return storeCalls_;
    }

private:
    const Mode mode_;
    mutable QMutex mutex_;
    int calls_ = 0;
    int storeCalls_ = 0;
};

struct KeyringStandIn {
    quillex::testing::PrivateBus bus;
    QThread thread;
    FakeKeyring* keyring;
    explicit KeyringStandIn(FakeKeyring::Mode mode) : keyring(new FakeKeyring(mode)) {
        if (bus.address().isEmpty()) return;
        auto connection = QDBusConnection::connectToBus(bus.address(), "fake-keyring");
        EXPECT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
        // Registered before the move, so what the bus hangs on the object moves with it.
        EXPECT_TRUE(connection.registerVirtualObject(QStringLiteral("/"), keyring,
                                                     QDBusConnection::SubPath));
        thread.start();
        keyring->moveToThread(&thread);
    }
    ~KeyringStandIn() {
        QDBusConnection::disconnectFromBus("fake-keyring");
        thread.quit();
        thread.wait();
        delete keyring;
    }
};

// Starts the probe against the stand-in's bus, on an accepted profile whose shipped candles
// count as seeded, so start-up has only the keyring to wait for.
bool startProbe(QProcess& process, const Profile& profile, const KeyringStandIn& standIn,
                const QString& applicationId = {}) {
    profile.writeDefaults(
        {{"quillex_disclaimer_acceptedVersion", 1}, {"bundledCandleSeed_v1", true}});
    process.setProcessEnvironment(profile.environment(standIn.bus.address()));
    QStringList arguments = withApplicationId({"--startup-probe"});
    if (!applicationId.isEmpty())
        arguments << "--application-id=" + applicationId;  // the last wins
    process.start(kProgram, arguments);
    return process.waitForStarted();
}

TEST(QuillexProgram, TerminationSignalsEndTheKeyringWait) {
    for (const int signal : {SIGTERM, SIGINT}) {
        KeyringStandIn standIn(FakeKeyring::Mode::silent);
        if (standIn.bus.address().isEmpty()) GTEST_SKIP() << "needs dbus-daemon";
        Profile profile;
        QProcess process;
        ASSERT_TRUE(startProbe(process, profile, standIn));
        // Start-up asks the keyring, which keeps it waiting: past the keyring hint's delay.
        ASSERT_TRUE(
            quillex::testing::waitUntil([&] { return standIn.keyring->calls() > 0; }, 30'000));
        QTest::qWait(3500);
        ASSERT_EQ(process.state(), QProcess::Running);
        EXPECT_FALSE(process.readAllStandardOutput().contains("startup-probe: content"));
        QElapsedTimer quitting;
        quitting.start();
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(10'000)) << "signal " << signal;
        EXPECT_LE(quitting.elapsed(), 3000) << "signal " << signal;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "signal " << signal;
        EXPECT_EQ(process.exitCode(), 0) << "signal " << signal;
    }
}

TEST(QuillexProgram, AKeyringThatRefusesLetsStartUpGoOnWithoutKeys) {
    KeyringStandIn standIn(FakeKeyring::Mode::refusing);
    if (standIn.bus.address().isEmpty()) GTEST_SKIP() << "needs dbus-daemon";
    Profile profile;
    QProcess process;
    ASSERT_TRUE(startProbe(process, profile, standIn));
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                                            60'000));
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_GT(standIn.keyring->calls(), 0);
    EXPECT_NE(out.find("⚠️ Desktop keyring unavailable ("), std::string::npos) << out;
    EXPECT_NE(out.find(") — starting without stored keys"), std::string::npos) << out;
    EXPECT_NE(out.find("startup-probe: content dashboard"), std::string::npos) << out;
}

// The number in a probe line such as "startup-probe: key read 0.1 ms"; -1 when missing.
double probeFigure(const std::string& out, const std::string& label) {
    const auto at = out.find("startup-probe: " + label + " ");
    if (at == std::string::npos) return -1;
    return std::stod(out.substr(at + 16 + label.size()));
}

// The window kept answering: a 100 ms timer was never late by more than 250 ms while start-up
// waited, and start-up's own main-thread work (steps, building the dashboard) stayed short of
// any keyring wait (the stand-ins wait 8 s and more), so no keyring call hid in it either.
void expectAnswering(const std::string& out) {
    const double late = probeFigure(out, "100 ms timer late at most");
    EXPECT_GE(late, 0) << out;
    EXPECT_LE(late, 250) << out;
    const double mainThread = probeFigure(out, "main-thread");
    EXPECT_GE(mainThread, 0) << out;
    EXPECT_LE(mainThread, 5000) << out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A keyring that takes the bus name and never answers: the window's event loop keeps turning
// throughout, start-up goes on once the wait limit passes, says so once, and a later key read
// does not wait again.
TEST(QuillexProgram, AKeyringThatNeverAnswersNeitherFreezesNorHoldsTheWindow) {
    KeyringStandIn standIn(FakeKeyring::Mode::silent);
    if (standIn.bus.address().isEmpty()) GTEST_SKIP() << "needs dbus-daemon";
    Profile profile;
    QProcess process;
    QElapsedTimer started;
    started.start();
    ASSERT_TRUE(startProbe(process, profile, standIn));
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                                            60'000));
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_LE(started.elapsed(), 30'000) << out;
    EXPECT_GT(standIn.keyring->calls(), 0);
    EXPECT_NE(out.find("startup-probe: content dashboard"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "⚠️ Desktop keyring unavailable ("), 1u) << out;
    EXPECT_NE(out.find("(The desktop keyring did not answer within 20 s) — starting without "
                       "stored keys"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" (no answer: went on without it)"), std::string::npos) << out;
    expectAnswering(out);
    const double keyRead = probeFigure(out, "key read");
    EXPECT_GE(keyRead, 0) << out;
    EXPECT_LE(keyRead, 100) << out;
}

TEST(QuillexProgram, SmokeTestPassesOnABusWhoseKeyringNeverAnswers) {
    KeyringStandIn standIn(FakeKeyring::Mode::silent);
    if (standIn.bus.address().isEmpty()) GTEST_SKIP() << "needs dbus-daemon";
    Profile profile;
    const fs::path png = profile.root.path() / "window.png";
    QProcess process;
    process.setProcessEnvironment(profile.environment(standIn.bus.address()));
    QElapsedTimer started;
    started.start();
    process.start(kProgram,
                  withApplicationId({"--smoke-test=" + QString::fromStdString(png.string())}));
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                                            kSmokeTimeoutMs));
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString() << out;
    EXPECT_NE(out.find("smoke test: passed"), std::string::npos) << out;
    EXPECT_EQ(occurrences(out, "⚠️ Desktop keyring unavailable ("), 1u) << out;
    // The keyring costs its 20 s wait and no more: everything but the Run All (which alone
    // takes longer than 60 s in this sanitizer build) stays well under the 150 s that six
    // keyring time-outs took, also on a busy machine.
    const auto runAll = out.find("smoke test: Run All took ");
    ASSERT_NE(runAll, std::string::npos) << out;
    const double runAllSeconds = std::stod(out.substr(runAll + 25));
    EXPECT_LE(started.elapsed(), 120'000 + static_cast<qint64>(runAllSeconds * 1000)) << out;
}

// A second launch of a profile that runs hands over (the running window comes to the front)
// and exits 0 without touching the profile, however often it comes while the first runs a
// card and Run All and writes their logs.
TEST(QuillexProgram, ASecondLaunchOfTheProfileHandsOverToTheRunningOne) {
    Profile profile;
    const fs::path png = profile.root.path() / "window.png";
    QProcess first;
    first.setProcessEnvironment(profile.environment());
    first.start(kProgram,
                withApplicationId({"--smoke-test=" + QString::fromStdString(png.string())}));
    ASSERT_TRUE(first.waitForStarted());
    const fs::path runLogs = profile.data() / "Quillex" / "RunLogs";
    ASSERT_TRUE(quillex::testing::waitUntil(
        [&] { return !filesIn(profile.candleCache(), ".json").empty(); }, 120'000));

    // Until the Run All's log is in place (its temporary file is written just before).
    auto runAllLogged = [&] {
        for (const auto& file : filesIn(runLogs, ".json"))
            if (file.filename().string().starts_with("run_all_")) return true;
        return false;
    };
    int launches = 0;
    // Launches whose hand-over was sent before the Run All's log was in place: the first
    // instance quits only after that, so it shows each of them. A later one may reach it
    // while it quits.
    int handedBeforeTheLog = 0;
    while (first.state() == QProcess::Running && !runAllLogged()) {
        QElapsedTimer handing;
        handing.start();
        const Outcome second = run(kProgram, profile, {"--startup-probe"}, 30'000);
        ++launches;
        ASSERT_FALSE(second.crashed) << second.err;
        EXPECT_EQ(second.exitCode, 0) << second.err;
        // Starting this sanitizer build's process is most of it; the hand-over waits 1 s at most.
        EXPECT_LE(handing.elapsed(), 15'000);
        // With no log yet the first instance held the profile all along, so this launch must
        // have handed over; once the log is there the first may have quit and let it start.
        if (runAllLogged()) break;
        ++handedBeforeTheLog;
        EXPECT_NE(second.out.find("Quillex is already running for this profile"), std::string::npos)
            << second.out;
        EXPECT_EQ(second.out.find("startup-probe:"), std::string::npos) << second.out;
        EXPECT_EQ(second.out.find("🧹"), std::string::npos) << second.out;
        QTest::qWait(200);
    }
    if (first.state() != QProcess::NotRunning) {
        ASSERT_TRUE(first.waitForFinished(kSmokeTimeoutMs));
    }
    const std::string out = first.readAllStandardOutput().toStdString();
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString() << out;
    EXPECT_NE(out.find("smoke test: passed"), std::string::npos) << out;
    EXPECT_GE(launches, 3);
    const std::size_t shown =
        occurrences(out, "🪟 Launched again for this profile: showing this window");
    EXPECT_GE(shown, static_cast<std::size_t>(handedBeforeTheLog)) << out;
    EXPECT_LE(shown, static_cast<std::size_t>(launches)) << out;
    // Both runs' logs, each with its text report.
    EXPECT_EQ(filesIn(runLogs, ".json").size(), 2u);
    EXPECT_EQ(filesIn(runLogs, ".txt").size(), 2u);
    EXPECT_EQ(out.find("Cannot replace"), std::string::npos) << out;

    // A crash leaves the socket behind; it does not keep the next launch from starting.
    QProcess crashing;
    crashing.setProcessEnvironment(profile.environment());
    crashing.start(kProgram, withApplicationId({}));
    ASSERT_TRUE(crashing.waitForStarted());
    const fs::path runtime = profile.root.path() / "run";
    auto sockets = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(runtime))
            if (entry.path().filename().string().starts_with("quillex-")) ++n;
        return n;
    };
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return sockets() == 1; }, 30'000));
    crashing.kill();
    ASSERT_TRUE(crashing.waitForFinished(10'000));
    EXPECT_EQ(sockets(), 1u);
    const Outcome next = run(kProgram, profile, {"--startup-probe"}, 120'000);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.out.find("startup-probe: content dashboard"), std::string::npos) << next.out;
}

// The first write of the phone link code meets a keyring that answers only after its password
// prompt: the window keeps turning while it waits, and the code is stored in the end.
TEST(QuillexProgram, TheWindowAnswersWhileTheKeyringWaitsOnAStore) {
    if (qEnvironmentVariableIsEmpty("QUILLEX_KEYRING_PASSWORD"))
        GTEST_SKIP() << "needs the test session's keyring (scripts/test_session.sh)";
    KeyringStandIn standIn(FakeKeyring::Mode::slowStore);
    if (standIn.bus.address().isEmpty()) GTEST_SKIP() << "needs dbus-daemon";
    Profile profile;
    QProcess process;
    // An application id of its own: the session's keyring must not hold a link code for it yet.
    ASSERT_TRUE(startProbe(process, profile, standIn,
                           QStringLiteral("io.quillex.test.slowstore%1").arg(::getpid())));
    ASSERT_TRUE(quillex::testing::waitUntil([&] { return process.state() == QProcess::NotRunning; },
                                            90'000));
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_NE(out.find("startup-probe: content dashboard"), std::string::npos) << out;
    EXPECT_EQ(out.find("Desktop keyring unavailable"), std::string::npos) << out;
    EXPECT_GE(standIn.keyring->storeCalls(), 1);
    EXPECT_GE(probeFigure(out, "keyring work done"), FakeKeyring::kStoreDelayMs - 2000) << out;
    expectAnswering(out);
}

TEST(QuillexProgram, InstallsIntoAPrefix) {
    TempDir prefix;
    QProcess install;
    install.start(QStringLiteral("cmake"),
                  {"--install", QStringLiteral(QUILLEX_BUILD_DIR), "--prefix",
                   QString::fromStdString(prefix.path().string())});
    ASSERT_TRUE(install.waitForFinished(120'000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const fs::path desktop = prefix.path() / "share/applications/io.quillex.Quillex.desktop";
    EXPECT_TRUE(fs::is_regular_file(prefix.path() / "bin/quillex"));
    EXPECT_TRUE(fs::is_regular_file(desktop));
    EXPECT_TRUE(fs::is_regular_file(prefix.path() /
                                    "share/icons/hicolor/scalable/apps/io.quillex.Quillex.svg"));
    const fs::path candles = prefix.path() / "share/quillex/BundledCandles";
    EXPECT_EQ(filesIn(candles, ".gz").size(), 16u);

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty()) {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/setup.sh installs it)";
    } else {
        QProcess validate;
        validate.start(validator, {QString::fromStdString(desktop.string())});
        ASSERT_TRUE(validate.waitForFinished());
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    }

    // The installed program finds the prefix's candles (an already seeded profile).
    Profile profile;
    profile.writeDefaults(
        {{"quillex_disclaimer_acceptedVersion", 1}, {"bundledCandleSeed_v1", true}});
    const Outcome probe = run(QString::fromStdString((prefix.path() / "bin/quillex").string()),
                              profile, {"--startup-probe"}, 60'000);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("startup-probe: shipped-candles " + candles.string()),
              std::string::npos)
        << probe.out;
}

}  // namespace
