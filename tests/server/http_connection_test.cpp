// The HTTP layer of the real binary as clients see it on the wire: half-closed clients, dropped
// and reset downloads, requests cut by a reset, clients that stop reading, many idle connections,
// timeouts, limits on request heads and on every byte of a chunked body, transfer codings,
// 100 Continue, message framing and pipelining, running out of descriptors, the order of the
// access-log line, and the stop on SIGINT/SIGTERM/SIGHUP. Timeouts are shortened through the test
// server's TARNHOLM_TEST_HOOK_TIMEOUTS_MS.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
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

constexpr const char* kSave = kE2eSave;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A command request for the save `userid` whose batch holds `commands`.
std::string batch_form(std::string_view commands, const std::string& userid = "e2e") {
  const std::string data =
      std::string(64, 'h') + ";" +
      R"({"ts":1,"first_number":1,"accessToken":"t","tries":0,"publishActions":0,"commands":)" +
      std::string(commands) + "}";
  return encode_form({{"USERID", userid},
                      {"user_key", "k"},
                      {"language", "en"},
                      {"client_id", "c"},
                      {"data", data}});
}

// kSave with another pid.
std::string save_of(const std::string& pid) {
  std::string text = kSave;
  const std::string from = R"("pid": "e2e")";
  text.replace(text.find(from), from.size(), R"("pid": ")" + pid + '"');
  return text;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string hex(std::size_t n) {
  std::ostringstream s;
  s << std::hex << n;
  return s.str();
}

std::string post_request(const std::string& path, const std::string& body,
                         std::string_view extra = "") {
  return "POST " + path + " HTTP/1.1\r\n" + kHost +
         "Content-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) + "\r\n" +
         body;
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
  // Starts the server with the save "e2e" and one save for each of `more_villages`.
  void start(std::vector<std::pair<std::string, std::string>> env = {},
             const std::vector<std::string>& more_villages = {}) {
    server_.emplace(RealServer::Options{true, std::move(env)});
    write_text(save_path(), kSave);
    for (const auto& pid : more_villages) write_text(save_path(pid), save_of(pid));
    ASSERT_TRUE(server_->start()) << server_->out() << server_->err();
  }
  fs::path save_path(const std::string& pid = "e2e") const {
    return server_->workdir() / "saves" / (pid + ".save.json");
  }
  std::string map_name_on_disk(const std::string& pid = "e2e") const {
    return std::string(boost::json::parse(read_file(save_path(pid)))
                           .at_pointer("/playerInfo/map_names/0")
                           .as_string());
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
  EXPECT_EQ(answer->body, read_file(server_->workdir() / "stub/crossdomain.xml"));
  EXPECT_TRUE(file.closed_within(5s));
}

TEST_F(HttpConnection, FiveHundredIdleOrSlowConnectionsDoNotHoldUpARequest) {
  constexpr rlim_t kNeeded = 1200;
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < kNeeded) {
    if (limit.rlim_max < kNeeded)
      GTEST_SKIP() << "the descriptor limit " << limit.rlim_max << " is below " << kNeeded;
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

  // A body that stops is cut off; one that trickles is cut off at its deadline, however steadily
  // it comes; one that keeps coming at a useful rate (16 KiB a second and more) is read to its
  // end, however long it takes.
  auto stalled = connect();
  stalled.send(post_request(kApi + "track_game_status.php", "status=a&installId=b&user_id=c")
                   .substr(0, 200 - 20));
  EXPECT_TRUE(stalled.closed_within(5s));

  const std::string trickled = "status=a&installId=b&user_id=c&pad=" + std::string(400, 'p');
  const std::string trickle_request = post_request(kApi + "track_game_status.php", trickled);
  auto trickle_body = connect();
  trickle_body.send(trickle_request.substr(0, trickle_request.size() - trickled.size()));
  begin = Clock::now();
  closed = false;
  for (std::size_t at = 0; !closed && at < trickled.size(); ++at) {
    trickle_body.send(trickled.substr(at, 1));
    closed = trickle_body.closed_within(100ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(ms_since(begin), 3000);

  const std::string body = "status=a&installId=b&user_id=c&pad=" + std::string(64 * 1024 - 35, 'p');
  const std::string request = post_request(kApi + "track_game_status.php", body);
  auto slow = connect();
  slow.send(request.substr(0, request.size() - body.size()));
  begin = Clock::now();
  for (std::size_t at = 0; at < body.size(); at += 8 * 1024) {
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(slow.send(body.substr(at, 8 * 1024)));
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
      {"head over 64 KB",
       "GET " + target + " HTTP/1.1\r\n" + kHost + "X-Big: " + std::string(70000, 'b') + "\r\n\r\n",
       431, true},
      {"target over 8 KB",
       "GET " + target + "&pad=" + std::string(8200, 'p') + " HTTP/1.1\r\n" + kHost + "\r\n", 414,
       true},
      {"garbage request line", "HELLO\r\n\r\n", 400, true},
      {"bad version", "GET " + target + " HTTP/9\r\n" + kHost + "\r\n", 400, true},
      {"header line without a colon", "GET " + target + " HTTP/1.1\r\n" + kHost + "NoColon\r\n\r\n",
       400, true},
      {"bad content length",
       "POST " + target + " HTTP/1.1\r\n" + kHost + "Content-Length: ten\r\n\r\n", 400, true},
      {"two content lengths",
       "POST " + target + " HTTP/1.1\r\n" + kHost +
           "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400, true},
      {"body over 64 MB announced",
       "POST " + target + " HTTP/1.1\r\n" + kHost + "Content-Length: 67108865\r\n\r\n", 413, true},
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
  connection.send("GET " + target + " HTTP/1.1\r\n" + kHost + fields(98) +
                  "Connection: close\r\n\r\n");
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
  const std::string pipeline =
      "GET /null?qz_ref_cat=flash_reload_quest HTTP/1.1\r\n" + kHost +
      "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled +
      "GET /crossdomain.xml HTTP/1.1\r\n" + kHost + "\r\n" + "POST " + kApi +
      "track_game_status.php HTTP/1.1\r\n" + kHost +
      "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n" +
      hex(chunked_body.size()) + "\r\n" + chunked_body + "\r\n" + hex(rest.size()) + "\r\n" + rest +
      "\r\n0\r\n\r\n" + "HEAD /crossdomain.xml HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n";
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
  EXPECT_NE(out.find("track_game_status: status=a, installId=b, user_id=c."), std::string::npos)
      << out;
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
      {"HTTP/1.0 asking for keep-alive", "HTTP/1.0\r\n" + kHost + "Connection: keep-alive\r\n",
       true},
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
        auto answer =
            HttpClient("127.0.0.1", kServerPort)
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
  auto failing =
      HttpClient("127.0.0.1", kServerPort)
          .Post(kApi + "command.php", batch_form(R"([{"cmd":"name_map","args":[9,"x"]}])"),
                "application/x-www-form-urlencoded");
  for (auto& c : clients) c.join();
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->status, 500);

  std::istringstream lines(server_->out());
  const std::regex log_line(R"(127\.0\.0\.1 - - \[[^\]]+\] "(GET|POST) \S+ HTTP/1\.1" \d{3} -)");
  const std::regex command_line(
      R"( \[\+\] COMMAND: name_map\(\[\d, '\w+'\]\) -> (Map name changed to '\w+'\.)?)");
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
      EXPECT_TRUE(std::regex_match(line, command_line) ||
                  line.starts_with(" * Saving village at "));
    }
  }
  EXPECT_EQ(batches, 46);
}

TEST_F(HttpConnection, SignalsLetTheRequestInProgressFinishThenStop) {
  // SIGHUP: the terminal the server ran in was closed.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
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
    while (server_->out().find("command: USERID: e2e.") == std::string::npos &&
           Clock::now() < deadline) {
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
    EXPECT_TRUE(out.ends_with(" * Server stopped.\n"))
        << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    EXPECT_TRUE(idle.closed_within(1s));
    server_.reset();
  }
}

// A player who reloads the page while a large file loads drops the connection in the middle of
// the answer. A client that has half-closed first (as browsers and curl do) makes the server's
// next write fail with EPIPE, which raises SIGPIPE unless the server ignores it; a reset makes it
// fail with ECONNRESET.
TEST_F(HttpConnection, DroppedDownloadsOfALargeFileLeaveTheServerRunning) {
  start();
  const std::string movie(20 * 1024 * 1024, 'm');
  write_text(server_->workdir() / "assets" / "big.swf", movie);
  const std::string request =
      "GET /static.tarnholm.local/static/tarnholm/big.swf HTTP/1.1\r\n" + kHost + "\r\n";
  const struct {
    const char* what;
    bool half_close;
    bool reset;
  } drops[] = {
      {"half-closed, then closed", true, false},
      {"closed", false, false},
      {"reset", false, true},
      {"half-closed, then reset", true, true},
  };
  for (const auto& drop : drops) {
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(std::string(drop.what) + " with most of the file unread, #" + std::to_string(i));
      auto dropped = connect();
      ASSERT_TRUE(dropped.send(request));
      if (drop.half_close) dropped.shutdown_sending();
      auto answer = dropped.read_answer(true);  // the head, and whatever of the body came with it
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
      if (drop.reset) dropped.reset();
    }  // closed, unless reset already
  }
  std::this_thread::sleep_for(300ms);
  auto whole = server_->client().Get("/static.tarnholm.local/static/tarnholm/big.swf");
  ASSERT_TRUE(whole) << server_->err();
  EXPECT_EQ(whole->status, 200);
  EXPECT_TRUE(whole->body == movie);
  EXPECT_FALSE(server_->exit_status());
}

// A client reset in the middle of its request: whatever part of a batch had arrived is never
// applied, and the next client is served. A reset after the whole request may or may not find
// its batch applied, but the save is then the whole new one.
TEST_F(HttpConnection, ARequestCutByAResetAppliesNothingAndTheServerGoesOn) {
  start();
  const std::string body = batch_form(name_map_batch(1, "Reset"));
  const std::string head = "POST " + kApi + "command.php HTTP/1.1\r\n" + kHost +
                           "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string whole =
      head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n" + hex(body.size() / 2) +
                              "\r\n" + body.substr(0, body.size() / 2) + "\r\n";
  const struct {
    const char* what;
    std::string sent;
    bool may_apply;
  } cases[] = {
      {"in the request line", "POST " + kApi + "comm", false},
      {"in the head", head + "Content-Len", false},
      {"after the head", head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
       false},
      {"in the body", whole.substr(0, whole.size() - 10), false},
      {"in a chunked body", chunked, false},
      {"after the whole request", whole, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = read_file(save_path());
    {
      auto cut = connect();
      ASSERT_TRUE(cut.send(c.sent));
      std::this_thread::sleep_for(100ms);  // the server has read what came
      cut.reset();
    }
    std::this_thread::sleep_for(100ms);
    const std::string after_reset = read_file(save_path());
    if (c.may_apply && after_reset != before) {
      EXPECT_EQ(map_name_on_disk(), "Reset");
    } else {
      EXPECT_EQ(after_reset, before) << "a batch cut by a reset was applied";
    }
    const std::string name = "After" + std::to_string(++round);
    auto next = server_->client().Post(kApi + "command.php", batch_form(name_map_batch(1, name)),
                                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(next) << server_->err();
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(map_name_on_disk(), name);
  }
  EXPECT_FALSE(server_->exit_status());
}

// Clients that ask for a large file and then stop reading it: each is cut once its answer has
// made no progress for the write timeout, and meanwhile nobody else waits for them. A client that
// reads slowly but steadily is not cut, however long the whole answer takes.
TEST_F(HttpConnection, ClientsThatStopReadingAreCutAndHoldUpNoOne) {
  constexpr auto write_timeout = 1500ms;
  start({{"TARNHOLM_TEST_HOOK_TIMEOUTS_MS",
          "5000,10000,10000," + std::to_string(write_timeout.count())}});
  const std::string movie(20 * 1024 * 1024, 'm');
  write_text(server_->workdir() / "assets" / "big.swf", movie);
  const std::string path = "/static.tarnholm.local/static/tarnholm/big.swf";
  const std::string request = "GET " + path + " HTTP/1.1\r\n" + kHost + "\r\n";

  // More of them than the server has threads: one blocked thread each would stop it.
  std::vector<RawConnection> stalled;
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(connect());
    ASSERT_TRUE(stalled.back().send(request));
  }
  std::this_thread::sleep_for(200ms);
  auto batch =
      server_->client().Post(kApi + "command.php", batch_form(name_map_batch(1, "Meanwhile")),
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->status, 200);
  EXPECT_EQ(map_name_on_disk(), "Meanwhile");
  auto whole = server_->client().Get(path);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->body == movie);

  // Slow but steady: a quarter of the timeout between reads, over several timeouts in all.
  auto slow = connect();
  ASSERT_TRUE(slow.send("GET " + path + " HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n"));
  const auto slow_start = Clock::now();
  while (slow.receive(1024 * 1024, 10s)) std::this_thread::sleep_for(write_timeout / 4);
  EXPECT_GT(ms_since(slow_start), 3 * write_timeout.count()) << "the slow reader was not slow";
  auto slow_answer = slow.read_answer(false, 1s);
  ASSERT_TRUE(slow_answer) << "a client that kept reading was cut";
  EXPECT_TRUE(slow_answer->body == movie);

  std::this_thread::sleep_for(write_timeout);
  for (auto& connection : stalled) {
    EXPECT_TRUE(connection.closed_within(10s));
    EXPECT_LT(connection.unread_bytes(), movie.size())
        << "the whole answer went to a client that stopped reading";
  }
  EXPECT_FALSE(server_->exit_status());
}

// A body is either framed by its length or by a final "chunked": anything else would leave its
// bytes to be read as the next request (here a command batch), so it is refused at its head and
// the connection closed.
TEST_F(HttpConnection, TransferCodingsOtherThanOneFinalChunkedAreRefused) {
  start();
  const std::string smuggled =
      post_request(kApi + "command.php", batch_form(name_map_batch(1, "Smuggled")));
  struct Case {
    const char* name;
    std::string fields;
    int status;
  };
  const std::vector<Case> cases = {
      {"identity", "Transfer-Encoding: identity\r\n", 501},
      {"xchunked", "Transfer-Encoding: xchunked\r\n", 501},
      {"gzip", "Transfer-Encoding: gzip\r\n", 501},
      {"gzip, chunked", "Transfer-Encoding: gzip, chunked\r\n", 501},
      {"gzip then chunked in two fields",
       "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
      {"chunked with a parameter", "Transfer-Encoding: chunked;x=1\r\n", 501},
      {"chunked, identity", "Transfer-Encoding: chunked, identity\r\n", 400},
      {"chunked, chunked", "Transfer-Encoding: chunked, chunked\r\n", 400},
      {"chunked then identity in two fields",
       "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", 400},
      {"an empty element", "Transfer-Encoding: , chunked\r\n", 400},
      {"an empty value", "Transfer-Encoding: \r\n", 400},
      {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", 400},
      {"two Host fields", "Host: 127.0.0.1:5050\r\n", 400},
      {"another host second", "Host: elsewhere.example:5050\r\n", 400},
  };
  for (const std::string method : {"POST", "GET"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(method + " with " + c.name);
      auto connection = connect();
      connection.send(method + " " + kApi + "track_game_status.php HTTP/1.1\r\n" + kHost +
                      c.fields + "\r\n" + smuggled);
      auto answer = connection.read_answer(false, 5s);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, c.status);
      EXPECT_EQ(answer->get_header_value("Connection"), "close");
      EXPECT_TRUE(connection.closed_within(5s));
    }
  }
  const std::string out = server_->out();
  EXPECT_EQ(out.find("command: USERID"), std::string::npos) << out;
  EXPECT_EQ(out.find("track_game_status:"), std::string::npos) << out;
  EXPECT_EQ(map_name_on_disk(), "Home");
}

// Chunk-size lines, their extensions and the trailer section are bytes the parser's head and
// body limits do not count; each must meet a limit of its own, at once, with an answer.
TEST_F(HttpConnection, EveryByteOfAChunkedBodyCountsTowardALimit) {
  start();
  const std::string head =
      "POST " + kApi + "track_game_status.php HTTP/1.1\r\n" + kHost +
      "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string many_extensions;
  while (many_extensions.size() < 5 * 1024 * 1024) {
    many_extensions += "1;x=" + std::string(60 * 1024, 'e') + "\r\nA\r\n";
  }
  std::string many_trailer_lines = "0\r\n";
  while (many_trailer_lines.size() < 1024 * 1024) many_trailer_lines += "X-T: a\r\n";
  struct Case {
    const char* name;
    std::string body;  // sent in pieces until the server closes
    int status;
  };
  const std::vector<Case> cases = {
      {"endless chunk extension", "5;x=" + std::string(1024 * 1024, 'a'), 400},
      {"endless leading zeros", std::string(1024 * 1024, '0'), 400},
      {"endless trailer field", "0\r\nX-T: " + std::string(1024 * 1024, 'a'), 400},
      {"whole trailer field longer than a field can be",
       "0\r\nX-T: " + std::string(65 * 1024, 'a') + "\r\n\r\n", 400},
      {"endless trailer lines", many_trailer_lines, 400},
      {"extensions over many chunks", many_extensions, 413},
      {"bare LF chunk lines", "5\nhello\n0\n\n", 400},
      {"bare LF after a chunk", "5\r\nhello\n0\r\n\r\n", 400},
      {"bare LF in a trailer", "5\r\nhello\r\n0\r\nX-T: a\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect();
    ASSERT_TRUE(connection.send(head));
    for (std::size_t at = 0; at < c.body.size(); at += 64 * 1024) {
      if (!connection.send(std::string_view(c.body).substr(at, 64 * 1024))) break;
    }
    // Long before the 10 s a stalled body is given.
    auto answer = connection.read_answer(false, 4s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("Connection"), "close");
    EXPECT_TRUE(connection.closed_within(5s));
  }
  EXPECT_EQ(server_->out().find("track_game_status:"), std::string::npos);

  // Trailer fields are not header fields: a form type sent only in the trailer leaves the body
  // unread as a form, and the report lacks its values.
  auto connection = connect();
  const std::string form = "status=a&installId=b&user_id=c";
  connection.send("POST " + kApi + "track_game_status.php HTTP/1.1\r\n" + kHost +
                  "Transfer-Encoding: chunked\r\n\r\n" + hex(form.size()) + "\r\n" + form +
                  "\r\n0\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n");
  auto answer = connection.read_answer(false, 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
}

// A client that waits for 100 Continue before sending 64 MB must learn of a refusal first; an
// HTTP/1.0 client sends its body anyway and is never told to continue.
TEST_F(HttpConnection, OnlyARequestThatWillBeReadIsToldToContinue) {
  start();
  const std::string expect = "Content-Length: 67108864\r\nExpect: 100-continue\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const std::vector<Case> cases = {
      {"another host",
       "POST " + kApi + "command.php HTTP/1.1\r\nHost: elsewhere.example:5050\r\n" + expect, 403},
      {"another site's page",
       "POST " + kApi + "command.php HTTP/1.1\r\n" + kHost +
           "Origin: http://elsewhere.example\r\n" + expect,
       403},
      {"an unknown path", "POST /nowhere HTTP/1.1\r\n" + kHost + expect, 404},
      {"a method the path does not take", "POST /crossdomain.xml HTTP/1.1\r\n" + kHost + expect,
       405},
      {"a body over the limit",
       "POST " + kApi + "command.php HTTP/1.1\r\n" + kHost +
           "Content-Length: 67108865\r\nExpect: 100-continue\r\n",
       413},
      {"a coding not read",
       "POST " + kApi + "command.php HTTP/1.1\r\n" + kHost +
           "Transfer-Encoding: gzip\r\nExpect: 100-continue\r\n",
       501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect();
    connection.send(c.head + "\r\n");
    auto answer = connection.read_answer(false, 5s, true);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_TRUE(connection.closed_within(5s));
  }

  const std::string body = "status=a&installId=b&user_id=c";
  const std::string fields = kHost +
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n";
  auto modern = connect();
  modern.send("POST " + kApi + "track_game_status.php HTTP/1.1\r\n" + fields);
  auto go_on = modern.read_answer(false, 5s, true);
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
  modern.send(body);
  auto answer = modern.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);

  auto old = connect();
  old.send("POST " + kApi + "track_game_status.php HTTP/1.0\r\n" + fields);
  EXPECT_FALSE(old.read_answer(false, 1s, true));
  old.send(body);
  answer = old.read_answer(false, 5s, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST_F(HttpConnection, ARefusedHeadRequestGetsNoBody) {
  start();
  std::string fields;
  for (int i = 0; i < 101; ++i) fields += "X-Field-" + std::to_string(i) + ": v\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"101 fields", "HEAD /crossdomain.xml HTTP/1.1\r\n" + kHost + fields + "\r\n", 431},
      {"target over 8 KB",
       "HEAD /crossdomain.xml?pad=" + std::string(8200, 'p') + " HTTP/1.1\r\n" + kHost + "\r\n",
       414},
      {"two Host fields", "HEAD /crossdomain.xml HTTP/1.1\r\n" + kHost + kHost + "\r\n", 400},
      {"a coding not read",
       "HEAD /crossdomain.xml HTTP/1.1\r\n" + kHost + "Transfer-Encoding: gzip\r\n\r\n", 501},
      {"another host", "HEAD /crossdomain.xml HTTP/1.1\r\nHost: elsewhere.example:5050\r\n\r\n",
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect();
    connection.send(c.request + "GET /crossdomain.xml HTTP/1.1\r\n" + kHost +
                    "Connection: close\r\n\r\n");
    auto answer = connection.read_answer(true, 5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_NE(answer->get_header_value("Content-Length"), "0");
    // Nothing follows the head: no body, and for a refusal that closes, no second answer.
    if (answer->get_header_value("Connection") == "close") {
      EXPECT_TRUE(connection.closed_within(5s));
      EXPECT_EQ(connection.unread_bytes(), 0u);
    } else {
      auto next = connection.read_answer(false, 5s);
      ASSERT_TRUE(next);
      EXPECT_EQ(next->status, 200);
    }
  }
}

// Out of descriptors, a file that exists cannot be opened: that is the server's trouble, to be
// asked again (503), not an answer that the file is missing (404), which browsers may keep.
// Connections are capped below the descriptor limit (a quarter of it kept for files): however
// many clients connect, the server never runs out of descriptors, and an existing file is still
// served on a connection it holds. (The 503 for a file the system cannot open for want of
// descriptors is tested with injected failures in test_faults.) A connection beyond the cap
// waits for a place: slow bodies that held one are cut off at their deadline, and it is served.
TEST_F(HttpConnection, ConnectionsStayBelowTheDescriptorLimitAndSlowClientsMakeRoom) {
  rlimit ours{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
  if (ours.rlim_max < 1024)
    GTEST_SKIP() << "the descriptor limit " << ours.rlim_max << " is below 1024";
  rlimit few = ours;
  few.rlim_cur = 64;  // the server inherits it: at most 32 connections
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  // Should the cap let the server run out of descriptors after all, the sanitizer build's vptr
  // check cannot test memory there (see the file).
  const char* sanitizer_options = std::getenv("UBSAN_OPTIONS");
  start({{"TARNHOLM_TEST_HOOK_TIMEOUTS_MS", "5000,5000,800"},
         {"UBSAN_OPTIONS", std::string(sanitizer_options ? sanitizer_options : "") +
                               ":suppressions=" TARNHOLM_SOURCE_DIR
                               "/tests/server/out_of_descriptors.supp"}});
  few.rlim_cur = std::max<rlim_t>(ours.rlim_cur, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);

  auto asking = connect();
  const std::string request = "GET /crossdomain.xml HTTP/1.1\r\n" + kHost + "\r\n";
  std::vector<RawConnection> held;
  while (held.size() < 300) {
    asking.send(request);
    const auto answer = asking.read_answer(false, 5s);
    ASSERT_TRUE(answer) << held.size();
    ASSERT_EQ(answer->status, 200) << held.size();
    for (int i = 0; i < 20; ++i) held.push_back(connect());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(server_->err().find("Too many open files"), std::string::npos) << server_->err();
  held.clear();

  // Slow uploads: each declares a megabyte and then trickles a byte every 300 ms, well within
  // the 800 ms without progress. They take every place; each is cut off at its body deadline
  // (800 ms plus what its bytes earned), so a page waiting behind them is served in seconds.
  std::vector<RawConnection> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(connect());
    slow.back().send("POST " + kApi + "track_game_status.php HTTP/1.1\r\n" + kHost +
                     "Content-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 1000000\r\n\r\nstatus=");
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (auto& connection : slow) connection.send("s");
      std::this_thread::sleep_for(300ms);
    }
  });
  std::this_thread::sleep_for(100ms);
  const auto begin = Clock::now();
  auto page = connect();
  page.send(request);
  const auto answer = page.read_answer(false, 30s);
  trickling = false;
  trickle.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(ms_since(begin), 15000);
  ::setrlimit(RLIMIT_NOFILE, &ours);
}

// Batches queued behind one that holds the store lock when the server is told to stop: the one
// holding it (caught before its save by the test server's hold point, let go 2 s after the signal)
// is finished and answered; each one queued is either answered and saved, or closed unanswered and
// not applied: never applied without an answer. The access log says 200 only for the answered ones.
TEST_F(HttpConnection, AtAStopEveryBatchIsAnsweredOrNotApplied) {
  const std::vector<std::string> queued_ids = {"q1", "q2", "q3", "q4", "q5", "q6"};
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    start({{"TARNHOLM_TEST_HOLD_AT", "before-rename e2e.save.json"},
           {"TARNHOLM_TEST_HOLD_FILE", "hold"}},
          queued_ids);
    write_text(server_->workdir() / "hold", "");
    std::optional<Answer> first;
    std::thread first_client([&] {
      first = HttpClient("127.0.0.1", kServerPort)
                  .Post(kApi + "command.php", batch_form(name_map_batch(1, "First")),
                        "application/x-www-form-urlencoded");
    });
    const auto deadline = Clock::now() + 20s;
    while (!fs::exists(server_->workdir() / "hold.reached") && Clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(fs::exists(server_->workdir() / "hold.reached"));
    std::vector<std::optional<Answer>> queued(queued_ids.size());
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < queued_ids.size(); ++i) {
      clients.emplace_back([&, i] {
        queued[i] =
            HttpClient("127.0.0.1", kServerPort)
                .Post(kApi + "command.php", batch_form(name_map_batch(1, "Done"), queued_ids[i]),
                      "application/x-www-form-urlencoded");
      });
    }
    std::this_thread::sleep_for(300ms);  // read, and waiting for the store lock or a worker
    server_->send_signal(sig);
    // Work that started is answered however long it still takes after the signal.
    std::this_thread::sleep_for(2s);
    fs::remove(server_->workdir() / "hold");
    const auto status = server_->wait_for_exit(60s);
    first_client.join();
    for (auto& c : clients) c.join();
    ASSERT_EQ(status, 0);

    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(map_name_on_disk(), "First");
    std::size_t answered = 1, refused = 0;
    for (std::size_t i = 0; i < queued_ids.size(); ++i) {
      SCOPED_TRACE(queued_ids[i]);
      if (queued[i]) {
        EXPECT_EQ(queued[i]->status, 200);
        EXPECT_EQ(map_name_on_disk(queued_ids[i]), "Done");
        ++answered;
      } else {
        EXPECT_EQ(map_name_on_disk(queued_ids[i]), "Home");
        ++refused;
      }
    }
    EXPECT_EQ(refused, queued_ids.size());
    const std::string out = server_->out();
    EXPECT_EQ(occurrences(out, "command.php HTTP/1.1\" 200 -"), answered) << out;
    // A client the server never read (too late to connect) leaves no line at all.
    EXPECT_LE(occurrences(out, "command.php HTTP/1.1\" - -"), refused) << out;
    EXPECT_TRUE(out.ends_with(" * Server stopped.\n")) << out;
    server_.reset();
  }
}

}  // namespace
}  // namespace tarnholm::test_support
