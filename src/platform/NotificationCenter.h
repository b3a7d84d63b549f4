#pragma once
// The desktop's notification centre: posts user notifications through the freedesktop
// Notifications service ("org.freedesktop.Notifications" on the session bus) and asks its
// delegate how each one is presented. Without a session bus, or while the delegate asks for
// neither a banner nor a list entry, posting does nothing. Main thread only.
#include <QDBusConnection>
#include <QString>

namespace quillex::platform {

// How a notification is presented; any combination.
enum class NotificationPresentation : unsigned {
    none = 0,
    banner = 1,  // pops up
    list = 2,    // stays in the notification list
    sound = 4,   // plays the server's sound
};
constexpr NotificationPresentation operator|(NotificationPresentation a,
                                             NotificationPresentation b) {
    return static_cast<NotificationPresentation>(static_cast<unsigned>(a) |
                                                 static_cast<unsigned>(b));
}
constexpr bool presents(NotificationPresentation options, NotificationPresentation one) {
    return (static_cast<unsigned>(options) & static_cast<unsigned>(one)) != 0;
}

struct UserNotification {
    QString title;
    QString body;  // plain text; escaped on its way to the server
};

class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate() = default;
    // Asked once per posted notification.
    virtual NotificationPresentation presentationFor(const UserNotification& notification) = 0;
};

class NotificationCenter {
public:
    static constexpr const char* kApplicationName = "Quillex";

    // A centre on the given bus (a disconnected one makes every post a no-op).
    explicit NotificationCenter(QDBusConnection sessionBus);

    // The process-wide centre on the user's session bus, unless a test installed another.
    static NotificationCenter& current();
    static void setCurrent(NotificationCenter* center);  // nullptr restores the session one

    // Not owned; a delegate clears itself when it goes away.
    NotificationCenterDelegate* delegate() const { return delegate_; }
    void setDelegate(NotificationCenterDelegate* delegate) { delegate_ = delegate; }

    // Sends Notify without waiting for the answer. Banner: normal urgency (the server pops it
    // up); list only: low urgency, which servers keep in the list without a popup; no list:
    // the "transient" hint; no sound: the "suppress-sound" hint.
    void post(const UserNotification& notification);

private:
    QDBusConnection bus_;
    NotificationCenterDelegate* delegate_ = nullptr;
};

}  // namespace quillex::platform
