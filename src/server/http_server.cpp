#include "server/http_server.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <iostream>

#include "common/console.hpp"
#include "common/errors.hpp"
#include "server/request_values.hpp"

namespace tarnholm::server {
namespace {

// Command batches run to megabytes; far above any real batch, low enough that a hostile body
// cannot exhaust memory.
constexpr std::size_t kPayloadMax = 64 * 1024 * 1024;

struct Shared {
  std::vector<Route> routes;
  std::shared_ptr<std::atomic<int>> port;
};

bool takes(const Route& route, const std::string& method) {
  const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
  return std::find(route.methods.begin(), route.methods.end(), wanted) != route.methods.end();
}

void add_allowed(std::vector<std::string>& allow, const Route& route) {
  for (const auto& m : route.methods) {
    if (std::find(allow.begin(), allow.end(), m) == allow.end()) allow.push_back(m);
    if (m == "GET" && std::find(allow.begin(), allow.end(), "HEAD") == allow.end()) {
      allow.push_back("HEAD");
    }
  }
}

// The "{path}" remainder after `prefix`: not empty and not starting with "/".
std::optional<std::string> remainder(const std::string& prefix, const std::string& path) {
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  if (path[prefix.size()] == '/') return std::nullopt;
  return path.substr(prefix.size());
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Only this machine's browser may reach the server: another Host means a page elsewhere has
// rebound a name to 127.0.0.1, and a foreign Origin means another site's page is posting to us.
std::string with_port(std::string_view base, int port) {
  std::string text(base);
  text += ':';
  text += std::to_string(port);
  return text;
}

bool from_local_browser(const httplib::Request& req, int port) {
  const std::string host = lower(req.get_header_value("Host"));
  if (host != with_port("127.0.0.1", port) && host != with_port("localhost", port)) return false;
  if (req.method == "GET" || req.method == "HEAD") return true;
  for (std::size_t i = 0, n = req.get_header_value_count("Origin"); i < n; ++i) {
    const std::string origin = lower(req.get_header_value("Origin", i));
    if (origin != with_port("http://127.0.0.1", port) &&
        origin != with_port("http://localhost", port)) {
      return false;
    }
  }
  return true;
}

// Clears whatever a failing handler had put in the answer; the releaser stays, so a file it had
// opened is still closed when the answer is dropped.
void reset_answer(httplib::Response& res) {
  res.headers.clear();
  res.body.clear();
  res.location.clear();
  res.content_length_ = 0;
  res.content_provider_ = nullptr;
  res.is_chunked_content_provider_ = false;
}

void answer_failure(const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
  reset_answer(res);
  try {
    std::rethrow_exception(ep);
  } catch (const BadRequest&) {
    answer_default_page(res, 400);
  } catch (const NotFound&) {
    answer_empty(res, 404);
  } catch (const std::exception& e) {
    // The path and the message may quote request values: no control sequence reaches the terminal.
    std::cerr << console::visible_controls("Error while answering " + req.method + ' ' + req.path +
                                           ": " + e.what())
              << std::endl;
    answer_default_page(res, 500);
  } catch (...) {
    std::cerr << console::visible_controls("Error while answering " + req.method + ' ' + req.path +
                                           ": unknown failure")
              << std::endl;
    answer_default_page(res, 500);
  }
}

void answer_unmatched(httplib::Response& res, const RouteMatch& match) {
  if (match.allow.empty()) {
    answer_default_page(res, 404);
    return;
  }
  std::string allow;
  for (const auto& m : match.allow) allow += (allow.empty() ? "" : ", ") + m;
  answer_default_page(res, 405);
  res.set_header("Allow", allow);
}

void serve(const Shared& shared, const httplib::Request& req, httplib::Response& res,
           std::string_view body, Pairs multipart_fields) {
  RouteMatch match = match_route(shared.routes, req.method, req.path);
  if (match.route == nullptr) {
    answer_unmatched(res, match);
    return;
  }
  try {
    RequestValues values = RequestValues::from_request(req, body, std::move(multipart_fields));
    Exchange ex{req, res, values, std::move(match.path_param)};
    match.route->handler(ex);
  } catch (...) {
    answer_failure(req, res, std::current_exception());
  }
}

// Reads the whole body ourselves: the library's own reading refuses URL-encoded bodies above
// 8 KB, and its parser loses repeated and "="-holding values.
void serve_with_body(const Shared& shared, const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) {
  std::string body;
  Pairs fields;
  bool read = false;
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
    // No body at all; the library would otherwise wait for the connection to close.
    read = true;
  } else if (req.is_multipart_form_data()) {
    std::vector<bool> is_file;
    read = reader(
        [&](const httplib::MultipartFormData& part) {
          fields.emplace_back(part.name, std::string{});
          is_file.push_back(!part.filename.empty());
          return true;
        },
        [&](const char* data, std::size_t n) {
          if (!fields.empty()) fields.back().second.append(data, n);
          return true;
        });
    // Uploaded files are not form fields.
    Pairs plain;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!is_file[i]) plain.push_back(std::move(fields[i]));
    }
    fields = std::move(plain);
  } else {
    read = reader([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
  }
  if (!read) {
    // The library has set 413 for an oversized body; anything else is a broken request.
    int status = res.status == 413 ? 413 : 400;
    answer_default_page(res, status);
    return;
  }
  serve(shared, req, res, body, std::move(fields));
}

std::string log_time() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d/%b/%Y %H:%M:%S", &local);
  return text;
}

void log_request(const httplib::Request& req, const httplib::Response& res) {
  std::string line = req.remote_addr.empty() ? "-" : req.remote_addr;
  line += " - - [" + log_time() + "] \"" + req.method + ' ' + req.target + ' ' + req.version +
          "\" " + std::to_string(res.status) + " -";
  console::print_line(line);
}

}  // namespace

