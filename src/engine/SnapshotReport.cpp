/*
 * Renders a closing's copied figures as the report text. snapshotReportText works out the two
 * values the record lacks, win percentage and holding value, then the date and the quoted list,
 * and appends the lines in a fixed order. Dollar amounts pass through groupedMoneyText, and the
 * capital also through excessCapitalUnitsText. The functions keep no state of their own.
 */
#include "engine/SnapshotReport.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

#include "platform/NumberText.h"

namespace quillex::engine {
namespace {
constexpr double kUnitCapital = 20000;
// Whole numbers a double holds exactly and an int64 can take.
constexpr double kLargestWhole = 9.0e15;

// Commas before each group of three digits that ends the digits.
std::string groupDigits(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // The digits left, not those passed, decide the comma: in "1234567" it falls at i = 1 (six
        // left) and i = 4 (three left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}
}  // namespace

std::string groupedMoneyText(double value) {
    const std::string text = platform::fixedText(value, 2);
    // NaN and infinity have no integer digits to group or decimal point to split at.
    if (!std::isfinite(value)) return text;
    const bool negative = !text.empty() && text.front() == '-';
    // The sign stays out of the grouping; counted as a digit, it would turn "-123.00" into
    // "-,123.00".
    const std::size_t begin = negative ? 1 : 0;
    const std::size_t point = text.find('.');
    std::string out = negative ? "-" : "";
    out += groupDigits(std::string_view(text.data() + begin, point - begin));
    out.append(text, point, std::string::npos);
    return out;
}

std::string excessCapitalUnitsText(double capital) {
    const double rounded = std::round(capital);
    // Written as a negated >= so that NaN, which fails every comparison, also ends here.
    if (!(rounded >= kUnitCapital)) return "1.0";
    // Beyond this the division stays in doubles, because casting infinity or a value past int64's
    // range is undefined.
    if (rounded > kLargestWhole)
        return platform::shortestDecimalText(std::floor(rounded / kUnitCapital));
    // Integer division drops the partial unit: 59,999 gives 2, while 19,999.5 has already rounded
    // up to 20,000 and gives 1.
    const auto units = static_cast<std::int64_t>(rounded) / static_cast<std::int64_t>(kUnitCapital);
    return platform::shortestDecimalText(static_cast<double>(units));
}

std::string snapshotReportText(const SnapshotReportFigures& f,
                               const std::vector<std::string>& actualSLTPs, const QTimeZone& zone) {
    const double winPercentage =
        static_cast<double>(f.wins) / static_cast<double>(f.totalTrades) * 100;
    const double holdingValue = f.capitalPerTrade * static_cast<double>(f.openCount);
    std::string date;
    // Without a finite time the date stays empty, but its line is still written, so the line count
    // holds.
    if (f.lastTradedTime && std::isfinite(*f.lastTradedTime)) {
        const QLocale locale;
        const auto ms = static_cast<qint64>(std::llround(*f.lastTradedTime * 1000));
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, zone);
        const QString format =
            locale.dateFormat(QLocale::LongFormat) + " " + locale.timeFormat(QLocale::ShortFormat);
        date = locale.toString(when, format).toStdString();
    }
    std::string sltps = "[";
    for (std::size_t i = 0; i < actualSLTPs.size(); ++i) {
        if (i > 0) sltps += ", ";
        sltps += '"';
        sltps += actualSLTPs[i];
        sltps += '"';
    }
    sltps += ']';

    std::string t;
    t.reserve(512);
    t += signals::description(f.pattern);
    t += "\nTotal Trades: " + platform::integerText(f.totalTrades);
    t +=
        "\nWins: " + platform::integerText(f.wins) + ", Losses: " + platform::integerText(f.losses);
    t += "\nWin Percentage: " + platform::fixedText(winPercentage, 2) + "%";
    t += "\nTotal Profit: $" + groupedMoneyText(f.totalProfit);
    t += "\nRemaining Capital: $" + groupedMoneyText(f.capital);
    // Unlike the other dollar amounts this one has no commas: 12,000 appears as "12000.00".
    t += "\n~ Value of Holding: $" + platform::fixedText(holdingValue, 2);
    t += "\nTotal Fees: $" + groupedMoneyText(f.totalFees);
    t += "\nWithdrawals: " + platform::integerText(f.withdrawalCount);
    t += "\nTotal All Withdrawals: $" + groupedMoneyText(f.withdrawalTotal);
    t += "\nAverage Delta " + platform::fixedText(f.averageDelta, 6);
    t += "\n~Date: " + date;
    t += "\nMax Loss: " + platform::fixedText(f.maxLoss, 2);
    t += "\nMax Profit: " + platform::fixedText(f.maxProfit, 2);
    t += "\nExcess Capital Units: " + excessCapitalUnitsText(f.capital);
    t += "\nBull: " + platform::integerText(f.bullishTrades);
    t += "\nBear: " + platform::integerText(f.bearishTrades);
    t += "\n" + sltps;
    return t;
}

}  // namespace quillex::engine
