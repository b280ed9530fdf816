/*
 * Decides whether the configured game client can be played and words the result for the player.
 * The name is first settled by client_name_used, then judged as text, and only a name that could
 * be a folder entry is looked up on disk, where the first three bytes tell a Flash movie from
 * anything else. describe_client_file runs that inspection, picks the row of `words` for the
 * resulting state and fills in its marks. Nothing is cached, so each call sees the folder as it is
 * then.
 */
#include "server/client_file.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/file_names.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/serving.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::server {

namespace {

// The three signatures a movie can start with; the version byte after them does not matter here.
constexpr std::array<std::string_view, 3> flash_signatures{"FWS", "CWS", "ZWS"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A name that client_file_path refuses counts as absent, and the error_code overload makes a
// failed lookup read as false instead of throwing.
bool entry_exists(const std::filesystem::path& swf_folder, std::string_view name) {
  const auto path = client_file_path(swf_folder, name);
  std::error_code ec;
  return path && std::filesystem::exists(*path, ec);
}

// What a name that cannot be an entry of the folder is instead.
ClientFile kind_of_name(std::string_view name) {
  // Tested before the separators: an address contains slashes too and would otherwise be taken for
  // a path.
  if (name.find("://") != std::string_view::npos) return ClientFile::a_web_address;
  if (name.find_first_of("/\\") != std::string_view::npos) return ClientFile::a_path;
  return ClientFile::not_a_file_name;
}

// The last entry of a path or an address, which is likely the file's own name.
std::string_view last_entry(std::string_view name) {
  // The query or fragment goes first, because it may hold slashes of its own: an address ending in
  // "game.swf?from=a/b" would otherwise yield "b". In a path, "?" and "#" are left alone, since
  // they may belong to a name.
  const auto cut = name.find_first_of("?#");
  if (cut != std::string_view::npos && kind_of_name(name) == ClientFile::a_web_address)
    name = name.substr(0, cut);
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// One row for each state inspect_client_file can return. describe_client_file uses the row it
// finds without checking for the end, so a new state needs a row here as well.
struct Words {
  ClientFile state;
  bool passed;
  std::string_view title;
  std::string_view text;  // {name}, {folder}, {then} and {example} are filled in
};

constexpr std::array<Words, 8> words{{
    {ClientFile::flash, true, "The game client is ready",
     "{name} is in {folder} and is a Flash movie."},
    {ClientFile::missing, false, "The game client is missing",
     "{name} is not in {folder}. Copy it there from your own copy of the game, then {then}."},
    {ClientFile::a_folder, false, "The game client is a folder",
     "{name} in {folder} is a folder, not the movie file. Move the movie file itself into "
     "{folder} (out of any folder), then {then}."},
    {ClientFile::empty, false, "The game client file is empty",
     "{name} is in {folder} but is empty (0 bytes): its copy did not finish. Copy it again from "
     "your own copy of the game, then {then}."},
    {ClientFile::not_flash, false, "The game client is not a Flash movie",
     "{name} is in {folder} but is not a Flash movie: it does not begin as one does. Copy it again "
     "from your own copy of the game, then {then}."},
    {ClientFile::a_path, false, "The client file name is a path",
     "The client file was given as a path, \"{name}\". The server plays only movies in {folder}: "
     "copy the movie there, then on the login page open \"Game client\" and write only its file "
     "name, such as {example}."},
    {ClientFile::a_web_address, false, "The client file name is a web address",
     "The client file was given as a web address, \"{name}\". The server plays only movies in "
     "{folder}: save the movie there, then on the login page open \"Game client\" and write only "
     "its file name, such as {example}."},
    {ClientFile::not_a_file_name, false, "The client file name cannot be used",
     "\"{name}\" cannot be the name of a file in {folder}. On the login page, open \"Game client\" "
     "and write only the file's name, such as {example}."},
}};

// One pass over our own text: a value that holds a mark is not filled in again.
std::string filled(std::string_view text,
                   std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  while (!text.empty()) {
    // Each mark ends in "}", so none is the beginning of another and the order of `values` does
    // not matter.
    const auto match = std::find_if(values.begin(), values.end(),
                                    [text](const auto& v) { return text.starts_with(v.first); });
    if (match == values.end()) {
      // Anything that is not a mark is copied byte by byte, an unknown mark in braces included.
      out.push_back(text.front());
      text.remove_prefix(1);
    } else {
      out += match->second;
      text.remove_prefix(match->first.size());
    }
  }
  return out;
}

// A file name a player can write: the path's or address's last entry when it could be one.
std::string example_name(std::string_view name) {
  const std::string_view entry = last_entry(name);
  // "movies/game.swf" gives "game.swf". A name without a separator is its own last entry, and
  // offering it again would not help the player, so the default client's name is used.
  if (!entry.empty() && is_plain_file_name(entry) && entry != name) return std::string(entry);
  return std::string(default_client);
}

}  // namespace

std::string client_name_used(const std::filesystem::path& swf_folder, std::string_view name) {
  std::string_view trimmed = name;
  while (!trimmed.empty() && is_blank(trimmed.back())) trimmed.remove_suffix(1);
  // Without trailing blanks there is nothing to choose between, and the disk is not asked.
  if (trimmed.size() == name.size()) return std::string(name);
  // An entry whose name really ends in a blank wins over the trimmed one: "game.swf " stays as it
  // is only if it exists exactly so.
  if (entry_exists(swf_folder, name)) return std::string(name);
  return std::string(trimmed);
}

std::optional<std::filesystem::path> client_file_path(const std::filesystem::path& swf_folder,
                                                      std::string_view name) {
  return path_inside(swf_folder, name, Reach::one_entry);
}

ClientFile inspect_client_file(platform::FileSystem& files, const std::filesystem::path& swf_folder,
                               std::string_view name) {
  const std::string used = client_name_used(swf_folder, name);
  // A path or an address is what the player copied from somewhere else, even where the system
  // would take a "\\" as part of a name.
  const ClientFile kind = kind_of_name(used);
  // Here not_a_file_name only means that no address or separator was found; client_file_path gives
  // the verdict on the name next.
  if (kind != ClientFile::not_a_file_name) return kind;
  const auto path = client_file_path(swf_folder, used);
  if (!path) return ClientFile::not_a_file_name;
  // A folder has to be recognised before the opening: after it, a folder that does not open or is
  // not a regular file would be reported as missing.
  if (files.kind_of(*path) == platform::EntryKind::folder) return ClientFile::a_folder;
  const auto file = files.open_for_reading(*path, nullptr);
  if (!file) return ClientFile::missing;
  const auto status = files.status_of(*file);
  if (!status || !status->regular) return ClientFile::missing;
  std::array<char, 3> head{};
  const auto got = files.read_at(*file, head.data(), head.size(), 0);
  if (got == 0) return ClientFile::empty;
  // One or two bytes are too few for a signature, so the file has content but cannot be a movie.
  if (got != head.size()) return ClientFile::not_flash;
  const std::string_view signature(head.data(), head.size());
  for (const auto known : flash_signatures) {
    if (signature == known) return ClientFile::flash;
  }
  return ClientFile::not_flash;
}

ClientFileWords describe_client_file(platform::FileSystem& files,
                                     const std::filesystem::path& swf_folder, std::string_view name,
                                     std::string_view then) {
  const ClientFile state = inspect_client_file(files, swf_folder, name);
  const auto found = std::find_if(words.begin(), words.end(),
                                  [state](const Words& w) { return w.state == state; });
  // The inspection returns only a state, so the name is worked out again: the message must show
  // the name that was looked for, without the blanks that were dropped.
  const std::string used = client_name_used(swf_folder, name);
  const std::string folder = folder_text(swf_folder);
  const std::string example = example_name(used);
  // The marks are filled from views of `used`, `folder` and `example`, which must outlive the call
  // to filled; the result holds its own strings.
  return {
      state, found->passed, std::string(found->title),
      filled(found->text,
             {{"{name}", used}, {"{folder}", folder}, {"{then}", then}, {"{example}", example}})};
}

std::string folder_text(const std::filesystem::path& folder) {
  // A relative folder is shown in full so that the player can find it. Normalising works on the
  // text alone: it removes "." and ".." steps without asking the disk or following links.
  const auto absolute = std::filesystem::absolute(folder).lexically_normal();
  // The separator is a wide character on Windows; both "\\" and "/" fit in one char, so the cast
  // loses nothing.
  return platform::utf8_text(absolute) +
         static_cast<char>(std::filesystem::path::preferred_separator);
}

}  // namespace tarnholm::server
