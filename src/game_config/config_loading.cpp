#include "game_config/config_loading.hpp"

#include <boost/json.hpp>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/text.hpp"
#include "game_config/get_game_config.hpp"
#include "game_config/id_key.hpp"
#include "game_config/json_patch.hpp"
#include "json/arena.hpp"
#include "json/json_text.hpp"
#include "platform/paths.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view config_file_name = "game_config_20120826.json";
constexpr std::string_view patch_suffix = ".json";

// The document while the stage builds it, and the folders it reads; touched only by the
// start-up thread until install_game_config takes the document over.
struct Stage {
  // Emplaced, never assigned: assignment would copy the document out of its memory resource.
  std::optional<boost::json::value> document;
  ConfigPaths paths;
};

Stage& stage() {
  static Stage current;
  return current;
}

std::string quoted_path(const fs::path& path) { return "\"" + platform::utf8_text(path) + "\""; }

std::string without_suffix(std::string name) {
  for (auto at = name.find(patch_suffix); at != std::string::npos;
       at = name.find(patch_suffix, at)) {
    name.erase(at, patch_suffix.size());
  }
  return name;
}

bool ends_with_suffix(std::string_view name) { return name.ends_with(patch_suffix); }

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Line ends of any platform split the list; the blank pieces that \r\n leaves are skipped later.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

platform::FileText read_config_text(const fs::path& file) {
  try {
    return json::read_file_text(file);
  } catch (const std::exception& error) {
    // Mostly a server started from the wrong folder: say where it looked and how to point it.
    std::error_code ec;
    const auto folder = fs::absolute(file.parent_path(), ec).lexically_normal();
    throw StartupFailure("The game configuration " + quoted_path(file) + " cannot be read: " +
                         error.what() + "\nThe server looked for it in the folder " +
                         quoted_path(folder) +
                         ". Start the server in the folder that holds config/ (with "
                         "./scripts/run, or from resources/), or set TARNHOLM_RESOURCE_ROOT to "
                         "that folder.");
  }
}

boost::json::value parse_config_text(const fs::path& file, std::string_view text) {
  // The document lives until its answer and kept parts are made and is barely changed before,
  // so it goes into one arena; eight times the text is room enough for any document's tree.
  boost::json::value doc = [&] {
    try {
      return json::parse_json(text, json::make_document_arena(8 * text.size() + (1 << 20)));
    } catch (const std::exception& error) {
      throw StartupFailure("The game configuration " + quoted_path(file) +
                           " is not valid JSON: " + error.what());
    }
  }();
  const boost::json::value* items =
      doc.is_object() ? doc.get_object().if_contains("items") : nullptr;
  if (!items || !items->is_array()) {
    throw StartupFailure("The game configuration " + quoted_path(file) +
                         " has no \"items\" array.");
  }
  return doc;
}

// True unless the folders surely change nothing: no patch file, no mods list. A folder that
// cannot be listed counts as changing something, so that the full path reports it.
bool patches_or_mods_may_apply(const ConfigPaths& paths) {
  std::error_code error;
  for (fs::directory_iterator entry(paths.config_patch_dir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (ends_with_suffix(platform::utf8_text(entry->path().filename()))) return true;
  }
  return error || fs::exists(paths.mods_dir / "mods.txt", error) || error;
}

// The kept parts hold items the way the duplicate removal would leave them: every item an object
// with an id, and no id twice.
bool items_need_no_removal(const boost::json::value& kept) {
  const boost::json::value* found =
      kept.is_object() ? kept.get_object().if_contains("items") : nullptr;
  if (!found || !found->is_array()) return false;
  IdKeySet seen;
  seen.reserve(found->get_array().size());
  for (const boost::json::value& item : found->get_array()) {
    const boost::json::value* id =
        item.is_object() ? item.get_object().if_contains("id") : nullptr;
    if (!id || !seen.insert(id_key(*id)).second) return false;
  }
  return true;
}

// The whole document in one pass, without building it: only when nothing is to be patched and
// the text reads exactly as the full path would read it. nullopt sends the stage the full way.
std::optional<json::WireReading> read_unpatched_config(const ConfigPaths& paths,
                                                      std::string_view text) {
  if (patches_or_mods_may_apply(paths)) return std::nullopt;
  // Kept parts are a small fraction of the text; beyond the arena they go to the heap.
  auto reading = json::read_wire(text, kept_config_parts(),
                                 json::make_document_arena(text.size() / 2 + (1 << 20)));
  if (!reading || !items_need_no_removal(reading->kept)) return std::nullopt;
  return reading;
}

void apply_patches(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    throw StartupFailure("The config patch folder " + quoted_path(folder) + " cannot be listed: " +
                         error.message() + ". It must exist, even when it holds no patches.");
  }
  // The listing's own order decides which patch wins, as the folder's owner sees it.
  for (const fs::directory_entry& entry : entries) {
    std::string name = platform::utf8_text(entry.path().filename());
    if (!ends_with_suffix(name)) continue;
    apply_config_patch(entry.path());
    console::print_line(" * Patch applied: " + without_suffix(name));
  }
}

