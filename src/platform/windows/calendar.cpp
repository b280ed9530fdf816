/*
 * Converts between time_t and calendar fields; Microsoft's _s functions take the result first,
 * unlike POSIX's _r ones.
 */
#include "platform/calendar.hpp"

namespace tarnholm::platform {

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

std::tm utc_time(std::time_t t) {
  std::tm tm{};
  gmtime_s(&tm, &t);
  return tm;
}

std::time_t time_from_utc(std::tm utc) { return _mkgmtime(&utc); }

}  // namespace tarnholm::platform
