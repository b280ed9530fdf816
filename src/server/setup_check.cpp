// The set-up check page: plays the project's own probe movie in Ruffle against the village the
// player chose on the login page, and says in plain words whether the browser, the server, the
// village and the chosen game client file are ready. Only reads: the page takes the store lock to
// look the village up, and the probe it starts reads the village the way a visit does and sends
// no command batch.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "platform/checkout.hpp"
#include "platform/paths.hpp"
#include "server/client_file.hpp"
#include "server/handlers.hpp"
#include "server/settings.hpp"
#include "server/templates.hpp"
#include "village_store/lists.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::server {
namespace {

constexpr std::string_view probe_file = "tarnholm-probe.swf";

// What puts a missing shipped file back: the player's unpacked folder has no scripts.
std::string reinstall_advice() {
  return platform::run_from_checkout()
             ? "Unpack the server again, or build it again after ./scripts/setup."
             : "Unpack the server again.";
}

bool is_a_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void check_setup(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  const Settings& s = settings();
  const std::string userid = ex.values.get("USERID").value_or("");
  const std::string gameversion =
      ex.values.get("GAMEVERSION").value_or(std::string(default_client));

  TemplateData data;
  data.set(version_variable, std::string(village_store::version_name));
  data.set("static_host", s.static_host);

  const auto saves = store.all_saves_userid(lock);
  const bool known = std::find(saves.begin(), saves.end(), userid) != saves.end();
  if (known) {
    data.set("village", to_template_data(store.save_info(lock, userid)));
    data.set("userid", userid);
  } else {
    data.set("village_problem",
             saves.empty()    ? std::string("You have no village yet. Make one first with \"New "
                                               "village\" on the login page, then check again.")
             : userid.empty() ? std::string("No village was chosen. Pick one on the login page, "
                                            "then check again.")
                              : "No saved village has the id " + userid +
                                    ". Pick one on the login page, then check again.");
  }

  const std::filesystem::path swf_folder = s.ASSETS_DIR / "swf";
  const ClientFileWords client =
      describe_client_file(store.files(), swf_folder, gameversion, "check again");
  data.set("client_state", client.passed ? "passed" : "failed");
  data.set("client_result", client.passed ? "Passed" : "Failed");
  data.set("client_text", client.text);

  const std::filesystem::path probe_folder = s.ASSETS_DIR / "probe";
  const std::string asset_prefix = "/" + s.static_host + "/static/tarnholm/";
  if (is_a_file(probe_folder / probe_file)) {
    data.set("probe_url", asset_prefix + "probe/" + std::string(probe_file));
  } else {
    data.set("probe_missing", "The check movie " + std::string(probe_file) + " is missing from " +
                                  folder_text(probe_folder) + ". " + reinstall_advice());
  }
  data.set("ruffle_url", asset_prefix + "ruffle/");
  // The probe reads these as the game client reads its own; mode=check keeps it from writing.
  // Without a village the movie still shows whether Ruffle runs here.
  std::string vars = "mode=check&api_host=" + percent_encode(s.api_host) +
                     "&GAMEVERSION=" + percent_encode(gameversion);
  if (known) vars += "&USERID=" + percent_encode(userid);
  data.set("flashvars", vars);
  answer_html(ex.response, render_template(s.TEMPLATES_DIR, "check.html", data));
}

}  // namespace tarnholm::server
