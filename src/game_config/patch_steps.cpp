#include "game_config/patch_steps.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/text.hpp"
#include "json/json_text.hpp"
#include "platform/paths.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view patch_suffix = ".json";
// A mods list is a few lines a player writes; these bounds are far above any real one and keep
// a runaway file (a million lines, one mod listed ten thousand times) from holding start-up.
constexpr std::uint64_t mods_list_bytes_max = 1024 * 1024;
constexpr std::size_t mods_max = 1000;

bool ends_with_suffix(std::string_view name) { return name.ends_with(patch_suffix); }

// A name in mods.txt names its file exactly, capitals included, on every system: on Windows
// "first" would open "First.json" while on Linux it finds nothing, and one list must apply the
// same mods on both. The first entry of `relative` ("/" between entries) that its folder does not
// list under exactly that spelling, with the entry that differs from it only in case when the
// folder has one; nothing when every entry is listed as written.
struct Misspelled {
  std::string written;
  std::optional<std::string> listed;
};
std::optional<Misspelled> misspelled_entry(fs::path folder, std::string_view relative) {
  while (true) {
    const std::size_t slash = relative.find('/');
    const std::string entry(relative.substr(0, slash));
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(platform::utf8_text(it->path().filename()));
    }
    if (std::find(names.begin(), names.end(), entry) == names.end()) {
      const auto other = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        return same_name(name, entry, NameRules::windows);
      });
      return Misspelled{entry, other == names.end() ? std::nullopt : std::optional(*other)};
    }
    if (slash == std::string_view::npos) return std::nullopt;
    folder /= platform::path_from_utf8(entry);
    relative.remove_prefix(slash + 1);
  }
}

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

void list_patches(const fs::path& folder, std::vector<PatchStep>& steps) {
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
    steps.push_back({PatchStep::Kind::apply, entry.path(),
                     " * Patch applied: " + patch_name(std::move(name)), nullptr});
  }
}

void warn(std::vector<PatchStep>& steps, std::string text) {
  steps.push_back({PatchStep::Kind::warn, {}, std::move(text), nullptr});
}

void list_mods(const fs::path& folder, std::vector<PatchStep>& steps) {
  fs::path list = folder / "mods.txt";
  if (!fs::exists(list)) return;
  std::string text;
  try {
    text = std::string(json::read_file_text(list, {}, mods_list_bytes_max).view());
  } catch (const platform::FileTooLarge& error) {
    throw StartupFailure("The mods list " + quoted_path(list) + " holds " +
                         with_thousands(error.size) + " bytes; a mods list may hold at most " +
                         with_thousands(mods_list_bytes_max) + ". Shorten it.");
  } catch (const std::exception& error) {
    throw StartupFailure("The mods list " + quoted_path(list) + " cannot be read: " + error.what());
  }
  std::unordered_set<std::string> listed;
  // The mods applied so far, to know a file listed again under a name that differs only in case
  // (one file on Windows, where names are compared without case).
  std::vector<std::pair<std::string, fs::path>> applied;
  // Windows editors start the file with a byte-order mark; it is not part of the first name.
  for (std::string_view raw : split_lines(json::without_utf8_bom(text))) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    std::string name = patch_name(std::string(line));
    if (!listed.insert(name).second) {
      warn(steps, "Warning: the mod '" + name + "' is listed again in " + quoted_path(list) +
                      "; it is applied once, where it is first listed.");
      continue;
    }
    if (listed.size() > mods_max) {
      throw StartupFailure("The mods list " + quoted_path(list) + " names more than " +
                           with_thousands(mods_max) + " mods; the server applies at most " +
                           with_thousands(mods_max) + ". Shorten it.");
    }
    // A mod lies in the mods folder or below it: never a drive, a root or a step up.
    const auto inside = path_inside(folder, name + std::string(patch_suffix), Reach::subfolders);
    if (!inside) {
      warn(steps, "Warning: the mod '" + name + "' listed in " + quoted_path(list) +
                      " is not a file name inside the mods folder; it is skipped.");
      continue;
    }
    const fs::path& mod = *inside;
    if (const auto misspelled = misspelled_entry(folder, name + std::string(patch_suffix))) {
      // Not on the console, which shows what was applied; a typo should still be findable.
      std::string why = " has no file " + quoted_path(mod);
      if (misspelled->listed) {
        why += " (the folder has '" + *misspelled->listed + "' for '" + misspelled->written +
               "': write the name with the capitals of its file)";
      }
      warn(steps, "Warning: the mod '" + name + "' listed in " + quoted_path(list) + why +
                      "; it is skipped.");
      continue;
    }
    const auto same_file = std::find_if(applied.begin(), applied.end(), [&](const auto& earlier) {
      std::error_code ec;
      return earlier.first != name && fs::equivalent(earlier.second, mod, ec);
    });
    if (same_file != applied.end()) {
      warn(steps, "Warning: the mod '" + name + "' listed in " + quoted_path(list) +
                      " is the file of the mod '" + same_file->first +
                      "' listed before it; it is skipped.");
      continue;
    }
    applied.emplace_back(name, mod);
    steps.push_back({PatchStep::Kind::apply, mod, " * Mod applied: " + name, nullptr});
  }
}

}  // namespace

std::string quoted_path(const fs::path& path) { return "\"" + platform::utf8_text(path) + "\""; }

std::string patch_name(std::string name) {
  for (auto at = name.find(patch_suffix); at != std::string::npos;
       at = name.find(patch_suffix, at)) {
    name.erase(at, patch_suffix.size());
  }
  return name;
}

StartupFailure patch_failure(const fs::path& file, const std::string& reason) {
  return StartupFailure("The patch file " + quoted_path(file) + " cannot be applied: " + reason +
                        ". Fix or remove the file.");
}

std::vector<PatchStep> list_patch_steps(const ConfigPaths& paths) {
  std::vector<PatchStep> steps;
  try {
    list_patches(paths.config_patch_dir, steps);
    list_mods(paths.mods_dir, steps);
  } catch (...) {
    steps.push_back({PatchStep::Kind::fail, {}, {}, std::current_exception()});
  }
  return steps;
}

}  // namespace tarnholm::game_config
