/*
 * Builds the names of save files and their temporaries, and replaces a file by writing the
 * temporary first and then moving it over the target. replace_file resolves both paths through
 * entry_path and turns a platform::FileError into a RequestFailure. remove_leftover_temporaries
 * recognises by name what an interrupted replacement left, so temporary_name and
 * is_leftover_temporary must change together.
 */
#include "village_store/save_file.hpp"

#include <system_error>

#include "common/errors.hpp"
#include "common/file_names.hpp"
#include "common/text.hpp"
#include "platform/paths.hpp"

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
  // The 1 is the leading dot, so something must stand between it and the suffix:
  // ".12.save.json.tmp" is cut to 13 characters and counts, while "..save.json.tmp", the temporary
  // of an empty id, is cut to 11 and does not.
  return file_name.size() > 1 + save_file_suffix.size() && file_name.ends_with(save_file_suffix);
}

platform::ReplacedFile replace_file(platform::FileSystem& files,
                                    const std::filesystem::path& folder, std::string_view file_name,
                                    std::string_view text) {
  const auto target = entry_path(folder, file_name);
  // Both paths are resolved before anything is written, so a refused name throws with the disk
  // untouched.
  const auto temporary = entry_path(folder, temporary_name(file_name));
  try {
    files.write_file_to_disk(temporary, text);
  } catch (const platform::FileError& e) {
    // The removal has to come before fail, which always throws.
    files.remove_file(temporary);
    fail(temporary, e);
  }
  try {
    return files.move_over(temporary, target);  // the folder is flushed too
  } catch (const platform::FileError& e) {
    files.remove_file(temporary);
    fail(target, e);
  }
}

void remove_leftover_temporaries(platform::FileSystem& files, const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : files.list_folder(folder, ec)) {
    if (is_leftover_temporary(platform::utf8_text(entry.name)) &&
        entry.kind != platform::EntryKind::folder) {
      files.remove_file(folder / entry.name);
    }
  }
}

}  // namespace tarnholm::village_store
