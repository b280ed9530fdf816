// The HTTP layer of the real binary as clients see it on the wire: half-closed clients, many idle
// connections, timeouts, limits on request heads, message framing and pipelining, the order of
// the access-log line, and the stop on SIGINT/SIGTERM. Timeouts are shortened through the test
// hook TARNHOLM_TEST_HOOK_TIMEOUTS_MS.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/real_server.hpp"

namespace tarnholm::test_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kApi = "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/";
const std::string kHost = "Host: 127.0.0.1:5050\r\n";

constexpr const char* kSave = R"({"version": "0.04a",
  "playerInfo": {"pid": "e2e", "map_names": ["Home"], "default_map": 0, "pic": "", "cash": 10},
  "maps": [{"items": [], "coins": 0, "wood": 0, "stone": 0, "food": 0, "xp": 0, "level": 1,
            "expansions": []}],
  "privateState": {"gifts": []}})";

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A command request for the save "e2e" whose batch holds `commands`.
std::string batch_form(std::string_view commands) {
  const std::string data = std::string(64, 'h') + ";" +
                           R"({"ts":1,"first_number":1,"accessToken":"t","tries":0,"publishActions":0,"commands":)" +
                           std::string(commands) + "}";
  return encode_form({{"USERID", "e2e"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}, {"data", data}});
}

std::string post_request(const std::string& path, const std::string& body, std::string_view extra = "") {
  return "POST " + path + " HTTP/1.1\r\n" + kHost + "Content-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) + "\r\n" + body;
}

std::string name_map_batch(int commands, std::string_view name) {
  std::string out = "[";
  for (int i = 0; i < commands; ++i) {
    if (i > 0) out += ",";
    out += R"({"cmd":"name_map","args":[0,")" + std::string(name) + R"("]})";
  }
  return out + "]";
}

class HttpConnection : public ::testing::Test {
 protected:
  void start(std::vector<std::pair<std::string, std::string>> env = {}) {
    server_.emplace(RealServer::Options{true, std::move(env)});
    write_text(save_path(), kSave);
    ASSERT_TRUE(server_->start()) << server_->out() << server_->err();
  }
  fs::path save_path() const { return server_->workdir() / "saves" / "e2e.save.json"; }
  std::string map_name_on_disk() const {
    return std::string(boost::json::parse(read_text(save_path())).at_pointer("/playerInfo/map_names/0").as_string());
  }
  RawConnection connect() const { return RawConnection(kServerPort); }

  std::optional<RealServer> server_;
};

TEST_F(HttpConnection, AHalfClosedClientReceivesTheWholeAnswer) {
  start();
  auto batch = connect();
  batch.send(post_request(kApi + "command.php", batch_form(name_map_batch(1, "Haven"))));
  batch.shutdown_sending();
  auto answer = batch.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "{\"result\":\"success\"}\n");
  EXPECT_EQ(map_name_on_disk(), "Haven");

  auto file = connect();
  file.send("GET /crossdomain.xml HTTP/1.1\r\n" + kHost + "\r\n");
  file.shutdown_sending();
  answer = file.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, read_text(server_->workdir() / "stub/crossdomain.xml"));
  EXPECT_TRUE(file.closed_within(5s));
}

TEST_F(HttpConnection, FiveHundredIdleOrSlowConnectionsDoNotHoldUpARequest) {
  constexpr rlim_t kNeeded = 1200;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < kNeeded) {
    if (limit.rlim_max < kNeeded) GTEST_SKIP() << "the descriptor limit " << limit.rlim_max << " is below " << kNeeded;
    limit.rlim_cur = kNeeded;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  start();
  std::vector<RawConnection> held;
  for (int i = 0; i < 500; ++i) {
    held.push_back(connect());
    ASSERT_TRUE(held.back().connected()) << i;
    // Half of them are slow senders that have begun a request head.
    if (i % 2 == 1) held.back().send("GET /crossdomain.xml HTTP/1.1\r\nHo");
  }
  // Every one of them is accepted and waiting before the measured request goes out.
  std::this_thread::sleep_for(300ms);
  for (int round = 0; round < 3; ++round) {
    const auto begin = Clock::now();
    auto answer = server_->client().Get("/crossdomain.xml");
    const auto took = ms_since(begin);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The bench measures the real figure (well under 50 ms); here only a stall would fail.
    EXPECT_LT(took, 1000) << "round " << round;
  }
}

