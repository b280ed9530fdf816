/*
 * Gives the POSIX answers to what differs between systems: the file naming rules, the path of the
 * running program and two pieces of start-up advice.
 */
#include "platform/paths.hpp"
#include "platform/checkout.hpp"

namespace tarnholm::platform {

NameRules native_name_rules() { return NameRules::posix; }

std::filesystem::path program_file() {
  std::error_code ec;
  // With an error code passed in, a failed read gives an empty path instead of throwing.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::string_view start_in_folder_advice() {
  return "Unpack the whole download first, then start the server from inside the unpacked "
         "folder tarnholm-server (cd into it, then run ./tarnholm-server).";
}

std::string_view writable_folder_advice() {
  return "The server keeps your villages in its own folder, so that folder must be one you may "
         "change: move the whole tarnholm-server folder somewhere of your own, such as your "
         "home folder, and start it there.";
}

}  // namespace tarnholm::platform
