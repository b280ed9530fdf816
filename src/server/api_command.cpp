// Placeholder: answers 501 until this group of handlers is built.
#include <httplib.h>
#include "server/handlers.hpp"

namespace tarnholm::server {

void command_response(Exchange& ex) { ex.response.status = 501; }

}  // namespace tarnholm::server
