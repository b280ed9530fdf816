// The route layer's shared vocabulary: what a handler receives, the route table's rows, and the
// small helpers that build answers. Handlers run on the HTTP server's pool threads.
#pragma once
#include <boost/json.hpp>
#include <functional>
#include <string>
#include <vector>

#include "server/request_values.hpp"

namespace httplib { struct Request; struct Response; }

namespace tarnholm::server {

struct Exchange {
  const httplib::Request& request;
  httplib::Response& response;
  const RequestValues& values;
  std::string path_param;  // the "{path}" remainder; empty for exact routes
};

// The first value of the request header `name` (case-insensitive), empty when there is none.
// Handlers read headers through this alone, so they do not depend on the HTTP library.
std::string request_header(const Exchange& ex, const std::string& name);

using Handler = std::function<void(Exchange&)>;

struct Route {
  std::vector<std::string> methods;  // e.g. {"GET", "POST"}
  std::string path;                  // whole path, or the prefix before "{path}"
  bool takes_rest;                   // true for "{path}" routes
  std::string name;                  // handler name, for reading the table
  Handler handler;
};

// Status 200, content type application/json, the wire format of `doc`.
void answer_json(httplib::Response& res, const boost::json::value& doc);
// Status 200 with bytes already in the wire format.
void answer_json_bytes(httplib::Response& res, std::string bytes);
// `status` with a zero-byte text/html body.
void answer_empty(httplib::Response& res, int status);
// 302 to `location` exactly as given (relative locations stay relative).
void redirect(httplib::Response& res, const std::string& location);
// Status 200, text/html; charset=utf-8.
void answer_html(httplib::Response& res, std::string body);
// `status` with the server's own short HTML page for it (404 of an unknown path, 405, 500...).
void answer_default_page(httplib::Response& res, int status);

}  // namespace tarnholm::server
