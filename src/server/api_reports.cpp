// Placeholder: answers 501 until this group of handlers is built.
#include <httplib.h>
#include "server/handlers.hpp"

namespace tarnholm::server {

void track_game_status_response(Exchange& ex) { ex.response.status = 501; }
void get_game_config_response(Exchange& ex) { ex.response.status = 501; }
void sync_error_track_response(Exchange& ex) { ex.response.status = 501; }
void flash_sync_error_response(Exchange& ex) { ex.response.status = 501; }
void get_continent_ranking_response(Exchange& ex) { ex.response.status = 501; }

void prepare_game_config_answer() {}

}  // namespace tarnholm::server
