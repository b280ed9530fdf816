// Test hooks: named points in the store's write paths where a test can make the process die as
// by kill -9, to show what a crash at that moment leaves on disk. Inert unless the environment
// variable TARNHOLM_TEST_CRASH_AT names the point when the process starts. Any thread may call.
#pragma once
#include <string_view>

namespace tarnholm::village_store::test_hooks {

// Ends the process with SIGKILL when `point` is the one TARNHOLM_TEST_CRASH_AT names.
void crash_point(std::string_view point);

}  // namespace tarnholm::village_store::test_hooks
