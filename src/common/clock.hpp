// The one clock of the system. Any thread may call.
#pragma once
#include <cstdint>
#include <string>

namespace tarnholm {

// Whole seconds since the Unix epoch, the fraction dropped.
std::int64_t timestamp_now();

// `time` (seconds since the epoch) written with strftime's `format`, in UTC or in the computer's
// local time, for names and messages.
enum class TimeZone { utc, local };
std::string formatted_time(std::int64_t time, const char* format, TimeZone zone);

}  // namespace tarnholm
