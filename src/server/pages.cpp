// The browser pages and the web session. Every handler here holds the store lock for its whole
// run: the login page rebuilds the store, the new-village page adds to it, the play pages read it,
// and the history, download, import and rename forms of the login page read or replace saves (a
// rename as a batch of the game's own name_map command). Their outcomes go through notices.hpp.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "command_engine/command.hpp"
#include "common/clock.hpp"
#include "common/console.hpp"
#include "common/errors.hpp"
#include "common/text.hpp"
#include "platform/paths.hpp"
#include "platform/serving.hpp"
#include "server/client_file.hpp"
#include "server/handlers.hpp"
#include "server/notices.hpp"
#include "server/settings.hpp"
#include "server/templates.hpp"
#include "server/web_session.hpp"
#include "village_store/history.hpp"
#include "village_store/lists.hpp"
#include "village_store/save_file.hpp"
#include "village_store/save_transfer.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::server {
namespace {

const std::string& session_key() { return settings().secret_key; }

std::string version_text() { return std::string(village_store::version_name); }

std::string asset_prefix() { return "/" + settings().static_host + "/static/tarnholm/"; }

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

TemplateData play_page_data(village_store::VillageStore& store,
                            const village_store::StoreLock& lock, const PlayPage& page,
                            const std::string& userid, const std::string& gameversion)
    TARNHOLM_REQUIRES(store.mutex()) {
  const Settings& s = settings();
  TemplateData data;
  boost::json::value summary = store.save_info(lock, userid);
  data.set("save_info", to_template_data(summary));
  const std::string server_time = std::to_string(timestamp_now());
  data.set("serverTime", server_time);
  const std::string summary_json = json_for_script(summary);
  std::string friends_json;
  if (page.with_friends) {
    boost::json::value friends = store.fb_friends_str(lock, userid);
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
  // The play page shows what is wrong with the client file in place of a movie that cannot play.
  const std::filesystem::path swf_folder = s.ASSETS_DIR / "swf";
  const ClientFileWords client =
      describe_client_file(store.files(), swf_folder, gameversion, "reload this page");
  data.set("client_url",
           asset_prefix() + "swf/" + percent_encode(client_name_used(swf_folder, gameversion)));
  data.set("client_missing", !client.passed);
  data.set("client_title", client.title);
  data.set("client_text", client.text);
  data.set("userid", userid);
  data.set("check_query", flashvars({{"USERID", userid}, {"GAMEVERSION", gameversion}}));
  data.set("save_info_json", summary_json);
  std::string vars = flashvars({{"USERID", userid},
                                {"GAMEVERSION", gameversion},
                                {"serverTime", server_time},
                                {"SERVERIP", s.host},
                                {version_variable, version_text()},
                                {"save_info", summary_json}});
  if (page.with_friends) vars += "&friendsInfo=" + percent_encode(friends_json);
  data.set("flashvars", vars);
  return data;
}

void serve_play_page(Exchange& ex, village_store::VillageStore& store, const PlayPage& page) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  WebSession session = read_web_session(ex.request, session_key());
  write_web_session(ex.response, session, session_key());
  console::print_line("Session: " + session.describe());

  auto userid = session.get("USERID");
  auto gameversion = session.get("GAMEVERSION");
  if (!userid || !gameversion) return redirect(ex.response, "/");
  const auto saves = store.all_saves_userid(lock);
  if (std::find(saves.begin(), saves.end(), *userid) == saves.end())
    return redirect(ex.response, "/");

  console::print_line(std::string(page.label) + " USERID: " + console_value(*userid));
  console::print_line(std::string(page.label) + " GAMEVERSION: " + console_value(*gameversion));
  answer_html(ex.response,
              render_template(settings().TEMPLATES_DIR, page.template_name,
                              play_page_data(store, lock, page, *userid, *gameversion)));
}

// Browsers say which site's page caused a request. Only our own pages, or the player typing the
// address (none), may create villages: "same-site" includes a page on another port of this
// machine, which is not ours. Requests without the mark (older browsers, tools) are served; a
// request with two marks is not a browser's, and either could be the one that counts: refused.
bool is_from_own_pages(const Exchange& ex) {
  const std::size_t marks = ex.request.headers.count("Sec-Fetch-Site");
  if (marks == 0) return true;
  if (marks > 1) return false;
  const std::string site = lower(request_header(ex, "Sec-Fetch-Site"));
  return site == "same-origin" || site == "none";
}

// The outcome of a form of the login page, shown by the login page the redirect leads to: the
// redirect after a POST keeps a reload or Back from posting again.
// A village name may be longer than a notice needs.
constexpr std::size_t notice_limit = 600;

// The village a restore or an import replaced: the login page tells this browser's game tabs of
// it, so that an old one stops before it sends a move.
struct Replaced {
  std::string userid;  // empty: nothing was replaced
  std::string_view how;
};

void show_on_login_page(Exchange& ex, bool ok, std::string text, Replaced replaced = {}) {
  const std::string id = keep_notice({ok, shortened(std::move(text), notice_limit),
                                      std::move(replaced.userid), std::string(replaced.how)},
                                     timestamp_now());
  redirect(ex.response, "/?notice=" + id);
}

// When the save file of `userid` was last written: by the game's last batch, as a rule.
std::optional<std::int64_t> last_written(const village_store::VillageStore& store,
                                         std::string_view userid) {
  auto& files = store.files();
  const auto file = files.open_for_reading(
      village_store::entry_path(store.paths().saves_dir, village_store::save_file_name(userid)),
      nullptr);
  if (!file) return std::nullopt;
  const auto status = files.status_of(*file);
  if (!status) return std::nullopt;
  return status->mtime_seconds;
}

// Which version of the save file of `userid` is on disk now: a rewrite gives another.
std::string save_fingerprint(const village_store::VillageStore& store, std::string_view userid) {
  auto& files = store.files();
  std::shared_ptr<const platform::OpenFile> file;
  try {
    file = files.open_for_reading(
        village_store::entry_path(store.paths().saves_dir, village_store::save_file_name(userid)),
        nullptr);
  } catch (const RequestFailure&) {
    // no save can have that name
  }
  const auto status = file ? files.status_of(*file) : std::nullopt;
  if (!status) return "none";
  return std::to_string(status->size) + "-" + std::to_string(status->mtime_seconds) + "." +
         std::to_string(status->mtime_nanoseconds);
}

// Each save summary with what its tools on the login page need: its place (form ids) and its
// history, newest first.
boost::json::array saves_with_history(village_store::VillageStore& store,
                                      const village_store::StoreLock& lock)
    TARNHOLM_REQUIRES(store.mutex()) {
  boost::json::array saves = store.all_saves_info(lock);
  std::size_t index = 0;
  for (auto& save : saves) {
    auto& summary = save.as_object();
    summary["index"] = std::to_string(++index);
    boost::json::array history;
    for (const auto& entry :
         store.history_entries(lock, summary.at(village_store::summary_key::userid).as_string())) {
      history.push_back(boost::json::object{{"file", entry.file},
                                            {"time", village_store::local_time_text(entry.time)},
                                            {village_store::summary_key::level, entry.level},
                                            {village_store::summary_key::xp, entry.xp}});
    }
    if (const auto played =
            last_written(store, summary.at(village_store::summary_key::userid).as_string()))
      summary["last_played"] = village_store::local_time_text(*played);
    // Inside a history row, level and xp are the row's: the restore question names both.
    boost::json::value current_level = summary.at(village_store::summary_key::level);
    boost::json::value current_xp = summary.at(village_store::summary_key::xp);
    summary["current_level"] = std::move(current_level);
    summary["current_xp"] = std::move(current_xp);
    summary["has_history"] = !history.empty();
    summary["history"] = std::move(history);
  }
  return saves;
}

// A village name as a player typed it, without the blanks around it; nothing when it is longer
// than a name on the login page can sensibly be.
constexpr std::size_t village_name_limit = 200;  // bytes; the form allows 60 characters
std::optional<std::string> village_name(std::string_view typed) {
  const std::string_view name = trim(typed);
  if (name.size() > village_name_limit) return std::nullopt;
  return std::string(name);
}

// A batch of one command, as the client would send it: a change made from a page goes through
// the same rules, console lines and crash-safe write as the game's own.
boost::json::value one_command_batch(std::string_view cmd, boost::json::array args) {
  return boost::json::object{{"ts", timestamp_now()},
                             {"first_number", 0},
                             {"accessToken", ""},
                             {"tries", 0},
                             {"publishActions", 0},
                             {"commands", boost::json::array{boost::json::object{
                                              {"cmd", cmd}, {"args", std::move(args)}}}}};
}

}  // namespace

