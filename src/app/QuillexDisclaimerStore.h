#pragma once
// The remembered acceptance of the risk disclosure, in the local user defaults (never
// mirrored). Any stored version above 0 counts as accepted; acceptance is never withdrawn.
#include <QObject>

#include "app/ApplicationVersion.h"

namespace quillex::platform {
class Clock;
class DefaultsStore;
}  // namespace quillex::platform

namespace quillex::app {

inline constexpr char kDisclaimerAcceptedVersionKey[] = "quillex_disclaimer_acceptedVersion";
inline constexpr char kDisclaimerAcceptedAtKey[] = "quillex_disclaimer_acceptedAt";
inline constexpr char kDisclaimerAppVersionKey[] = "quillex_disclaimer_appVersion";
inline constexpr char kDisclaimerBuildKey[] = "quillex_disclaimer_build";

class QuillexDisclaimerStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAccepted READ hasAccepted NOTIFY hasAcceptedChanged)

public:
    // The process-wide store over the standard defaults and the shared clock.
    static QuillexDisclaimerStore& shared();

    QuillexDisclaimerStore(platform::DefaultsStore& defaults, const platform::Clock& clock,
                           ApplicationVersion version = applicationVersion(),
                           QObject* parent = nullptr);

    bool hasAccepted() const { return hasAccepted_; }

    // Stores the disclosure version, the time and this build's version texts in one write.
    void accept();

Q_SIGNALS:
    void hasAcceptedChanged(bool hasAccepted);

private:
    platform::DefaultsStore& defaults_;
    const platform::Clock& clock_;
    ApplicationVersion version_;
    bool hasAccepted_;
};

}  // namespace quillex::app
