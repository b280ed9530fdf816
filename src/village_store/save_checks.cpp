#include "village_store/save_checks.hpp"

#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "village_store/version.hpp"
#include "village_store/village_record.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {

std::optional<std::string> loadable_id(const boost::json::value& record) {
  if (!is_valid_village(record)) return std::nullopt;
  std::string id;
  try {
    id = json::plain_text(pid_of(record));
  } catch (const RequestFailure&) {
    return std::nullopt;
  }
  // Ids become file names ("{USERID}.save.json"), so an id must not leave the saves folder.
  if (!is_plain_file_name(id)) return std::nullopt;
  return id;
}

std::optional<boost::json::value> parse_save_text(std::string_view text) {
  try {
    return json::parse_json(text, {}, json::NumberRange::finite);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<bool> try_migrate(boost::json::value& record) {
  try {
    return migrate_loaded_save(record);
  } catch (const RequestFailure&) {
    return std::nullopt;
  }
}

SaveCheck check_save_text(std::string_view text) {
  auto record = parse_save_text(text);
  if (!record) return {std::nullopt, "The file is not a save: it is not valid JSON."};
  auto id = loadable_id(*record);
  if (!id) {
    return {std::nullopt,
            "The file is not a village save: it lacks playerInfo with a usable pid, maps or "
            "privateState, or a map lacks stone, food or items."};
  }
  auto migrated = try_migrate(*record);
  if (!migrated) {
    return {std::nullopt,
            "The save cannot be brought up to version " + std::string(version_code) +
                ": it has no map 0 or its privateState is not an object."};
  }
  return {CheckedSave{std::move(*record), std::move(*id), *migrated}, {}};
}

}  // namespace tarnholm::village_store
