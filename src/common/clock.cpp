#include "common/clock.hpp"

#include <chrono>

namespace tarnholm {

std::int64_t timestamp_now() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tarnholm
