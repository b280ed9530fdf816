// Where this program runs from, for the advice its messages give: a player's unpacked folder or
// a developer's checkout of the sources. Only a checkout's messages name the developers'
// commands (./scripts, resources/, TARNHOLM_RESOURCE_ROOT). Any thread may call.
#pragma once
#include <filesystem>
#include <string_view>

namespace tarnholm::platform {

// The program file being run; empty when the system does not say.
std::filesystem::path program_file();

// True when the program was built inside a checkout: the folder above its own holds
// scripts/run (build/tarnholm-server and its siblings).
bool run_from_checkout();

// How a player starts the server in the folder it was unpacked to, in this system's words.
std::string_view start_in_folder_advice();

// Where a player puts the unpacked folder when the server cannot write its saves beside itself
// (an install folder only an administrator may change), in this system's words.
std::string_view writable_folder_advice();

}  // namespace tarnholm::platform
