// The reference runner itself: tests on several threads must each get their own script's answer
// to their own inputs, or a writer test compares against another test's output.
#include "json/python_oracle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tarnholm::test {
namespace {

TEST(PythonOracle, CallersAtOnceEachGetTheirOwnAnswer) {
  if (run_python("print('', end='')", {}).empty()) GTEST_SKIP() << "python3 cannot be run";
  constexpr int threads = 4, rounds = 2;
  std::vector<std::vector<std::string>> answers(threads * rounds);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&answers, t] {
      // The script names its caller, the inputs too: a swap of either shows.
      const std::string script =
          "import sys\n"
          "parts = open(sys.argv[1], 'rb').read().split(b'\\0')\n"
          "sys.stdout.buffer.write(b'\\0'.join(b'script " +
          std::to_string(t) + " ' + p for p in parts))\n";
      for (int round = 0; round < rounds; ++round) {
        answers[static_cast<std::size_t>(t * rounds + round)] =
            run_python(script, {"caller " + std::to_string(t), "", "é\r\n"});
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) {
    const std::string tag = "script " + std::to_string(t) + " ";
    const std::vector<std::string> expected = {tag + "caller " + std::to_string(t), tag,
                                               tag + "é\r\n"};
    for (int round = 0; round < rounds; ++round) {
      EXPECT_EQ(answers[static_cast<std::size_t>(t * rounds + round)], expected)
          << "caller " << t << ", round " << round;
    }
  }
}

}  // namespace
}  // namespace tarnholm::test
