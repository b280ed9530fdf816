// Calendar times on every system: the C library's thread-safe conversions differ by name
// (localtime_r and timegm, or localtime_s and _mkgmtime). Any thread may call.
#pragma once
#include <ctime>

namespace tarnholm::platform {

std::tm local_time(std::time_t t);
std::tm utc_time(std::time_t t);
// The time of a broken-down UTC time (fields may be out of range, as for timegm); -1 when it
// cannot be represented.
std::time_t time_from_utc(std::tm utc);

}  // namespace tarnholm::platform
