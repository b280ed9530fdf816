/*
 * Checks how settings are built from two folders and the environment, and where the session key
 * comes from. The tests call make_settings(), resource_root() and load_secret_key() directly, with
 * no server running. A key in TARNHOLM_SECRET_KEY wins; otherwise the file .session-key in the
 * given folder is read, or made if there is none. Environment variables belong to the whole
 * process, so ScopedEnv pins the ones a test depends on and puts them back when its scope ends.
 */
#include "server/settings.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/errors.hpp"
#include "server/resource_root.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::server {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change below, because setenv and unsetenv may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  // Empty when the variable was not set, which is not the same as set to an empty string: the
  // destructor then unsets it.
  std::optional<std::string> old_;
};

using TempDir = testing_support::TempFolder;

TEST(Settings, DirectoriesHangOffTheResourceRootOrTheWorkingDirectory) {
  ScopedEnv no_static("TARNHOLM_STATIC_HOST", nullptr);
  ScopedEnv no_api("TARNHOLM_API_HOST", nullptr);
  const Settings s = make_settings("/opt/pack", ".");
  const std::vector<std::pair<fs::path, std::string>> expected = {
      {s.ASSETS_DIR, "/opt/pack/assets"},
      {s.STUB_DIR, "/opt/pack/stub"},
      {s.TEMPLATES_DIR, "/opt/pack/templates"},
      {s.VILLAGES_DIR, "/opt/pack/villages"},
      {s.QUESTS_DIR, "/opt/pack/villages/quests"},
      {s.CONFIG_DIR, "/opt/pack/config"},
      {s.CONFIG_PATCH_DIR, "/opt/pack/config/patch"},
      {s.BASE_DIR, "."},
      {s.MODS_DIR, "./mods"},
      {s.SAVES_DIR, "./saves"},
  };
  // Compared as text, not as paths, so "./mods" and "mods" would count as different.
  for (const auto& [dir, text] : expected) EXPECT_EQ(dir.string(), text);
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.port, 5050);
  EXPECT_EQ(s.static_host, "static.tarnholm.local");
  EXPECT_EQ(s.api_host, "api.tarnholm.local");
  EXPECT_EQ(s.secret_key, "");
}

TEST(Settings, HostSegmentsAndResourceRootComeFromTheEnvironment) {
  {
    ScopedEnv s("TARNHOLM_STATIC_HOST", "cdn.example");
    ScopedEnv a("TARNHOLM_API_HOST", "game.example");
    ScopedEnv r("TARNHOLM_RESOURCE_ROOT", "/tmp/unpacked");
    // Only the resource root moves with the variable; the saves stay under the base folder passed
    // as the second argument.
    const Settings settings = make_settings(resource_root(), ".");
    EXPECT_EQ(settings.static_host, "cdn.example");
    EXPECT_EQ(settings.api_host, "game.example");
    EXPECT_EQ(settings.CONFIG_DIR.string(), "/tmp/unpacked/config");
    EXPECT_EQ(settings.SAVES_DIR.string(), "./saves");
  }
  // The block above has ended and undone its own changes. The second call must see the new
  // environment, so resource_root() cannot keep its first answer.
  ScopedEnv r("TARNHOLM_RESOURCE_ROOT", nullptr);
  EXPECT_EQ(resource_root().string(), ".");
}

TEST(SecretKey, IsMadeOnceWithOwnerOnlyAccessThenReadBack) {
  // A key in the environment would be used instead, and no file would be made.
  ScopedEnv no_key("TARNHOLM_SECRET_KEY", nullptr);
  TempDir dir;
  const std::string first = load_secret_key(dir.path());
  const fs::path file = dir.path() / ".session-key";
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(load_secret_key(dir.path()), first);

  // A second folder gets a different key, so the key is neither a constant nor shared within the
  // process.
  TempDir other;
  EXPECT_NE(load_secret_key(other.path()), first);
}

// A key file others can read is made owner-only, with one line saying so; one that is already
// owner-only is read silently. The key itself is kept either way.
TEST(SecretKey, AKeyFileOthersCanReadIsTightenedWithOneLine) {
  ScopedEnv no_key("TARNHOLM_SECRET_KEY", nullptr);
  const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
  const struct {
    fs::perms mode;
    bool warned;
  } cases[] = {
      {owner_only | fs::perms::group_read, true},
      {owner_only | fs::perms::others_read | fs::perms::others_write, true},
      {fs::perms::all, true},
      {owner_only, false},
      {fs::perms::owner_read, false},
  };
  for (const auto& c : cases) {
    // Shown in decimal on a failure: owner read and write plus group read, octal 640, appears as
    // 416.
    SCOPED_TRACE(static_cast<int>(c.mode));
    TempDir dir;
    const fs::path file = dir.path() / ".session-key";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is read. The mode is set afterwards, as a file its owner may only read could not
    // be opened for writing.
    std::ofstream(file, std::ios::binary) << "a key the player made";
    fs::permissions(file, c.mode);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load_secret_key(dir.path()), "a key the player made");
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.warned) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, owner_only);
      EXPECT_EQ(err, "The session key file '" + file.string() +
                         "' could be read by other users; it is now readable by its owner only.\n");
    } else {
      // A mode that is already narrow is left alone: octal 400 stays 400 and is not widened to
      // 600.
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, c.mode);
      EXPECT_EQ(err, "");
    }
  }
}

TEST(SecretKey, TheEnvironmentWinsAndLeavesNoFile) {
  ScopedEnv key("TARNHOLM_SECRET_KEY", "from the environment");
  TempDir dir;
  EXPECT_EQ(load_secret_key(dir.path()), "from the environment");
  EXPECT_FALSE(fs::exists(dir.path() / ".session-key"));
}

TEST(SecretKey, AnEmptyOrUnreadableKeyFileStopsStartUp) {
  ScopedEnv no_key("TARNHOLM_SECRET_KEY", nullptr);
  TempDir empty;
  // Opening and closing the stream leaves a file of zero bytes, which must not be taken for a
  // missing file and replaced by a new key.
  std::ofstream(empty.path() / ".session-key").close();
  EXPECT_THROW(load_secret_key(empty.path()), StartupFailure);

  TempDir folder;
  fs::create_directory(folder.path() / ".session-key");
  EXPECT_THROW(load_secret_key(folder.path()), StartupFailure);

  TempDir gone;
  // The folder itself does not exist here; the call fails instead of creating it.
  EXPECT_THROW(load_secret_key(gone.path() / "missing-saves"), StartupFailure);
}

}  // namespace
}  // namespace tarnholm::server
