// The command line: the server takes no arguments to run; "--help" and "--version" answer and
// end the process, anything else is refused. Called by main before start-up, on its one thread.
#pragma once
#include <optional>
#include <ostream>

namespace tarnholm::server {

// The exit status when the arguments were answered here (0 for --help and --version, 2 for
// anything else, with a one-line error on `err`); nothing when there are no arguments and the
// server should start.
std::optional<int> answer_arguments(int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err);

}  // namespace tarnholm::server
