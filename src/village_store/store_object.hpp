// The village store as one object: its folders, its lock and everything the lock guards (the two
// tables and their change stamps, the village template, the history policy and what is known of
// the history folders, the held lock on the saves folder, the villages awaiting a reload by their
// game, the files read ahead at start-up, the buffer saves are written through, the memory a
// batch's rollback copy is made in, and one cache slot for the layer above).
// main builds one store from its folders and history policy and hands it to the server's
// handlers; tests build their own. Every method that touches the guarded state requires the
// lock (clang checks it) and takes the StoreLock as proof; its work is done, and its answer
// built, before it returns, so nothing it gives back points into the store. The one way to a
// record is a RecordHandle (record_handle.hpp), good while the lock is held.
// The methods are defined by topic: village_store.cpp (records, template, new villages, writing
// a save), loading.cpp, history.cpp, lists.cpp, player_info.cpp, save_transfer.cpp,
// replaced_villages.cpp and folder_lock.cpp; each topic's header holds its types and texts.
#pragma once
#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/thread_annotations.hpp"
#include "json/arena.hpp"
#include "platform/file_system.hpp"
#include "village_store/record_handle.hpp"
#include "village_store/store_lock.hpp"
#include "village_store/store_tables.hpp"

namespace tarnholm::village_store {

struct StorePaths {
  std::filesystem::path villages_dir;  // "initial.json" and the static neighbour files
  std::filesystem::path saves_dir;     // the save files; created when missing
  std::string saves_dir_text;          // how SAVES_DIR is shown in messages, e.g. "./saves"
};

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

using VillageHandle = RecordHandle<boost::json::value>;
using VillageView = RecordHandle<const boost::json::value>;

// The answers of the topics' methods, defined in their headers.
struct HistoryEntry;
struct StoreNotice;
struct SaveDownload;
struct ImportOutcome;
struct PendingReadAhead;
struct ReadAhead;

class VillageStore {
 public:
  // Reads nothing yet: start-up reads the template and loads the villages through the methods.
  // `files` is what every file of the store goes through (the system's own, or a test's); it
  // must outlive the store.
  VillageStore(StorePaths paths, HistoryPolicy policy,
               platform::FileSystem& files = platform::system_files());
  ~VillageStore();
  VillageStore(const VillageStore&) = delete;
  VillageStore& operator=(const VillageStore&) = delete;

  // Waits for the lock and gives back the proof of holding it; released when that goes.
  StoreLock lock() TARNHOLM_ACQUIRE(mutex_);
  // The same, into a slot that outlives the caller's scope (the HTTP layer keeps a request's
  // lock until its log line is out). The slot must be empty.
  void lock_into(std::optional<StoreLock>& slot) TARNHOLM_ACQUIRE(mutex_);
  // Names the lock for the analysis in the annotations of code outside the store; it cannot be
  // locked or unlocked through this (only a StoreLock does that).
  const StoreMutex& mutex() const TARNHOLM_RETURN_CAPABILITY(mutex_) { return mutex_; }
  // Whether the calling thread holds the lock.
  bool held_here() const { return mutex_.held_by_this_thread(); }
  // For code reached only from inside a locked scope that was given no StoreLock: throws
  // std::logic_error when this thread does not hold the lock, and from here on the analysis
  // takes it as held.
  void assert_held() const TARNHOLM_ASSERT_CAPABILITY(mutex_);

  // The folders, constant for the store's life.
  const StorePaths& paths() const { return paths_; }

  // --- Records, the template and writing a save (village_store.cpp) ---

