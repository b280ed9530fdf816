// The head of an answer as it goes on the wire: its status, the handler's fields, the length of
// its body and whether the connection stays open. Used by the connection code and by the HTTP
// fuzz target, which checks that every head reads back as one. Pure; any thread.
#pragma once
#include <boost/beast/http/field.hpp>

#include "server/http.hpp"

namespace tarnholm::server {

// `keep_alive`: the connection stays open after this answer; `http_10`: the request was
// HTTP/1.0, which closes unless told otherwise.
template <class Message>
void fill_answer_head(Message& m, const Response& answer, bool keep_alive, bool http_10) {
  namespace http = boost::beast::http;
  m.version(11);
  m.result(static_cast<unsigned>(answer.status));
  for (const auto& [name, value] : answer.headers) m.insert(name, value);
  if (answer.status != 304 && answer.status != 204) m.content_length(answer.content_length());
  if (!keep_alive) {
    m.set(http::field::connection, "close");
  } else if (http_10) {
    m.set(http::field::connection, "keep-alive");
  }
}

}  // namespace tarnholm::server
