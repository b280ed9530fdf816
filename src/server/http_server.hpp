// The HTTP server: local-only checks, dispatch over the route table (exact paths win over
// "{path}" routes; 404 for an unknown path, 405 for an unlisted method), request values, the
// access log, and 500 for a handler that fails. Built once on the start-up thread; the server
// then calls the handlers on its pool threads.
#pragma once
#include <httplib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/http.hpp"

namespace tarnholm::server {

// A server that serves `routes`; `port` is the port in the Host and Origin headers it accepts.
std::unique_ptr<httplib::Server> make_http_server(std::vector<Route> routes, int port);

// The same, for a server bound to a port chosen by the system (tests): the accepted port is read
// from `port` at every request, so it can be filled in after binding.
std::unique_ptr<httplib::Server> make_http_server(std::vector<Route> routes,
                                                  std::shared_ptr<std::atomic<int>> port);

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

}  // namespace tarnholm::server
