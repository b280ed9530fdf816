#include "village_store/save_file.hpp"

#include <system_error>
#include <vector>

#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "village_store/test_hooks.hpp"

namespace tarnholm::village_store {
namespace {

constexpr std::string_view temporary_suffix = ".tmp";

[[noreturn]] void fail(const std::filesystem::path& path, const platform::FileError& e) {
  throw RequestFailure("Could not write '" + platform::utf8_text(path) + "' (" + e.step +
                       "): " + e.what());
}

}  // namespace

std::string save_file_name(std::string_view userid) {
  return std::string(userid) + std::string(save_file_suffix);
}

std::filesystem::path entry_path(const std::filesystem::path& folder, std::string_view file_name) {
  auto path = path_inside(folder, file_name, Reach::one_entry);
  if (!path) {
    throw RequestFailure("'" + std::string(file_name) + "' cannot be a file in '" +
                         platform::utf8_text(folder) + "'.");
  }
  return std::move(*path);
}

std::string temporary_name(std::string_view file_name) {
  return "." + std::string(file_name) + std::string(temporary_suffix);
}

// Only temporaries of save files (and of the marks of replaced villages) count, so that other
// dot-files of the folder are never touched.
bool is_leftover_temporary(std::string_view file_name) {
  if (!file_name.starts_with('.') || !file_name.ends_with(temporary_suffix)) return false;
  if (file_name == temporary_name(replaced_villages_file)) return true;
  file_name.remove_suffix(temporary_suffix.size());
  return file_name.size() > 1 + save_file_suffix.size() && file_name.ends_with(save_file_suffix);
}

void replace_file(const std::filesystem::path& folder, std::string_view file_name,
                  std::string_view text) {
  const auto target = entry_path(folder, file_name);
  const auto temporary = entry_path(folder, temporary_name(file_name));
  try {
    platform::write_file_to_disk(temporary, text);
  } catch (const platform::FileError& e) {
    platform::remove_file(temporary);
    fail(temporary, e);
  }
  test_hooks::crash_point("before-rename " + std::string(file_name));
  test_hooks::hold_point("before-rename " + std::string(file_name));
  try {
    platform::move_over(temporary, target);  // the folder is flushed too
  } catch (const platform::FileError& e) {
    platform::remove_file(temporary);
    fail(target, e);
  }
}

void remove_leftover_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code kind_error;
    if (is_leftover_temporary(platform::utf8_text(it->path().filename())) &&
        !it->is_directory(kind_error)) {
      leftovers.push_back(it->path());
    }
  }
  for (const auto& path : leftovers) std::filesystem::remove(path, ec);
}

}  // namespace tarnholm::village_store
