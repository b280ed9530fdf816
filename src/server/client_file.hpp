// What the assets folder holds for a chosen game client file name: whether the name can name a
// file of the swf folder at all (and if not, whether it is a path or a web address), whether the
// file is there, and whether it begins as a Flash movie does; and the player's words for each
// finding, shared by the set-up check page and the play pages. Reads the file system only; any
// thread may call.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace tarnholm::server {

// The client file that a new village starts with, and the one assumed when none was chosen.
inline constexpr std::string_view default_client = "Tarnholm0926bsec.swf";

enum class ClientFile {
  not_a_file_name,  // empty, a dot name, or a name this system cannot hold as a file
  a_path,           // holds a "/" or "\": a path to the file, not its name
  a_web_address,    // "http://…" and the like
  missing,          // no entry of that name in the folder
  a_folder,         // a folder of that name, where the file should be
  empty,            // a file of 0 bytes: a copy that did not finish
  not_flash,        // a file that does not begin with FWS, CWS or ZWS
  flash,            // a Flash movie, plain (FWS) or compressed (CWS: zlib, ZWS: LZMA)
};

// The name the player means: `name` itself, or without its trailing blanks when only that file is
// there. Windows drops trailing blanks from every name it opens, so a name typed with a blank at
// its end finds the file there; here it does the same on every system.
std::string client_name_used(const std::filesystem::path& swf_folder, std::string_view name);

// The file `name` names inside `swf_folder`, or nothing when `name` is not one plain entry of it.
std::optional<std::filesystem::path> client_file_path(const std::filesystem::path& swf_folder,
                                                      std::string_view name);

// What is there for `name` (as client_name_used reads it).
ClientFile inspect_client_file(platform::FileSystem& files, const std::filesystem::path& swf_folder,
                               std::string_view name);

// A finding in the player's words: a title for the play pages and a sentence or two that end in
// what to do next, which is `then` ("check again", "reload this page").
struct ClientFileWords {
  ClientFile state;
  bool passed;
  std::string title;
  std::string text;
};
ClientFileWords describe_client_file(platform::FileSystem& files,
                                     const std::filesystem::path& swf_folder, std::string_view name,
                                     std::string_view then);

// The swf folder as the player finds it on disk, ending with a separator.
std::string folder_text(const std::filesystem::path& folder);

}  // namespace tarnholm::server
