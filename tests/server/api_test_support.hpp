// Shared by the API and static-content tests: a temporary resource root installed as the
// server's settings, villages put straight into the store, handler calls with captured console
// output, and the real route table served in-process on a free loopback port.
#pragma once
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "common/console.hpp"
#include "common/errors.hpp"
#include "json/values.hpp"
#include "platform/serving.hpp"
#include "server/handlers.hpp"
#include "server/http_server.hpp"
#include "server/routes.hpp"
#include "server/settings.hpp"
#include "support/http_client.hpp"
#include "support/temp_folder.hpp"
#include "village_store/store_object.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::server::testing_support {

namespace fs = std::filesystem;
using village_store::StoreLock;
using village_store::VillageStore;

using ::tarnholm::testing_support::write_file;

// A fresh resource root with the folders the routes read, installed as the server's settings.
class ResourceRoot {
 public:
  ResourceRoot() {
    for (const char* folder :
         {"assets/swf", "stub", "templates/img", "templates/css", "villages/quests"}) {
      fs::create_directories(path() / folder);
    }
    set_settings(make_settings(path(), path()));
  }
  const fs::path& path() const { return folder_.path(); }

 private:
  ::tarnholm::testing_support::TempFolder folder_{"tarnholm-api-"};
};

// A village every list and record accepts; map i has coins 100 + i and the other five members.
inline boost::json::value village(std::string_view pid, int maps = 1) {
  boost::json::array all_maps;
  for (int i = 0; i < maps; ++i) {
    all_maps.push_back(boost::json::object{{"coins", 100 + i},
                                           {"xp", 10},
                                           {"level", 2},
                                           {"stone", 3},
                                           {"wood", 4},
                                           {"food", 5},
                                           {"items", boost::json::array{}},
                                           {"name", i}});
  }
  return boost::json::object{
      {"version", village_store::version_code},
      {"playerInfo", {{"pid", pid}, {"pic", ""}, {"map_names", {"Home"}}, {"default_map", 0}}},
      {"maps", std::move(all_maps)},
      {"privateState", {{"gifts", boost::json::array{}}}},
  };
}

// A test's own store over `villages` and `saves` (by default the installed settings' folders),
// shown as "./saves". Each test makes its own; the tables may be filled directly, without files
// or migration.
inline std::unique_ptr<VillageStore> new_store(const fs::path& villages, const fs::path& saves) {
  return std::make_unique<VillageStore>(village_store::StorePaths{villages, saves, "./saves"},
                                        village_store::HistoryPolicy{});
}
inline std::unique_ptr<VillageStore> new_store() {
  return new_store(settings().VILLAGES_DIR, settings().SAVES_DIR);
}
inline void add_static_neighbour(VillageStore& store, boost::json::value record) {
  std::string id = json::plain_text(record.at_pointer("/playerInfo/pid"));
  store.put_static_neighbour(store.lock(), std::move(id), std::move(record));
}
inline void add_save(VillageStore& store, boost::json::value record) {
  std::string id = json::plain_text(record.at_pointer("/playerInfo/pid"));
  store.put_save(store.lock(), std::move(id), std::move(record));
}

// The outcome of calling a handler directly: what it answered, printed, or threw.
struct Call {
  int status = 0;
  std::string body;
  std::string content_type;
  std::string location;
  std::string printed;
  enum class Thrown { nothing, bad_request, other } thrown = Thrown::nothing;
};

inline Call call_handler(const std::function<void(Exchange&)>& handler, Pairs query,
                         Pairs form = {}, std::string method = "POST") {
  Request req;
  req.method = std::move(method);
  Response res;
  RequestValues values(std::move(query), std::move(form));
  Exchange ex{req, res, values, {}};
  Call call;
  ::testing::internal::CaptureStdout();
  try {
    handler(ex);
  } catch (const BadRequest&) {
    call.thrown = Call::Thrown::bad_request;
  } catch (const std::exception&) {
    call.thrown = Call::Thrown::other;
  }
  // A handler holding the store lock gathers its lines until its section ends, after the
  // access-log line that this harness does not print: what it printed is written now.
  console::flush();
  call.printed = ::testing::internal::GetCapturedStdout();
  call.status = res.status;
  call.body = std::string(res.bytes());
  if (res.file()) {
    // A file answer: read its bytes the way the server would send them.
    call.body.resize(static_cast<std::size_t>(res.content_length()));
    call.body.resize(platform::read_at(*res.file(), call.body.data(), call.body.size(), 0));
  }
  call.content_type = res.get_header_value("Content-Type");
  call.location = res.get_header_value("Location");
  return call;
}

// A handler that works on the store, called on `store`.
inline Call call_handler(VillageStore& store, StoreHandler handler, Pairs query, Pairs form = {},
                         std::string method = "POST") {
  return call_handler([&store, handler](Exchange& ex) { handler(ex, store); }, std::move(query),
                      std::move(form), std::move(method));
}

// The real route table over `store` on a free loopback port, for as long as the object lives.
class InProcessServer {
 public:
  explicit InProcessServer(VillageStore& store) : port_(std::make_shared<std::atomic<int>>(0)) {
    server_ = std::make_unique<HttpServer>(route_table(store), port_, ConnectionTimeouts{},
                                           store.files());
    *port_ = server_->listen("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->run(); });
  }
  ~InProcessServer() {
    server_->stop();
    thread_.join();
  }
  int port() const { return *port_; }
  test_support::HttpClient client() const { return test_support::HttpClient("127.0.0.1", port()); }
  std::string asset_prefix() const { return "/" + settings().static_host + "/static/tarnholm/"; }
  std::string api_prefix() const {
    return "/" + settings().api_host + "/appsfb/tarnholmdev/srvtarnholm/";
  }

  // Sends `target` byte for byte (no client-side encoding or normalising) and gives back the
  // whole answer as received, or "" when none came.
  std::string raw_get(const std::string& target) const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return {};
    }
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                                "\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
  }

  // The status code of raw_get(target), or 0 when no answer came.
  int raw_get_status(const std::string& target) const {
    const std::string answer = raw_get(target);
    if (answer.size() < 12 || !answer.starts_with("HTTP/1.1 ")) return 0;
    return std::stoi(answer.substr(9, 3));
  }

 private:
  std::shared_ptr<std::atomic<int>> port_;
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

}  // namespace tarnholm::server::testing_support
