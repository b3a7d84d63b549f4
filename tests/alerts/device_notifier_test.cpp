// The notifier as the notification centre's delegate, against a stand-in notification
// service on a private session bus and with no bus at all; and the banner store's dismiss.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QMutex>
#include <QThread>
#include <QVariantMap>

#include "alerts/DeviceNotifier.h"
#include "alerts/InAppBannerStore.h"
#include "platform/NotificationCenter.h"
#include "support/PrivateBus.h"
#include "support/WaitUntil.h"
#include "support/fakes/FakeClock.h"

using quillex::alerts::DeviceNotifier;
using quillex::alerts::InAppBannerStore;
using quillex::platform::NotificationCenter;
using quillex::platform::NotificationCenterDelegate;
using quillex::platform::NotificationPresentation;
using quillex::platform::UserNotification;
using quillex::testing::PrivateBus;

namespace {

// The slice of a Notify call that the tests compare. The replaced id, icon, actions and expiry
// arguments are dropped on arrival.
struct NotifyCall {
    QString appName;
    QString summary;
    QString body;
    QVariantMap hints;
};

// Serves org.freedesktop.Notifications on its own thread; only the test's own connection is
// recorded.
class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Declared outside the service so the test owns it and can read it while the service object
    // lives on another thread. The mutex guards calls, which the slot appends to and the test
    // polls.
    struct Log {
        QMutex mutex;
        std::vector<NotifyCall> calls;
    };
    FakeNotificationService(Log& log, QString caller) : log_(log), caller_(std::move(caller)) {}

public Q_SLOTS:
    // The parameter types and their order have to match the Notify signature of the desktop
    // notification interface, because Qt picks the slot by signature. The unnamed parameters are
    // there for that match alone.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        // For an incoming call, message().service() is the sender's unique bus name, so it is
        // compared with the baseService() of the test's connection.
        if (message().service() != caller_) {
            // sendErrorReply marks the reply as already handled, so the 0 returned below never
            // reaches the caller as a notification id.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("serves only its own test"));
            return 0;
        }
        QMutexLocker lock(&log_.mutex);
        log_.calls.push_back({appName, summary, body, hints});
        // The size after the push serves as the id: the first call gets 1, the second 2, and 0 is
        // never handed out.
        return static_cast<uint>(log_.calls.size());
    }

private:
    Log& log_;
    QString caller_;
};

// Copies the list under the lock, so the assertions work on a snapshot that a later Notify cannot
// reallocate beneath them.
std::vector<NotifyCall> calls(FakeNotificationService::Log& log) {
    QMutexLocker lock(&log.mutex);
    return log.calls;
}

// Answers with whatever options holds when it is asked. The test changes options straight after
// each post, so it relies on post() asking the delegate before it returns.
class FixedDelegate final : public NotificationCenterDelegate {
public:
    NotificationPresentation options = NotificationPresentation::none;
    NotificationPresentation presentationFor(const UserNotification&) override { return options; }
};

}  // namespace

