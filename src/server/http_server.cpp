// The socket side of HTTP (Boost.Beast over Boost.Asio): reads, timeouts and writes; what the
// bytes that arrive mean is the RequestReader's (request_reader.hpp). Two I/O threads run
// the connections, each connection on its own strand (its steps never run at once), and the
// acceptor and the connection set on one more strand; serve_request runs on a worker thread and
// hands its answer back to its connection's strand to be written.
#include "server/http_server.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/file_system.hpp"
#include "platform/serving.hpp"
#include "server/answer_head.hpp"
#include "server/request_reader.hpp"
#include "server/work_gate.hpp"

namespace tarnholm::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

// Handlers block on the store lock and a save's fsync; a few threads keep the files and the
// configuration answer flowing meanwhile.
constexpr std::size_t kWorkers = 4;
// One sendfile call sends at most this much, so a 20 MB file does not keep other connections
// waiting on the I/O thread.
constexpr std::size_t kSendfileMax = 4 * 1024 * 1024;
constexpr std::size_t kCopyChunk = 256 * 1024;
constexpr milliseconds kWriteStall = ConnectionTimeouts{}.write;
// After the last answer on a connection we wait this long for the client's own close before
// closing: closing with unread bytes would reset the connection and could lose the answer.
constexpr milliseconds kLinger{1000};
// At a stop, requests already started are finished and their answers written before the
// server returns, however long the work takes; a client that takes its answer slowly is cut
// off at the latest this long after the stop (or after its answer was ready, if later).
constexpr milliseconds kStopGrace = kWriteStall;

using Timeouts = ConnectionTimeouts;

// A body must also arrive as a whole by a deadline: the body timeout after its head, and one
// more second for every kBodyMinRate bytes that came. A browser on this computer sends megabytes
// a second; a client that trickles a byte every few seconds is cut off after the body timeout
// instead of holding its connection for as long as it likes.
constexpr std::uint64_t kBodyMinRate = 16 * 1024;  // bytes a second

// The most connections served at once: far above what a browser and the game open (a dozen),
// and below the descriptor limit with a quarter of it (at least 32) left for the saves, the
// history and the static files. Beyond it the server accepts nothing until a connection closes:
// the newcomers wait in the system's queue, and the timeouts above free a place within seconds.
constexpr std::size_t kConnectionsMax = 1000;

std::size_t connection_cap(std::size_t descriptors) {
  if (descriptors == SIZE_MAX) return kConnectionsMax;
  const std::size_t kept = std::max<std::size_t>(32, descriptors / 4);
  return std::clamp<std::size_t>(descriptors > kept ? descriptors - kept : 1, 1, kConnectionsMax);
}

class Connection;

// Loopback files go out at memory speed; a second I/O thread lets two cores copy them.
constexpr int kIoThreads = 2;

// State shared by the acceptor and the connections. The acceptor, the timers and `connections`
// are touched on `strand` only; `routes`, `port` and `timeouts` are constant while serving;
// `gate` and `stopping` may be read anywhere.
struct Core {
  std::vector<Route> routes;
  std::shared_ptr<std::atomic<int>> port;
  Timeouts timeouts;
  // The store's file system, which the static files' answers were opened through.
  platform::FileSystem* files = nullptr;
  asio::io_context ioc{kIoThreads};
  asio::strand<asio::io_context::executor_type> strand = asio::make_strand(ioc);
  tcp::acceptor acceptor{strand};
  asio::steady_timer accept_retry{strand};
  asio::signal_set signals{strand};
  asio::steady_timer grace{strand};
  std::unordered_set<std::shared_ptr<Connection>> connections;
  const std::size_t connections_max = connection_cap(platform::descriptor_limit());
  bool accepting_paused = false;  // at the cap: accept() again when a connection closes
  std::atomic<bool> stopping{false};
  WorkGate gate;
  // Declared last, so destroyed first: no worker still queues work on a destroyed io_context.
  asio::thread_pool workers{kWorkers};

