// Quest maps: the documents the client plays a quest on, read from QUESTS_DIR on every request
// (never cached). Touches no shared state; any thread may call.
#pragma once
#include <boost/json.hpp>
#include <string_view>

namespace tarnholm::server {

struct QuestMap {
  boost::json::value body;  // the parsed document; null when status is 404
  int status;               // 200 or 404
};

// The quest file "{questid}.json" in QUESTS_DIR. An id that is not a plain file name (a path
// separator, "..", NUL, or nothing at all) is answered like a missing map: 404.
// Throws when the file exists but is not valid JSON (the request ends with 500).
QuestMap get_quest_map(std::string_view questid);

}  // namespace tarnholm::server
