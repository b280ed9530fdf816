/*
 * Answers a command line that asks for something other than a plain start, and gives the caller
 * the exit status to end with. The help is stored once with a marker wherever a path separator
 * belongs, and takes this system's form only when it is printed. Answers go to `out` and refusals
 * to `err`, both supplied by the caller.
 */
#include "server/command_line.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include "village_store/version.hpp"

namespace tarnholm::server {
namespace {

// `{sep}` is the only marker that gets replaced; `{USERID}` and `{name}` are printed as they
// stand, braces included.
constexpr std::string_view help_text =
    R"(tarnholm-server: a local game server for the Flash village-building game Tarnholm.
It stands in for the game's vanished online servers on this computer: it serves the login and
play pages and the game client's API at http://127.0.0.1:5050/ and keeps your villages as JSON
files. Open that address in a browser on this computer.

Usage: tarnholm-server            start the server (in the folder that holds config/)
       tarnholm-server --help     show this text
       tarnholm-server --version  show the version

Settings (environment variables):
  TARNHOLM_STATIC_HOST      first path segment of the client's asset addresses
                            (default static.tarnholm.local)
  TARNHOLM_API_HOST         first path segment of the client's API addresses
                            (default api.tarnholm.local)
  TARNHOLM_SECRET_KEY       key that signs the browser's session cookie
                            (default: a random key kept in saves{sep}.session-key)
  TARNHOLM_RESOURCE_ROOT    folder that holds the shipped data: assets, stub, templates,
                            villages, config (default: the working folder)
  TARNHOLM_HISTORY_MINUTES  while playing, keep an earlier version of a village at most this
                            often, in minutes (default 10)
  TARNHOLM_OPEN_BROWSER     0: a double-clicked start on Windows does not open the login
                            page in the browser (default: it does)

Your data, in the working folder:
  saves{sep}            one file {USERID}.save.json per village; back this folder up
  saves{sep}history{sep}    earlier versions of each village, restorable from the login page
  mods{sep}mods.txt     the mods to apply, one name a line; each mod is mods{sep}{name}.json

Stop the server with Ctrl+C (or by ending the process, or closing its window or terminal); every
save is already on disk.
)";

// The help in this system's own path separator: a Windows player types saves\history.
std::string native_help() {
  std::string text(help_text);
  // preferred_separator is a wchar_t on Windows, so it is narrowed to fit a char string; a slash
  // or a backslash survives that.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // The marker's five characters become one, so at + 1 is the first character behind the new
  // separator. In "saves{sep}history{sep}" the hit at 5 leaves "saves/history{sep}", and the next
  // hit is at 13.
  for (auto at = text.find("{sep}"); at != std::string::npos; at = text.find("{sep}", at + 1)) {
    text.replace(at, 5, 1, separator);
  }
  return text;
}

}  // namespace

std::optional<int> answer_arguments(int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err) {
  // argc can be 0 as well as 1; in both cases argv[1] is no argument and must not become a
  // string_view.
  if (argc <= 1) return std::nullopt;
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    out << native_help();
    return 0;
  }
  if (argc == 2 && first == "--version") {
    out << "tarnholm-server " << village_store::version_name << " (save format "
        << village_store::version_code << ")\n";
    return 0;
  }
  // Also reached when a known option is followed by further arguments: an option counts only when
  // it stands alone. Just the first argument is quoted.
  err << "tarnholm-server: unknown argument '" << first
      << "' (the server takes no arguments; see tarnholm-server --help)\n";
  return 2;
}

}  // namespace tarnholm::server
