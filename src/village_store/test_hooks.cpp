#include "village_store/test_hooks.hpp"

#include <cstdlib>
#include <string>

#include "common/console.hpp"
#include "platform/console.hpp"

namespace tarnholm::village_store::test_hooks {

void crash_point(std::string_view point) {
  // Read once: the environment does not change while serving.
  static const std::string chosen = [] {
    const char* value = std::getenv("TARNHOLM_TEST_CRASH_AT");
    return std::string(value ? value : "");
  }();
  if (chosen.empty() || chosen != point) return;
  // The lines gathered so far were on screen before the step this point stands for.
  console::flush();
  platform::kill_this_process();
}

}  // namespace tarnholm::village_store::test_hooks
