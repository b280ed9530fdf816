#include "server/settings.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "common/errors.hpp"

namespace tarnholm::server {
namespace {

constexpr const char* kDefaultStaticHost = "static.tarnholm.local";
constexpr const char* kDefaultApiHost = "api.tarnholm.local";
constexpr std::size_t kKeyBytes = 32;

std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : fallback;
}

// A key that others can read lets them forge the player's session: the file is made owner-only.
void tighten_key_file(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0) return;
  std::cerr << "The session key file '" << file.string()
            << "' could be read by other users; it is now readable by its owner only."
            << std::endl;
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
    throw StartupFailure("Could not read the session key file '" + file.string() +
                         "'. Remove it and start again to make a new key.");
  }
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (key.empty()) {
    throw StartupFailure("The session key file '" + file.string() +
                         "' is empty. Remove it and start again to make a new key.");
  }
  return key;
}

// O_EXCL: when two starts race, exactly one creates the key and the other reads it; mode 0600
// from the first byte, so the key is never readable by others even for a moment.
std::string create_key_file(const std::filesystem::path& file) {
  unsigned char bytes[kKeyBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw StartupFailure("Could not generate a session key (no random source).");
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return read_key_file(file);
    throw StartupFailure("Could not create the session key file '" + file.string() +
                         "': " + std::strerror(errno) + ".");
  }
  std::size_t written = 0;
  while (written < sizeof bytes) {
    ssize_t n = ::write(fd, bytes + written, sizeof bytes - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(file.c_str());
      throw StartupFailure("Could not write the session key file '" + file.string() +
                           "': " + std::strerror(err) + ".");
    }
    written += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Written during start-up before the server listens (or by a test between servers), then only
// read by the pool threads: no lock needed.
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
  if (const char* key = std::getenv("TARNHOLM_SECRET_KEY"); key != nullptr && *key != '\0') {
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
