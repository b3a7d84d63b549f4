// The D-Bus sleep inhibitor against a stand-in screen-saver service on a private bus of its
// own, and with no bus at all.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QMutex>
#include <QObject>
#include <QThread>

#include "platform/DBusSleepInhibitor.h"
#include "support/PrivateBus.h"

using quillex::platform::DBusSleepInhibitor;
using quillex::testing::PrivateBus;

namespace {
// Serves org.freedesktop.ScreenSaver on its own thread, so the inhibitor's blocking calls
// from the test thread get answered. Only the test's own connection is served: any other
// caller gets an error and leaves no trace in the log.
class FakeScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Shared by two threads: the slots append on the service thread while the test thread reads
    // through calls(), so each access takes the mutex. The test owns it, and it must outlive the
    // service, which keeps only a reference.
    struct Log {
        QMutex mutex;
        QStringList calls;
    };
    FakeScreenSaver(Log& log, QString caller) : log_(log), caller_(std::move(caller)) {}

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason) {
        // The 0 never reaches the caller: once fromCaller() has sent an error reply, Qt ignores
        // the slot's return value.
        if (!fromCaller()) return 0;
        QMutexLocker lock(&log_.mutex);
        log_.calls << QStringLiteral("Inhibit %1 | %2").arg(application, reason);
        // The cookie the inhibitor must hand back; the test looks for the same 42 in the UnInhibit
        // entry.
        return 42;
    }
    void UnInhibit(uint cookie) {
        if (!fromCaller()) return;
        QMutexLocker lock(&log_.mutex);
        log_.calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }

private:
    // Usable only from within a slot called over D-Bus, since message() is the call being served.
    // The sender is compared by its unique bus name.
    bool fromCaller() {
        if (message().service() == caller_) return true;
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("serves only its own test"));
        return false;
    }

    Log& log_;
    QString caller_;
};

// Returns a copy made under the lock, so the caller can compare it while the service goes on
// logging.
QStringList calls(FakeScreenSaver::Log& log) {
    QMutexLocker lock(&log.mutex);
    return log.calls;
}

}  // namespace

TEST(DBusSleepInhibitor, HoldsAndReleasesTheScreenSaverInhibit) {
    PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "needs dbus-daemon";
    {
        // Two separate connections in one process: the inhibitor calls through the first and the
        // fake answers on the second. The inner scope drops these handles before the names are
        // disconnected below.
        auto session = QDBusConnection::connectToBus(bus.address(), "inhibitor-session");
        auto serviceBus = QDBusConnection::connectToBus(bus.address(), "fake-screensaver");
        ASSERT_TRUE(session.isConnected());
        ASSERT_TRUE(serviceBus.isConnected());
        ASSERT_TRUE(serviceBus.registerService("org.freedesktop.ScreenSaver"));
        FakeScreenSaver::Log log;
        QThread serviceThread;
        serviceThread.start();
        // Made without a parent, which moveToThread() requires, so the test deletes it by hand.
        // The move comes before the registration, so no call can find the object still on the test
        // thread.
        auto* service = new FakeScreenSaver(log, session.baseService());
        service->moveToThread(&serviceThread);
        EXPECT_TRUE(serviceBus.registerObject("/org/freedesktop/ScreenSaver", service,
                                              QDBusConnection::ExportAllSlots));

        // Nothing listens at this path, so the connection is dead and only the session bus can
        // serve the inhibitor.
        auto noSystemBus = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/system_bus"), "no-system");
        {
            DBusSleepInhibitor inhibitor(noSystemBus, session);
            auto held = inhibitor.inhibit("Fenx9 backtest");
            EXPECT_NE(held, nullptr);
            EXPECT_EQ(calls(log), QStringList{"Inhibit Quillex | Fenx9 backtest"});
            held.reset();
            EXPECT_EQ(calls(log),
                      (QStringList{"Inhibit Quillex | Fenx9 backtest", "UnInhibit 42"}));
        }

        // The order matters: first no new calls can arrive, then the thread ends, and only then is
        // the object deleted, when no slot can still be running on it.
        serviceBus.unregisterObject("/org/freedesktop/ScreenSaver");
        serviceBus.unregisterService("org.freedesktop.ScreenSaver");
        serviceThread.quit();
        serviceThread.wait();
        delete service;
    }
    QDBusConnection::disconnectFromBus("fake-screensaver");
    QDBusConnection::disconnectFromBus("inhibitor-session");
}

TEST(DBusSleepInhibitor, WithoutABusItDoesNothing) {
    auto none =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "no-bus");
    // Proves the premise, as the rest would say nothing about a missing bus if this had connected.
    ASSERT_FALSE(none.isConnected());
    DBusSleepInhibitor inhibitor(none, none);
    auto held = inhibitor.inhibit("Fenx9 backtest");
    // Even with no bus the caller gets an object to hold, so it needn't treat this case apart.
    EXPECT_NE(held, nullptr);
    held.reset();  // releasing an empty inhibition is harmless
}

#include "dbus_sleep_inhibitor_test.moc"
