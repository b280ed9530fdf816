// Serving one parsed request over the route table: the local-only checks on Host and Origin,
// route matching (exact paths win over "{path}" routes; 404 for an unknown path, 405 with Allow
// for an unlisted method), request values, the handler, and 400/404/500 for a handler that
// fails. Free of any HTTP library: the connection code hands a Request in and sends what comes
// back. Any thread may call; handlers decide their own locking.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "server/http.hpp"
#include "server/work_gate.hpp"

namespace tarnholm::server {

// The outcome of matching a method and a path against the table.
struct RouteMatch {
  const Route* route = nullptr;    // set when a route takes this method and path
  std::string path_param;          // the "{path}" remainder of that route
  std::vector<std::string> allow;  // when only the method is wrong: the methods the path takes
};

// Exact routes in table order, then "{path}" routes in table order; HEAD counts as GET. No route
// and an empty `allow` means the path is unknown (404); an `allow` list means 405.
RouteMatch match_route(const std::vector<Route>& routes, const std::string& method,
                       const std::string& path);

// The answer to a request that its head alone refuses (a foreign Host or Origin, an unknown
// path, a method its path does not take), or nothing. Prints nothing. The HTTP layer asks before
// it reads a body, so that a refused client is not made to upload it first.
std::optional<Response> refusal_of_head(const std::vector<Route>& routes, int port,
                                        const Request& head);

// Runs `req` through the table; `port` is the port the accepted Host and Origin name. The
// access-log line is printed when the answer is ready, before the lock a handler kept for it
// (hold_store_lock) is released. Nothing when `gate` was closed before the request's work
// began: nothing was changed, and the request must go unanswered.
std::optional<Response> serve_request(const std::vector<Route>& routes, int port,
                                      const Request& req, const WorkGate& gate);

// Prints the request's access-log line: address, time, request line, status.
void log_request(const Request& req, int status);
// The access-log line of a request closed without an answer: "-" for its status.
void log_unanswered(const Request& req);

// The percent-decoded path of a request target (without its query string); "+" stays "+".
std::string decoded_path(std::string_view target);

}  // namespace tarnholm::server
