/*
 * Gathers the facts about this start in browser_start and judges them in opens_browser, which asks
 * the system nothing and so gives the same answer for the same input.
 */
#include "platform/console.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>

namespace tarnholm::platform {
namespace {

// The settings that turn opening the browser off.
constexpr std::array<std::string_view, 4> kOff = {"0", "false", "no", "off"};

std::string trimmed_lower(std::string_view text) {
  // isspace and tolower are undefined for negative values, so a byte above 127 passes through
  // unsigned char first.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool opens_browser(const BrowserStart& start) {
  if (!start.owns_console || !start.output_is_terminal) return false;
  // An empty or unlisted setting leaves the browser on; " OFF " is trimmed and lowered to "off"
  // and turns it off.
  return std::find(kOff.begin(), kOff.end(), trimmed_lower(start.setting)) == kOff.end();
}

BrowserStart browser_start() {
  return {console_closes_with_process(), output_is_terminal(),
          environment_text("TARNHOLM_OPEN_BROWSER")};
}

void wait_for_enter() {
  std::string line;
  std::getline(std::cin, line);
}

}  // namespace tarnholm::platform