TEST(DeviceNotifier, PresentsEveryNotificationThroughTheSessionBus) {
    PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "needs dbus-daemon";
    {
        // Client and service get separate named connections, and the client's unique name becomes
        // the one caller the service accepts. The surrounding block drops these handles before the
        // names are disconnected at the end.
        auto session = QDBusConnection::connectToBus(bus.address(), "notifier-session");
        auto serviceBus = QDBusConnection::connectToBus(bus.address(), "fake-notifications");
        ASSERT_TRUE(session.isConnected());
        ASSERT_TRUE(serviceBus.registerService("org.freedesktop.Notifications"));
        FakeNotificationService::Log log;
        QThread serviceThread;
        serviceThread.start();
        // It has no parent, since Qt refuses to move an object that has one. On its own thread it
        // can answer while the test thread is blocked waiting.
        auto* service = new FakeNotificationService(log, session.baseService());
        service->moveToThread(&serviceThread);
        ASSERT_TRUE(serviceBus.registerObject("/org/freedesktop/Notifications", service,
                                              QDBusConnection::ExportAllSlots));
        {
            NotificationCenter center(session);
            NotificationCenter::setCurrent(&center);
            {
                // The constructor installs the notifier as delegate of the current centre, so
                // setCurrent has to come first.
                DeviceNotifier notifier;
                EXPECT_EQ(NotificationCenter::current().delegate(), &notifier);
                EXPECT_FALSE(notifier.didRequestAuth());

                center.post({"Backtest done", "AAPL <b>+$12</b> & more"});
                ASSERT_TRUE(quillex::testing::waitUntil([&] { return calls(log).size() == 1; }));
                const NotifyCall call = calls(log)[0];
                EXPECT_EQ(call.appName, "Quillex");
                EXPECT_EQ(call.summary, "Backtest done");
                EXPECT_EQ(call.body, "AAPL &lt;b&gt;+$12&lt;/b&gt; &amp; more");
                // Banner, list and sound: a normal popup that stays listed and may sound.
                EXPECT_EQ(call.hints.value("urgency").toInt(), 1);
                EXPECT_FALSE(call.hints.contains("transient"));
                EXPECT_FALSE(call.hints.contains("suppress-sound"));
            }
            // Destroying the notifier took it off the centre again; otherwise the next post would
            // call a dead delegate.
            EXPECT_EQ(center.delegate(), nullptr);

            // How other answers of a delegate reach the server.
            FixedDelegate delegate;
            center.setDelegate(&delegate);
            delegate.options = NotificationPresentation::banner;
            center.post({"banner only", ""});
            delegate.options = NotificationPresentation::list;
            center.post({"list only", ""});
            delegate.options = NotificationPresentation::sound;
            center.post({"sound only", ""});  // neither banner nor list: nothing shown
            delegate.options = NotificationPresentation::banner | NotificationPresentation::list;
            center.post({"last", ""});
            // Four calls are the earlier one plus "banner only", "list only" and "last". One
            // connection keeps its messages in order, so a "sound only" call would have arrived
            // before "last" and taken index 3.
            ASSERT_TRUE(quillex::testing::waitUntil([&] { return calls(log).size() == 4; }));
            const auto all = calls(log);
            EXPECT_EQ(all[1].summary, "banner only");
            EXPECT_EQ(all[1].hints.value("transient").toBool(), true);
            EXPECT_EQ(all[1].hints.value("suppress-sound").toBool(), true);
            EXPECT_EQ(all[2].summary, "list only");
            // Without a banner the notification goes out at urgency 0, low, instead of the normal
            // 1 seen above.
            EXPECT_EQ(all[2].hints.value("urgency").toInt(), 0);
            EXPECT_FALSE(all[2].hints.contains("transient"));
            EXPECT_EQ(all[3].summary, "last");
            EXPECT_TRUE(all[3].hints.value("suppress-sound").toBool());
            // Cleared while the centre still exists, so the current pointer does not outlive it.
            NotificationCenter::setCurrent(nullptr);
        }
        serviceBus.unregisterObject("/org/freedesktop/Notifications");
        serviceBus.unregisterService("org.freedesktop.Notifications");
        // The thread is stopped and joined before the delete, so no slot can be running on the
        // service while it is destroyed.
        serviceThread.quit();
        serviceThread.wait();
        delete service;
    }
    QDBusConnection::disconnectFromBus("fake-notifications");
    QDBusConnection::disconnectFromBus("notifier-session");
}

// Nothing is asserted after the post: returning without a crash or a hang is the result.
TEST(DeviceNotifier, WithoutABusPostingIsASilentNoOp) {
    auto none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                              "no-notification-bus");
    ASSERT_FALSE(none.isConnected());
    NotificationCenter center(none);
    NotificationCenter::setCurrent(&center);
    {
        DeviceNotifier notifier;
        EXPECT_EQ(center.delegate(), &notifier);
        center.post({"title", "body"});
    }
    NotificationCenter::setCurrent(nullptr);
    QDBusConnection::disconnectFromBus("no-notification-bus");
}

namespace {
// A banner with a hide pending, which nothing in the product schedules.
class PendingHideBanner : public InAppBannerStore {
public:
    // Puts the work into the base class's hideWork_, the handle that dismiss() has to cancel, with
    // a callback that counts instead of hiding.
    explicit PendingHideBanner(quillex::platform::Clock& clock) {
        hideWork_ = clock.scheduleOnMain(std::chrono::seconds(4), [this] { ++hides; });
    }
    int hides = 0;
};
}  // namespace

TEST(InAppBannerStore, DismissCancelsAPendingHideAndStaysHidden) {
    quillex::platform::FakeClock clock;
    PendingHideBanner banner(clock);
    int visibleChanges = 0;
    QObject::connect(&banner, &InAppBannerStore::isVisibleChanged, [&] { ++visibleChanges; });
    EXPECT_FALSE(banner.isVisible());
    banner.dismiss();
    // Ten seconds is well past the four-second hide, so a hide that was still scheduled would have
    // run and made hides 1.
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(banner.hides, 0);
    EXPECT_FALSE(banner.isVisible());
    EXPECT_EQ(banner.title(), "");
    EXPECT_EQ(banner.body(), "");
    // The banner was hidden before dismiss(), so no change of visibility may be signalled.
    EXPECT_EQ(visibleChanges, 0);
    EXPECT_EQ(&InAppBannerStore::shared(), &InAppBannerStore::shared());
}

#include "device_notifier_test.moc"
