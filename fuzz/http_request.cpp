// Bytes from a stranger's connection: the whole server as it runs (start-up on a scratch saves
// folder, the real route table, the HTTP layer with its framing, limits, chunked and multipart
// bodies, request values, handlers) in this process, the input sent on one loopback connection
// and the connection then half-closed, or dropped.
// The input describes what the client sends in a few bytes where the bytes would be too many:
//   - 0xFE n1 n2 b stands for (n1 * 256 + n2) * 64 bytes b (up to 4 MiB), so that a short input
//     goes past each cap: a head, a target, a chunk-size line, the framing of a chunked body;
//   - an input that starts with 0xFD k is sent, then the client reads k * 64 bytes of the answer
//     (none when k is 0) and drops the connection: with a reset when k is odd, so the server's
//     next write fails as it does when a player reloads the page in the middle of a download.
// UTF-8 text never holds the bytes 0xFE and 0xFD.
//   - Whatever the bytes, the server answers with HTTP answers or closes, and keeps serving:
//     every input, the next one included, gets through to a live server.
//   - Sanitizer reports from the server's own threads end the run like any other finding.
// The server accepts the Host and Origin of port 5050 whatever port it listens on, so seeds
// and the dictionary can name it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "fuzz_support.hpp"
#include "game_config/config_loading.hpp"
#include "server/http_server.hpp"
#include "server/routes.hpp"
#include "server/settings.hpp"
#include "village_store/history.hpp"
#include "village_store/village_store.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;

constexpr int kAcceptedPort = 5050;

// One village in the saves folder at start-up, so that the seeds' batches and player info
// requests reach the store and the rules.
constexpr std::string_view kSaveId = "300000001";
constexpr std::string_view kSave = R"({"version": "0.04a",
 "playerInfo": {"pid": "300000001", "map_names": ["Moor"], "default_map": 0, "pic": "", "cash": 12},
 "maps": [{"items": [[1, 4, 4, 0, 0, 0]], "coins": 90, "wood": 9, "stone": 8, "food": 7, "xp": 6,
           "level": 1, "expansions": []}],
 "privateState": {"gifts": [], "completedMissions": [], "rewardedMissions": []}})";

struct RunningServer {
  fuzzing::ScratchFolder base;
  std::shared_ptr<std::atomic<int>> port = std::make_shared<std::atomic<int>>(kAcceptedPort);
  std::unique_ptr<village_store::VillageStore> store;  // made before the server that serves it
  std::unique_ptr<server::HttpServer> http;
  int bound_port = 0;
  std::thread thread;
};

RunningServer& running() {
  static RunningServer* server = new RunningServer;  // lives as long as the process
  return *server;
}

// main's start-up, on the repository's resources and a scratch working folder.
void start_server() {
  RunningServer& s = running();
  server::Settings settings =
      server::make_settings(TARNHOLM_SOURCE_DIR "/resources", s.base.path());
  const village_store::StorePaths paths{settings.VILLAGES_DIR, settings.SAVES_DIR, "./saves"};
  std::filesystem::create_directories(settings.SAVES_DIR);
  std::ofstream(settings.SAVES_DIR / (std::string(kSaveId) + ".save.json"), std::ios::binary)
      << kSave;
  game_config::load_game_config(
      {settings.CONFIG_DIR, settings.CONFIG_PATCH_DIR, settings.MODS_DIR});
  s.store = std::make_unique<village_store::VillageStore>(
      paths, village_store::HistoryPolicy{.interval_seconds = settings.history_interval_seconds});
  {
    const auto lock = s.store->lock();
    s.store->load_village_template(lock);
    s.store->claim_saves_folder(lock);
    s.store->load_saved_villages(lock);
  }
  settings.secret_key = server::load_secret_key(settings.SAVES_DIR);
  server::set_settings(std::move(settings));
  s.http = std::make_unique<server::HttpServer>(server::route_table(*s.store), s.port);
  s.bound_port = s.http->listen("127.0.0.1", 0);
  s.thread = std::thread([&s] { s.http->run(); });
}

int connect_to_server() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) finding("no socket for a client");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(running().bound_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    finding("the server no longer accepts connections");
  }
  // A server that stops answering shows as libFuzzer's time-out rather than a hang.
  const timeval wait{.tv_sec = 30, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// Sends everything it can: a server that refuses a request may close before reading the rest.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything the server sends until it closes (or resets) the connection.
std::string receive_all(int fd) {
  std::string answer;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      finding("the server neither answers nor closes");
    return answer;
  }
}

// The bytes an input stands for (see the top of the file).
constexpr unsigned char kRepeat = 0xFE;
constexpr unsigned char kDrop = 0xFD;
constexpr std::size_t kRepeatUnit = 64;

std::string expanded(std::string_view input) {
  std::string bytes;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (static_cast<unsigned char>(input[i]) != kRepeat || input.size() - i < 4) {
      bytes += input[i];
      continue;
    }
    const std::size_t count =
        static_cast<unsigned char>(input[i + 1]) * 256u + static_cast<unsigned char>(input[i + 2]);
    bytes.append(count * kRepeatUnit, input[i + 3]);
    i += 3;
  }
  return bytes;
}

// Reads up to `wanted` bytes of the answer, then drops the connection.
void drop_after(int fd, std::size_t wanted, bool reset) {
  char buffer[4096];
  while (wanted > 0) {
    const ssize_t n = ::recv(fd, buffer, std::min(wanted, sizeof buffer), 0);
    if (n <= 0) break;
    wanted -= static_cast<std::size_t>(n);
  }
  if (reset) {
    const linger at_once{.l_onoff = 1, .l_linger = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  }
  ::close(fd);
}

// Sends the input; the answer, or nothing for a client that drops the connection.
std::string exchange(std::string_view input) {
  const bool drops = input.size() >= 2 && static_cast<unsigned char>(input[0]) == kDrop;
  const int fd = connect_to_server();
  send_all(fd, expanded(drops ? input.substr(2) : input));
  if (drops) {
    const auto k = static_cast<unsigned char>(input[1]);
    drop_after(fd, k * kRepeatUnit, k % 2 == 1);
    return {};
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer = receive_all(fd);
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silence_stdout();
  start_server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string answer = exchange(fuzzing::bytes_of(data, size));
  if (!answer.empty() && !answer.starts_with("HTTP/1.1 "))
    finding("an answer that is not HTTP", answer);
  return 0;
}
