#pragma once
// Pins the process's time zone (TZ) for one test and puts the previous one back; the local
// calendar reads the zone again on both sides.
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/LocalCalendar.h"

namespace quillex::testing {

class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
        platform::LocalCalendar::resetForTesting();
    }
    ~ZoneScope() {
        if (previous_.empty()) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", previous_.c_str(), 1);
        }
        ::tzset();
        platform::LocalCalendar::resetForTesting();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::string previous_;
};

}  // namespace quillex::testing
