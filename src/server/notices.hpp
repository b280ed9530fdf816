// What a form of the login page did (a restore, an import, a rename), kept here until the login
// page shows it once. Each outcome gets its own id, carried by the redirect that answers its form
// ("/?notice={id}"), so two tabs each learn their own outcome; one whose tab closed before it
// followed the redirect is shown at the next visit of the login page. A few are kept at most.
// Any thread may call: the table has its own lock.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnholm::server {

struct Notice {
  bool ok = false;
  std::string text;             // for the player
  std::string replaced_userid;  // a village restored or imported, for its open game tabs
  std::string replaced_how;     // "restore" or "import"
};

// Keeps `notice` and gives back its id.
std::string keep_notice(Notice notice, std::int64_t now);

// The notice `id` (when given and still kept), then every other one not shown within
// `unclaimed_after` seconds of being kept: each is shown once.
std::vector<Notice> take_notices(std::optional<std::string_view> id, std::int64_t now);

}  // namespace tarnholm::server
