// Request values: the query string, then (for every method but GET) the body's form fields,
// URL-encoded or multipart. A key present in both comes from the query string; of a repeated
// key the first value counts. Built once per request; read by the handlers.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnholm::server {

struct Request;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The most fields a query string or a request body may hold: the client sends about ten, the
// login and import forms fewer. With the cap a body's values take at most its own size again
// plus a fixed 128 KiB of bookkeeping, whatever its shape (without it, "a&a&..." cost 40 times
// the body). More fields are answered 413 (414 in the query string) with a page naming the cap.
inline constexpr std::size_t request_fields_max = 1000;

class RequestValues {
 public:
  RequestValues() = default;
  RequestValues(Pairs query, Pairs form) : query_(std::move(query)), form_(std::move(form)) {}

  // The query string of req.target, and unless the method is GET or HEAD the form of `body`
  // (URL-encoded or multipart). Throws BadRequest for a malformed multipart body, OverLimit for
  // more than request_fields_max fields in either.
  static RequestValues from_request(const Request& req, std::string_view body);

  std::optional<std::string> get(std::string_view key) const;
  // The value, or BadRequest (400) when it is missing.
  std::string required(std::string_view key) const;
  // The body's form fields only (the login form).
  std::optional<std::string> form_value(std::string_view key) const;

  const Pairs& query() const { return query_; }
  const Pairs& form() const { return form_; }

  // Every value, source by source in the order received, for console lines:
  // "query{k=v, ...} form{k=v, ...}" (long values shortened).
  std::string dump() const;

 private:
  Pairs query_;
  Pairs form_;
};

// The values every game request opens with: USERID, user_key, qzdebug (optional) and language.
// All but qzdebug are required (BadRequest when missing); gives back USERID, the only one used.
std::string read_client_identity(const RequestValues& values);

// Parses "a=1&b=x%20y" keeping order, duplicates and the whole text after the first "=";
// "+" is a blank and %XX a byte in keys and values. Throws OverLimit (413) past
// request_fields_max fields, before it decodes any more of them.
Pairs parse_urlencoded(std::string_view text);

// Throws OverLimit (413) when `pairs` already holds request_fields_max fields: called before each
// field is added.
void check_room_for_field(const Pairs& pairs);

}  // namespace tarnholm::server
