// Save files: their names, the crash-safe replacement of a file in a folder, and the clean-up of
// temporaries that an interrupted replacement leaves behind. Used by the store only; any thread
// may call, but two calls for the same file must not overlap (the store lock sees to that).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/limits.hpp"
#include "platform/file_system.hpp"

namespace tarnholm::village_store {

// The file a village is saved to: "{USERID}.save.json" in the saves folder.
inline constexpr std::string_view save_file_suffix = ".save.json";
std::string save_file_name(std::string_view userid);

// The largest save file the store writes or reads is json::max_save_file_bytes (json/limits.hpp):
// at start-up and reload, in a restore from history, an import and the history list. A larger
// file is never read: the load skips it with a line naming its size and that bound, a restore or
// an import refuses it with a sentence. A batch whose save would grow past it fails with nothing
// written, so that no village is written that the next start would skip.

// `folder/file_name`, joined by path_inside. Throws RequestFailure for a name that is not one
// entry of the folder; the store's ids never give one (the id rule of save_checks refuses them).
std::filesystem::path entry_path(const std::filesystem::path& folder, std::string_view file_name);

// The file in the saves folder that keeps which villages were replaced while a game was open
// (replaced_villages.hpp): no save can have this name.
inline constexpr std::string_view replaced_villages_file = ".replaced-villages.json";

// The temporary for `file_name`: a leading "." and a ".tmp" ending, a name no save can have.
std::string temporary_name(std::string_view file_name);
bool is_leftover_temporary(std::string_view file_name);

// Writes `text` through `files` to a temporary in `folder`, flushes it to disk and renames it over
// `folder/file_name`, then flushes the folder. On failure the temporary is removed, the old
// file is left as it was (unless only the folder's flush failed: the file then holds `text`
// whole, but a power cut could still undo that), and RequestFailure names the file and the cause.
// The size bound of a save is checked where its text is made (json::dump_save), not here.
// Gives back the file it replaced, still open where the system allows (see ReplacedFile).
platform::ReplacedFile replace_file(platform::FileSystem& files,
                                    const std::filesystem::path& folder, std::string_view file_name,
                                    std::string_view text);

// Removes the leftover temporaries of `folder` (files only). Failures to remove one are ignored:
// they are never loaded, and the next write replaces them.
void remove_leftover_temporaries(platform::FileSystem& files, const std::filesystem::path& folder);

}  // namespace tarnholm::village_store