  void accept();
  void begin_stop();
  void wait_for_answers_at_stop();
  void forget(const std::shared_ptr<Connection>& connection);
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Core& core, tcp::socket socket)
      : core_(core), stream_(std::move(socket)), send_timer_(stream_.get_executor()) {
    beast::error_code ec;
    const auto peer = stream_.socket().remote_endpoint(ec);
    remote_ = ec ? std::string("-") : peer.address().to_string();
  }

  void start() {
    beast::error_code ignored;
    // Answers go out as a head and a body; without this the body waits for the client's
    // delayed acknowledgement of the head.
    stream_.socket().set_option(tcp::no_delay(true), ignored);
    stream_.socket().native_non_blocking(true, ignored);
    wait_for_request();
  }

  // At stop: a connection between requests, or still reading one, is closed now; one whose
  // request is being answered closes after its answer.
  void stop_unless_answering() {
    if (phase_ != Phase::answering) close();
  }

  // When a stop's grace is over: an answer still being written is cut off; work still running
  // on a worker keeps its connection until its answer is ready.
  void stop_unless_working() {
    if (!working_) close();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    send_timer_.cancel();
    asio::post(core_.strand, [&core = core_, self = shared_from_this()] { core.forget(self); });
  }

  // The strand all of this connection's steps run on.
  asio::any_io_executor executor() { return stream_.get_executor(); }

 private:
  enum class Phase { waiting, reading, answering };

  void wait_for_request() {
    if (core_.stopping) return close();
    phase_ = Phase::waiting;
    reader_.start();
    if (reader_.buffered() > 0) return read_head();  // a pipelined request is already here
    stream_.expires_after(core_.timeouts.idle);
    read_then(reader_.prepare_first(), &Connection::read_head);
  }

  // Reads into the room the reader made, then takes the next step; a read that fails (the
  // client closed, reset or timed out) closes the connection unanswered.
  void read_then(asio::mutable_buffer room, void (Connection::*next)()) {
    stream_.async_read_some(room,
                            [self = shared_from_this(), next](beast::error_code ec, std::size_t n) {
                              self->reader_.commit(n);
                              if (ec) return self->close();
                              (self.get()->*next)();
                            });
  }

  void read_head() {
    phase_ = Phase::reading;
    stream_.expires_after(core_.timeouts.head);
    parse_head();
  }

  void parse_head() {
    const auto progress = reader_.parse_head();
    if (progress.kind == RequestReader::Progress::refused) return refuse(progress.status);
    if (progress.kind == RequestReader::Progress::done) return on_head();
    read_then(reader_.prepare_head(), &Connection::parse_head);
  }

  // Everything that can refuse a request on its head alone does so before its body is read
  // and before a 100 Continue invites the client to send it.
  void on_head() {
    using Verdict = RequestReader::HeadVerdict;
    Verdict verdict = reader_.judge_head(core_.routes, core_.port->load(), remote_);
    switch (verdict.kind) {
      case Verdict::refuse_status: return refuse(verdict.status);
      case Verdict::refuse_answer:
        log_request(verdict.request, verdict.answer->status);
        return send_refusal(std::move(*verdict.answer));
      case Verdict::answer_now: return answer();
      case Verdict::read_body: break;
    }
    body_began_ = std::chrono::steady_clock::now();
    if (verdict.send_continue) {
      static const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      return asio::async_write(
          stream_, asio::buffer(go_on),
          [self = shared_from_this()](beast::error_code write_error, std::size_t) {
            if (write_error) return self->close();
            self->read_body();
          });
    }
    read_body();
  }

  void read_body() {
    const auto progress = reader_.parse_body();
    if (progress.kind == RequestReader::Progress::refused) return refuse(progress.status);
    if (progress.kind == RequestReader::Progress::done) return answer();
    stream_.expires_at(body_deadline());
    read_then(reader_.prepare_body(), &Connection::read_body);
  }

  // The sooner of: the body timeout from now (no progress), and the body's whole deadline.
  std::chrono::steady_clock::time_point body_deadline() const {
    const std::uint64_t received = reader_.body_bytes_received();
    const auto earned = milliseconds(static_cast<std::int64_t>(received * 1000 / kBodyMinRate));
    return std::min(std::chrono::steady_clock::now() + core_.timeouts.body,
                    body_began_ + core_.timeouts.body + earned);
  }

  // A request that cannot be read is refused with a status; the client can still read it.
  void refuse(int status) {
    Response res;
    answer_default_page(res, status);
    log_request(reader_.refused_request(remote_), status);
    send_refusal(std::move(res));
  }

  // A refused request's body, if any, is left unread: the connection closes after the answer.
  void send_refusal(Response res) {
    phase_ = Phase::answering;
    keep_alive_ = false;
    head_only_ = reader_.refused_head_only();
    http_10_ = false;
    send(std::move(res));
  }

  void answer() {
    phase_ = Phase::answering;
    Request req = reader_.take_request(remote_);
    keep_alive_ = reader_.keep_alive();
    head_only_ = reader_.head_only();
    http_10_ = reader_.http_10();
    working_ = true;
    // The guard keeps the I/O threads running until the answer is handed back, also at a stop:
    // work that started is answered, however long it takes.
    asio::post(core_.workers, [self = shared_from_this(), req = std::move(req),
                               running = asio::make_work_guard(core_.ioc)]() mutable {
      std::optional<Response> res =
          serve_request(self->core_.routes, self->core_.port->load(), req, self->core_.gate);
      // A save the request replaced goes with its answer, and is let go of once that is out.
      asio::post(self->executor(), [self, res = std::move(res)]() mutable {
        self->working_ = false;
        // Not started because the server is stopping: no answer, and nothing was applied.
        if (!res) return self->close();
        self->send(std::move(*res));
      });
    });
  }

  template <class Message>
  void fill_head(Message& m) {
    fill_answer_head(m, answer_, keep_alive_, http_10_);
  }

  void send(Response res) {
    if (closed_) return;
    if (core_.stopping) keep_alive_ = false;
    answer_ = std::move(res);
    stream_.expires_after(core_.timeouts.write);
    const bool with_body = !head_only_ && answer_.status != 304 && answer_.status != 204;
    if (answer_.file() && with_body) {
      file_head_.emplace();
      fill_head(*file_head_);
      file_head_serializer_.emplace(*file_head_);
      return http::async_write_header(
          stream_, *file_head_serializer_,
          [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->file_offset_ = 0;
            self->send_file_part();
          });
    }
    message_.emplace();
    fill_head(*message_);
    const std::string_view bytes = answer_.bytes();
    auto& body = message_->body();
    body.data = with_body && !bytes.empty() ? const_cast<char*>(bytes.data()) : nullptr;
    body.size = with_body ? bytes.size() : 0;
    body.more = false;
    http::async_write(
        stream_, *message_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->sent(ec); });
  }

  // The file goes from the page cache to the socket inside the kernel where the system allows;
  // elsewhere it is copied through a buffer.
  void send_file_part() {
    if (closed_) return;
    const platform::OpenFile& file = *answer_.file();
    const std::uint64_t size = answer_.content_length();
    while (file_offset_ < size) {
      const auto length =
          static_cast<std::size_t>(std::min<std::uint64_t>(size - file_offset_, kSendfileMax));
      const auto result =
          core_.files->send_file(stream_.socket().native_handle(), file, file_offset_, length);
      switch (result.outcome) {
        case platform::SendOutcome::sent:
          if (result.bytes == 0) return close();  // the file was cut short: end the answer
          file_offset_ += result.bytes;
          continue;
        case platform::SendOutcome::would_block: return wait_writable();
        case platform::SendOutcome::unsupported: return copy_file_part();
        case platform::SendOutcome::failed: return close();
      }
    }
    sent({});
  }

  void wait_writable() {
    send_timer_.expires_after(core_.timeouts.write);
    send_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->close();
    });
    stream_.socket().async_wait(tcp::socket::wait_write,
                                [self = shared_from_this()](beast::error_code ec) {
                                  self->send_timer_.cancel();
                                  if (ec) return self->close();
                                  self->send_file_part();
                                });
  }

  void copy_file_part() {
    const std::uint64_t size = answer_.content_length();
    if (file_offset_ >= size) return sent({});
    if (!chunk_) chunk_ = std::make_unique<char[]>(kCopyChunk);
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - file_offset_, kCopyChunk));
    const std::size_t got = core_.files->read_at(*answer_.file(), chunk_.get(), want, file_offset_);
    if (got == 0) return close();
    stream_.expires_after(core_.timeouts.write);
    asio::async_write(stream_, asio::buffer(chunk_.get(), got),
                      [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                        if (ec) return self->close();
                        self->file_offset_ += n;
                        self->copy_file_part();
                      });
  }

  void sent(beast::error_code ec) {
    answer_.reset();
    message_.reset();
    file_head_serializer_.reset();
    file_head_.reset();
    if (ec) return close();
    if (!keep_alive_ || core_.stopping) return linger_then_close();
    wait_for_request();
  }

  void linger_then_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLinger);
    drain();
  }

  void drain() {
    reader_.discard();
    stream_.async_read_some(reader_.prepare_first(),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  Core& core_;
  beast::tcp_stream stream_;
  RequestReader reader_;
  std::string remote_;
  std::chrono::steady_clock::time_point body_began_;  // when its head was read
  Phase phase_ = Phase::waiting;
  bool working_ = false;  // the request is on a worker
  bool closed_ = false;

  // The answer being written, kept alive until its last byte is out.
  Response answer_;
  bool keep_alive_ = false;
  bool head_only_ = false;
  bool http_10_ = false;
  std::optional<http::response<http::buffer_body>> message_;
  std::optional<http::response<http::empty_body>> file_head_;
  std::optional<http::response_serializer<http::empty_body>> file_head_serializer_;
  std::uint64_t file_offset_ = 0;
  std::unique_ptr<char[]> chunk_;
  asio::steady_timer send_timer_;
};

void Core::accept() {
  if (connections.size() >= connections_max) {
    accepting_paused = true;
    return;
  }
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (!ec) {
      auto connection = std::make_shared<Connection>(*this, std::move(socket));
      connections.insert(connection);
      asio::post(connection->executor(), [connection] { connection->start(); });
      return accept();
    }
    // Out of descriptors or a connection reset before it was taken: try again shortly rather
    // than spin on the same error.
    accept_retry.expires_after(milliseconds(50));
    accept_retry.async_wait([this](beast::error_code wait_ec) {
      if (!wait_ec) accept();
    });
  });
}