TEST_F(HttpConnection, IdleSlowAndStalledConnectionsAreClosed) {
  start({{"TARNHOLM_TEST_HOOK_TIMEOUTS_MS", "300,800,800"}});

  // A connection that never sends anything, and a keep-alive one after its answer.
  auto silent = connect();
  auto kept = connect();
  kept.send("GET /crossdomain.xml HTTP/1.1\r\n" + kHost + "\r\n");
  ASSERT_TRUE(kept.read_answer());
  auto begin = Clock::now();
  EXPECT_TRUE(silent.closed_within(5s));
  EXPECT_TRUE(kept.closed_within(5s));
  EXPECT_GE(ms_since(begin), 100);

  // A head sent one byte at a time is cut off at its deadline, however steadily it comes.
  auto trickle = connect();
  begin = Clock::now();
  trickle.send("GET /crossdomain.xml HTTP/1.1\r\n");
  bool closed = false;
  while (!closed && ms_since(begin) < 5000) {
    trickle.send("X");
    closed = trickle.closed_within(100ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(ms_since(begin), 3000);

  // A body that stops is cut off; one that keeps moving is read to its end, however long it takes.
  auto stalled = connect();
  stalled.send(post_request(kApi + "track_game_status.php", "status=a&installId=b&user_id=c").substr(0, 200 - 20));
  EXPECT_TRUE(stalled.closed_within(5s));

  const std::string body = "status=a&installId=b&user_id=c";
  const std::string request = post_request(kApi + "track_game_status.php", body);
  auto slow = connect();
  slow.send(request.substr(0, request.size() - body.size()));
  begin = Clock::now();
  for (std::size_t at = 0; at < body.size(); at += 6) {
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(slow.send(body.substr(at, 6)));
  }
  EXPECT_GT(ms_since(begin), 1000);  // longer than the stall timeout as a whole
  auto answer = slow.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpConnection, OversizedOrMalformedHeadsAreRefusedBeforeAnyHandler) {
  start();
  // Every request asks for "/null", whose handler prints a line: none may appear.
  const std::string target = "/null?qz_ref_cat=flash_sync_error";
  auto fields = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "X-Field-" + std::to_string(i) + ": v\r\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string request;
    int status;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"101 fields", "GET " + target + " HTTP/1.1\r\n" + kHost + fields(100) + "\r\n", 431, true},
      {"head over 64 KB", "GET " + target + " HTTP/1.1\r\n" + kHost + "X-Big: " + std::string(70000, 'b') + "\r\n\r\n", 431, true},
      {"target over 8 KB", "GET " + target + "&pad=" + std::string(8200, 'p') + " HTTP/1.1\r\n" + kHost + "\r\n", 414, true},
      {"garbage request line", "HELLO\r\n\r\n", 400, true},
      {"bad version", "GET " + target + " HTTP/9\r\n" + kHost + "\r\n", 400, true},
      {"header line without a colon", "GET " + target + " HTTP/1.1\r\n" + kHost + "NoColon\r\n\r\n", 400, true},
      {"bad content length", "POST " + target + " HTTP/1.1\r\n" + kHost + "Content-Length: ten\r\n\r\n", 400, true},
      {"two content lengths", "POST " + target + " HTTP/1.1\r\n" + kHost + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, true},
      {"body over 64 MB announced", "POST " + target + " HTTP/1.1\r\n" + kHost + "Content-Length: 67108865\r\n\r\n", 413, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect();
    connection.send(c.request);
    auto answer = connection.read_answer(false, 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Connection"), "close");
    EXPECT_TRUE(connection.closed_within(5s));
  }
  // 100 fields in all (Host, Connection and 98 more) is within the limit.
  auto connection = connect();
  connection.send("GET " + target + " HTTP/1.1\r\n" + kHost + fields(98) + "Connection: close\r\n\r\n");
  auto answer = connection.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  const std::string out = server_->out();
  std::size_t handler_lines = 0;
  for (std::size_t at = out.find("flash_sync_error reload"); at != std::string::npos;
       at = out.find("flash_sync_error reload", at + 1)) {
    ++handler_lines;
  }
  EXPECT_EQ(handler_lines, 1u) << out;
}

TEST_F(HttpConnection, EveryBodyIsFramedAndPipelinedRequestsAnswerInOrder) {
  start();
  // A GET carrying a body that looks like a request, a chunked POST, and a last request asking
  // for the connection to close, all sent at once.
  const std::string smuggled = "GET /nowhere HTTP/1.1\r\n" + kHost + "\r\n";
  const std::string chunked_body = "status=a&inst";
  const std::string rest = "allId=b&user_id=c";
  auto hex = [](std::size_t n) {
    std::ostringstream s;
    s << std::hex << n;
    return s.str();
  };
  const std::string pipeline =
      "GET /null?qz_ref_cat=flash_reload_quest HTTP/1.1\r\n" + kHost + "Content-Length: " +
      std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled +
      "GET /crossdomain.xml HTTP/1.1\r\n" + kHost + "\r\n" +
      "POST " + kApi + "track_game_status.php HTTP/1.1\r\n" + kHost +
      "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n" +
      hex(chunked_body.size()) + "\r\n" + chunked_body + "\r\n" + hex(rest.size()) + "\r\n" + rest + "\r\n0\r\n\r\n" +
      "HEAD /crossdomain.xml HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n";
  auto connection = connect();
  connection.send(pipeline);
  const int expected[] = {302, 200, 200, 200};
  for (int i = 0; i < 4; ++i) {
    auto answer = connection.read_answer(i == 3);
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, expected[i]) << i;
  }
  EXPECT_TRUE(connection.closed_within(5s));
  const std::string out = server_->out();
  EXPECT_EQ(out.find("/nowhere"), std::string::npos) << out;
  EXPECT_NE(out.find("track_game_status: status=a, installId=b, user_id=c."), std::string::npos) << out;
}

TEST_F(HttpConnection, ConnectionCloseAndHttp10CloseAfterTheAnswer) {
  start();
  struct Case {
    const char* name;
    std::string head;
    bool stays_open;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 keeps the connection", "HTTP/1.1\r\n" + kHost, true},
      {"Connection: close", "HTTP/1.1\r\n" + kHost + "Connection: close\r\n", false},
      {"HTTP/1.0", "HTTP/1.0\r\n" + kHost, false},
      {"HTTP/1.0 asking for keep-alive", "HTTP/1.0\r\n" + kHost + "Connection: keep-alive\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect();
    connection.send("GET /crossdomain.xml " + c.head + "\r\n");
    auto answer = connection.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    if (c.stays_open) {
      connection.send("GET /crossdomain.xml " + c.head + "\r\n");
      auto second = connection.read_answer();
      ASSERT_TRUE(second);
      EXPECT_EQ(second->status, 200);
    } else {
      EXPECT_EQ(answer->get_header_value("Connection"), "close");
      EXPECT_TRUE(connection.closed_within(5s));
    }
  }
}

// Batches and file requests from several threads at once: each batch's console output (its
// "command:" line, its COMMAND lines and its save) stays together and is followed by its own
// access-log line; no line is spliced into another.
TEST_F(HttpConnection, TheAccessLogLineFollowsItsRequestsOwnOutput) {
  start();
  std::atomic<bool> failed{false};
  std::vector<std::thread> clients;
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        auto answer = HttpClient("127.0.0.1", kServerPort)
                          .Post(kApi + "command.php", batch_form(name_map_batch(3, "T" + std::to_string(t))),
                                "application/x-www-form-urlencoded");
        if (!answer || answer->status != 200) failed = true;
      }
    });
  }
  clients.emplace_back([&] {
    for (int i = 0; i < 60; ++i) {
      auto answer = HttpClient("127.0.0.1", kServerPort).Get("/crossdomain.xml");
      if (!answer || answer->status != 200) failed = true;
    }
  });
  // A failing batch leaves its COMMAND line open: its log line still starts a line of its own.
  auto failing = HttpClient("127.0.0.1", kServerPort)
                     .Post(kApi + "command.php", batch_form(R"([{"cmd":"name_map","args":[9,"x"]}])"),
                           "application/x-www-form-urlencoded");
  for (auto& c : clients) c.join();
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->status, 500);

  std::istringstream lines(server_->out());
  const std::regex log_line(R"(127\.0\.0\.1 - - \[[^\]]+\] "(GET|POST) \S+ HTTP/1\.1" \d{3} -)");
  const std::regex command_line(R"( \[\+\] COMMAND: name_map\(\[\d, '\w+'\]\) -> (Map name changed to '\w+'\.)?)");
  enum class In { nothing, batch } in = In::nothing;
  std::string line;
  int batches = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    if (line.starts_with("command: USERID: e2e.")) {
      EXPECT_EQ(in, In::nothing);
      in = In::batch;
      ++batches;
    } else if (std::regex_match(line, log_line)) {
      // A batch's own log line ends it; a file request's line never comes inside one.
      if (in == In::batch) {
        EXPECT_NE(line.find("POST /api"), std::string::npos);
      }
      in = In::nothing;
    } else if (in == In::batch) {
      EXPECT_TRUE(std::regex_match(line, command_line) || line.starts_with(" * Saving village at "));
    }
  }
  EXPECT_EQ(batches, 46);
}

TEST_F(HttpConnection, SignalsLetTheRequestInProgressFinishThenStop) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    start();
    auto idle = connect();  // an idle keep-alive connection does not delay the stop
    // A batch long enough to be still running when the signal comes.
    std::optional<Answer> answer;
    std::thread client([&] {
      answer = HttpClient("127.0.0.1", kServerPort)
                   .Post(kApi + "command.php", batch_form(name_map_batch(3000, "Last")),
                         "application/x-www-form-urlencoded");
    });
    const auto deadline = Clock::now() + 10s;
    while (server_->out().find("command: USERID: e2e.") == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    const auto signalled = Clock::now();
    server_->send_signal(sig);
    const auto status = server_->wait_for_exit(10s);
    const auto took = ms_since(signalled);
    client.join();
    ASSERT_EQ(status, 0);
    EXPECT_LT(took, 2000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(map_name_on_disk(), "Last");
    const std::string out = server_->out();
    EXPECT_TRUE(out.ends_with(" * Server stopped.\n")) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    EXPECT_TRUE(idle.closed_within(1s));
    server_.reset();
  }
}

}  // namespace
}  // namespace tarnholm::test_support
