// The players' server carries no test hook: scripts/check-no-test-hooks, which the release
// scripts run on what they ship, finds no setting that only tests give (TARNHOLM_TEST_*), no crash
// or hold point and no file system of the tests among its strings, the symbol names included.
// The test server, built from the same main.cpp, must fail the same check: a search that finds
// nothing there would prove nothing here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tarnholm::test_support {
namespace {

struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr
};

Outcome check(const std::string& binary) {
  const std::string command = "'" + std::string(TARNHOLM_SOURCE_DIR) +
                              "/scripts/check-no-test-hooks' '" + binary + "' 2>&1";
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    outcome.output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

TEST(PlayersBinary, CarriesNoTestHookAndNoTestOnlySetting) {
  const Outcome players = check(TARNHOLM_SERVER_BINARY);
  EXPECT_EQ(players.status, 0) << players.output;
  const Outcome test_server = check(TARNHOLM_TEST_SERVER_BINARY);
  EXPECT_EQ(test_server.status, 1) << test_server.output;
  for (const char* word : {"TARNHOLM_TEST_", "HookedFiles"}) {
    EXPECT_NE(test_server.output.find(word), std::string::npos)
        << word << " is not seen in the test server: " << test_server.output;
  }
}

}  // namespace
}  // namespace tarnholm::test_support
