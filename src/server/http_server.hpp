// The HTTP server: local-only checks, dispatch over the route table (exact paths win over
// "{path}" routes; 404 for an unknown path, 405 for an unlisted method), request values, the
// access log, and 500 for a handler that fails.
#pragma once
#include <httplib.h>

#include <memory>
#include <vector>

#include "server/http.hpp"

namespace tarnholm::server {

// A server that serves `routes`; `port` is the port in the Host and Origin headers it accepts.
std::unique_ptr<httplib::Server> make_http_server(std::vector<Route> routes, int port);

}  // namespace tarnholm::server
