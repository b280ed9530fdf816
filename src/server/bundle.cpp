/*
 * Takes the resource folder from the environment; unset or empty means the current directory.
 */
#include "server/bundle.hpp"

#include <cstdlib>

namespace tarnholm::server {

std::filesystem::path resource_root() {
  const char* root = std::getenv("TARNHOLM_RESOURCE_ROOT");
  if (root != nullptr && *root != '\0') return root;
  return ".";
}

}  // namespace tarnholm::server
