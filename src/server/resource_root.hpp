// Where the shipped data lives. Read once at start-up.
#pragma once
#include <filesystem>

namespace tarnholm::server {

// The resource root: TARNHOLM_RESOURCE_ROOT when set (a packaged build unpacks its data there),
// otherwise the working directory ".".
std::filesystem::path resource_root();

}  // namespace tarnholm::server
