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
#include "game_config/config_size.hpp"
#include "game_config/get_game_config.hpp"
#include "game_config/id_key.hpp"
#include "game_config/json_patch.hpp"
#include "game_config/lazy_stage.hpp"
#include "game_config/patch_steps.hpp"
#include "json/arena.hpp"
#include "json/json_text.hpp"
#include "json/wire_size.hpp"
#include "platform/checkout.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/paths.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view config_file_name = "game_config_20120826.json";
constexpr std::string_view stage_line = " [+] Applying config patches and mods...";

// The document while the stage builds it, and the folders it reads; touched only by the
// start-up thread until install_game_config takes the document over.
struct Stage {
  // Emplaced, never assigned: assignment would copy the document out of its memory resource.
  std::optional<boost::json::value> document;
  std::optional<ConfigSize> size;  // what patches and mods may still build
  ConfigPaths paths;
};

Stage& stage() {
  static Stage current;
  return current;
}

platform::FileText read_config_text(platform::FileSystem& files, const fs::path& file) {
  // Mapped, not copied, where the system allows: the reader goes through it once, and what it
  // has passed takes no memory.
  if (auto mapped = files.map_whole_file(
          file, "The game configuration " + quoted_path(file) +
                    " was cut short by another program while the server read it. Start the "
                    "server again once the file is saved.")) {
    return std::move(*mapped);
  }
  try {
    return json::read_file_text(files, file);
  } catch (const std::exception& error) {
    // Mostly a server started from the wrong folder (or inside the zip): say where it looked
    // and how to start it; a player's folder has no scripts to name.
    std::error_code ec;
    const auto folder = fs::absolute(file.parent_path(), ec).lexically_normal();
    const std::string advice = platform::run_from_checkout()
                                   ? "Start the server in the folder that holds config/ (with "
                                     "./scripts/run, or from resources/), or set "
                                     "TARNHOLM_RESOURCE_ROOT to that folder."
                                   : std::string(platform::start_in_folder_advice());
    throw StartupFailure(
        "The game configuration " + quoted_path(file) + " cannot be read: " + error.what() +
        "\nThe server looked for it in the folder " + quoted_path(folder) + ". " + advice);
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
// cannot be listed counts as changing something, so that the steps report it.
bool patches_or_mods_may_apply(const ConfigPaths& paths) {
  std::error_code error;
  for (fs::directory_iterator entry(paths.config_patch_dir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (platform::utf8_text(entry->path().filename()).ends_with(".json")) return true;
  }
  return error || fs::exists(paths.mods_dir / "mods.txt", error) || error;
}

// The kept parts hold items the way the duplicate removal would leave them: every item an object
// with an id, and no id twice.
bool items_need_no_removal(const boost::json::value& kept) {
  const boost::json::value* found =
      kept.is_object() ? kept.get_object().if_contains("items") : nullptr;
  return found && found->is_array() && ids_all_distinct(found->get_array());
}

void run_steps(const std::vector<PatchStep>& steps) {
  for (const PatchStep& step : steps) {
    switch (step.kind) {
      case PatchStep::Kind::fail: std::rethrow_exception(step.failure);
      case PatchStep::Kind::warn: std::cerr << step.line << std::endl; continue;
      case PatchStep::Kind::apply:
        apply_config_patch(step.file);
        console::print_line(step.line);
        continue;
    }
  }
}

// The fast ways: the file read in one pass, and for a patched configuration the patches applied
// to the parts they touch. False: the full document must do the stage, nothing printed yet.
bool load_without_full_document(platform::FileText& text, const std::vector<PatchStep>& steps) {
  // Kept parts are a small fraction of the text; beyond the arena they go to the heap.
  // What the reader has passed takes no memory while the saves are read beside it; patches
  // that reach back into the text bring their pages back from the file.
  auto reading =
      json::read_wire(text, kept_config_parts(),
                      json::make_document_arena(text.size() / 2 + (1 << 20), text.size() / 2),
                      [&text](std::size_t offset) { text.let_go_before(offset); });
  if (!reading) return false;
  if (steps.empty() && items_need_no_removal(reading->kept)) {
    text = platform::FileText();
    console::print_line(stage_line);
    install_game_config(std::move(reading->kept), std::move(reading->wire));
    return true;
  }
  auto patched = patch_lazily(text, *reading, kept_config_parts(), steps, stage_line);
  if (!patched) return false;
  text = platform::FileText();
  reading.reset();
  install_game_config(std::move(patched->kept), std::move(patched->answer));
  // The patched form was many small objects, now gone: the heap would keep their pages.
  platform::return_free_heap();
  return true;
}

}  // namespace

void load_game_config(const ConfigPaths& paths, ConfigWay way) {
  Stage& current = stage();
  current.paths = paths;
  const fs::path file = paths.config_dir / config_file_name;
  platform::FileText text = read_config_text(*paths.files, file);
  const std::vector<PatchStep> steps =
      patches_or_mods_may_apply(paths) ? list_patch_steps(paths) : std::vector<PatchStep>();
  if (way == ConfigWay::fastest && load_without_full_document(text, steps)) return;
  current.document.emplace(parse_config_text(file, text));
  text = platform::FileText();
  console::print_line(stage_line);
  current.size.emplace(json::wire_size(*current.document));
  run_steps(steps);
  remove_duplicate_items();
  install_game_config(*current.document);
  current.document.reset();
  current.size.reset();
}

void patch_game_config() {
  run_steps(list_patch_steps(stage().paths));
  remove_duplicate_items();
}

void apply_config_patch(const fs::path& filename) {
  boost::json::value patch;
  try {
    patch = json::parse_json(json::without_utf8_bom(json::read_text_file(filename)));
  } catch (const std::exception& error) {
    throw patch_failure(filename, error.what());
  }
  Stage& current = stage();
  try {
    apply_json_patch(*current.document, patch, current.size ? &*current.size : nullptr);
  } catch (const JsonPatchError& error) {
    throw patch_failure(filename, error.what());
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

  // From the end, so that of several items without an id the last is named, as always.
  std::vector<const boost::json::value*> ids(items.size());
  for (std::size_t i = items.size(); i-- > 0;) {
    const boost::json::object* item = items[i].if_object();
    ids[i] = item ? item->if_contains("id") : nullptr;
    if (!ids[i]) {
      throw StartupFailure("Item " + std::to_string(i) +
                           " of the game configuration has no "
                           "\"id\". Fix it in the configuration file or the patch or mod that "
                           "wrote it.");
    }
  }
  const std::vector<bool> keep = last_of_each_id(ids);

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
