// The route layer in-process, on a free loopback port, with a small table of test routes:
// matching, 404/405, failures turned into statuses, request values from real requests, and the
// local-only checks on Host and Origin.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.hpp"
#include "server/http_server.hpp"
#include "support/http_client.hpp"

namespace tarnholm::server {
namespace {

// Sets only the body and type, so the 200s expected below are the status the route layer gives a
// handler that returns normally.
void say(Exchange& ex, std::string text) { ex.response.set_content(std::move(text), "text/plain"); }

std::vector<Route> test_routes() {
  using M = std::vector<std::string>;
  return {
      {M{"GET"}, "/", false, "root", [](Exchange& ex) { say(ex, "root"); }},
      {M{"GET", "POST"}, "/both", false, "both", [](Exchange& ex) { say(ex, "both"); }},
      {M{"POST"}, "/post-only", false, "post_only", [](Exchange& ex) { say(ex, "post"); }},
      {M{"GET"}, "/files/", true, "files", [](Exchange& ex) { say(ex, "files:" + ex.path_param); }},
      // Listed after the "{path}" route on purpose: an exact path wins whatever the order.
      {M{"GET"}, "/files/special.txt", false, "special", [](Exchange& ex) { say(ex, "special"); }},
      {M{"POST"}, "/files/upload", false, "upload", [](Exchange& ex) { say(ex, "upload"); }},
      {M{"GET", "POST"}, "/values", false, "values",
       [](Exchange& ex) { say(ex, ex.values.dump()); }},
      {M{"GET"}, "/bad", false, "bad", [](Exchange&) -> void { throw BadRequest("no USERID"); }},
      {M{"GET"}, "/gone", false, "gone",
       [](Exchange& ex) -> void {
         // Written before the throw so that the test can see the body discarded: the client must
         // get a 404 with an empty body.
         say(ex, "half-written");
         throw NotFound("no quest");
       }},
      {M{"GET"}, "/boom", false, "boom",
       [](Exchange& ex) -> void {
         say(ex, "half-written");
         ex.response.set_header("X-Partial", "yes");
         // Body, header and exception text each carry a marker; the test requires all three to be
         // absent from the answer, and the text to appear on stderr.
         throw std::runtime_error("secret detail");
       }},
      {M{"GET"}, "/odd-throw", false, "odd_throw", [](Exchange&) -> void { throw 42; }},
  };
}

// One server serves the whole suite, so a test must leave it running and able to answer for the
// tests after it.
class Dispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The port is unknown until listen(0) has picked one, yet the server is constructed first.
    // Both therefore share this cell, which starts at 0 and gets the real number before run()
    // starts.
    port_ = std::make_shared<std::atomic<int>>(0);
    server_ = new HttpServer(test_routes(), port_);
    *port_ = server_->listen("127.0.0.1", 0);
    // run() occupies its thread until the server is stopped, so it cannot be called on the test
    // thread.
    thread_ = new std::thread([] { server_->run(); });
  }
  static void TearDownTestSuite() {
    // The order matters: stop() lets run() return, join() waits for that, and only then may the
    // objects go. Deleting a thread that is still joinable ends the process, and deleting the
    // server earlier would pull it from under run().
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
  }

  static test_support::HttpClient client() { return test_support::HttpClient("127.0.0.1", *port_); }
  static std::string local(std::string host) { return host + ":" + std::to_string(*port_); }

  static inline std::shared_ptr<std::atomic<int>> port_;
  static inline HttpServer* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
};

test_support::Result send(const test_support::HttpClient& c, const std::string& method,
                          const std::string& path, const test_support::Headers& headers = {}) {
  if (method == "GET") return c.Get(path, headers);
  if (method == "HEAD") return c.Head(path, headers);
  if (method == "POST") return c.Post(path, headers, "", "application/x-www-form-urlencoded");
  if (method == "PUT") return c.Put(path, headers, "", "application/x-www-form-urlencoded");
  if (method == "DELETE") return c.Delete(path, headers);
  if (method == "OPTIONS") return c.Options(path, headers);
  // This failure is not fatal by itself; the empty result then trips the caller's
  // ASSERT_TRUE(res), which ends the test.
  ADD_FAILURE() << "no sender for " << method;
  return std::nullopt;
}

