/*
 * Hands a village out as a save file and takes one in, both under the store lock. Export prefers
 * the bytes on disk and writes the record out only when no file stands under the village's own
 * name. Import settles every refusal and the question about replacing before it changes anything,
 * then keeps the old file in history, swaps the record in memory and writes it. If that write
 * fails, the record in memory is put back.
 */
#include "village_store/save_transfer.hpp"

#include "common/clock.hpp"
#include "common/errors.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "json/writers.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "village_store/history.hpp"
#include "village_store/lists.hpp"
#include "village_store/replaced_villages.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_file.hpp"
#include "village_store/store_tables.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

std::string local_date(std::int64_t time) {
  return formatted_time(time, "%Y-%m-%d", TimeZone::local);
}

// Keeps letters of any script; replaces what Windows, macOS or Linux refuse in a file name.
std::string file_name_safe(std::string_view name) {
  std::string out;
  // The bytes are read as unsigned so that those of UTF-8 letters, 0x80 and up, do not count as
  // below 0x20 and turn into "_".
  for (unsigned char c : name) {
    const bool refused =
        c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
    out.push_back(refused ? '_' : static_cast<char>(c));
  }
  // Spaces and dots are cut from both ends: " .a/b?. " becomes "a_b_". A name made of nothing else
  // comes out empty, which download_name takes as no name.
  const auto first = out.find_first_not_of(" .");
  const auto last = out.find_last_not_of(" .");
  return first == std::string::npos ? std::string{} : out.substr(first, last - first + 1);
}

}  // namespace

std::string download_name(const std::string& userid, const boost::json::value& record,
                          std::int64_t now) {
  std::string name;
  try {
    // A record whose summary cannot be made must still be downloadable, so a failure here leaves
    // the name empty and the id takes its place.
    name = file_name_safe(json::plain_text(village_summary(userid, record).at(summary_key::name)));
  } catch (const std::exception&) {
  }
  if (name.empty()) name = file_name_safe(userid);
  return name + " " + local_date(now) + ".save.json";
}

SaveDownload VillageStore::export_save(const StoreLock& lock, std::string_view userid) const {
  const auto record = read_session(lock, userid);
  if (!record) throw NotFound("There is no save with the id '" + std::string(userid) + "'.");
  SaveDownload download{download_name(std::string(userid), *record, timestamp_now()), {}};
  const auto path = entry_path(paths_.saves_dir, save_file_name(userid));
  if (files().kind_of(path) == platform::EntryKind::file) {
    try {
      download.bytes = json::read_text_file(files(), path);
      return download;
    } catch (const std::exception& e) {
      // A file that exists but cannot be read fails the request; the copy in memory is not handed
      // out in its stead.
      throw RequestFailure(e.what());
    }
  }
  download.bytes = json::dump_save(*record, platform::native_line_end());
  return download;
}

ImportOutcome VillageStore::import_save(const StoreLock& lock, std::string_view text,
                                        bool replace) {
  using Kind = ImportOutcome::Kind;
  auto check = check_save_text(text);
  if (!check.save) return {Kind::refused, "Nothing was imported. " + check.problem};
  if (auto reason = unknown_version_reason(check.save->record)) {
    return {Kind::refused, "Nothing was imported. The save was " + *reason + "."};
  }
  auto& record = check.save->record;
  const std::string id = check.save->id;
  const auto path = entry_path(paths_.saves_dir, save_file_name(id));
  // Anything at the path counts, even when no such village is loaded, so a file put there by hand
  // is not overwritten without asking.
  const bool exists =
      read_session(lock, id) != nullptr || files().kind_of(path) != platform::EntryKind::none;
  // Built now because the record is moved into the table before the final message needs this text.
  const std::string incoming = describe_village(id, record);
  if (exists && !replace) {
    const auto current = read_session(lock, id);
    return {Kind::asks_to_replace,
            "This computer already has this village: " +
                (current ? describe_village(id, *current) : "'" + id + "'") +
                ". Replace it with the imported " + incoming + "?",
            id};
  }
  // Comes before any change, so when the copy fails, both the table and the file are still as they
  // were.
  if (exists && files().kind_of(path) == platform::EntryKind::file) {
    try {
      keep_in_history(lock, id, path, timestamp_now());
    } catch (const std::exception& e) {
      return {Kind::refused, std::string("Nothing was imported: the village it replaces could "
                                         "not be kept in the history first. ") +
                                 e.what()};
    }
  }
  const auto current = session(lock, id);
  // Moves the old record out for a possible undo. From here on current only tells whether there
  // was one.
  boost::json::value previous = current ? std::move(*current) : boost::json::value{};
  saves_.store(id, std::move(record));
  mark_replaced(lock, id);
  try {
    save_session(lock, id);
  } catch (const std::exception& e) {
    // Undoes the swap in memory. The record is fetched through session again, which draws a new
    // change stamp, so nothing cached over the imported one is taken for the old. A village that
    // was not loaded before is dropped from the table instead.
    if (current) {
      *session(lock, id) = std::move(previous);
    } else {
      saves_.drop_last(id);
    }
    return {Kind::refused, std::string("Nothing was imported: ") + e.what()};
  }
  return {Kind::imported,
          incoming + " was imported" +
              (exists ? "; the version it replaced is kept in its history." : "."),
          id};
}

}  // namespace tarnholm::village_store
