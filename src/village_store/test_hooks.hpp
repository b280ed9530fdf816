// Test hooks of the village store, for tests only. crash_point marks the
// points in the store's write paths where a test can make the process die as by kill -9, to
// show what a crash at that moment leaves on disk; it is inert unless the environment variable
// TARNHOLM_TEST_CRASH_AT names the point when the process starts. hold_point marks points where
// a test can keep a request waiting, inert likewise. Any thread may call.
#pragma once
#include <string_view>

namespace tarnholm::village_store::test_hooks {

// Ends the process with SIGKILL when `point` is the one TARNHOLM_TEST_CRASH_AT names.
void crash_point(std::string_view point);

// When `point` is the one TARNHOLM_TEST_HOLD_AT names and the file TARNHOLM_TEST_HOLD_FILE
// exists: creates that file's name with ".reached" added, then keeps the calling thread here
// until a test removes the file. Lets a test act while a request is caught at that point.
void hold_point(std::string_view point);

}  // namespace tarnholm::village_store::test_hooks
