// The route table: every route the server answers, in registration order. Read top to bottom,
// it is the list of what the server serves. Built from the installed settings (host segments);
// the handlers that work on villages get `store`, which must outlive the table.
#pragma once
#include <vector>

#include "server/http.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::server {

std::vector<Route> route_table(village_store::VillageStore& store);

}  // namespace tarnholm::server
