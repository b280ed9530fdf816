// The one clock of the system. Any thread may call.
#pragma once
#include <cstdint>

namespace tarnholm {

// Whole seconds since the Unix epoch, the fraction dropped.
std::int64_t timestamp_now();

}  // namespace tarnholm
