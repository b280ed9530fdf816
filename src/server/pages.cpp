// The browser pages and the web session. Every handler here holds the store lock for its whole
// run: the login page rebuilds the store, the new-village page adds to it, the play pages read it,
// and the history, download and import forms of the login page read or replace saves.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "platform/paths.hpp"
#include "server/client_file.hpp"
#include "server/handlers.hpp"
#include "server/settings.hpp"
#include "server/templates.hpp"
#include "server/web_session.hpp"
#include "village_store/history.hpp"
#include "village_store/lists.hpp"
#include "village_store/save_transfer.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::server {
namespace {

const std::string& session_key() { return settings().secret_key; }

std::string version_text() { return std::string(village_store::version_name); }

std::string asset_prefix() { return "/" + settings().static_host + "/static/tarnholm/"; }

bool client_missing(const std::string& gameversion) {
  // A client file name may only name a file inside the swf folder.
  const auto client = client_file_path(settings().ASSETS_DIR / "swf", gameversion);
  std::error_code ec;
  return !client || !std::filesystem::is_regular_file(*client, ec);
}

struct PlayPage {
  std::string_view label;          // "[PLAY]" or "[RUFFLE]"
  std::string_view template_name;  // "play.html" or "ruffle.html"
  bool with_friends;
};

// What the client gets as its start parameters, URL-encoded pairs for flashvars and for Ruffle.
std::string flashvars(std::initializer_list<std::pair<std::string_view, std::string>> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += std::string(name) + "=" + percent_encode(value);
  }
  return out;
}

TemplateData play_page_data(const village_store::StoreLock& lock, const PlayPage& page,
                            const std::string& userid,
                            const std::string& gameversion) TARNHOLM_REQUIRES_STORE {
  const Settings& s = settings();
  TemplateData data;
  boost::json::value summary = village_store::save_info(lock, userid);
  data.set("save_info", to_template_data(summary));
  const std::string server_time = std::to_string(timestamp_now());
  data.set("serverTime", server_time);
  const std::string summary_json = json_for_script(summary);
  std::string friends_json;
  if (page.with_friends) {
    boost::json::value friends = village_store::fb_friends_str(lock, userid);
    data.set("friendsInfo", to_template_data(friends));
    friends_json = json_for_script(friends);
    data.set("friendsInfo_json", friends_json);
  }
  data.set(version_variable, version_text());
  data.set("GAMEVERSION", gameversion);
  data.set("SERVERIP", s.host);
  data.set("static_host", s.static_host);
  // Percent-encoded: a chosen client file name stays one URL path segment ("?", "#" or "/"
  // cannot change what is requested), and a flashvars value one value.
  data.set("client_url", asset_prefix() + "swf/" + percent_encode(gameversion));
  data.set("client_missing", client_missing(gameversion));
  data.set("save_info_json", summary_json);
  std::string vars = flashvars({{"USERID", userid},
                                {"GAMEVERSION", gameversion},
                                {"serverTime", server_time},
                                {"SERVERIP", s.host},
                                {version_variable, version_text()},
                                {"save_info", summary_json}});
  if (page.with_friends) vars += "&friendsInfo=" + percent_encode(friends_json);
  data.set("flashvars", vars);
  const auto client_folder = (std::filesystem::absolute(s.ASSETS_DIR) / "swf").lexically_normal();
  data.set("client_folder", platform::utf8_text(client_folder) +
                                static_cast<char>(std::filesystem::path::preferred_separator));
  return data;
}

void serve_play_page(Exchange& ex, const PlayPage& page) {
  const village_store::StoreLock& lock = hold_store_lock(ex);
  WebSession session = read_web_session(ex.request, session_key());
  write_web_session(ex.response, session, session_key());
  console::print_line("Session: " + session.describe());

  auto userid = session.get("USERID");
  auto gameversion = session.get("GAMEVERSION");
  if (!userid || !gameversion) return redirect(ex.response, "/");
  const auto saves = village_store::all_saves_userid(lock);
  if (std::find(saves.begin(), saves.end(), *userid) == saves.end())
    return redirect(ex.response, "/");

  console::print_line(std::string(page.label) + " USERID: " + *userid);
  console::print_line(std::string(page.label) + " GAMEVERSION: " + *gameversion);
  answer_html(ex.response, render_template(settings().TEMPLATES_DIR, page.template_name,
                                           play_page_data(lock, page, *userid, *gameversion)));
}

// Browsers say which site's page caused a request. Only our own pages, or the player typing the
// address (none), may create villages: "same-site" includes a page on another port of this
// machine, which is not ours. Requests without the mark (older browsers, tools) are served.
bool is_from_own_pages(const Exchange& ex) {
  if (!ex.request.has_header("Sec-Fetch-Site")) return true;
  const std::string site = lower(request_header(ex, "Sec-Fetch-Site"));
  return site == "same-origin" || site == "none";
}

// What the last form of the login page did, kept in the web session until the login page shows
// it once: the redirect after a POST keeps a reload from posting again.
constexpr std::string_view notice_key = "NOTICE";
constexpr std::string_view notice_ok_key = "NOTICE_OK";
// A cookie carries a few kilobytes; a village name may be longer than a notice needs.
constexpr std::size_t notice_limit = 600;

