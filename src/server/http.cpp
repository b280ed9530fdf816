#include "server/http.hpp"

#include <httplib.h>

#include "json/writers.hpp"

namespace tarnholm::server {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json";

struct DefaultPage {
  int status;
  const char* title;
  const char* text;
};

constexpr DefaultPage kDefaultPages[] = {
    {400, "Bad Request", "The request lacks a value that this address needs."},
    {403, "Forbidden", "This server answers only the browser of this computer."},
    {404, "Not Found", "Nothing is served at this address."},
    {405, "Method Not Allowed", "This address does not take this request method."},
    {413, "Payload Too Large", "The request body is larger than this server accepts."},
    {500, "Internal Server Error",
     "The server failed while handling this request; its console tells more."},
};

}  // namespace

std::string request_header(const Exchange& ex, const std::string& name) {
  return ex.request.get_header_value(name);
}

void answer_json(httplib::Response& res, const boost::json::value& doc) {
  answer_json_bytes(res, json::dump_wire(doc));
}

void answer_json_bytes(httplib::Response& res, std::string bytes) {
  res.status = 200;
  res.set_content(std::move(bytes), kJson);
}

void answer_empty(httplib::Response& res, int status) {
  res.status = status;
  res.set_content(std::string{}, kHtml);
}

void redirect(httplib::Response& res, const std::string& location) {
  res.status = 302;
  res.set_header("Location", location);
  res.set_content(std::string{}, kHtml);
}

void answer_html(httplib::Response& res, std::string body) {
  res.status = 200;
  res.set_content(std::move(body), kHtml);
}

void answer_default_page(httplib::Response& res, int status) {
  std::string title = std::to_string(status);
  std::string text;
  for (const auto& page : kDefaultPages) {
    if (page.status == status) {
      title += std::string(" ") + page.title;
      text = page.text;
    }
  }
  res.status = status;
  res.set_content("<!doctype html>\n<html lang=\"en\">\n<title>" + title + "</title>\n<h1>" +
                      title + "</h1>\n<p>" + text + "</p>\n</html>\n",
                  kHtml);
}

}  // namespace tarnholm::server
