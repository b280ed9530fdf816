// Bytes from a stranger's connection, in memory: the connection code's own reader (the read
// buffer and its cap, the HTTP parser and its limits, the head's rules, a chunked body's framing)
// takes them as the socket would hand them over, and the route table's handlers serve each whole
// request (serve_request) on a server started as main starts it, on a scratch saves folder. No
// socket and no thread per input, so CI's 20 s run thousands of inputs, not hundreds; the
// socket's own part (timeouts, writes to a client that has gone) is test_server's.
// One input is one connection. It describes what the client sends in a few bytes where the bytes
// would be too many:
//   - 0xFE n1 n2 b stands for (n1 * 256 + n2) * 64 bytes b (up to 4 MiB), so that a short input
//     goes past each cap: a head, a target, a chunk-size line, the framing of a chunked body;
//   - 0xFC ends a read: everything before it is read, and parsed, before anything after it
//     arrives (elsewhere each read takes as much as the reader has room for);
//   - 0xFD drops the connection there: nothing after it arrives, whatever was cut off is not
//     served;
//   - an input that starts with 0xFB is read under limits whose head and chunk-line caps lie
//     past the read buffer's cap, so that the read buffer's own cap is the one that refuses.
// UTF-8 text never holds the bytes 0xFB to 0xFE.
//   - The read buffer never holds more than its cap, and no read is asked for with no room
//     (a connection that would spin instead of refusing).
//   - Every answer's head, as the connection writes it, reads back as one HTTP answer with the
//     same status and the same fields: nothing a client sends breaks a line of it.
//   - Nothing escapes the handlers: an exception here would end the server.
// The server accepts the Host and Origin of port 5050, so seeds and the dictionary name it.
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "game_config/config_loading.hpp"
#include "platform/files.hpp"
#include "server/answer_head.hpp"
#include "server/dispatch.hpp"
#include "server/request_reader.hpp"
#include "server/routes.hpp"
#include "server/settings.hpp"
#include "village_store/history.hpp"
#include "village_store/village_store.hpp"

namespace {

using namespace tarnholm;
using fuzzing::finding;
using server::ReadLimits;
using server::RequestReader;
namespace asio = boost::asio;
namespace http = boost::beast::http;

constexpr int kPort = 5050;
const std::string kRemote = "127.0.0.1";

// One village in the saves folder at start-up, so that the seeds' batches and player info
// requests reach the store and the rules.
constexpr std::string_view kSaveId = "300000001";
constexpr std::string_view kSave = R"({"version": "0.04a",
 "playerInfo": {"pid": "300000001", "map_names": ["Moor"], "default_map": 0, "pic": "", "cash": 12},
 "maps": [{"items": [[1, 4, 4, 0, 0, 0]], "coins": 90, "wood": 9, "stone": 8, "food": 7, "xp": 6,
           "level": 1, "expansions": []}],
 "privateState": {"gifts": [], "completedMissions": [], "rewardedMissions": []}})";

// The head and chunk-line caps past the read buffer's (0xFB): the buffer's cap refuses first.
constexpr ReadLimits kBufferCapFirst{
    .head_max = 1024 * 1024, .chunk_line_max = 1024 * 1024, .read_buffer_max = 128 * 1024};

struct Served {
  fuzzing::ScratchFolder base;
  std::unique_ptr<village_store::VillageStore> store;  // made before the routes that serve it
  std::vector<server::Route> routes;
  server::WorkGate gate;  // open: the server never stops here
};

Served& served() {
  static Served* s = new Served;  // lives as long as the process
  return *s;
}

// main's start-up, on the repository's resources and a scratch working folder.
void start_server() {
  Served& s = served();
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
  s.routes = server::route_table(*s.store);
}

// Bytes the client sends: written out, or one byte repeated (made only as the reader takes them,
// so that megabytes past a cap that refuses them early cost nothing).
struct Piece {
  std::string text;
  std::size_t repeat = 0;
  char byte = 0;
  std::size_t size() const { return repeat > 0 ? repeat : text.size(); }
};

// What the client sends, read by read (see the top of the file).
struct Connection {
  std::vector<std::vector<Piece>> reads{1};
  bool buffer_cap_first = false;
  std::size_t read_at = 0;
  std::size_t piece_at = 0;
  std::size_t byte_at = 0;

  // Fills what the reader made room for from the current read; 0 once the client has closed.
  std::size_t receive(asio::mutable_buffer room) {
    auto* out = static_cast<char*>(room.data());
    std::size_t filled = 0;
    while (read_at < reads.size() && filled < room.size()) {
      const auto& pieces = reads[read_at];
      if (piece_at == pieces.size()) {
        ++read_at;
        piece_at = byte_at = 0;
        if (filled > 0) break;  // a read ends here
        continue;
      }
      const Piece& piece = pieces[piece_at];
      const std::size_t n = std::min(room.size() - filled, piece.size() - byte_at);
      if (piece.repeat > 0) {
        std::memset(out + filled, piece.byte, n);
      } else {
        std::memcpy(out + filled, piece.text.data() + byte_at, n);
      }
      filled += n;
      byte_at += n;
      if (byte_at == piece.size()) {
        ++piece_at;
        byte_at = 0;
      }
    }
    return filled;
  }
};

