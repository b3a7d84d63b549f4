#pragma once
// The state behind the dashboard's in-app banner (a title and a message at the top of the
// window). Nothing in this product fills or shows it; the dashboard's dismiss only writes
// false again. Main thread only.
#include <QObject>
#include <QString>

#include "platform/Clock.h"

namespace quillex::alerts {

class InAppBannerStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString body READ body NOTIFY bodyChanged)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)

public:
    explicit InAppBannerStore(QObject* parent = nullptr);

    // The one store of the process, created on first use.
    static InAppBannerStore& shared();

    QString title() const { return title_; }
    QString body() const { return body_; }
    bool isVisible() const { return isVisible_; }

    // Cancels a pending hide, then hides the banner.
    void dismiss();

Q_SIGNALS:
    void titleChanged();
    void bodyChanged();
    void isVisibleChanged();

protected:
    QString title_;
    QString body_;
    bool isVisible_ = false;
    platform::TimerHandle hideWork_;  // the pending hide, when one is scheduled
};

}  // namespace quillex::alerts
