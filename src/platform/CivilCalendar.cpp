/*
 * Converts day numbers to dates and back, and dates to ISO text and back, in integer arithmetic
 * alone. Both conversions start the year on 1 March, so a leap day comes last and shifts no other
 * month. daysFromCivil does not check its input, so dayNumberOfIsoDate checks the text and the
 * date before calling it.
 */
#include "platform/CivilCalendar.h"

#include "platform/NumberText.h"

namespace quillex::platform {

CivilDate civilFromDays(std::int64_t z) {
    // Howard Hinnant's days-to-civil algorithm.
    z += 719468;
    // Rounds down for negative z, so doe stays within 0–146096: z = -1 gives era -1 and doe
    // 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March, so 10 and 11 are January and February of the next calendar year: day
    // number 0 gives y 1969 and mp 10, hence 1 January 1970.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), m, d};
}

std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

void appendTwoDigits(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

}  // namespace

std::string isoDateText(const CivilDate& date) {
    std::string out;
    out.reserve(10);
    const int y = date.year;
    if (y >= 0 && y <= 9999) {
        out += static_cast<char>('0' + y / 1000);
        out += static_cast<char>('0' + y / 100 % 10);
        out += static_cast<char>('0' + y / 10 % 10);
        out += static_cast<char>('0' + y % 10);
    } else {
        out += integerText(y);
    }
    out += '-';
    appendTwoDigits(out, date.month);
    out += '-';
    appendTwoDigits(out, date.day);
    return out;
}

std::optional<std::int64_t> dayNumberOfIsoDate(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
    const int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const unsigned month = static_cast<unsigned>((t[5] - '0') * 10 + (t[6] - '0'));
    const unsigned day = static_cast<unsigned>((t[8] - '0') * 10 + (t[9] - '0'));
    // The month range is tested first because daysInMonth indexes its table with month - 1.
    // 2023-02-29 fails here, as that month has 28 days.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return daysFromCivil(year, month, day);
}

}  // namespace quillex::platform