// Work that has started is finished and answered; from here on nothing new starts (the gate
// turns away queued requests, and handlers still waiting for the store lock).
void Core::begin_stop() {
  if (stopping) return;
  gate.close();
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  accept_retry.cancel();
  signals.cancel();
  for (const auto& connection : connections) {
    asio::post(connection->executor(), [connection] { connection->stop_unless_answering(); });
  }
  if (!connections.empty()) wait_for_answers_at_stop();
}

void Core::wait_for_answers_at_stop() {
  grace.expires_after(kStopGrace);
  grace.async_wait([this](beast::error_code ec) {
    if (ec || connections.empty()) return;
    for (const auto& connection : connections) {
      asio::post(connection->executor(), [connection] { connection->stop_unless_working(); });
    }
    wait_for_answers_at_stop();
  });
}

void Core::forget(const std::shared_ptr<Connection>& connection) {
  connections.erase(connection);
  if (stopping) {
    if (connections.empty()) grace.cancel();
  } else if (accepting_paused && connections.size() < connections_max) {
    accepting_paused = false;
    accept();
  }
}

}  // namespace

struct HttpServer::Impl {
  Core core;
};

HttpServer::HttpServer(std::vector<Route> routes, int port, ConnectionTimeouts timeouts,
                       platform::FileSystem& files)
    : HttpServer(std::move(routes), std::make_shared<std::atomic<int>>(port), timeouts, files) {}

