#include "village_store/test_hooks.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

namespace tarnholm::village_store::test_hooks {

void crash_point(std::string_view point) {
  // Read once: the environment does not change while serving.
  static const std::string chosen = [] {
    const char* value = std::getenv("TARNHOLM_TEST_CRASH_AT");
    return std::string(value ? value : "");
  }();
  if (!chosen.empty() && chosen == point) std::raise(SIGKILL);
}

}  // namespace tarnholm::village_store::test_hooks
