// Directory constants and settings. Start-up makes them, installs them once before the routes are
// built, and from then on every handler reads the same installed settings (read-only: any
// thread may read).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace tarnholm::server {

struct Settings {
  std::filesystem::path resource_root;
  std::filesystem::path ASSETS_DIR, STUB_DIR, TEMPLATES_DIR, VILLAGES_DIR, QUESTS_DIR, CONFIG_DIR,
      CONFIG_PATCH_DIR;
  std::filesystem::path BASE_DIR, MODS_DIR, SAVES_DIR;
  std::string host = "127.0.0.1";
  int port = 5050;
  std::string static_host;                          // first path segment of the asset routes
  std::string api_host;                             // first path segment of the API routes
  std::string secret_key;                           // web session signing key; never printed
  std::int64_t history_interval_seconds = 10 * 60;  // TARNHOLM_HISTORY_MINUTES
};

// Directory constants and host segments from the resource root, the working directory and the
// environment (TARNHOLM_STATIC_HOST, TARNHOLM_API_HOST, TARNHOLM_HISTORY_MINUTES). The key is
// left empty. Throws StartupFailure for a history interval that is not a whole number of minutes.
Settings make_settings(const std::filesystem::path& resource_root,
                       const std::filesystem::path& base_dir);

// TARNHOLM_SECRET_KEY when set; otherwise the key kept in "{saves_dir}/.session-key", created
// with 32 random bytes (mode 0600) on first start. Throws StartupFailure when it cannot.
std::string load_secret_key(const std::filesystem::path& saves_dir);

// The installed settings. set_settings is called before the server is built and never while it
// serves (tests install theirs between servers).
const Settings& settings();
void set_settings(Settings s);

}  // namespace tarnholm::server
