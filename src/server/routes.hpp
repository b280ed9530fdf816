// The route table: every route the server answers, in registration order. Read top to bottom,
// it is the list of what the server serves.
#pragma once
#include <vector>

#include "server/http.hpp"
#include "server/settings.hpp"

namespace tarnholm::server {

std::vector<Route> route_table(const Settings& settings);

}  // namespace tarnholm::server
