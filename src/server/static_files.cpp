// Placeholder: answers 501 until this group of handlers is built.
#include <httplib.h>
#include "server/handlers.hpp"

namespace tarnholm::server {

void crossdomain(Exchange& ex) { ex.response.status = 501; }
void images(Exchange& ex) { ex.response.status = 501; }
void css(Exchange& ex) { ex.response.status = 501; }
void similar_05122012_projectiles(Exchange& ex) { ex.response.status = 501; }
void similar_05122012_magicParticles(Exchange& ex) { ex.response.status = 501; }
void similar_05122012_dynamic(Exchange& ex) { ex.response.status = 501; }
void static_assets_loader(Exchange& ex) { ex.response.status = 501; }

}  // namespace tarnholm::server