void apply_mods(const fs::path& folder) {
  fs::path list = folder / "mods.txt";
  if (!fs::exists(list)) return;
  std::string text;
  try {
    text = json::read_text_file(list);
  } catch (const std::exception& error) {
    throw StartupFailure("The mods list " + quoted_path(list) + " cannot be read: " + error.what());
  }
  // Windows editors start the file with a byte-order mark; it is not part of the first name.
  std::string_view names = text;
  if (names.starts_with(utf8_bom)) names.remove_prefix(utf8_bom.size());
  for (std::string_view raw : split_lines(names)) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    std::string name = without_suffix(std::string(line));
    // A mod lies in the mods folder or below it: never a drive, a root or a step up.
    const auto inside = path_inside(folder, name + std::string(patch_suffix), Reach::subfolders);
    if (!inside) {
      std::cerr << "Warning: the mod '" << name << "' listed in " << quoted_path(list)
                << " is not a file name inside the mods folder; it is skipped." << std::endl;
      continue;
    }
    const fs::path& mod = *inside;
    if (!fs::exists(mod)) {
      // Not on the console, which shows what was applied; a typo should still be findable.
      std::cerr << "Warning: the mod '" << name << "' listed in " << quoted_path(list)
                << " has no file " << quoted_path(mod) << "; it is skipped." << std::endl;
      continue;
    }
    apply_config_patch(mod);
    console::print_line(" * Mod applied: " + name);
  }
}

}  // namespace

void load_game_config(const ConfigPaths& paths) {
  Stage& current = stage();
  current.paths = paths;
  const fs::path file = paths.config_dir / config_file_name;
  platform::FileText text = read_config_text(file);
  if (auto reading = read_unpatched_config(paths, text)) {
    text = platform::FileText();
    console::print_line(" [+] Applying config patches and mods...");
    install_game_config(std::move(reading->kept), std::move(reading->wire));
    return;
  }
  current.document.emplace(parse_config_text(file, text));
  text = platform::FileText();
  console::print_line(" [+] Applying config patches and mods...");
  patch_game_config();
  install_game_config(*current.document);
  current.document.reset();
}

void patch_game_config() {
  const ConfigPaths& paths = stage().paths;
  apply_patches(paths.config_patch_dir);
  apply_mods(paths.mods_dir);
  remove_duplicate_items();
}

void apply_config_patch(const fs::path& filename) {
  auto failure = [&](const std::string& reason) {
    return StartupFailure("The patch file " + quoted_path(filename) +
                          " cannot be applied: " + reason + ". Fix or remove the file.");
  };
  boost::json::value patch;
  try {
    patch = json::parse_json(json::read_text_file(filename));
  } catch (const std::exception& error) {
    throw failure(error.what());
  }
  try {
    apply_json_patch(*stage().document, patch);
  } catch (const JsonPatchError& error) {
    throw failure(error.what());
  }
}

void remove_duplicate_items() {
  boost::json::value& doc = *stage().document;
  boost::json::value* found = doc.is_object() ? doc.get_object().if_contains("items") : nullptr;
  if (!found || !found->is_array()) {
    throw StartupFailure(
        "The game configuration has no \"items\" array after its patches and "
        "mods. Check the patches and mods that change \"items\".");
  }
  boost::json::array& items = found->get_array();

  // Walking from the end meets the survivor of every id first: one pass instead of a restart
  // per duplicate, which a configuration of thousands of items could not afford.
  std::vector<bool> keep(items.size(), false);
  IdKeySet seen;
  seen.reserve(items.size());
  for (std::size_t i = items.size(); i-- > 0;) {
    const boost::json::object* item = items[i].if_object();
    const boost::json::value* id = item ? item->if_contains("id") : nullptr;
    if (!id) {
      throw StartupFailure("Item " + std::to_string(i) +
                           " of the game configuration has no "
                           "\"id\". Fix it in the configuration file or the patch or mod that "
                           "wrote it.");
    }
    keep[i] = seen.insert(id_key(*id)).second;
  }

  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  std::size_t removed = items.size() - kept;
  items.resize(kept);
  if (removed > 0) {
    console::print_line(" * Removed " + std::to_string(removed) +
                        " duplicate items from config patches");
  }
}

}  // namespace tarnholm::game_config
