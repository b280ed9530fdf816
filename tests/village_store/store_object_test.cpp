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

// The lock cannot be taken or let go but through a StoreLock.
template <typename Mutex>
concept LockableFromOutside =
    requires(Mutex& m) { m.lock(); } || requires(Mutex& m) { m.unlock(); };
static_assert(!LockableFromOutside<StoreMutex>);
static_assert(!LockableFromOutside<const StoreMutex>);

using StoreLockTest = StoreTest;

TEST_F(StoreLockTest, ASecondLockOnTheSameThreadThrowsInsteadOfHanging) {
  const auto lock = store().lock();
  EXPECT_TRUE(store().held_here());
  EXPECT_THROW(store().lock(), std::logic_error);
  std::optional<StoreLock> slot;
  EXPECT_THROW(store().lock_into(slot), std::logic_error);
  EXPECT_FALSE(slot.has_value());
  EXPECT_TRUE(store().held_here()) << "the failed attempt let go of nothing";
}

TEST_F(StoreLockTest, TheLockIsFreeAgainWhenItsProofGoes) {
  { const auto lock = store().lock(); }
  EXPECT_FALSE(store().held_here());
  const auto again = store().lock();
  EXPECT_TRUE(store().held_here());
}

TEST_F(StoreLockTest, AnotherThreadWaitsForTheLockAndDoesNotSeeItAsItsOwn) {
  std::atomic<bool> taken{false};
  std::atomic<bool> held_there{true};
  std::thread other;
  {
    const auto lock = store().lock();
    other = std::thread([&] {
      held_there = store().held_here();
      const auto theirs = store().lock();
      taken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken) << "the other thread got the lock while this one held it";
  }
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_FALSE(held_there);
}

TEST_F(StoreLockTest, CheckingForTheLockFailsWithoutIt) {
  EXPECT_THROW(store().assert_held(), std::logic_error);
  const auto lock = store().lock();
  EXPECT_NO_THROW(store().assert_held());
}

// Two stores are two locks: holding one says nothing of the other.
TEST_F(StoreLockTest, EachStoreHasItsOwnLock) {
  std::filesystem::create_directories(root() / "other");
  VillageStore other({villages(), root() / "other", "./other"}, {});
  const auto lock = store().lock();
  EXPECT_FALSE(other.held_here());
  const auto theirs = other.lock();
  EXPECT_TRUE(other.held_here());
  EXPECT_TRUE(store().held_here());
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
  std::uint64_t stamp(std::string_view id) { return store().save_change_stamp(store().lock(), id); }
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
  VillageStore& s = store();
  // Every way to the tables that reads, then every way that changes: a new way to the tables
  // belongs in this list.
  const std::vector<Case> cases{
      {"read_session", [&](const StoreLock& l) { (void)*s.read_session(l, "p"); }, false},
      {"neighbor_session", [&](const StoreLock& l) { (void)*s.neighbor_session(l, "p"); }, false},
      {"save_change_stamp", [&](const StoreLock& l) { s.save_change_stamp(l, "p"); }, false},
      {"save_info", [&](const StoreLock& l) { s.save_info(l, "p"); }, false},
      {"all_saves_info", [&](const StoreLock& l) { s.all_saves_info(l); }, false},
      {"fb_friends_str", [&](const StoreLock& l) { s.fb_friends_str(l, "q"); }, false},
      {"all_saves_userid", [&](const StoreLock& l) { s.all_saves_userid(l); }, false},
      {"all_userid", [&](const StoreLock& l) { s.all_userid(l); }, false},
      {"export_save", [&](const StoreLock& l) { s.export_save(l, "p"); }, false},
      {"history_entries", [&](const StoreLock& l) { s.history_entries(l, "p"); }, false},
      {"awaits_read_by_game", [&](const StoreLock& l) { s.awaits_read_by_game(l, "p"); }, false},
      {"new_village_name", [&](const StoreLock& l) { s.new_village_name(l); }, false},
      {"session", [&](const StoreLock& l) { (void)*s.session(l, "p"); }, true},
      {"neighbors", [&](const StoreLock& l) { s.neighbors(l, "q"); }, true},
      {"get_player_info", [&](const StoreLock& l) { s.get_player_info(l, "p"); }, true},
      {"get_neighbor_info", [&](const StoreLock& l) { s.get_neighbor_info(l, "q", 0); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = stamp("p");
    ASSERT_NE(before, 0u);
    c.reach(store().lock());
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

// A handle brought out of its lock's scope (a prvalue can be) cannot be used there.
TEST_F(ChangeStampTest, AHandleUsedAfterItsLockWentThrows) {
  const VillageView view = [&] {
    const auto lock = store().lock();
    return store().read_session(lock, "p");
  }();
  ASSERT_TRUE(view);
  EXPECT_THROW((void)*view, std::logic_error);
  EXPECT_THROW((void)view->is_object(), std::logic_error);
  const auto lock = store().lock();
  EXPECT_TRUE(view->is_object()) << "under a lock again";
}

TEST_F(ChangeStampTest, HandlesAreEmptyForUnknownIdsAndNeighboursAreReadOnly) {
  const auto lock = store().lock();
  EXPECT_TRUE(store().session(lock, "nobody") == nullptr);
  EXPECT_TRUE(store().read_session(lock, "n") == nullptr) << "a static neighbour is not a save";
  const auto neighbour = store().neighbor_session(lock, "n");
  ASSERT_FALSE(neighbour == nullptr);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(*neighbour)>>);
  EXPECT_EQ(pid_of(*neighbour), boost::json::value("n"));
}

}  // namespace
}  // namespace tarnholm::village_store
