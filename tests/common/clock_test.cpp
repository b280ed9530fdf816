/*
 * Brackets one timestamp_now() reading between two std::time() calls, which it may equal but not
 * pass.
 */
#include "common/clock.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace tarnholm {
namespace {

TEST(Clock, WholeSecondsOfTheSystemClock) {
  const std::int64_t before = std::time(nullptr);
  const std::int64_t now = timestamp_now();
  const std::int64_t after = std::time(nullptr);
  // Equality is usual, since all three readings mostly share one second.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace tarnholm
