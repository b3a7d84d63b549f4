#include "settings/Formatters.h"

#include <QLocale>
#include <QString>
#include <cmath>
#include <limits>

#include "platform/NumberText.h"

namespace quillex::settings {
namespace {
const QString kDollar = QStringLiteral("$");

// Money, and the counts and percentages beside it, always read as US English: the signed
// form's "+$"/"-$" prefix and "$0.00" only read right with US digits, and one card must not
// mix "$40.73" with "1.641 $". Dates are not formatted here and may follow the user's locale.
const QLocale& numberLocale() {
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us;
}

// The amount at the given decimals with ties to even (0.125 → 0.12, 0.375 → 0.38), the
// rounding money formatting uses by default; Qt itself rounds ties away from zero. The
// result is the nearest double to that decimal, which Qt then shows unchanged.
double roundedHalfEven(double amount, int decimals) {
    double out = amount;
    if (!std::isfinite(amount)) return amount;
    if (!platform::parseDouble(platform::fixedText(amount, decimals), out)) return amount;
    return out;
}

// The locale's currency pattern with a plain leading minus: Qt's English patterns write
// negative amounts in accounting parentheses ("($3)"), which reads wrong in reports.
std::string currencyText(double amount, int decimals) {
    const QLocale& locale = numberLocale();
    const double rounded = roundedHalfEven(std::fabs(amount), decimals);
    QString text = locale.toCurrencyString(rounded, kDollar, decimals);
    if (amount < 0) text.prepend(locale.negativeSign());
    return text.toStdString();
}

// Nearest whole number, halves away from zero; non-finite or huge input is clamped rather
// than converted (converting it would be undefined).
std::int64_t roundedToInteger(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}
}  // namespace

std::string formatWholeDollars(double dollars) {
    double whole = std::round(dollars);
    if (whole == 0) whole = 0;  // -0.4 rounds to -0: show "$0"
    return currencyText(whole, 0);
}

std::string formatDollarsCents(double dollars) {
    if (std::fabs(dollars) < 0.005) dollars = 0;  // would show as "-$0.00"
    return currencyText(dollars, 2);
}

std::string formatSignedDollars(double dollars) {
    if (std::fabs(dollars) < 0.005) return "$0.00";
    std::string out = dollars > 0 ? "+$" : "-$";
    out += numberLocale().toString(roundedHalfEven(std::fabs(dollars), 2), 'f', 2).toStdString();
    return out;
}

std::string formatWholeNumber(std::int64_t count) {
    return numberLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

std::string formatHoldMinutes(double minutes) {
    const std::int64_t m = roundedToInteger(minutes);
    if (m < 1) return "<1m";
    std::string out;
    auto part = [&out](std::int64_t value, char unit) {
        if (!out.empty()) out += ' ';
        platform::appendInteger(out, value);
        out += unit;
    };
    if (m >= 1440) part(m / 1440, 'd');
    if (m % 1440 >= 60) part((m % 1440) / 60, 'h');
    if (m % 60 != 0 || out.empty()) part(m % 60, 'm');
    return out;
}

std::string holdMonthsLabel(std::int64_t months) {
    if (months >= 12 && months % 12 == 0) return platform::integerText(months / 12) + "Y";
    return platform::integerText(months) + "M";
}

}  // namespace quillex::settings
