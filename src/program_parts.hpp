// What sets one program built from main.cpp apart from another: the file system its store and
// static files go through and its connection timeouts. The players' server takes the system's
// files and the usual timeouts (program_parts.cpp); the test server links its own definition
// instead (tests/support/test_server_parts.cpp), and nothing else defines it. Called once by main,
// on the start-up thread, before anything is loaded.
#pragma once
#include "platform/file_system.hpp"
#include "server/http_server.hpp"

namespace tarnholm {

struct ProgramParts {
  platform::FileSystem& files;
  server::ConnectionTimeouts timeouts;
};

ProgramParts program_parts();

}  // namespace tarnholm
