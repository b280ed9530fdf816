// Failures that end a request with a chosen status. Thrown by any layer; the HTTP layer turns
// BadRequest into 400, NotFound into 404, OverLimit into its own status and every other
// exception into 500.
#pragma once
#include <stdexcept>
#include <string>

namespace tarnholm {

// A required request value is missing (400).
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The thing asked for does not exist or may not be served (404, empty body).
struct NotFound : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A request beyond one of the server's limits (413 for a body, 414 for an address): what() is
// the sentence its error page shows, naming the limit.
struct OverLimit : std::runtime_error {
  OverLimit(int status_code, const std::string& sentence)
      : std::runtime_error(sentence), status(status_code) {}
  int status;
};

// Anything wrong with the request's data or the records it touches (500).
struct RequestFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A start-up stage cannot go on: the process ends with exit status 1 and this message on stderr.
struct StartupFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tarnholm
