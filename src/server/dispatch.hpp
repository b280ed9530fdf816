// Serving one parsed request over the route table: the local-only checks on Host and Origin,
// route matching (exact paths win over "{path}" routes; 404 for an unknown path, 405 with Allow
// for an unlisted method), request values, the handler, and 400/404/500 for a handler that
// fails. Free of any HTTP library: the connection code hands a Request in and sends what comes
// back. Any thread may call; handlers decide their own locking.
#pragma once
#include <string>
#include <vector>

#include "server/http.hpp"

namespace tarnholm::server {

// The outcome of matching a method and a path against the table.
struct RouteMatch {
  const Route* route = nullptr;     // set when a route takes this method and path
  std::string path_param;           // the "{path}" remainder of that route
  std::vector<std::string> allow;   // when only the method is wrong: the methods the path takes
};

// Exact routes in table order, then "{path}" routes in table order; HEAD counts as GET. No route
// and an empty `allow` means the path is unknown (404); an `allow` list means 405.
RouteMatch match_route(const std::vector<Route>& routes, const std::string& method,
                       const std::string& path);

// Runs `req` through the table; `port` is the port the accepted Host and Origin name. The
// access-log line is printed when the answer is ready, before the lock a handler kept for it
// (hold_store_lock) is released.
Response serve_request(const std::vector<Route>& routes, int port, const Request& req);

// Prints the request's access-log line: address, time, request line, status.
void log_request(const Request& req, int status);

// The percent-decoded path of a request target (without its query string); "+" stays "+".
std::string decoded_path(std::string_view target);

}  // namespace tarnholm::server
