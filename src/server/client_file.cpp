#include "server/client_file.hpp"

#include <array>
#include <string_view>

#include "common/file_names.hpp"
#include "platform/serving.hpp"

namespace tarnholm::server {

namespace {

// The three signatures a movie can start with; the version byte after them does not matter here.
constexpr std::array<std::string_view, 3> flash_signatures{"FWS", "CWS", "ZWS"};

}  // namespace

std::optional<std::filesystem::path> client_file_path(const std::filesystem::path& swf_folder,
                                                      std::string_view name) {
  return path_inside(swf_folder, name, Reach::one_entry);
}

ClientFile inspect_client_file(const std::filesystem::path& swf_folder, std::string_view name) {
  const auto path = client_file_path(swf_folder, name);
  if (!path) return ClientFile::not_a_file_name;
  const auto file = platform::open_for_reading(*path);
  if (!file) return ClientFile::missing;
  const auto status = platform::status_of(*file);
  if (!status || !status->regular) return ClientFile::missing;
  std::array<char, 3> head{};
  if (platform::read_at(*file, head.data(), head.size(), 0) != head.size())
    return ClientFile::not_flash;
  const std::string_view signature(head.data(), head.size());
  for (const auto known : flash_signatures) {
    if (signature == known) return ClientFile::flash;
  }
  return ClientFile::not_flash;
}

}  // namespace tarnholm::server