TEST_F(Dispatch, MatchesExactPathsThenPathRoutesAndRefusesTheRest) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;  // nullptr: not checked
  };
  // A path that fits no route gives 404; one that fits a route but not its methods gives 405. The
  // prefix needs a remainder that is not empty and does not start with a slash, hence 404 for
  // "/files/" and "/files//etc/passwd". Paths are case-sensitive, escapes are decoded before the
  // handler sees them, and HEAD is accepted wherever GET is listed.
  const std::vector<Case> cases = {
      {"GET", "/", 200, "root"},
      {"GET", "/both", 200, "both"},
      {"POST", "/both", 200, "both"},
      {"POST", "/post-only", 200, "post"},
      {"GET", "/files/a/b.png", 200, "files:a/b.png"},
      {"GET", "/files/special.txt", 200, "special"},
      {"GET", "/files/special.txt.bak", 200, "files:special.txt.bak"},
      {"GET", "/files/a%20b", 200, "files:a b"},
      {"GET", "/files/", 404, nullptr},
      {"GET", "/files//etc/passwd", 404, nullptr},
      {"GET", "/files", 404, nullptr},
      {"GET", "/filesx", 404, nullptr},
      {"GET", "/nowhere", 404, nullptr},
      {"GET", "/Both", 404, nullptr},
      {"GET", "/both/", 404, nullptr},
      {"POST", "/nowhere", 404, nullptr},
      {"GET", "/post-only", 405, nullptr},
      {"PUT", "/both", 405, nullptr},
      {"DELETE", "/", 405, nullptr},
      {"OPTIONS", "/", 405, nullptr},
      {"POST", "/files/a.png", 405, nullptr},
      // The exact route takes POST only; the "{path}" route that also matches takes GET.
      {"GET", "/files/upload", 200, "files:upload"},
      {"POST", "/files/upload", 200, "upload"},
      {"HEAD", "/", 200, ""},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    auto res = send(c, k.method, k.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status);
    // Comparing a std::string with a null pointer is undefined behaviour, so unchecked bodies must
    // be skipped here.
    if (k.body != nullptr) {
      EXPECT_EQ(res->body, k.body);
    }
  }
}

TEST_F(Dispatch, MethodNotAllowedListsWhatThePathTakes) {
  auto c = client();
  struct Case {
    const char* method;
    const char* path;
    const char* allow;
  };
  // The whole header is compared, so order and separators count. HEAD is added after GET although
  // no route lists it. For /files/x the POST-only /files/upload row does not match, so POST is not
  // offered.
  const std::vector<Case> cases = {
      {"GET", "/post-only", "POST"},
      {"PUT", "/both", "GET, HEAD, POST"},
      {"POST", "/files/x", "GET, HEAD"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.method) + " " + k.path);
    auto res = send(c, k.method, k.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
    EXPECT_EQ(res->get_header_value("Allow"), k.allow);
  }
}

TEST_F(Dispatch, FailuresBecomeStatusesAndTheServerGoesOn) {
  auto c = client();
  auto bad = c.Get("/bad");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  // Whatever the handler wrote before failing is dropped.
  auto gone = c.Get("/gone");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, "");

  ::testing::internal::CaptureStderr();
  auto boom = c.Get("/boom");
  auto odd = c.Get("/odd-throw");
  // The capture works because the server shares this process's stderr. It is ended before the
  // assertions, since a fatal one would return with stderr still redirected.
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(boom);
  EXPECT_EQ(boom->status, 500);
  EXPECT_FALSE(boom->has_header("X-Partial"));
  EXPECT_EQ(boom->body.find("half-written"), std::string::npos);
  EXPECT_EQ(boom->body.find("secret detail"), std::string::npos);
  for (const auto& [name, value] : boom->headers) {
    EXPECT_EQ(value.find("secret detail"), std::string::npos) << name;
  }
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, 500);
  EXPECT_NE(diagnostics.find("secret detail"), std::string::npos) << diagnostics;

  auto after = c.Get("/");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "root");
}

