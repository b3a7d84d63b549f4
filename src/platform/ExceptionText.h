#pragma once
// What a caught exception says, for a status or a log line.
#include <exception>
#include <string>

namespace quillex::platform {

// The exception's what(), or "unknown error" for one that is not a std::exception.
std::string exceptionText(const std::exception_ptr& fault);

}  // namespace quillex::platform
