/*
 * Turns a notification into a Notify call on the session bus. The delegate's presentation options
 * decide whether anything is sent and which hints go with it. Callers reach the shared instance
 * through current(), which yields to a replacement given to setCurrent().
 */
#include "platform/NotificationCenter.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace quillex::platform {
namespace {
NotificationCenter* gCurrent = nullptr;

// Urgency levels of the Notifications protocol.
constexpr unsigned char kUrgencyLow = 0;
constexpr unsigned char kUrgencyNormal = 1;
constexpr int kServerDefaultTimeout = -1;
}  // namespace

NotificationCenter::NotificationCenter(QDBusConnection sessionBus) : bus_(std::move(sessionBus)) {}

NotificationCenter& NotificationCenter::current() {
    // The replacement is a plain pointer that is not owned here, so it must be reset to null
    // before its object goes. The session instance is built on the first call that finds no
    // replacement.
    if (gCurrent != nullptr) return *gCurrent;
    static NotificationCenter session(QDBusConnection::sessionBus());
    return session;
}

void NotificationCenter::setCurrent(NotificationCenter* center) {
    gCurrent = center;
}

void NotificationCenter::post(const UserNotification& notification) {
    if (!bus_.isConnected()) return;
    const NotificationPresentation options = delegate_ != nullptr
                                                 ? delegate_->presentationFor(notification)
                                                 : NotificationPresentation::none;
    const bool banner = presents(options, NotificationPresentation::banner);
    const bool list = presents(options, NotificationPresentation::list);
    // A request for sound alone sends nothing.
    if (!banner && !list) return;

    QVariantMap hints;
    // The protocol wants urgency as a byte; unsigned char keeps that type in the variant, where an
    // int would be marshalled differently.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(banner ? kUrgencyNormal : kUrgencyLow));
    if (!list) hints.insert(QStringLiteral("transient"), true);
    if (!presents(options, NotificationPresentation::sound))
        hints.insert(QStringLiteral("suppress-sound"), true);

    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                  QStringLiteral("/org/freedesktop/Notifications"),
                                                  QStringLiteral("org.freedesktop.Notifications"),
                                                  QStringLiteral("Notify"));
    // Servers may read the body as markup: outside text must not become tags or links.
    message << QString::fromLatin1(kApplicationName) << uint(0) << QString() << notification.title
            << notification.body.toHtmlEscaped() << QStringList() << hints << kServerDefaultTimeout;
    // Does not wait for a reply, so a refusal by the server goes unnoticed here.
    bus_.send(message);
}

}  // namespace quillex::platform
