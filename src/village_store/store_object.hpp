// The village store as one object: its lock and everything the lock guards (the two tables and
// their change stamps, the history policy and what is known of the history folders, the held
// lock on the saves folder, the villages awaiting a reload by their game, the buffer saves are
// written through, the memory a batch's rollback copy is made in, and one cache slot for the
// layer above). The server has one store; start-up
// and every request reach it through VillageStore::instance() and take its lock with lock().
// Each accessor below needs the lock held (clang checks it); what it returns is good while that
// lock is held and no longer.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/thread_annotations.hpp"
#include "json/arena.hpp"
#include "platform/file_system.hpp"
#include "village_store/store_lock.hpp"
#include "village_store/store_tables.hpp"

namespace tarnholm::village_store {

struct HistoryPolicy {
  std::int64_t interval_seconds = 10 * 60;  // while playing, at most one copy this often
  std::size_t newest_kept = 20;
  std::int64_t daily_days = 30;  // besides the newest: the newest copy of each of these days
};

// What is known of the history folders, so that a batch need not list them.
struct HistoryCache {
  // The time of the newest copy in each history folder (by path), once the folder was listed.
  // A copy found to hold the file already counts as made then: batches that change nothing do
  // not compare the same two files again and again.
  std::unordered_map<std::string, std::int64_t> newest_copy_times;
  // The history folders (by path) whose village this run of the server has already written. The
  // first write of a run keeps the version before it whatever the interval: a previous run that
  // ended minutes after its last copy must not take the start of this session with it.
  std::unordered_set<std::string> written_this_run;
  // Level and xp of the kept files already read, by path. A kept file is never rewritten under
  // its name, so what was read stays true; the size guards against a file replaced by hand.
  struct Summary {
    std::uintmax_t size = 0;
    std::string level;
    std::string xp;
  };
  std::unordered_map<std::string, Summary> summaries;
};

// The lock file held open on the saves folder, and the folder it locks.
struct HeldFolderLock {
  std::intptr_t handle = -1;
  std::filesystem::path folder;
};

// State that a layer above keeps over the records (the command engine's entry index): the store
// only holds it, under its lock, and drops it with the store.
class RecordCache {
 public:
  virtual ~RecordCache() = default;
};

class VillageStore {
 public:
  // The server's one store, made on first use.
  static VillageStore& instance();

  VillageStore(const VillageStore&) = delete;
  VillageStore& operator=(const VillageStore&) = delete;

  // Waits for the lock and gives back the proof of holding it; released when that goes.
  StoreLock lock() TARNHOLM_ACQUIRE(mutex_);
  // The same, into a slot that outlives the caller's scope (the HTTP layer keeps a request's
  // lock until its log line is out). The slot must be empty.
  void lock_into(std::optional<StoreLock>& slot) TARNHOLM_ACQUIRE(mutex_);
  StoreMutex& mutex() TARNHOLM_RETURN_CAPABILITY(mutex_) { return mutex_; }
  // Whether the calling thread holds the lock: for code that is handed a StoreLock it cannot
  // have made, to check that it was not kept past its scope.
  bool held_here() const { return mutex_.held_by_this_thread(); }
  // For code reached only from inside a locked scope that was given no StoreLock (the rules of a
  // batch): throws std::logic_error when this thread does not hold the lock, and from here on
  // the analysis takes it as held.
  void assert_held() const TARNHOLM_ASSERT_CAPABILITY(mutex_);

  VillageTable& saves(const StoreLock&) TARNHOLM_REQUIRES(mutex_) { return saves_; }
  VillageTable& static_neighbours(const StoreLock&) TARNHOLM_REQUIRES(mutex_) {
    return static_neighbours_;
  }
  HistoryPolicy& history_policy(const StoreLock&) TARNHOLM_REQUIRES(mutex_) {
    return history_policy_;
  }
  HistoryCache& history_cache(const StoreLock&) TARNHOLM_REQUIRES(mutex_) { return history_cache_; }
  HeldFolderLock& folder_lock(const StoreLock&) TARNHOLM_REQUIRES(mutex_) { return folder_lock_; }
  std::unordered_set<std::string>& replaced(const StoreLock&) TARNHOLM_REQUIRES(mutex_) {
    return replaced_;
  }
  std::filesystem::path& loaded_folder(const StoreLock&) TARNHOLM_REQUIRES(mutex_) {
    return loaded_folder_;
  }
  // Kept between saves: a save of several MB then needs no fresh pages and no regrowth of its
  // buffer on every batch.
  std::string& save_buffer(const StoreLock&) TARNHOLM_REQUIRES(mutex_) { return save_buffer_; }
  // The command engine's cache over the records (see assert_held).
  std::unique_ptr<RecordCache>& record_cache() TARNHOLM_REQUIRES(mutex_) { return record_cache_; }
  // Memory for copies of a record that live only while the lock is held (a batch's rollback
  // copy), kept from one use to the next.
  json::ReusableArena& copy_arena(const StoreLock&) TARNHOLM_REQUIRES(mutex_) {
    return copy_arena_;
  }

  // The file system every file of the store and of the static files goes through: the system's
  // own unless start-up (or a test) put another in its place before anything was loaded or
  // served. Not guarded: set once before any other thread runs, then only read.
  platform::FileSystem& files() const { return *files_; }
  void use_files(platform::FileSystem& chosen) { files_ = &chosen; }

 private:
  VillageStore();

  mutable StoreMutex mutex_;
  // One counter for both tables and every record, so that a record dropped and made again (a
  // reload, an import) never gets back a stamp a cache may still hold.
  std::uint64_t last_stamp_ TARNHOLM_GUARDED_BY(mutex_) = 0;
  VillageTable static_neighbours_ TARNHOLM_GUARDED_BY(mutex_);
  VillageTable saves_ TARNHOLM_GUARDED_BY(mutex_);
  HistoryPolicy history_policy_ TARNHOLM_GUARDED_BY(mutex_);
  HistoryCache history_cache_ TARNHOLM_GUARDED_BY(mutex_);
  HeldFolderLock folder_lock_ TARNHOLM_GUARDED_BY(mutex_);
  // Villages replaced since their game last read them: a few ids at most.
  std::unordered_set<std::string> replaced_ TARNHOLM_GUARDED_BY(mutex_);
  // The folder the save table was last loaded from.
  std::filesystem::path loaded_folder_ TARNHOLM_GUARDED_BY(mutex_);
  std::string save_buffer_ TARNHOLM_GUARDED_BY(mutex_);
  std::unique_ptr<RecordCache> record_cache_ TARNHOLM_GUARDED_BY(mutex_);
  json::ReusableArena copy_arena_ TARNHOLM_GUARDED_BY(mutex_);
  platform::FileSystem* files_ = &platform::system_files();
};

// Marks a function that must be called with the store lock held.
#define TARNHOLM_REQUIRES_STORE \
  TARNHOLM_REQUIRES(::tarnholm::village_store::VillageStore::instance().mutex())

// The store's lock, for callers that name no store (start-up, tests).
StoreLock lock_store() TARNHOLM_ACQUIRE(VillageStore::instance().mutex());

// The tables of the one store.
VillageTable& static_neighbour_table(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;
VillageTable& save_table(const StoreLock& lock) TARNHOLM_REQUIRES_STORE;

}  // namespace tarnholm::village_store