void login(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  WebSession session = read_web_session(ex.request, session_key());
  session.remove("USERID");
  session.remove("GAMEVERSION");
  // Written after each change, so that every answer below carries the session as it stands.
  write_web_session(ex.response, session, session_key());
  // A folder that cannot be read leaves the villages in memory as they are; the page says why.
  const auto reload_problem = store.reload_villages(lock);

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
    console::print_line("[LOGIN] USERID: " + console_value(*userid));
    console::print_line("[LOGIN] GAMEVERSION: " + console_value(*gameversion));
    return redirect(ex.response, "/play.html");
  }

  boost::json::value saves = saves_with_history(store, lock);
  TemplateData data;
  data.set("saves_info", to_template_data(saves));
  data.set("has_saves", !saves.get_array().empty());
  TemplateData notices{TemplateData::type::list};
  for (auto& notice : take_notices(ex.values.get("notice"), timestamp_now())) {
    TemplateData shown;
    shown.set("text", notice.text);
    shown.set("ok", notice.ok);
    shown.set("replaced", notice.replaced_userid);
    shown.set("replaced_how", notice.replaced_how);
    notices.push_back(shown);
  }
  if (reload_problem) {
    TemplateData shown;
    shown.set("text", "The saves folder could not be read again: " + *reload_problem +
                          " The villages shown are those the server holds; each is written again "
                          "with its next move.");
    shown.set("ok", false);
    notices.push_back(shown);
  }
  data.set("notices", notices);
  data.set(version_variable, version_text());
  data.set("default_client", std::string(default_client));
  data.set("new_village_name", store.new_village_name(lock));
  answer_html(ex.response, render_template(settings().TEMPLATES_DIR, "login.html", data));
}

