#pragma once
// The locale's abbreviated date ("Mar 4, 2025") and its short time ("9:30 AM"), as the cards,
// the activity window, the charts and the run-log report show them. Qt has no abbreviated date
// style of its own: it is the long date without the weekday and with the short month name.
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace quillex::settings {

// The date format described above, for `locale`.
QString abbreviatedDateFormat(const QLocale& locale);

// `unixSeconds` as an abbreviated date in `zone`; a non-finite or absurd time reads as 1970.
QString abbreviatedDateText(double unixSeconds, const QTimeZone& zone,
                            const QLocale& locale = QLocale());

// Abbreviated date, ", ", short time ("Mar 4, 2025, 9:30 AM"); default: the computer's zone.
QString abbreviatedDateTimeText(double unixSeconds, const QTimeZone& zone,
                                const QLocale& locale = QLocale());
QString abbreviatedDateTimeText(double unixSeconds);

}  // namespace quillex::settings