void show_on_login_page(Exchange& ex, bool ok, std::string text) {
  text = shortened(std::move(text), notice_limit);
  WebSession session = read_web_session(ex.request, session_key());
  session.set(notice_key, std::move(text));
  session.set(notice_ok_key, ok ? "yes" : "no");
  write_web_session(ex.response, session, session_key());
  redirect(ex.response, "/");
}

// Each save summary with what its tools on the login page need: its place (form ids) and its
// history, newest first.
boost::json::array saves_with_history(const village_store::StoreLock& lock)
    TARNHOLM_REQUIRES_STORE {
  boost::json::array saves = village_store::all_saves_info(lock);
  std::size_t index = 0;
  for (auto& save : saves) {
    auto& summary = save.as_object();
    summary["index"] = std::to_string(++index);
    boost::json::array history;
    for (const auto& entry : village_store::history_entries(
             lock, summary.at(village_store::summary_key::userid).as_string())) {
      history.push_back(boost::json::object{{"file", entry.file},
                                            {"time", village_store::local_time_text(entry.time)},
                                            {village_store::summary_key::level, entry.level},
                                            {village_store::summary_key::xp, entry.xp}});
    }
    summary["has_history"] = !history.empty();
    summary["history"] = std::move(history);
  }
  return saves;
}

}  // namespace

void login(Exchange& ex) {
  const village_store::StoreLock& lock = hold_store_lock(ex);
  WebSession session = read_web_session(ex.request, session_key());
  session.remove("USERID");
  session.remove("GAMEVERSION");
  const auto notice = session.get(notice_key);
  const bool notice_ok = session.get(notice_ok_key) == "yes";
  session.remove(notice_key);
  session.remove(notice_ok_key);
  // Written after each change, so that every answer below carries the session as it stands.
  write_web_session(ex.response, session, session_key());
  village_store::reload_villages(lock);

  if (ex.request.method == "POST") {
    // A missing field is answered here rather than thrown: the failure path of the HTTP layer
    // drops every header, and the browser must still learn the session as it now stands.
    auto userid = ex.values.form_value("USERID");
    if (!userid) return answer_default_page(ex.response, 400);
    session.set("USERID", *userid);
    write_web_session(ex.response, session, session_key());
    auto gameversion = ex.values.form_value("GAMEVERSION");
    if (!gameversion) return answer_default_page(ex.response, 400);
    session.set("GAMEVERSION", *gameversion);
    write_web_session(ex.response, session, session_key());
    console::print_line("[LOGIN] USERID: " + *userid);
    console::print_line("[LOGIN] GAMEVERSION: " + *gameversion);
    return redirect(ex.response, "/play.html");
  }

  boost::json::value saves = saves_with_history(lock);
  TemplateData data;
  data.set("saves_info", to_template_data(saves));
  data.set("has_saves", !saves.get_array().empty());
  if (notice) {
    data.set("notice", *notice);
    data.set("notice_ok", notice_ok);
  }
  data.set(version_variable, version_text());
  data.set("default_client", std::string(default_client));
  answer_html(ex.response, render_template(settings().TEMPLATES_DIR, "login.html", data));
}

void play(Exchange& ex) { serve_play_page(ex, {"[PLAY]", "play.html", true}); }

void ruffle(Exchange& ex) { serve_play_page(ex, {"[RUFFLE]", "ruffle.html", false}); }

void new_page(Exchange& ex) {
  if (!is_from_own_pages(ex)) return answer_default_page(ex.response, 403);
  const village_store::StoreLock& lock = hold_store_lock(ex);
  WebSession session = read_web_session(ex.request, session_key());
  std::string userid = village_store::new_village(lock);
  session.set("USERID", userid);
  session.set("GAMEVERSION", std::string(default_client));
  write_web_session(ex.response, session, session_key());
  redirect(ex.response, "play.html");
}

}  // namespace tarnholm::server

namespace tarnholm::server {

void restore_village(Exchange& ex) {
  const village_store::StoreLock& lock = hold_store_lock(ex);
  const std::string userid = ex.values.required("USERID");
  const std::string file = ex.values.required("file");
  auto notice = village_store::restore_from_history(lock, userid, file);
  show_on_login_page(ex, notice.ok, std::move(notice.text));
}

void download_village(Exchange& ex) {
  const village_store::StoreLock& lock = hold_store_lock(ex);
  const std::string userid = ex.values.required("USERID");
  try {
    auto download = village_store::export_save(lock, userid);
    answer_attachment(ex.response, std::move(download.bytes), download.file_name);
  } catch (const NotFound&) {
    answer_default_page(ex.response, 404);
  }
}

void import_village(Exchange& ex) {
  const village_store::StoreLock& lock = hold_store_lock(ex);
  auto text = ex.values.form_value("save");
  if (!text) return answer_default_page(ex.response, 400);
  const bool replace = ex.values.form_value("replace") == "yes";
  auto outcome = village_store::import_save(lock, *text, replace);
  using Kind = village_store::ImportOutcome::Kind;
  if (outcome.kind != Kind::asks_to_replace) {
    return show_on_login_page(ex, outcome.kind == Kind::imported, std::move(outcome.text));
  }
  TemplateData data;
  data.set("question", outcome.text);
  data.set("save", *text);
  data.set(version_variable, version_text());
  answer_html(ex.response, render_template(settings().TEMPLATES_DIR, "import.html", data));
}

}  // namespace tarnholm::server
