#include "server/settings.hpp"

#include <fstream>
#include <iostream>
#include <iterator>

#include "common/errors.hpp"
#include "platform/console.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace tarnholm::server {
namespace {

constexpr const char* kDefaultStaticHost = "static.tarnholm.local";
constexpr const char* kDefaultApiHost = "api.tarnholm.local";
constexpr std::size_t kKeyBytes = 32;

std::string env_or(const char* name, const char* fallback) {
  std::string value = platform::environment_text(name);
  return value.empty() ? fallback : value;
}

// A key that others can read lets them forge the player's session: the file is made owner-only.
void tighten_key_file(const std::filesystem::path& file) {
  if (!platform::restrict_to_owner(file)) return;
  std::cerr << "The session key file '" << platform::utf8_text(file)
            << "' could be read by other users; it is now readable by its owner only." << std::endl;
}

// Whole minutes, at most a year; 0 keeps a copy before every replacement of a save.
std::int64_t history_minutes() {
  const std::string text = env_or("TARNHOLM_HISTORY_MINUTES", "10");
  constexpr std::int64_t most = 366 * 24 * 60;
  std::int64_t minutes = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || minutes > most) {
      minutes = most + 1;
      break;
    }
    minutes = minutes * 10 + (c - '0');
  }
  if (minutes > most) {
    throw StartupFailure("TARNHOLM_HISTORY_MINUTES must be a whole number of minutes (0 to " +
                         std::to_string(most) + "), not '" + text + "'.");
  }
  return minutes;
}

std::string read_key_file(const std::filesystem::path& file) {
  tighten_key_file(file);
  std::error_code ec;
  std::ifstream in;
  if (std::filesystem::is_regular_file(file, ec)) in.open(file, std::ios::binary);
  if (!in) {
    throw StartupFailure("Could not read the session key file '" + platform::utf8_text(file) +
                         "'. Remove it and start again to make a new key.");
  }
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (key.empty()) {
    throw StartupFailure("The session key file '" + platform::utf8_text(file) +
                         "' is empty. Remove it and start again to make a new key.");
  }
  return key;
}

// Created exclusively: when two starts race, exactly one creates the key and the other reads
// it. Owner-only from the first byte, so the key is never readable by others even for a moment.
std::string create_key_file(const std::filesystem::path& file) {
  unsigned char bytes[kKeyBytes];
  try {
    platform::random_bytes(bytes);
  } catch (const std::runtime_error&) {
    throw StartupFailure("Could not generate a session key (no random source).");
  }
  const std::string key(reinterpret_cast<const char*>(bytes), sizeof bytes);
  try {
    if (!platform::create_private_file(file, key)) return read_key_file(file);
  } catch (const platform::FileError& e) {
    throw StartupFailure("Could not create the session key file '" + platform::utf8_text(file) +
                         "' (" + e.step + "): " + e.what() + ".");
  }
  return key;
}

// Written before the server is built (start-up, or a test between servers), then only read by
// the request threads, which start after it: no lock needed.
Settings current_settings;

}  // namespace

Settings make_settings(const std::filesystem::path& resource_root,
                       const std::filesystem::path& base_dir) {
  Settings s;
  s.resource_root = resource_root;
  s.ASSETS_DIR = resource_root / "assets";
  s.STUB_DIR = resource_root / "stub";
  s.TEMPLATES_DIR = resource_root / "templates";
  s.VILLAGES_DIR = resource_root / "villages";
  s.QUESTS_DIR = s.VILLAGES_DIR / "quests";
  s.CONFIG_DIR = resource_root / "config";
  s.CONFIG_PATCH_DIR = s.CONFIG_DIR / "patch";
  s.BASE_DIR = base_dir;
  s.MODS_DIR = base_dir / "mods";
  s.SAVES_DIR = base_dir / "saves";
  s.static_host = env_or("TARNHOLM_STATIC_HOST", kDefaultStaticHost);
  s.api_host = env_or("TARNHOLM_API_HOST", kDefaultApiHost);
  s.history_interval_seconds = history_minutes() * 60;
  return s;
}

std::string load_secret_key(const std::filesystem::path& saves_dir) {
  if (std::string key = platform::environment_text("TARNHOLM_SECRET_KEY"); !key.empty()) {
    return key;
  }
  const auto file = saves_dir / ".session-key";
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return read_key_file(file);
  return create_key_file(file);
}

const Settings& settings() { return current_settings; }

void set_settings(Settings s) { current_settings = std::move(s); }

}  // namespace tarnholm::server
