// The HTTP server: accepts connections and reads requests on two I/O threads (an idle or slow
// connection costs memory, never a thread), runs each request on a small pool of worker threads
// (handlers may block on the store lock or a save), one request at a time per connection, and
// answers pipelined requests in order. Owns its threads; built and run by main (or a test).
// Building one makes a write to a dropped connection an error instead of a signal, process-wide.
// stop() may be called from any thread.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "server/dispatch.hpp"
#include "server/http.hpp"

namespace tarnholm::server {

// How long a connection may go without progress before it is closed.
struct ConnectionTimeouts {
  std::chrono::milliseconds idle{5000};   // keep-alive connection waiting for its next request
  std::chrono::milliseconds head{10000};  // from the first byte of a request to the end of its head
  std::chrono::milliseconds body{10000};  // a body that makes no progress; its deadline's base
  std::chrono::milliseconds write{30000};  // an answer the client stops taking
};

class HttpServer {
 public:
  // Serves `routes`; `port` is the port in the Host and Origin headers it accepts. The shared
  // form lets a test fill it in after binding to a port the system chose. The players' server
  // keeps the timeouts as they are; a test server shortens them.
  // The files it sends are read through `files`, which must outlive it.
  HttpServer(std::vector<Route> routes, int port, ConnectionTimeouts timeouts = {},
             platform::FileSystem& files = platform::system_files());
  HttpServer(std::vector<Route> routes, std::shared_ptr<std::atomic<int>> port,
             ConnectionTimeouts timeouts = {},
             platform::FileSystem& files = platform::system_files());
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `host`:`port` (0: a free port). Returns the port bound; throws std::system_error
  // when the address cannot be taken.
  int listen(const std::string& host, int port);

  // SIGINT, SIGTERM, SIGHUP (a closed terminal) and a closed console window (Windows) will stop
  // the server (call before run).
  void stop_on_signals();

  // Serves until stop(): then accepts nothing more and starts nothing more. A request whose
  // work has started (its handler running or holding the store lock) finishes and is answered;
  // one that has not (queued, or waiting for the store lock) is closed unanswered with nothing
  // applied. Returns once every connection is closed, or when the answers still going out have
  // stalled for the write timeout.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnholm::server
