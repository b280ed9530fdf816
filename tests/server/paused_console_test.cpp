// The real binary with its console on a terminal that takes no text (paused with Ctrl+S, as a
// player does by accident): requests are answered meanwhile, and the console catches up after.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/real_server.hpp"

namespace tarnholm::test_support {
namespace {

const std::string kCommandPath = "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/command.php";

std::string name_map_batch(int n) {
  return std::string(64, 'h') +
         R"(;{"ts":1,"first_number":1,"accessToken":"t","tries":0,"publishActions":0,)"
         R"("commands":[{"cmd":"name_map","args":[0,"Town )" +
         std::to_string(n) + R"("]}]})";
}

std::size_t count_of(const std::string& text, std::string_view piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(PausedConsole, BatchesAndStaticFilesAreAnsweredWhileItTakesNoText) {
  RealServer::Options options;
  options.console_terminal = true;
  RealServer server(options);
  write_text(server.workdir() / "saves" / "paused.save.json", small_save("paused"));
  ASSERT_TRUE(server.start()) << server.err();

  // Ctrl+S: from here on every write to the terminal waits.
  ASSERT_EQ(::write(server.terminal(), "\x13", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  constexpr int kRounds = 6;
  auto client = server.client();
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    const auto batch = client.Post(kCommandPath, Params{{"USERID", "paused"},
                                                        {"user_key", "k"},
                                                        {"language", "en"},
                                                        {"client_id", "c"},
                                                        {"data", name_map_batch(i)}});
    ASSERT_TRUE(batch) << "a batch waited for the paused console";
    EXPECT_EQ(batch->status, 200);
    const auto file = client.Get("/crossdomain.xml");
    ASSERT_TRUE(file) << "a static file waited for the paused console";
    EXPECT_EQ(file->status, 200);
  }
  EXPECT_NE(read_file(server.workdir() / "saves" / "paused.save.json").find("\"Town 5\""),
            std::string::npos);

  // Ctrl+Q: every line comes, in order, none dropped (far below the bound), and the stop's
  // line is the last.
  ASSERT_EQ(::write(server.terminal(), "\x11", 1), 1);
  std::string seen;
  ASSERT_TRUE(server.read_terminal_until(seen, "\"GET /crossdomain.xml HTTP/1.1\" 200")) << seen;
  server.send_signal(SIGTERM);
  ASSERT_TRUE(server.read_terminal_until(seen, " * Server stopped.")) << seen;
  EXPECT_EQ(server.wait_for_exit(), 0);
  std::string rest;
  server.read_terminal_until(rest, "never comes", std::chrono::milliseconds(200));
  seen += rest;
  EXPECT_EQ(count_of(seen, "command: USERID: paused. -- "), kRounds) << seen;
  EXPECT_EQ(count_of(seen, "\"GET /crossdomain.xml HTTP/1.1\" 200"), kRounds) << seen;
  EXPECT_LT(seen.find("Town 0"), seen.find("Town 5")) << seen;
  EXPECT_EQ(seen.find("not shown"), std::string::npos) << seen;
  EXPECT_TRUE(seen.ends_with(" * Server stopped.\r\n")) << seen;
}

}  // namespace
}  // namespace tarnholm::test_support
