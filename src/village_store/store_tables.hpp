// The table type of the store's two tables (store_object.hpp holds them). A table is reached only
// through the store, under its lock.
#pragma once
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/file_names.hpp"

namespace tarnholm::village_store {

// An ordered map id -> record. Records live in a deque so that pointers handed out by
// session() stay valid when a new village is appended.
// Every record carries a change stamp: a number drawn from one counter for the whole store each
// time the record is handed out for change or replaced, so no two states of any record ever share
// a stamp. A cache built over a record (the command engine's entry index) stays good exactly while
// the stamp it was built at is the record's stamp. Every way to reach a record for change goes
// through this class and draws a new stamp; read-only access (`entries() const`, contains) does
// not.
class VillageTable {
 public:
  using Entries = std::deque<std::pair<std::string, boost::json::value>>;

  // Stamps come from `stamp_counter`, shared by every table of one store. Ids are compared as
  // the file system compares names (`rules`; file_names.hpp): an id names a save file and a
  // history folder, so on Windows two ids that differ only in case are one village, found
  // under either spelling.
  explicit VillageTable(std::uint64_t& stamp_counter,
                        NameRules rules = platform::native_name_rules())
      : last_stamp_(stamp_counter), rules_(rules) {}
  VillageTable(const VillageTable&) = delete;
  VillageTable& operator=(const VillageTable&) = delete;

  // The record of `id` for change (a new stamp), or nullptr.
  boost::json::value* find(std::string_view id);
  // The record of `id` to read (no new stamp), or nullptr.
  const boost::json::value* read(std::string_view id) const;
  bool contains(std::string_view id) const;
  // Replaces the record of an existing id in its place (the entry takes `id` as spelled here,
  // the record's own pid), or appends a new entry.
  boost::json::value& store(std::string id, boost::json::value record);
  // Takes back the entry that store() appended for `id` when that village could not be written
  // (its first write failed), so that memory holds no village that disk does not. Only the last
  // entry can go, so no other record moves; false (nothing changed) when `id` is not the last.
  bool drop_last(std::string_view id);
  void clear();

  // Every record for change (each draws a new stamp).
  Entries& entries();
  const Entries& entries() const { return entries_; }

  // The record's stamp now; 0 (never a stamp) when `id` has no record.
  std::uint64_t change_stamp(std::string_view id) const;

 private:
  std::uint64_t new_stamp() { return ++last_stamp_; }
  std::string key(std::string_view id) const { return name_key(id, rules_); }

  std::uint64_t& last_stamp_;
  NameRules rules_;
  Entries entries_;
  std::deque<std::uint64_t> stamps_;                        // of entries_[i]
  std::unordered_map<std::string, std::size_t> positions_;  // by key(id)
};

}  // namespace tarnholm::village_store
