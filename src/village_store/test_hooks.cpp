#include "village_store/test_hooks.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

void hold_point(std::string_view point) {
  static const std::string chosen = [] {
    const char* value = std::getenv("TARNHOLM_TEST_HOLD_AT");
    return std::string(value ? value : "");
  }();
  if (chosen.empty() || chosen != point) return;
  const char* file = std::getenv("TARNHOLM_TEST_HOLD_FILE");
  if (file == nullptr) return;
  const std::filesystem::path held(file);
  std::error_code ec;
  if (!std::filesystem::exists(held, ec)) return;
  console::flush();
  std::ofstream(std::filesystem::path(held).concat(".reached")).put('\n');
  while (std::filesystem::exists(held, ec)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tarnholm::village_store::test_hooks
