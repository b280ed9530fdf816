// Names that come from outside (a URL path, a village id, a quest id, a client file name, a line
// of the mods list) and become paths: the rules such a name must pass, and the one join of such a
// name onto its folder. Every path built from an outside name goes through path_inside.
// Pure; any thread may call.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.hpp"

namespace tarnholm {

using platform::NameRules;

// Why a name cannot be one entry of a folder.
struct NameProblem {
  enum class Kind {
    empty_or_dot,           // "", "." or ".."
    forbidden_character,    // "/", "\", NUL; on Windows also < > : " | ? * and control characters
    device_name,            // CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension
    trailing_dot_or_space,  // on Windows: the system drops them, so "a." would open "a"
    not_utf8,               // on Windows: names are UTF-16, and such bytes name nothing
  };
  Kind kind;
  unsigned char character = 0;  // the first forbidden one, for forbidden_character
};

// The first rule that `name`, as one entry of a folder, breaks; nothing when it passes them all.
// Device names are refused on every system, so that a name valid here is valid on Windows too.
std::optional<NameProblem> file_name_problem(std::string_view name,
                                             NameRules rules = platform::native_name_rules());

// True for a name that stays one entry inside its folder (file_name_problem finds nothing).
bool is_plain_file_name(std::string_view name, NameRules rules = platform::native_name_rules());

// How far below its folder a name may lead.
enum class Reach {
  one_entry,   // the name is one entry of the folder ("/" is a forbidden character)
  subfolders,  // the name is a relative path whose entries are separated by "/"
};

// `folder` joined with the UTF-8 `name`, proven to stay inside `folder`: every entry passes
// file_name_problem, and the system's own reading of each entry has no root name (a drive), no
// root directory and no step up. Nothing when the name could leave the folder or name a device.
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& folder,
                                                 std::string_view name, Reach reach,
                                                 NameRules rules = platform::native_name_rules());

// How this file system compares two names, the one rule for everything the store and the
// configuration match by name (village ids, save names, history folders, mod names). Windows's
// ignores case: NTFS keeps a name as written but opens "A.save.json" for "a.save.json", so two
// ids that differ only in case are one file there, and so one village. POSIX systems compare
// bytes. `name_key` is what two names are compared by (equal keys, one file); it is the name
// itself under POSIX rules.
std::string name_key(std::string_view name, NameRules rules = platform::native_name_rules());
bool same_name(std::string_view a, std::string_view b,
               NameRules rules = platform::native_name_rules());
// Whether `name` ends in `suffix` as the file system compares names ("X.SAVE.JSON" is a save
// on Windows).
bool name_ends_with(std::string_view name, std::string_view suffix,
                    NameRules rules = platform::native_name_rules());

}  // namespace tarnholm
