// Every route handler, by the route table's names. Each file of src/server that implements a
// group says which handlers take the store lock.
#pragma once

#include "server/http.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::server {

// Takes the store lock for the rest of the request: it is released only after the request's
// access-log line is printed, so no other locked request's console output can come between.
// The StoreLock it gives back is what the store's functions ask for.
inline const village_store::StoreLock& hold_store_lock(Exchange& ex,
                                                       village_store::VillageStore& store)
    TARNHOLM_ASSERT_CAPABILITY(store.mutex()) {
  return ex.held_until_logged.hold_store_lock(store);
}

// A handler that works on the store main built, which the route table hands it.
using StoreHandler = void (*)(Exchange& ex, village_store::VillageStore& store);

// Browser pages and the web session (pages.cpp). All take the store lock.
void login(Exchange& ex, village_store::VillageStore& store);
void play(Exchange& ex, village_store::VillageStore& store);
void ruffle(Exchange& ex, village_store::VillageStore& store);
void new_page(Exchange& ex, village_store::VillageStore& store);  // "/new.html"
// The login page's tools for each village (pages.cpp). All take the store lock.
void restore_village(
    Exchange& ex,
    village_store::VillageStore& store);  // POST: USERID and the history file to put back
void rename_village(
    Exchange& ex,
    village_store::VillageStore& store);  // POST: USERID and the new name, as a name_map batch
void village_summary(Exchange& ex,
                     village_store::VillageStore&
                         store);  // GET: USERID; name, level and XP as JSON, for a play page
void download_village(
    Exchange& ex,
    village_store::VillageStore& store);  // GET: USERID; the save file as an attachment
void import_village(
    Exchange& ex,
    village_store::VillageStore& store);  // POST: the save file's text, and "replace" once asked
// The set-up check page (setup_check.cpp), GET: USERID and GAMEVERSION as the login form has
// them. Takes the store lock; writes nothing.
void check_setup(Exchange& ex, village_store::VillageStore& store);

// Static content (static_files.cpp), read through the file system the route table hands them.
// No lock: files only.
using FileHandler = void (*)(Exchange& ex, platform::FileSystem& files);
void crossdomain(Exchange& ex, platform::FileSystem& files);
void images(Exchange& ex, platform::FileSystem& files);
void css(Exchange& ex, platform::FileSystem& files);
void scripts(Exchange& ex, platform::FileSystem& files);  // the pages' shared scripts, /js/
void similar_05122012_projectiles(Exchange& ex, platform::FileSystem& files);
void similar_05122012_magicParticles(Exchange& ex, platform::FileSystem& files);
void similar_05122012_dynamic(Exchange& ex, platform::FileSystem& files);
void static_assets_loader(Exchange& ex, platform::FileSystem& files);

// Reporting, configuration and ranking (api_reports.cpp). No lock.
void track_game_status_response(Exchange& ex);
void get_game_config_response(Exchange& ex);
void sync_error_track_response(Exchange& ex);
void flash_sync_error_response(Exchange& ex);
void get_continent_ranking_response(Exchange& ex);

// Player info (api_player_info.cpp) and command batches (api_command.cpp). Both take the lock.
void get_player_info_response(Exchange& ex, village_store::VillageStore& store);
void command_response(Exchange& ex, village_store::VillageStore& store);

}  // namespace tarnholm::server
