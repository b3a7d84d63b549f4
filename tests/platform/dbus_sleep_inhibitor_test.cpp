// The D-Bus sleep inhibitor against a stand-in screen-saver service on a private session
// bus, and with no bus at all.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QObject>
#include <QThread>

#include "platform/DBusSleepInhibitor.h"

using quillex::platform::DBusSleepInhibitor;

namespace {
// Serves org.freedesktop.ScreenSaver on its own thread, so the inhibitor's blocking calls
// from the test thread get answered.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Log {
        QMutex mutex;
        QStringList calls;
    };
    explicit FakeScreenSaver(Log& log) : log_(log) {}

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason) {
        QMutexLocker lock(&log_.mutex);
        log_.calls << QStringLiteral("Inhibit %1 | %2").arg(application, reason);
        return 42;
    }
    void UnInhibit(uint cookie) {
        QMutexLocker lock(&log_.mutex);
        log_.calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }

private:
    Log& log_;
};

QStringList calls(FakeScreenSaver::Log& log) {
    QMutexLocker lock(&log.mutex);
    return log.calls;
}
}  // namespace

TEST(DBusSleepInhibitor, HoldsAndReleasesTheScreenSaverInhibit) {
    if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
    FakeScreenSaver::Log log;
    QThread serviceThread;
    serviceThread.start();
    auto* service = new FakeScreenSaver(log);
    service->moveToThread(&serviceThread);
    auto serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-screensaver");
    ASSERT_TRUE(serviceBus.isConnected());
    if (!serviceBus.registerService("org.freedesktop.ScreenSaver")) {
        serviceThread.quit();
        serviceThread.wait();
        delete service;
        GTEST_SKIP() << "a screen saver service already runs on this bus";
    }
    ASSERT_TRUE(serviceBus.registerObject("/org/freedesktop/ScreenSaver", service, QDBusConnection::ExportAllSlots));

    auto noSystemBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/system_bus"), "no-system");
    {
        DBusSleepInhibitor inhibitor(noSystemBus, QDBusConnection::sessionBus());
        auto held = inhibitor.inhibit("Fenx9 backtest");
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(calls(log), QStringList{"Inhibit Quillex | Fenx9 backtest"});
        held.reset();
        EXPECT_EQ(calls(log), (QStringList{"Inhibit Quillex | Fenx9 backtest", "UnInhibit 42"}));
    }

    serviceBus.unregisterObject("/org/freedesktop/ScreenSaver");
    serviceBus.unregisterService("org.freedesktop.ScreenSaver");
    QDBusConnection::disconnectFromBus("fake-screensaver");
    serviceThread.quit();
    serviceThread.wait();
    delete service;
}

TEST(DBusSleepInhibitor, WithoutABusItDoesNothing) {
    auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "no-bus");
    ASSERT_FALSE(none.isConnected());
    DBusSleepInhibitor inhibitor(none, none);
    auto held = inhibitor.inhibit("Fenx9 backtest");
    EXPECT_NE(held, nullptr);
    held.reset();  // releasing an empty inhibition is harmless
}

#include "dbus_sleep_inhibitor_test.moc"
