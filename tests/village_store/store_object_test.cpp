// The store as one object behind its lock: who can make a lock, what a second lock on one thread
// does, and which ways to a record leave its change stamp alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "store_fixture.hpp"
#include "village_store/history.hpp"
#include "village_store/lists.hpp"
#include "village_store/player_info.hpp"
#include "village_store/save_transfer.hpp"
#include "village_store/village_record.hpp"
#include "village_store/village_store.hpp"

// These tests take the lock twice on one thread on purpose, and reach the store from lambdas that
// are handed the lock: both are what the analysis exists to refuse.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace tarnholm::village_store {
namespace {

using testing_support::StoreTest;
using testing_support::village;

// Nothing outside the store can make a StoreLock, copy one, or make the key the store uses;
// handles to records cannot be copied or moved out of the scope that asked for them.
static_assert(!std::is_default_constructible_v<StoreLock>);
static_assert(!std::is_constructible_v<StoreLock, StoreMutex&>);
static_assert(!std::is_default_constructible_v<StoreLock::Key>);
static_assert(!std::is_copy_constructible_v<StoreLock>);
static_assert(!std::is_move_constructible_v<StoreLock>);
static_assert(!std::is_copy_constructible_v<VillageHandle>);
static_assert(!std::is_move_constructible_v<VillageHandle>);
static_assert(!std::is_copy_constructible_v<VillageView>);
static_assert(!std::is_copy_constructible_v<VillageStore>);

TEST(StoreLockTest, ASecondLockOnTheSameThreadThrowsInsteadOfHanging) {
  const auto lock = lock_store();
  EXPECT_TRUE(VillageStore::instance().held_here());
  EXPECT_THROW(lock_store(), std::logic_error);
  std::optional<StoreLock> slot;
  EXPECT_THROW(VillageStore::instance().lock_into(slot), std::logic_error);
  EXPECT_FALSE(slot.has_value());
  EXPECT_TRUE(VillageStore::instance().held_here()) << "the failed attempt let go of nothing";
}

TEST(StoreLockTest, TheLockIsFreeAgainWhenItsProofGoes) {
  { const auto lock = lock_store(); }
  EXPECT_FALSE(VillageStore::instance().held_here());
  const auto again = lock_store();
  EXPECT_TRUE(VillageStore::instance().held_here());
}

TEST(StoreLockTest, AnotherThreadWaitsForTheLockAndDoesNotSeeItAsItsOwn) {
  std::atomic<bool> taken{false};
  std::atomic<bool> held_there{true};
  std::thread other;
  {
    const auto lock = lock_store();
    other = std::thread([&] {
      held_there = VillageStore::instance().held_here();
      const auto theirs = lock_store();
      taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "the other thread got the lock while this one held it";
  }
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(held_there);
}

TEST(StoreLockTest, CheckingForTheLockFailsWithoutIt) {
  EXPECT_THROW(VillageStore::instance().assert_held(), std::logic_error);
  const auto lock = lock_store();
  EXPECT_NO_THROW(VillageStore::instance().assert_held());
}

class ChangeStampTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    put_save("p.save.json", village("p"));
    put_save("q.save.json", village("q"));
    put_village("n.json", village("n"));
    load();
  }
  static std::uint64_t stamp(std::string_view id) { return save_change_stamp(lock_store(), id); }
};

// Each way to read a save, and whether it must leave the stamp alone. A cache over the save (the
// command engine's entry index) is dropped at every new stamp, so a reader that drew one would
// throw the cache away for nothing.
TEST_F(ChangeStampTest, ReadsDrawNoStampAndWaysToChangeDo) {
  struct Case {
    const char* label;
    std::function<void(const StoreLock&)> reach;
    bool draws;
  };
  const std::vector<Case> cases{
      {"read_session", [](const StoreLock& l) { (void)*read_session(l, "p"); }, false},
      {"neighbor_session", [](const StoreLock& l) { (void)*neighbor_session(l, "p"); }, false},
      {"save_info", [](const StoreLock& l) { save_info(l, "p"); }, false},
      {"all_saves_info", [](const StoreLock& l) { all_saves_info(l); }, false},
      {"read_save_entries", [](const StoreLock& l) { read_save_entries(l); }, false},
      {"all_saves_userid", [](const StoreLock& l) { all_saves_userid(l); }, false},
      {"export_save", [](const StoreLock& l) { export_save(l, "p"); }, false},
      {"session", [](const StoreLock& l) { (void)*session(l, "p"); }, true},
      {"save_entries", [](const StoreLock& l) { save_entries(l); }, true},
      {"get_player_info", [](const StoreLock& l) { get_player_info(l, "p"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = stamp("p");
    ASSERT_NE(before, 0u);
    c.reach(lock_store());
    EXPECT_EQ(stamp("p") != before, c.draws);
  }
}

TEST_F(ChangeStampTest, EveryRecordOfAReloadGetsAStampNoEarlierRecordHad) {
  const auto p = stamp("p");
  const auto q = stamp("q");
  load();
  EXPECT_NE(stamp("p"), p);
  EXPECT_NE(stamp("q"), q);
  EXPECT_NE(stamp("p"), q);
  EXPECT_NE(stamp("q"), p);
  EXPECT_EQ(stamp("nobody"), 0u);
}

TEST_F(ChangeStampTest, HandlesAreEmptyForUnknownIdsAndNeighboursAreReadOnly) {
  const auto lock = lock_store();
  EXPECT_TRUE(session(lock, "nobody") == nullptr);
  EXPECT_TRUE(read_session(lock, "n") == nullptr) << "a static neighbour is not a save";
  const auto neighbour = neighbor_session(lock, "n");
  ASSERT_FALSE(neighbour == nullptr);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(*neighbour)>>);
  EXPECT_EQ(pid_of(*neighbour), boost::json::value("n"));
}

}  // namespace
}  // namespace tarnholm::village_store
