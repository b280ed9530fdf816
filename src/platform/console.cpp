#include "platform/console.hpp"

#include <iostream>

namespace tarnholm::platform {

void wait_for_enter() {
  std::string line;
  std::getline(std::cin, line);
}

}  // namespace tarnholm::platform
