// Request values: the query string, then (for every method but GET) the body's form fields,
// URL-encoded or multipart. A key present in both comes from the query string; of a repeated
// key the first value counts. Built once per request; read by the handlers.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib { struct Request; }

namespace tarnholm::server {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class RequestValues {
 public:
  RequestValues() = default;
  RequestValues(Pairs query, Pairs form) : query_(std::move(query)), form_(std::move(form)) {}

  // `body` is the raw request body; it is read as a form unless the method is GET.
  static RequestValues from_request(const httplib::Request& req, std::string_view body);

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

// Parses "a=1&b=x%20y" keeping order, duplicates and the whole text after the first "=".
Pairs parse_urlencoded(std::string_view text);
// Parses a multipart/form-data body's plain fields (file parts are kept by field name too).
Pairs parse_multipart(std::string_view body, std::string_view content_type);

}  // namespace tarnholm::server
