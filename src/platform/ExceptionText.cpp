/*
 * Rethrows the held exception so that the catch clauses can sort it by type.
 */
#include "platform/ExceptionText.h"

namespace quillex::platform {

std::string exceptionText(const std::exception_ptr& fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace quillex::platform
