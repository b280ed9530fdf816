// The route table: every route the server answers, in registration order. Read top to bottom,
// it is the list of what the server serves. Built from the installed settings (host segments).
#pragma once
#include <vector>

#include "server/http.hpp"

namespace tarnholm::server {

std::vector<Route> route_table();

}  // namespace tarnholm::server