TEST_F(Dispatch, ReadsLargeAndRepeatedBodyValuesAsSent) {
  auto c = client();
  // Far above the library's own limit for URL-encoded bodies.
  const std::string batch(200000, 'b');
  // Query and form values stay apart, and repeated keys are kept in order. A pair splits at its
  // first equals sign, so "d=x=y" gives d the value "x=y", while "a+b%21" decodes to "a b!".
  auto res = c.Post("/values?USERID=1&d=q", "USERID=2&d=x=y&d=z&data=" + batch + "&sp=a+b%21",
                    "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(res->body.starts_with("query{USERID=1, d=q} form{USERID=2, d=x=y, d=z, data=bbb"))
      << res->body.substr(0, 200);
  // sp follows the batch, so finding it at the end shows that parsing went on past the 200,000
  // bytes.
  EXPECT_TRUE(res->body.ends_with("sp=a b!}")) << res->body;

  // A body sent with GET is not read.
  auto get = c.Get("/values?k=1");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "query{k=1} form{}");
}

TEST_F(Dispatch, RefusesABodyAboveTheLimitBeforeAnyHandlerRuns) {
  auto c = client();
  const std::string huge(65 * 1024 * 1024, 'a');
  // Either no result or a 413 passes. The status is streamed only when the expectation fails, and
  // res then holds a result.
  auto res = c.Post("/values", huge, "application/x-www-form-urlencoded");
  // The server may close the connection before the client has sent everything.
  EXPECT_TRUE(!res || res->status == 413) << res->status;
  auto after = c.Get("/");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "root");
}

TEST_F(Dispatch, ReadsMultipartPlainFieldsAndLeavesFilesOut) {
  auto c = client();
  // The item with a file name must be missing from the form, while both USERID values stay, in the
  // order sent.
  test_support::MultipartItems items = {
      {"USERID", "42", "", ""},
      {"upload", "file bytes", "save.json", "application/json"},
      {"GAMEVERSION", "Tarnholm0926bsec.swf", "", ""},
      {"USERID", "43", "", ""},
  };
  auto res = c.Post("/values", items);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "query{} form{USERID=42, GAMEVERSION=Tarnholm0926bsec.swf, USERID=43}");
}

TEST_F(Dispatch, AnswersOnlyThisMachinesBrowser) {
  struct Case {
    const char* name;
    const char* method;
    test_support::Headers headers;  // Host is filled with 127.0.0.1:{port} unless given
    int status;
  };
  const std::string port = std::to_string(*port_);
  const std::vector<Case> cases = {
      {"plain local GET", "GET", {}, 200},
      {"localhost name", "GET", {{"Host", "localhost:" + port}}, 200},
      {"upper-case name", "GET", {{"Host", "LOCALHOST:" + port}}, 200},
      {"foreign host", "GET", {{"Host", "evil.example:" + port}}, 403},
      {"rebound name without port", "GET", {{"Host", "127.0.0.1"}}, 403},
      {"other port", "GET", {{"Host", "127.0.0.1:1"}}, 403},
      {"foreign host on an unknown path", "GET", {{"Host", "evil.example"}}, 403},
      {"local origin POST", "POST", {{"Origin", "http://127.0.0.1:" + port}}, 200},
      {"localhost origin POST", "POST", {{"Origin", "http://localhost:" + port}}, 200},
      {"no origin POST", "POST", {}, 200},
      {"foreign origin POST", "POST", {{"Origin", "http://evil.example"}}, 403},
      {"null origin POST", "POST", {{"Origin", "null"}}, 403},
      {"https origin POST", "POST", {{"Origin", "https://127.0.0.1:" + port}}, 403},
      {"other-port origin POST", "POST", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"foreign origin GET", "GET", {{"Origin", "http://evil.example"}}, 200},
      {"foreign origin HEAD", "HEAD", {{"Origin", "http://evil.example"}}, 200},
      {"foreign origin PUT", "PUT", {{"Origin", "http://evil.example"}}, 403},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The path is chosen by the case's name. Renaming that case would send it to /both, where 403
    // still passes but no longer shows that Host is checked before the path is looked up.
    const bool unknown_path = std::string(k.name).find("unknown path") != std::string::npos;
    auto res = send(c, k.method, unknown_path ? "/nowhere" : "/both", k.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status);
  }
}

}  // namespace
}  // namespace tarnholm::server
