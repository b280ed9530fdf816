/*
 * Builds the server's route list by pairing methods and paths with handlers, wrapping those that
 * need the store or its files so that all fit one Handler shape. The game's paths are put together
 * from the installed settings, so these must be set before the table is built; a later change does
 * not reach a table already made.
 */
#include "server/routes.hpp"

#include "server/handlers.hpp"
#include "server/settings.hpp"

namespace tarnholm::server {

std::vector<Route> route_table(village_store::VillageStore& store) {
  // The host names are the first segment of the path: a static host "h" gives asset paths that
  // start with "/h/static/tarnholm/".
  const std::string S = "/" + settings().static_host;
  const std::string A = "/" + settings().api_host;
  const std::string assets = S + "/static/tarnholm/";
  const std::string api = A + "/appsfb/tarnholmdev/srvtarnholm/";
  using M = std::vector<std::string>;
  const M get{"GET"}, post{"POST"}, get_post{"GET", "POST"};
  const auto on_store = [&store](StoreHandler handler) -> Handler {
    // The handler is captured by value because the parameter is gone once on_store returns; the
    // store is captured by reference, so every request works on the same one.
    return [&store, handler](Exchange& ex) { handler(ex, store); };
  };
  // The static files go through the store's file system: one file system for the whole server.
  const auto on_files = [&store](FileHandler handler) -> Handler {
    return [&store, handler](Exchange& ex) { handler(ex, store.files()); };
  };

  // The three exact .swf paths also lie under the `assets` prefix, so they stand before its entry;
  // a lookup that takes the first match would otherwise never reach them. Handlers listed without
  // a wrapper take the Exchange alone and get no store from here.
  return {
      {get_post, "/", false, "login", on_store(login)},
      {get, "/play.html", false, "play", on_store(play)},
      {get, "/ruffle.html", false, "ruffle", on_store(ruffle)},
      {get, "/new.html", false, "new", on_store(new_page)},
      {post, "/restore", false, "restore_village", on_store(restore_village)},
      {get, "/download", false, "download_village", on_store(download_village)},
      {post, "/rename", false, "rename_village", on_store(rename_village)},
      {get, "/village.json", false, "village_summary", on_store(village_summary)},
      {post, "/import", false, "import_village", on_store(import_village)},
      {get, "/check.html", false, "check_setup", on_store(check_setup)},
      {get, "/crossdomain.xml", false, "crossdomain", on_files(crossdomain)},
      {get, "/img/", true, "images", on_files(images)},
      {get, "/css/", true, "css", on_files(css)},
      {get, "/js/", true, "scripts", on_files(scripts)},
      {get, assets + "swf/05122012_projectiles.swf", false, "similar_05122012_projectiles",
       on_files(similar_05122012_projectiles)},
      {get, assets + "swf/05122012_magicParticles.swf", false, "similar_05122012_magicParticles",
       on_files(similar_05122012_magicParticles)},
      {get, assets + "swf/05122012_dynamic.swf", false, "similar_05122012_dynamic",
       on_files(similar_05122012_dynamic)},
      {get, assets, true, "static_assets_loader", on_files(static_assets_loader)},
      {post, api + "track_game_status.php", false, "track_game_status_response",
       track_game_status_response},
      {get_post, api + "get_game_config.php", false, "get_game_config_response",
       get_game_config_response},
      {post, api + "get_player_info.php", false, "get_player_info_response",
       on_store(get_player_info_response)},
      {post, api + "sync_error_track.php", false, "sync_error_track_response",
       sync_error_track_response},
      {get, "/null", false, "flash_sync_error_response", flash_sync_error_response},
      {post, api + "command.php", false, "command_response", on_store(command_response)},
      {get, api + "get_continent_ranking.php", false, "get_continent_ranking_response",
       get_continent_ranking_response},
  };
}

}  // namespace tarnholm::server
