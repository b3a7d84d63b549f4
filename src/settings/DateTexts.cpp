/*
 * Builds date and time texts from Unix seconds by placing them in a time zone, then formatting
 * with a pattern derived from the locale's long date.
 */
#include "settings/DateTexts.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace quillex::settings {

namespace {
QDateTime dateTimeAt(double unixSeconds, const QTimeZone& zone) {
    // Beyond ±10^12 s no calendar date is meaningful (and the millisecond cast would overflow).
    const double seconds =
        std::isfinite(unixSeconds) && std::abs(unixSeconds) <= 1e12 ? unixSeconds : 0.0;
    // Flooring keeps times before 1970 in their own millisecond: -0.0005 s becomes -1 ms, where a
    // plain cast would give 0.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000)), zone);
}
}  // namespace

QString abbreviatedDateFormat(const QLocale& locale) {
    // Needs four d's, so the day number's "d" or "dd" stays. "dddd, MMMM d, yyyy" becomes "MMMM d,
    // yyyy", then "MMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // A weekday at the end of a pattern leaves a space behind.
    return format.trimmed();
}

QString abbreviatedDateText(double unixSeconds, const QTimeZone& zone, const QLocale& locale) {
    return locale.toString(dateTimeAt(unixSeconds, zone).date(), abbreviatedDateFormat(locale));
}

QString abbreviatedDateTimeText(double unixSeconds, const QTimeZone& zone, const QLocale& locale) {
    const QDateTime when = dateTimeAt(unixSeconds, zone);
    return locale.toString(when.date(), abbreviatedDateFormat(locale)) + QStringLiteral(", ") +
           locale.toString(when.time(), QLocale::ShortFormat);
}

QString abbreviatedDateTimeText(double unixSeconds) {
    return abbreviatedDateTimeText(unixSeconds, QTimeZone::systemTimeZone());
}

}  // namespace quillex::settings
