/*
 * Takes one request from its head to a finished answer and its access-log line. serve_request asks
 * the gate, lets refusal_of_head judge Host, Origin and route, and only then reads the request
 * values and runs the handler. A failure there becomes an error answer, except NotStarted, which
 * leaves the request unanswered. Nothing is kept between requests: routes, port and gate come from
 * the caller. The log line must be printed while the Exchange still lives, because a lock kept for
 * the request ends with it.
 */
#include "server/dispatch.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>

#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "platform/calendar.hpp"
#include "platform/serving.hpp"

namespace tarnholm::server {
namespace {

// HEAD is looked up as GET, so a route that lists GET takes both and need not name HEAD.
bool takes(const Route& route, const std::string& method) {
  const std::string& wanted = method == "HEAD" ? std::string("GET") : method;
  return std::find(route.methods.begin(), route.methods.end(), wanted) != route.methods.end();
}

// Adds the route's methods without repeats, since several routes can match one path. HEAD follows
// GET here for the same reason that takes() accepts it: a route with GET and POST gives GET, HEAD,
// POST.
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
  // A path equal to the prefix is turned down by the size test, which also makes the index
  // prefix.size() below valid.
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) {
    return std::nullopt;
  }
  // With the prefix "/img/", "/img/a.png" gives "a.png" while "/img//a.png" gives nothing, so a
  // handler is not handed a remainder that reads as an absolute path.
  if (path[prefix.size()] == '/') return std::nullopt;
  return path.substr(prefix.size());
}

std::string with_port(std::string_view base, int port) {
  std::string text(base);
  text += ':';
  text += std::to_string(port);
  return text;
}

// Only this machine's browser may reach the server: another Host means a page elsewhere has
// rebound a name to 127.0.0.1, and a foreign Origin means another site's page is posting to us.
std::optional<Refusal> refusal_of(const Request& req, int port) {
  // Compared as a whole, port included: on port 5050 "LOCALHOST:5050" passes once lowered, but
  // "localhost" alone does not.
  const std::string host = lower(req.get_header_value("Host"));
  if (host != with_port("127.0.0.1", port) && host != with_port("localhost", port))
    return Refusal::other_address;
  // Origin is checked only for methods other than GET and HEAD, so a route that changes something
  // relies on being reached by another method.
  if (req.method == "GET" || req.method == "HEAD") return std::nullopt;
  // Each Origin field must pass, not just the first. A request without one passes too, as the loop
  // then has nothing to check.
  for (std::size_t i = 0, n = req.headers.count("Origin"); i < n; ++i) {
    const std::string origin = lower(req.get_header_value("Origin", i));
    if (origin != with_port("http://127.0.0.1", port) &&
        origin != with_port("http://localhost", port)) {
      return Refusal::other_site;
    }
  }
  return std::nullopt;
}

// Turns the exception into an answer. The reset comes first so that no header, status or content
// from a half-finished handler leaks into the error page. The specific types are caught before
// std::exception, as the first matching clause wins. `ep` must hold an exception.
void answer_failure(const Request& req, Response& res, std::exception_ptr ep) {
  res.reset();
  try {
    std::rethrow_exception(ep);
  } catch (const BadRequest&) {
    answer_default_page(res, 400);
  } catch (const OverLimit& e) {
    answer_default_page(res, e.status, e.what());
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

// An empty `allow` means that no route knows the path; otherwise the path exists and the methods
// are joined, for example "GET, HEAD, POST".
void answer_unmatched(Response& res, const RouteMatch& match) {
  if (match.allow.empty()) {
    answer_default_page(res, 404);
    return;
  }
  std::string allow;
  for (const auto& m : match.allow) allow += (allow.empty() ? "" : ", ") + m;
  answer_default_page(res, 405);
  res.set_header("Allow", allow);
}

std::string log_time() {
  const std::tm local = platform::local_time(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%d/%b/%Y %H:%M:%S", &local);
  return text;
}

// `status` is text so that a closed request can show "-". The last field, where this log format
// has the answer's size, is a fixed "-".
void print_log_line(const Request& req, std::string_view status) {
  std::string line = req.remote_addr.empty() ? "-" : req.remote_addr;
  line += " - - [" + log_time() + "] \"" + req.method + ' ' + req.target + ' ' + req.version +
          "\" " + std::string(status) + " -";
  console::print_line_on_its_own(line);
}

// The digit's value from 0 to 15, or -1 for any other character, which decoded_path uses as its
// test.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A route that matches the path but not the method doesn't end the search; its methods are noted
// and a later entry may still take the request. `match.route` points into `routes`, so the table
// must outlive the result.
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
      // An exact route of the same path may have left its methods here; they mean nothing once a
      // route is found.
      match.allow.clear();
      return match;
    }
    add_allowed(match.allow, route);
  }
  return match;
}

std::string decoded_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Only a "%" with two hex digits behind it is decoded: "%41" gives 4 * 16 + 1 = 65, "A". A
    // cut-off "%4" or a "%zz" is copied as it stands. Decoded output isn't scanned again, so
    // "%2541" ends as "%41".
    if (target[i] == '%' && i + 2 < target.size() && hex_digit(target[i + 1]) >= 0 &&
        hex_digit(target[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(target[i + 1]) * 16 + hex_digit(target[i + 2]));
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

void log_request(const Request& req, int status) { print_log_line(req, std::to_string(status)); }

void log_unanswered(const Request& req) { print_log_line(req, "-"); }

// Host and Origin are judged before the route, so a foreign page gets the same refusal for known
// and unknown paths.
std::optional<Response> refusal_of_head(const std::vector<Route>& routes, int port,
                                        const Request& head) {
  Response res;
  if (const auto why = refusal_of(head, port)) {
    answer_refused_browser(res, "http://127.0.0.1:" + std::to_string(port) + "/", *why);
    return res;
  }
  const RouteMatch match = match_route(routes, head.method, head.path);
  if (match.route != nullptr) return std::nullopt;
  answer_unmatched(res, match);
  return res;
}

std::optional<Response> serve_request(const std::vector<Route>& routes, int port,
                                      const Request& req, const WorkGate& gate) {
  // Checked before anything else, so that a closed gate leaves even a refusal unsent.
  if (gate.closed()) {
    log_unanswered(req);
    return std::nullopt;
  }
  if (auto refused = refusal_of_head(routes, port, req)) {
    log_request(req, refused->status);
    return refused;
  }
  // The same table, method and path have just passed refusal_of_head, so `match.route` is not null
  // when the handler is called.
  RouteMatch match = match_route(routes, req.method, req.path);
  Response res;
  // Declared outside the try: a lock the handler kept must outlast a failure too.
  RequestValues values;
  // The Exchange refers to `req`, `res` and `values`, so it is declared after them and destroyed
  // before them.
  Exchange ex{req, res, values, std::move(match.path_param), HeldUntilLogged(&gate)};
  try {
    // Read inside the try, so that a failure to read the values is answered like a failure of the
    // handler.
    values = RequestValues::from_request(req, req.body);
    match.route->handler(ex);
  } catch (const NotStarted&) {
    log_unanswered(req);
    return std::nullopt;
  } catch (...) {
    answer_failure(req, res, std::current_exception());
  }
  // Logged after the catch clauses, so the line shows the status really sent, for instance 500 in
  // place of the handler's 200.
  log_request(req, res.status);
  return res;  // the Exchange, and any lock it held, ends after the log line
}

}  // namespace tarnholm::server
