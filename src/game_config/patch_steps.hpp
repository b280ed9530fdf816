// What the patch folder and the mods list ask of the configuration stage, in the order the stage
// does it: apply a file and print its line, warn about a listed mod that is skipped, or fail
// where reading the folder or the list failed. Listed once, so that the full document and the
// lazy form walk the same steps. Start-up thread only.
#pragma once
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "game_config/config_loading.hpp"

namespace tarnholm::game_config {

struct PatchStep {
  enum class Kind { apply, warn, fail };
  Kind kind = Kind::apply;
  std::filesystem::path file;  // apply: the JSON Patch file
  std::string line;            // apply: the console line once applied; warn: the warning
  std::exception_ptr failure;  // fail: what reading the folder or the list threw
};

// Patch files ending in ".json" in listing order, then the mods of the mods list in its order.
// A failure is the last step: nothing after it would run.
std::vector<PatchStep> list_patch_steps(const ConfigPaths& paths);

// The file name without ".json", as the console names a patch or mod.
std::string patch_name(std::string name);

// "\"{path}\"" in UTF-8, as the stage's messages quote paths.
std::string quoted_path(const std::filesystem::path& path);

// The failure of a patch or mod file that cannot be applied, for `reason`.
StartupFailure patch_failure(const std::filesystem::path& file, const std::string& reason);

}  // namespace tarnholm::game_config
