// The route layer's shared vocabulary: the request and answer a handler sees (our own small
// types, so handlers need no HTTP library headers), the route table's rows, and the helpers that
// build answers. Handlers run on the HTTP server's worker threads, one request per Exchange.
#pragma once
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console.hpp"
#include "json/shared_bytes.hpp"
#include "platform/files.hpp"
#include "server/request_values.hpp"
#include "server/work_gate.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::platform {
class OpenFile;
}

namespace tarnholm::server {

// Header fields in the order received or set; names compare without regard to case.
class Headers {
 public:
  void emplace(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  // Replaces every field of that name with one.
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);
  // Removes the fields of that name whose value starts with `prefix`.
  void remove_starting_with(std::string_view name, std::string_view prefix);
  bool has(std::string_view name) const { return count(name) > 0; }
  std::size_t count(std::string_view name) const;
  // The index-th value of that name, or "" when there is none.
  std::string get(std::string_view name, std::size_t index = 0) const;

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // as sent: path and query string
  std::string path;    // the target's path, percent-decoded
  std::string version = "HTTP/1.1";
  std::string remote_addr;
  Headers headers;
  std::string body;

  std::string get_header_value(std::string_view name, std::size_t index = 0) const {
    return headers.get(name, index);
  }
  bool has_header(std::string_view name) const { return headers.has(name); }
  void set_header(std::string_view name, std::string value) { headers.set(name, std::move(value)); }
};

// What goes back: a status, fields and one kind of body: bytes made for this answer, bytes
// prepared once and shared by every answer (sent without a copy), or an open file.
class Response {
 public:
  int status = 200;
  Headers headers;
  std::string body;

  void set_content(std::string bytes, std::string_view content_type);
  void set_shared_content(json::SharedBytes bytes, std::string_view content_type);
  void set_file(std::shared_ptr<const platform::OpenFile> file, std::uint64_t size,
                std::string_view content_type);
  void set_header(std::string_view name, std::string value) { headers.set(name, std::move(value)); }
  std::string get_header_value(std::string_view name, std::size_t index = 0) const {
    return headers.get(name, index);
  }
  std::size_t get_header_value_count(std::string_view name) const { return headers.count(name); }
  bool has_header(std::string_view name) const { return headers.has(name); }
  // Drops everything set so far (a failing handler's half-made answer).
  void reset();
  // Keeps the save file a request replaced open until the answer is out (platform::ReplacedFile):
  // freeing its blocks then costs the client nothing.
  void hold_until_sent(platform::ReplacedFile replaced) { replaced_ = std::move(replaced); }

  // The body's bytes when they are in memory (own or shared); empty for a file.
  std::string_view bytes() const { return shared_ ? *shared_ : std::string_view(body); }
  const std::shared_ptr<const platform::OpenFile>& file() const { return file_; }
  std::uint64_t content_length() const { return file_ ? file_size_ : bytes().size(); }

 private:
  json::SharedBytes shared_;
  std::shared_ptr<const platform::OpenFile> file_;
  std::uint64_t file_size_ = 0;
  platform::ReplacedFile replaced_;
};

// A lock a handler took that must outlast it: released only after the access-log line is
// printed, so that line cannot land inside the next locked request's console output. While it
// is held the request's console lines form one section, which other requests' access-log lines
// do not enter. With a gate, taking the lock after the server began to stop throws NotStarted
// (the lock let go at once): a request that waited for the lock through the stop changes nothing.
class HeldUntilLogged {
 public:
  explicit HeldUntilLogged(const WorkGate* gate = nullptr) : gate_(gate) {}
  // The lock stays held after this returns, which the analysis cannot follow; it takes the lock
  // as held from here on in the caller.
  const village_store::StoreLock& hold_store_lock(village_store::VillageStore& store)
      TARNHOLM_NO_THREAD_SAFETY_ANALYSIS TARNHOLM_ASSERT_CAPABILITY(store.mutex()) {
    store.lock_into(store_lock_);
    if (gate_ != nullptr && gate_->closed()) {
      store_lock_.reset();
      throw NotStarted{};
    }
    console::begin_section();
    return *store_lock_;
  }
  ~HeldUntilLogged() {
    if (store_lock_) console::end_section();
  }

 private:
  const WorkGate* gate_;
  std::optional<village_store::StoreLock> store_lock_;
};

struct Exchange {
  const Request& request;
  Response& response;
  const RequestValues& values;
  std::string path_param;  // the "{path}" remainder; empty for exact routes
  HeldUntilLogged held_until_logged{};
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
void answer_json(Response& res, const boost::json::value& doc);
// Status 200 with bytes already in the wire format.
void answer_json_bytes(Response& res, std::string bytes);
// `status` with a zero-byte text/html body.
void answer_empty(Response& res, int status);
// 302 to `location` exactly as given (relative locations stay relative).
void redirect(Response& res, const std::string& location);
// Status 200, text/html; charset=utf-8. Pages (this and the server's own pages below) may not
// be framed by another site.
void answer_html(Response& res, std::string body);
// Status 200 with `bytes` as a download named `file_name` (any characters; sent with an ASCII
// fallback and the UTF-8 name).
void answer_attachment(Response& res, std::string bytes, std::string_view file_name);
// `status` with the server's own page for it (404 of an unknown path, 405, 500...): the site's
// stylesheet and icon, a one-line explanation and a link back to the login page. Every error
// that a browser shows as a page comes from here; the game client's answers never do.
// With `text`, the page says that instead of its status's usual line (which limit was passed).
void answer_default_page(Response& res, int status, std::string_view text = {});
// The body of that page, for HTTP layers that build the answer themselves.
std::string default_page_body(int status, std::string_view text = {});
// 403 for a request that names another host or comes from another site's page: the one page of
// every such refusal. It stands alone (inline style, no link relative to the host it was asked
// under, which may be a stranger's name for this machine), says in a player's words what
// happened and that nothing changed, and tells the player to open `own_address` instead.
enum class Refusal {
  other_address,  // the Host header names this machine by another name or port
  other_site,     // another site's page sent the browser here to change something
};
void answer_refused_browser(Response& res, std::string_view own_address, Refusal why);

}  // namespace tarnholm::server
