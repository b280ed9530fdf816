// Runs CPython as the reference for our writers and renderings: the JSON writer and repr() of
// the standard library are what saves, answers and console lines must match byte for byte.
// Test-only; any thread may call it.
#pragma once
#include <string>
#include <vector>

namespace tarnholm::test {

// Runs `script` with python3. The script reads its inputs, NUL-separated, from the file named
// by sys.argv[1] and prints its outputs NUL-separated; returns them in order.
// Returns an empty vector when python3 cannot be run (the caller skips).
std::vector<std::string> run_python(const std::string& script,
                                    const std::vector<std::string>& inputs);

}  // namespace tarnholm::test
