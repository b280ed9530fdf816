// What the assets folder holds for a chosen game client file name: whether the name can name a
// file of the swf folder at all, whether the file is there, and whether it begins as a Flash
// movie does. Reads the file system only; any thread may call.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnholm::server {

// The client file that a new village starts with, and the one assumed when none was chosen.
inline constexpr std::string_view default_client = "Tarnholm0926bsec.swf";

enum class ClientFile {
  not_a_file_name,  // empty, a path, or a name this system cannot hold as a file
  missing,          // no regular file of that name in the folder
  not_flash,        // a file that does not begin with FWS, CWS or ZWS
  flash,            // a Flash movie, plain (FWS) or compressed (CWS: zlib, ZWS: LZMA)
};

// The file `name` names inside `swf_folder`, or nothing when `name` is not one plain entry of it.
std::optional<std::filesystem::path> client_file_path(const std::filesystem::path& swf_folder,
                                                      std::string_view name);

ClientFile inspect_client_file(const std::filesystem::path& swf_folder, std::string_view name);

}  // namespace tarnholm::server
