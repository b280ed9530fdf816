// The server's gate for new work: open while serving, closed for good when the server begins to
// stop. A request has started once it passed the gate; the server answers every started request
// before it stops, and closes the connections of the others unanswered, with nothing of theirs
// applied. The gate is asked where work begins: before a request is dispatched, and again once a
// handler holds the store lock (the stop may have begun while it waited). Any thread.
#pragma once
#include <atomic>

namespace tarnholm::server {

class WorkGate {
 public:
  void close() { closed_.store(true); }
  bool closed() const { return closed_.load(); }

 private:
  std::atomic<bool> closed_{false};
};

// Thrown where a request meets the closed gate, before it changed anything. Not a
// std::exception, so that no handler's catch of failures can swallow it.
struct NotStarted {};

}  // namespace tarnholm::server