constexpr unsigned char kBufferCap = 0xFB;
constexpr unsigned char kReadEnds = 0xFC;
constexpr unsigned char kDrop = 0xFD;
constexpr unsigned char kRepeat = 0xFE;
constexpr std::size_t kRepeatUnit = 64;

Connection connection_of(std::string_view input) {
  Connection c;
  if (!input.empty() && static_cast<unsigned char>(input[0]) == kBufferCap) {
    c.buffer_cap_first = true;
    input.remove_prefix(1);
  }
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    auto& pieces = c.reads.back();
    if (byte == kDrop) break;
    if (byte == kReadEnds) {
      c.reads.emplace_back();
    } else if (byte == kRepeat && input.size() - i >= 4) {
      const std::size_t count = static_cast<unsigned char>(input[i + 1]) * 256u +
                                static_cast<unsigned char>(input[i + 2]);
      if (count > 0) pieces.push_back({{}, count * kRepeatUnit, input[i + 3]});
      i += 3;
    } else {
      if (pieces.empty() || pieces.back().repeat > 0) pieces.emplace_back();
      pieces.back().text += input[i];
    }
  }
  return c;
}

// The answer's head as the connection writes it, read back by an HTTP client's parser.
void check_answer(const server::Response& res, bool keep_alive, bool http_10) {
  if (res.status < 100 || res.status > 599) finding("an answer's status is not HTTP's");
  http::response<http::empty_body> head;
  server::fill_answer_head(head, res, keep_alive, http_10);
  std::ostringstream out;
  out << head.base();
  const std::string text = out.str();
  http::response_parser<http::empty_body> parser;
  parser.skip(true);  // the head alone, as for the answer to a HEAD request
  boost::beast::error_code ec;
  parser.put(asio::buffer(text), ec);
  if (ec || !parser.is_header_done()) finding("an answer's head does not read back", text);
  const auto& read = parser.get();
  if (read.result_int() != static_cast<unsigned>(res.status) ||
      std::distance(read.begin(), read.end()) != std::distance(head.begin(), head.end())) {
    finding("an answer's head reads back as another", text);
  }
}

void check_refusal(int status) {
  if (status < 400) finding("a refusal that is not an error status");
  server::Response res;
  server::answer_default_page(res, status);
  check_answer(res, false, false);
}

// The connection code's steps (http_server.cpp), with reads from memory and no timeouts.
void serve(Connection& client) {
  Served& s = served();
  const ReadLimits limits = client.buffer_cap_first ? kBufferCapFirst : ReadLimits{};
  RequestReader reader(limits);
  // False once the client has closed or dropped the connection, which then closes.
  const auto receive = [&](asio::mutable_buffer room) {
    if (room.size() == 0) finding("a read with no room: the connection would spin");
    const std::size_t n = client.receive(room);
    reader.commit(n);
    if (reader.buffered() > limits.read_buffer_max) finding("the read buffer is past its cap");
    return n > 0;
  };
  using Progress = RequestReader::Progress;
  using Verdict = RequestReader::HeadVerdict;
  for (;;) {
    reader.start();
    if (reader.buffered() == 0 && !receive(reader.prepare_first())) return;
    Progress progress = reader.parse_head();
    for (; progress.kind == Progress::need_more; progress = reader.parse_head()) {
      if (!receive(reader.prepare_head())) return;
    }
    if (progress.kind == Progress::refused) return check_refusal(progress.status);
    Verdict verdict = reader.judge_head(s.routes, kPort, kRemote);
    if (verdict.kind == Verdict::refuse_status) return check_refusal(verdict.status);
    if (verdict.kind == Verdict::refuse_answer) return check_answer(*verdict.answer, false, false);
    if (verdict.kind == Verdict::read_body) {
      progress = reader.parse_body();
      for (; progress.kind == Progress::need_more; progress = reader.parse_body()) {
        if (!receive(reader.prepare_body())) return;
      }
      if (progress.kind == Progress::refused) return check_refusal(progress.status);
    }
    const server::Request req = reader.take_request(kRemote);
    const std::optional<server::Response> res = server::serve_request(s.routes, kPort, req, s.gate);
    if (!res) finding("a request went unanswered by a server that is not stopping");
    check_answer(*res, reader.keep_alive(), reader.http_10());
    if (!reader.keep_alive()) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::silence_stdout();
  start_server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Connection client = connection_of(fuzzing::bytes_of(data, size));
  serve(client);
  return 0;
}
