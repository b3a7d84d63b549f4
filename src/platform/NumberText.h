#pragma once
// Locale-independent number texts: the same bytes whatever LC_NUMERIC says.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillex::platform {

// Fixed notation with the given number of decimals ("1.50"); "nan", "inf", "-inf" otherwise.
std::string fixedText(double value, int decimals);
void appendFixed(std::string& out, double value, int decimals);
// Shortest text that reads back to the same double ("0.1", "1e+300").
std::string shortestText(double value);
void appendShortest(std::string& out, double value);
// Shortest text that reads back to the same double, in plain decimal notation with ".0" on
// whole numbers ("1700000000.0", "1600.5", "0.0001"); scientific below 1e-4 and from 2^53 on
// ("1e-05", "1e+16").
std::string shortestDecimalText(double value);
void appendShortestDecimal(std::string& out, double value);
std::string integerText(std::int64_t value);
void appendInteger(std::string& out, std::int64_t value);
// Whole number with "," between groups of three ("1,234,567", "-1,000").
std::string groupedIntegerText(std::int64_t value);

// Parses a plain decimal text ("-1.5", "2e3") without looking at the locale.
bool parseDouble(std::string_view text, double& out);
bool parseInt64(std::string_view text, std::int64_t& out);

}  // namespace quillex::platform
