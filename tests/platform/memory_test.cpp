// Regions from the system: pages put in place on another core while their owner writes them, and
// pages let go while the region lives on.
#ifndef _WIN32
#include "platform/memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarnholm::platform {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

std::size_t resident_pages(const void* region, std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in_core((bytes + page - 1) / page);
  if (::mincore(const_cast<void*>(region), bytes, in_core.data()) != 0) return 0;
  std::size_t count = 0;
  for (unsigned char c : in_core) count += c & 1;
  return count;
}

TEST(PrefaultPages, PutsEveryPageInPlaceAndChangesNothing) {
  const std::size_t bytes = 3 * mib + 4096;
  auto* region = static_cast<unsigned char*>(reserve_memory(bytes));
  ASSERT_NE(region, nullptr);
  region[5] = 42;
  if (!prefault_pages(region + 1, bytes - 1)) GTEST_SKIP() << "no prefaulting on this system";
  EXPECT_EQ(resident_pages(region, bytes), bytes / 4096);
  EXPECT_EQ(region[5], 42);
  EXPECT_EQ(region[bytes - 1], 0);
  release_memory(region, bytes);
}

// The owner writes from the front while the other core prefaults the same pages: every byte is
// the owner's, and the pages past what was asked for stay untouched.
TEST(BackgroundPrefault, TheOwnersBytesSurviveAndFinishWaits) {
  const std::size_t bytes = 16 * mib;
  for (const std::size_t asked : {std::size_t{0}, 5 * mib + 3, bytes}) {
    SCOPED_TRACE(asked);
    auto* region = static_cast<unsigned char*>(reserve_memory(bytes));
    ASSERT_NE(region, nullptr);
    {
      BackgroundPrefault prefault(region, asked);
      for (std::size_t i = 0; i < 8 * mib; i += 61) region[i] = static_cast<unsigned char>(i);
      prefault.finish();
      prefault.finish();  // a second time is harmless
    }
    for (std::size_t i = 0; i < 8 * mib; ++i) {
      const unsigned char expected = i % 61 == 0 ? static_cast<unsigned char>(i) : 0;
      if (region[i] != expected) {
        ADD_FAILURE() << "byte " << i << " changed";
        break;
      }
    }
    release_memory(region, bytes);
  }
}

// An owner done at once does not wait for a large region to be prefaulted to its end.
TEST(BackgroundPrefault, StopsEarlyWhenTheOwnerIsDone) {
  const std::size_t bytes = 512 * mib;
  auto* region = static_cast<unsigned char*>(reserve_memory(bytes));
  ASSERT_NE(region, nullptr);
  { BackgroundPrefault prefault(region, bytes); }
  EXPECT_LT(resident_pages(region, bytes), bytes / 4096 / 2);
  release_memory(region, bytes);
}

TEST(ForgetPages, LetsWholePagesGoAndKeepsTheRest) {
  const std::size_t bytes = 4 * mib;
  auto* region = static_cast<unsigned char*>(take_populated_memory(bytes));
  ASSERT_NE(region, nullptr);
  std::memset(region, 7, bytes);
  forget_pages(region + 100, 4096);  // no whole page inside
  EXPECT_EQ(resident_pages(region, bytes), bytes / 4096);
  forget_pages(region + 100, 2 * mib);  // pages 1 to 511 go, the first and 512th stay
  EXPECT_EQ(resident_pages(region, bytes), bytes / 4096 - 511);
  EXPECT_EQ(region[4095], 7);
  EXPECT_EQ(region[2 * mib + 100], 7);
  EXPECT_EQ(region[bytes - 1], 7);
  release_memory(region, bytes);
}

}  // namespace
}  // namespace tarnholm::platform
#endif
