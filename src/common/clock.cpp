/*
 * Reads the system clock as whole seconds and turns such a count into text through UTC or local
 * calendar parts.
 */
#include "common/clock.hpp"

#include <chrono>
#include <ctime>

#include "platform/calendar.hpp"

namespace tarnholm {

std::int64_t timestamp_now() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string formatted_time(std::int64_t time, const char* format, TimeZone zone) {
  const auto t = static_cast<std::time_t>(time);
  const std::tm parts = zone == TimeZone::utc ? platform::utc_time(t) : platform::local_time(t);
  char text[64];
  // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
  return std::string(text, std::strftime(text, sizeof text, format, &parts));
}

}  // namespace tarnholm