RouteMatch match_route(const std::vector<Route>& routes, const std::string& method,
                       const std::string& path) {
  RouteMatch match;
  for (const auto& route : routes) {
    if (route.takes_rest || route.path != path) continue;
    if (takes(route, method)) {
      match.route = &route;
      return match;
    }
    add_allowed(match.allow, route);
  }
  for (const auto& route : routes) {
    if (!route.takes_rest) continue;
    auto rest = remainder(route.path, path);
    if (!rest) continue;
    if (takes(route, method)) {
      match.route = &route;
      match.path_param = std::move(*rest);
      match.allow.clear();
      return match;
    }
    add_allowed(match.allow, route);
  }
  return match;
}

std::unique_ptr<httplib::Server> make_http_server(std::vector<Route> routes, int port) {
  return make_http_server(std::move(routes), std::make_shared<std::atomic<int>>(port));
}

std::unique_ptr<httplib::Server> make_http_server(std::vector<Route> routes,
                                                  std::shared_ptr<std::atomic<int>> port) {
  auto shared = std::make_shared<const Shared>(Shared{std::move(routes), std::move(port)});
  auto server = std::make_unique<httplib::Server>();
  server->set_payload_max_length(kPayloadMax);
  // Answers go out in two writes (headers, then body); with Nagle's algorithm on, the body waits
  // for the client's delayed acknowledgement of the headers, some 40 ms on Linux.
  server->set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, which lets a second server bind the same port
  // and share the requests: two stores would then write the same saves. Reusing the address
  // alone still allows a quick restart.
  server->set_socket_options([](socket_t sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });

  server->set_pre_routing_handler([shared](const httplib::Request& req, httplib::Response& res) {
    if (!from_local_browser(req, shared->port->load())) {
      answer_default_page(res, 403);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Methods the library has no handler list for (TRACE, CONNECT) still get our 404 or 405.
    static const std::vector<std::string> routed = {"GET",   "HEAD",   "POST",   "PUT",
                                                    "PATCH", "DELETE", "OPTIONS"};
    if (std::find(routed.begin(), routed.end(), req.method) == routed.end()) {
      answer_unmatched(res, match_route(shared->routes, req.method, req.path));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const std::string any = ".*";
  auto plain = [shared](const httplib::Request& req, httplib::Response& res) {
    serve(*shared, req, res, req.body, {});
  };
  auto with_body = [shared](const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) {
    serve_with_body(*shared, req, res, reader);
  };
  server->Get(any, plain);
  server->Options(any, plain);
  server->Post(any, with_body);
  server->Put(any, with_body);
  server->Patch(any, with_body);
  server->Delete(any, with_body);
  // A DELETE without a body is not handed to the content readers.
  server->Post(any, plain);
  server->Put(any, plain);
  server->Patch(any, plain);
  server->Delete(any, plain);

  server->set_exception_handler(answer_failure);
  server->set_logger(log_request);
  return server;
}

}  // namespace tarnholm::server
