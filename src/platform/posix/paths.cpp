#include "platform/paths.hpp"
#include "platform/checkout.hpp"

namespace tarnholm::platform {

NameRules native_name_rules() { return NameRules::posix; }

std::filesystem::path program_file() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::string_view start_in_folder_advice() {
  return "Unpack the whole download first, then start the server from inside the unpacked "
         "folder tarnholm-server (cd into it, then run ./tarnholm-server).";
}

}  // namespace tarnholm::platform
