// Placeholder: answers 501 until this group of handlers is built.
#include <httplib.h>
#include "server/handlers.hpp"

namespace tarnholm::server {

void login(Exchange& ex) { ex.response.status = 501; }
void play(Exchange& ex) { ex.response.status = 501; }
void ruffle(Exchange& ex) { ex.response.status = 501; }
void new_page(Exchange& ex) { ex.response.status = 501; }

}  // namespace tarnholm::server
