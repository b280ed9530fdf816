/*
 * Judges by location alone: build/tarnholm-server leads to scripts/run beside build, and an
 * unknown program path or failed lookup means no checkout.
 */
#include "platform/checkout.hpp"

namespace tarnholm::platform {

bool run_from_checkout() {
  const std::filesystem::path program = program_file();
  if (program.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(program.parent_path().parent_path() / "scripts" / "run",
                                          ec);
}

}  // namespace tarnholm::platform