void play(Exchange& ex, village_store::VillageStore& store) {
  serve_play_page(ex, store, {"[PLAY]", "play.html", true});
}

void ruffle(Exchange& ex, village_store::VillageStore& store) {
  serve_play_page(ex, store, {"[RUFFLE]", "ruffle.html", false});
}

void new_page(Exchange& ex, village_store::VillageStore& store) {
  if (!is_from_own_pages(ex)) {
    return answer_refused_browser(ex.response,
                                  "http://127.0.0.1:" + std::to_string(settings().port) + "/",
                                  Refusal::other_site);
  }
  const auto name = village_name(ex.values.get("village_name").value_or(""));
  if (!name) return answer_default_page(ex.response, 400);
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  WebSession session = read_web_session(ex.request, session_key());
  std::string userid = store.new_village(lock, *name);
  session.set("USERID", userid);
  session.set("GAMEVERSION", std::string(default_client));
  write_web_session(ex.response, session, session_key());
  redirect(ex.response, "play.html");
}

}  // namespace tarnholm::server

namespace tarnholm::server {

void restore_village(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  const std::string userid = ex.values.required("USERID");
  const std::string file = ex.values.required("file");
  auto notice = store.restore_from_history(lock, userid, file);
  show_on_login_page(ex, notice.ok, std::move(notice.text),
                     Replaced{notice.ok ? userid : std::string(), "restore"});
}

void rename_village(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  const std::string userid = ex.values.required("USERID");
  const auto name = village_name(ex.values.required("village_name"));
  std::string old_name;
  std::int64_t home = 0;
  {
    const auto village = store.read_session(lock, userid);
    if (!village)
      return show_on_login_page(ex, false, "Nothing was renamed: that village is gone.");
    old_name = village_store::default_map_name(*village);
    home = village_store::default_map_of(*village);
  }
  if (!name || name->empty()) {
    return show_on_login_page(ex, false,
                              "Nothing was renamed: write a new name of at most 60 letters.");
  }
  const auto save_path =
      village_store::entry_path(store.paths().saves_dir, village_store::save_file_name(userid));
  try {
    std::error_code ec;
    if (std::filesystem::is_regular_file(save_path, ec))
      store.keep_in_history(lock, userid, save_path, timestamp_now());
    command_engine::command(store, lock, userid, one_command_batch("name_map", {home, *name}));
  } catch (const std::exception& e) {
    std::cerr << console::visible_controls("Could not rename the village '" + userid +
                                           "': " + e.what())
              << std::endl;
    return show_on_login_page(ex, false,
                              "Nothing was renamed: the village could not be saved. The server "
                              "window says why.");
  }
  show_on_login_page(
      ex, true,
      old_name + " is now called " + *name + ". Its version before is kept in its history.");
}

void village_summary(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  const std::string userid = ex.values.required("USERID");
  const auto saves = store.all_saves_userid(lock);
  if (std::find(saves.begin(), saves.end(), userid) == saves.end())
    return answer_default_page(ex.response, 404);
  answer_json(ex.response, store.save_info(lock, userid));
}

void download_village(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  const std::string userid = ex.values.required("USERID");
  try {
    auto download = store.export_save(lock, userid);
    answer_attachment(ex.response, std::move(download.bytes), download.file_name);
  } catch (const NotFound&) {
    answer_default_page(ex.response, 404);
  }
}

void import_village(Exchange& ex, village_store::VillageStore& store) {
  const village_store::StoreLock& lock = hold_store_lock(ex, store);
  auto text = ex.values.form_value("save");
  if (!text) return answer_default_page(ex.response, 400);
  const bool replace = ex.values.form_value("replace") == "yes";
  // The answer to a question asked about the village as it was then: Back and Replace again, or
  // a second tab, must not replace what has changed since (that file already imported, say).
  if (replace) {
    const auto asked_about = ex.values.form_value("USERID");
    const auto asked_at = ex.values.form_value("replaces");
    if (asked_about && asked_at && *asked_at != save_fingerprint(store, *asked_about)) {
      return show_on_login_page(ex, false,
                                "Nothing was imported: the village changed since you were asked "
                                "(that file may be imported already). Import the file again to "
                                "be asked about the village as it is now.");
    }
  }
  auto outcome = store.import_save(lock, *text, replace);
  using Kind = village_store::ImportOutcome::Kind;
  if (outcome.kind != Kind::asks_to_replace) {
    return show_on_login_page(ex, outcome.kind == Kind::imported, std::move(outcome.text),
                              Replaced{std::move(outcome.userid), "import"});
  }
  TemplateData data;
  data.set("question", outcome.text);
  data.set("save", *text);
  data.set("userid", outcome.userid);
  data.set("replaces", save_fingerprint(store, outcome.userid));
  data.set(version_variable, version_text());
  answer_html(ex.response, render_template(settings().TEMPLATES_DIR, "import.html", data));
}

}  // namespace tarnholm::server
