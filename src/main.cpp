// The start-up sequence and nothing else: each stage in order, marked by its console line. A
// stage that cannot go on ends the process with exit status 1 before anything is served.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <system_error>

#include "common/console.hpp"
#include "common/errors.hpp"
#include "game_config/config_loading.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "program_parts.hpp"
#include "server/command_line.hpp"
#include "server/handlers.hpp"
#include "server/http_server.hpp"
#include "server/resource_root.hpp"
#include "server/routes.hpp"
#include "server/settings.hpp"
#include "village_store/store_object.hpp"

namespace {

using namespace tarnholm;

int run() {
  console::print_line(" [+] Loading basics...");
  if (!platform::set_console_title("Tarnholm Server")) console::print_title("Tarnholm Server");
  const ProgramParts parts = program_parts();
  server::Settings settings = server::make_settings(server::resource_root(), ".");
  village_store::VillageStore store(
      {settings.VILLAGES_DIR, settings.SAVES_DIR, platform::utf8_text(settings.SAVES_DIR)},
      {.interval_seconds = settings.history_interval_seconds}, parts.files);
  // The villages are parsed on the other core while this one loads the configuration; the saves
  // folder is claimed first, so that a second server on it reads nothing there.
  store.read_villages_ahead(store.lock());

  console::print_line(" [+] Loading game config...");
  game_config::load_game_config(
      {settings.CONFIG_DIR, settings.CONFIG_PATCH_DIR, settings.MODS_DIR, &parts.files});

  console::print_line(" [+] Loading players...");
  {
    const auto lock = store.lock();
    store.load_village_template(lock);
    store.claim_saves_folder(lock);
    store.load_saved_villages(lock);
  }

  console::print_line(" [+] Loading server...");
  console::print_line(" [+] Configuring server routes...");
  console::print_line(" [+] Running server...");
  // The key lives in the saves folder, which the village stage has just made sure of. The
  // settings are complete from here on and installed before the server that reads them exists.
  settings.secret_key = server::load_secret_key(settings.SAVES_DIR);
  const std::string address = "http://" + settings.host + ":" + std::to_string(settings.port) + "/";
  const std::string host = settings.host;
  const int port = settings.port;
  server::set_settings(std::move(settings));
  server::HttpServer http(server::route_table(store), port, parts.timeouts, parts.files);

  try {
    http.listen(host, port);
  } catch (const std::system_error&) {
    std::cerr << "Could not listen on " << address
              << ": the address is in use or not available. Stop the other program that uses "
                 "port "
              << port << " and start again." << std::endl;
    return EXIT_FAILURE;
  }
  http.stop_on_signals();
  console::print_line(" * Running on " + address + " (Press CTRL+C to quit)");
  // The port is bound: the page's requests wait in the queue until the server runs.
  if (platform::opens_browser(platform::browser_start())) platform::open_in_browser(address);
  // Returns once every request in progress has finished (its save written) and answered.
  http.run();
  // Everything queued reaches the console before the last line, which ends it.
  console::stop_writer();
  console::print_line(" * Server stopped.");
  return EXIT_SUCCESS;
}

// A double-clicked program's window closes with it: without this the player would never see
// why the server did not start.
void keep_window_open_on_failure(int status) {
  if (status == EXIT_SUCCESS || !platform::console_closes_with_process()) return;
  std::cerr << "\nPress Enter to close this window." << std::endl;
  platform::wait_for_enter();
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_utf8_console();
  if (auto status = server::answer_arguments(argc, argv, std::cout, std::cerr)) return *status;
  platform::turn_off_quick_edit();
  // Requests only queue their console lines: a paused console holds up none of them.
  console::start_writer();
  int status = EXIT_FAILURE;
  try {
    status = run();
  } catch (const std::exception& e) {
    // A failed stage's reason is written, not dropped, whatever the console did before.
    console::stop_writer();
    std::cerr << e.what() << std::endl;
  } catch (...) {
    console::stop_writer();
    std::cerr << "Start-up failed for an unknown reason." << std::endl;
  }
  console::stop_writer();
  keep_window_open_on_failure(status);
  return status;
}