  // Reads "initial.json" of the villages folder, at start-up. Throws StartupFailure naming the
  // file and the problem.
  void load_village_template(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // Takes `village_template` as the template as it is (load_village_template checks the file's).
  void use_village_template(const StoreLock& lock, boost::json::value village_template)
      TARNHOLM_REQUIRES(mutex_);
  // Creates a village from the template, named `name` unless that is empty (the template's
  // name), writes it and gives back its id.
  std::string new_village(const StoreLock& lock, std::string_view name = {})
      TARNHOLM_REQUIRES(mutex_);
  // The name a new village gets when none is given ("" without a template).
  std::string new_village_name(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);

  // The save of `userid` for change (it draws a new change stamp); empty when there is none.
  VillageHandle session(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES(mutex_);
  // The save of `userid` to read: no new change stamp, so caches over it stay good.
  VillageView read_session(const StoreLock& lock, std::string_view userid) const
      TARNHOLM_REQUIRES(mutex_);
  // A number that is the same at two moments only if nothing reached the save of `userid` for
  // change in between (session() and every other way to a record for change draw a new one; a
  // reload or an import makes a record with a new one); 0 when there is no such save. A cache
  // over a save checks it before use.
  std::uint64_t save_change_stamp(const StoreLock& lock, std::string_view userid) const
      TARNHOLM_REQUIRES(mutex_);
  // The save of `userid`, else the static neighbour of that id, to read.
  VillageView neighbor_session(const StoreLock& lock, std::string_view userid) const
      TARNHOLM_REQUIRES(mutex_);
  std::vector<std::string> all_saves_userid(const StoreLock& lock) const TARNHOLM_REQUIRES(mutex_);
  std::vector<std::string> all_userid(const StoreLock& lock) const TARNHOLM_REQUIRES(mutex_);

  // Puts `record` into the save table (or the static neighbour table) under `id` as a load
  // would, with a new change stamp, replacing a record of that id in its place; writes nothing.
  void put_save(const StoreLock& lock, std::string id, boost::json::value record)
      TARNHOLM_REQUIRES(mutex_);
  void put_static_neighbour(const StoreLock& lock, std::string id, boost::json::value record)
      TARNHOLM_REQUIRES(mutex_);

  // Writes the save of `userid` (must be loaded) to "{USERID}.save.json" atomically, with its
  // console line; a saves folder removed since start-up is made again. Throws RequestFailure
  // when the id has no save or the file cannot be written. Gives back the file it replaced, still
  // open where the system allows: a request lets go of it once its answer is out.
  platform::ReplacedFile save_session(const StoreLock& lock, std::string_view userid)
      TARNHOLM_REQUIRES(mutex_);

  // --- Loading (loading.cpp) ---

  // Start-up, before anything in the saves folder is read: creates the folder when missing and
  // takes this process's lock on it, unless this process holds it already. Throws StartupFailure
  // when it cannot be created, is not a folder, or another server holds it.
  void claim_saves_folder(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // Rebuilds both tables from disk. Throws StartupFailure when the saves folder cannot be
  // created or is not a folder, or the villages folder cannot be listed. When the saves folder
  // has gone while villages are loaded, they are written into a new one first (RequestFailure
  // if that fails), so that none of them is dropped.
  void load_saved_villages(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // The login page's reload, so that what the player changed in the folders while the server
  // ran (a save put back or removed by hand) is what the server serves. Its effects, and no
  // others:
  // - both tables are rebuilt from the folders; every record gets a new change stamp, so caches
  //   over the records as they were (the entry index) are dropped at their next use;
  // - a save of an earlier version is migrated, its file kept in its history first, and written
  //   back; a save of a version no step starts from is written back as it is; each with its
  //   lines;
  // - when the saves folder was removed since the last load, it is made again and the villages
  //   still in memory are written into it before it is read;
  // - leftover temporaries in the saves folder and the history folders are removed, and what
  //   was known of the history folders is read anew;
  // - the console shows each file loaded, skipped or written.
  // Villages replaced while their game was open stay marked. When a folder cannot be read (the
  // saves folder gone and not creatable, a file in its place, a folder that cannot be listed),
  // nothing is cleared: the tables keep what memory holds and the reason comes back for the
  // page. Throws as load_saved_villages for anything else (the write of a migrated save).
  std::optional<std::string> reload_villages(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // Start-up only: takes this process's lock on the saves folder when the folder exists
  // (throwing as claim_saves_folder does, so a second server reads nothing there), lists the
  // static neighbour files and the saves, and reads and parses them on another thread while the
  // start-up thread does other work (the configuration). A missing folder is left to
  // claim_saves_folder, which says that it creates it. The next load_saved_villages reads the
  // files not begun yet itself, waits for the rest and takes them all instead of reading them
  // again; it prints and decides everything as it would have. Later loads read from disk.
  void read_villages_ahead(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);

  // --- History (history.cpp) ---

  void set_history_policy(const StoreLock& lock, const HistoryPolicy& policy)
      TARNHOLM_REQUIRES(mutex_);
  HistoryPolicy history_policy(const StoreLock& lock) const TARNHOLM_REQUIRES(mutex_);
  // "{saves}/history/{USERID}".
  std::filesystem::path history_dir(std::string_view userid) const;
  // Newest first. An id without history gives an empty list.
  std::vector<HistoryEntry> history_entries(const StoreLock& lock, std::string_view userid)
      TARNHOLM_REQUIRES(mutex_);
  // Copies `source` into the history of `userid` with the crash-safe write of saves, then
  // prunes that history; a source whose bytes equal the newest copy is not kept again. Throws
  // RequestFailure when the copy cannot be made.
  void keep_in_history(const StoreLock& lock, std::string_view userid,
                       const std::filesystem::path& source, std::int64_t now)
      TARNHOLM_REQUIRES(mutex_);
  // The copy before save_session replaces "{USERID}.save.json": made only when that file exists
  // and either this is the village's first write in this run of the server or the newest copy
  // is older than the interval. Never throws: a failed copy must not fail the batch, so it is
  // reported on stderr.
  void keep_in_history_if_due(const StoreLock& lock, std::string_view userid, std::int64_t now)
      TARNHOLM_REQUIRES(mutex_);
  // Called by each load: forgets what was known of the history folders (they are read anew,
  // like the saves) and removes the temporaries that an interrupted copy left in any of them.
  void reload_history(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // Puts the kept copy `file` of `userid` back as its save: the copy is checked as the loader
  // checks a save and must belong to that village; the current file goes to history first; then
  // the copy is written as the save (crash-safe) and replaces the record in the store.
  StoreNotice restore_from_history(const StoreLock& lock, std::string_view userid,
                                   std::string_view file) TARNHOLM_REQUIRES(mutex_);

  // --- Lists (lists.cpp): built anew from the tables on each call ---

  boost::json::object save_info(const StoreLock& lock, std::string_view userid) const
      TARNHOLM_REQUIRES(mutex_);
  boost::json::array all_saves_info(const StoreLock& lock) const TARNHOLM_REQUIRES(mutex_);
  // The play page's friend list: reads only, so it draws no change stamp.
  boost::json::array fb_friends_str(const StoreLock& lock, std::string_view userid) const
      TARNHOLM_REQUIRES(mutex_);
  // Writes six members into every listed record's playerInfo (each draws a new stamp) and gives
  // back the listed playerInfo objects as they then stand.
  boost::json::array neighbors(const StoreLock& lock, std::string_view userid)
      TARNHOLM_REQUIRES(mutex_);

  // --- Player info (player_info.cpp): the client's answers, written under the lock ---

  // The own village of `userid`: stamps playerInfo.last_logged_in with now, answers map 0.
  // Throws RequestFailure when no save of that id is loaded or the save lacks a member.
  std::string get_player_info(const StoreLock& lock, std::string_view userid)
      TARNHOLM_REQUIRES(mutex_);
  // The village `userid` (a save, else a static neighbour) with its map at `map_number`
  // (negative counts from the end). Changes nothing of the visited village but what the
  // neighbour list sets. Throws RequestFailure for an unknown village or a missing map.
  std::string get_neighbor_info(const StoreLock& lock, std::string_view userid,
                                std::optional<std::int64_t> map_number) TARNHOLM_REQUIRES(mutex_);

  // --- Moving villages between computers (save_transfer.cpp) ---

  // The save file of a loaded village as it is on disk (as the store would write it, when the
  // village was loaded from a file under another name). Throws NotFound for an id without one.
  SaveDownload export_save(const StoreLock& lock, std::string_view userid) const
      TARNHOLM_REQUIRES(mutex_);
  // Takes in the save `text`. A refused file writes nothing. A save whose village already
  // exists is written only with `replace`, after the file it replaces went to history.
  ImportOutcome import_save(const StoreLock& lock, std::string_view text, bool replace)
      TARNHOLM_REQUIRES(mutex_);

  // --- Villages replaced while their game was open (replaced_villages.cpp) ---

  // After `userid` was replaced: its next batches wait for the game to read it again. Called
  // before the new village is written, so that no crash can leave it written and unmarked.
  void mark_replaced(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES(mutex_);
  // The game has read `userid` again: its batches apply as usual.
  void mark_read_by_game(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES(mutex_);
  // Whether a batch for `userid` would land on a village its game has not read since a replace.
  bool awaits_read_by_game(const StoreLock& lock, std::string_view userid)
      TARNHOLM_REQUIRES(mutex_);

  // --- The claim on the saves folder (folder_lock.cpp) ---

  // Takes the lock on `folder` (which must exist) for this process, keeping it until the store
  // goes; nothing when this store holds it already. Throws StartupFailure naming `folder_text`
  // when another process holds it, or when the lock file cannot be opened.
  void lock_saves_folder(const StoreLock& lock, const std::filesystem::path& folder,
                         const std::string& folder_text) TARNHOLM_REQUIRES(mutex_);
  // Takes the lock again after the folder was created anew (the old lock file went with the old
  // folder). Best effort: a failure leaves the store without a lock, as before the call.
  void relock_saves_folder(const StoreLock& lock, const std::filesystem::path& folder)
      TARNHOLM_REQUIRES(mutex_);

  // --- For the command engine ---

  // The command engine's cache over the records: taken out by a batch for its life and given
  // back at its end, so that between batches it is the store's and goes with it. Nothing of it
  // stays reachable in the store while a batch holds it.
  std::unique_ptr<RecordCache> take_record_cache(const StoreLock&) TARNHOLM_REQUIRES(mutex_) {
    return std::move(record_cache_);
  }
  void give_back_record_cache(const StoreLock&, std::unique_ptr<RecordCache> cache)
      TARNHOLM_REQUIRES(mutex_) {
    record_cache_ = std::move(cache);
  }

  // A batch applies whole or not at all. keep_rollback_copy copies the save of `userid` as it
  // stands; roll_back puts that copy back in its place (into the store's own memory), and
  // drop_rollback_copy lets it go after a good batch. The copy is made in memory kept from one
  // batch to the next: taking it costs no heap allocations and no fresh pages, and dropping it
  // frees nothing element by element. Throws RequestFailure when `userid` has no save.
  void keep_rollback_copy(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES(mutex_);
  void roll_back(const StoreLock& lock, std::string_view userid) TARNHOLM_REQUIRES(mutex_);
  void drop_rollback_copy(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);

  // The file system every file of the store goes through, given at construction. Not guarded:
  // it never changes, and the file system guards itself.
  platform::FileSystem& files() const { return files_; }

 private:
  // village_store.cpp
  void restore_saves_folder(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // loading.cpp
  void load_static_neighbours(const StoreLock& lock, const std::vector<std::string>& names,
                              ReadAhead& ahead) TARNHOLM_REQUIRES(mutex_);
  void load_save(const StoreLock& lock, const std::string& name, ReadAhead& ahead)
      TARNHOLM_REQUIRES(mutex_);
  void write_migrated(const StoreLock& lock, const std::string& id,
                      const std::filesystem::path& loaded_from) TARNHOLM_REQUIRES(mutex_);
  void restore_missing_folder(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // history.cpp
  std::optional<std::int64_t> newest_copy_time(const StoreLock& lock, std::string_view userid)
      TARNHOLM_REQUIRES(mutex_);
  // replaced_villages.cpp: the marks of the current saves folder, read from it at first use.
  std::unordered_set<std::string>& replaced(const StoreLock& lock) TARNHOLM_REQUIRES(mutex_);
  // folder_lock.cpp
  void hold_folder_lock(const StoreLock& lock, std::intptr_t handle,
                        const std::filesystem::path& folder) TARNHOLM_REQUIRES(mutex_);

  const StorePaths paths_;
  mutable StoreMutex mutex_;
  // One counter for both tables and every record, so that a record dropped and made again (a
  // reload, an import) never gets back a stamp a cache may still hold.
  std::uint64_t last_stamp_ TARNHOLM_GUARDED_BY(mutex_) = 0;
  VillageTable static_neighbours_ TARNHOLM_GUARDED_BY(mutex_);
  VillageTable saves_ TARNHOLM_GUARDED_BY(mutex_);
  // Read once at start-up; never changed while serving.
  std::optional<boost::json::value> village_template_ TARNHOLM_GUARDED_BY(mutex_);
  HistoryPolicy history_policy_ TARNHOLM_GUARDED_BY(mutex_);
  HistoryCache history_cache_ TARNHOLM_GUARDED_BY(mutex_);
  HeldFolderLock folder_lock_ TARNHOLM_GUARDED_BY(mutex_);
  // Villages replaced since their game last read them: a few ids at most, read from the saves
  // folder at first use.
  std::unordered_set<std::string> replaced_ TARNHOLM_GUARDED_BY(mutex_);
  bool replaced_read_ TARNHOLM_GUARDED_BY(mutex_) = false;
  // The folder the save table was last loaded from.
  std::filesystem::path loaded_folder_ TARNHOLM_GUARDED_BY(mutex_);
  // Started at most once, at start-up; taken by the first load.
  std::unique_ptr<PendingReadAhead> pending_read_ahead_ TARNHOLM_GUARDED_BY(mutex_);
  // Kept between saves: a save of several MB then needs no fresh pages and no regrowth of its
  // buffer on every batch.
  std::string save_buffer_ TARNHOLM_GUARDED_BY(mutex_);
  std::unique_ptr<RecordCache> record_cache_ TARNHOLM_GUARDED_BY(mutex_);
  // Declared before the copy made in it, so that the copy goes first.
  json::ReusableArena copy_arena_ TARNHOLM_GUARDED_BY(mutex_);
  std::optional<boost::json::value> rollback_copy_ TARNHOLM_GUARDED_BY(mutex_);
  platform::FileSystem& files_;
};

}  // namespace tarnholm::village_store