HttpServer::HttpServer(std::vector<Route> routes, std::shared_ptr<std::atomic<int>> port,
                       ConnectionTimeouts timeouts, platform::FileSystem& files)
    : impl_(std::make_unique<Impl>()) {
  impl_->core.files = &files;
  platform::ignore_broken_pipe();
  impl_->core.routes = std::move(routes);
  impl_->core.port = std::move(port);
  impl_->core.timeouts = timeouts;
}

HttpServer::~HttpServer() = default;

int HttpServer::listen(const std::string& host, int port) {
  tcp::acceptor& acceptor = impl_->core.acceptor;
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol());
    // A quick restart may reuse the port, and no second server may share it.
    if (!platform::claim_port_exclusively(acceptor.native_handle())) {
      throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
    }
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    throw std::system_error(std::error_code(e.code()),
                            "listen on " + host + ":" + std::to_string(port));
  }
}

void HttpServer::stop_on_signals() {
  Core& core = impl_->core;
  core.signals.add(SIGINT);
  core.signals.add(SIGTERM);
#ifdef SIGHUP
  // A closed terminal: the same stop, not the default of ending mid-batch.
  core.signals.add(SIGHUP);
#endif
  platform::stop_on_console_close([this] { stop(); });
  core.signals.async_wait([&core](beast::error_code ec, int) {
    if (!ec) core.begin_stop();
  });
}

void HttpServer::run() {
  Core& core = impl_->core;
  asio::post(core.strand, [&core] { core.accept(); });
  std::vector<std::thread> more;
  for (int i = 1; i < kIoThreads; ++i) more.emplace_back([&core] { core.ioc.run(); });
  core.ioc.run();
  for (auto& thread : more) thread.join();
  core.workers.join();
}

void HttpServer::stop() {
  Core& core = impl_->core;
  asio::post(core.strand, [&core] { core.begin_stop(); });
}

}  // namespace tarnholm::server
