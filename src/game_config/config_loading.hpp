// The configuration stage of start-up: load, patches, mods, duplicate removal, then the
// indexes. Runs once on the start-up thread; nothing calls it while serving.
#pragma once
#include <filesystem>

#include "platform/file_system.hpp"

namespace tarnholm::game_config {

struct ConfigPaths {
  std::filesystem::path config_dir;        // holds "game_config_20120826.json"
  std::filesystem::path config_patch_dir;  // the shipped JSON Patch files
  std::filesystem::path mods_dir;          // "mods.txt" and the mod files
  // What the configuration file is mapped or read through (a test's wrapper fails its calls).
  platform::FileSystem* files = &platform::system_files();
};

// How the stage builds the configuration. Both ways print, install and fail alike; the full
// document is the plain reading of the rules, which tests hold the fastest way against.
enum class ConfigWay {
  fastest,        // one pass over the file, patches applied to the parts they touch
  full_document,  // the whole document built, patched and written
};

// The whole stage: read the file, print the stage's lines, patch_game_config, build the
// indexes. Throws StartupFailure naming the file and the problem.
void load_game_config(const ConfigPaths& paths, ConfigWay way = ConfigWay::fastest);

// Applies every patch file (directory-listing order), every listed mod, then removes duplicates.
void patch_game_config();

// Applies the JSON Patch document in `filename` to the configuration document.
void apply_config_patch(const std::filesystem::path& filename);

// Keeps only the last item of every set of items with equal ids; prints the count if above 0.
void remove_duplicate_items();

}  // namespace tarnholm::game_config
