/*
 * Picks the data directory: the environment's UTF-8 text as a path, or "." when that text is
 * empty.
 */
#include "server/resource_root.hpp"

#include "platform/console.hpp"
#include "platform/paths.hpp"

namespace tarnholm::server {

std::filesystem::path resource_root() {
  const std::string root = platform::environment_text("TARNHOLM_RESOURCE_ROOT");
  if (!root.empty()) return platform::path_from_utf8(root);
  return ".";
}

}  // namespace tarnholm::server
