// The test server's own parts (see program_parts.hpp): the players' server in every other respect,
// with settings that only tests give it, read from the environment once at start:
//   TARNHOLM_TEST_CRASH_AT="<when>-<call> <name>"  the process dies as by kill -9 at that point;
//   TARNHOLM_TEST_HOLD_AT="<when>-<call> <name>"   while the file TARNHOLM_TEST_HOLD_FILE exists,
//       the calling thread waits at that point, after creating that file's name + ".reached";
//   TARNHOLM_TEST_HOOK_TIMEOUTS_MS="idle,head,body[,write]"  shorter connection timeouts.
// A point is a file-system call the store makes: <when> is "before" or "after", <call> "write"
// (a file written whole: its path) or "rename" (a file moved over another: the path it takes);
// <name> is the end of that path ("p.save.json"), or of its folder when it ends in "/"
// ("history/p/").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "common/console.hpp"
#include "platform/console.hpp"
#include "program_parts.hpp"

namespace tarnholm {
namespace {

namespace fs = std::filesystem;

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether the point `chosen` names the call `when`-`call` on `path`.
bool names(const std::string& chosen, std::string_view when, std::string_view call,
           const fs::path& path) {
  const std::string prefix = std::string(when) + "-" + std::string(call) + " ";
  if (!chosen.starts_with(prefix)) return false;
  const std::string name = "/" + chosen.substr(prefix.size());
  if (name.ends_with('/')) {
    return ("/" + path.parent_path().generic_string() + "/").ends_with(name);
  }
  return ("/" + path.generic_string()).ends_with(name);
}

class HookedFiles final : public platform::FileSystem {
 public:
  HookedFiles()
      : crash_at_(from_environment("TARNHOLM_TEST_CRASH_AT")),
        hold_at_(from_environment("TARNHOLM_TEST_HOLD_AT")),
        hold_file_(from_environment("TARNHOLM_TEST_HOLD_FILE")) {}

  platform::FileText read_whole_file(const fs::path& path, platform::FileText&& reuse,
                                     std::uint64_t max_bytes) override {
    return base_.read_whole_file(path, std::move(reuse), max_bytes);
  }
  std::optional<platform::FileText> map_whole_file(const fs::path& path,
                                                   std::string_view cut_short_message) override {
    return base_.map_whole_file(path, cut_short_message);
  }
  void write_file_to_disk(const fs::path& path, std::string_view bytes) override {
    point("before", "write", path);
    base_.write_file_to_disk(path, bytes);
    point("after", "write", path);
  }
  platform::ReplacedFile move_over(const fs::path& from, const fs::path& to) override {
    point("before", "rename", to);
    auto replaced = base_.move_over(from, to);
    point("after", "rename", to);
    return replaced;
  }
  void flush_folder(const fs::path& folder) noexcept override { base_.flush_folder(folder); }
  void remove_file(const fs::path& path) noexcept override { base_.remove_file(path); }
  platform::LockAttempt try_lock_file(const fs::path& path) override {
    return base_.try_lock_file(path);
  }
  platform::EntryKind kind_of(const fs::path& path) noexcept override {
    return base_.kind_of(path);
  }
  std::optional<std::uint64_t> file_size(const fs::path& path) noexcept override {
    return base_.file_size(path);
  }
  std::vector<platform::FolderEntry> list_folder(const fs::path& folder,
                                                 std::error_code& error) override {
    return base_.list_folder(folder, error);
  }
  bool create_folders(const fs::path& folder, std::error_code& error) override {
    return base_.create_folders(folder, error);
  }
  bool create_folder(const fs::path& folder, std::error_code& error) override {
    return base_.create_folder(folder, error);
  }
  bool same_file(const fs::path& a, const fs::path& b) noexcept override {
    return base_.same_file(a, b);
  }
  std::shared_ptr<const platform::OpenFile> open_for_reading(
      const fs::path& path, platform::OpenFailure* failure) override {
    return base_.open_for_reading(path, failure);
  }
  std::optional<platform::FileStatus> status_of(const platform::OpenFile& file) override {
    return base_.status_of(file);
  }
  std::size_t read_at(const platform::OpenFile& file, char* buffer, std::size_t length,
                      std::uint64_t offset) override {
    return base_.read_at(file, buffer, length, offset);
  }
  platform::SendResult send_file(platform::NativeSocket socket, const platform::OpenFile& file,
                                 std::uint64_t offset, std::size_t length) override {
    return base_.send_file(socket, file, offset, length);
  }

 private:
  void point(std::string_view when, std::string_view call, const fs::path& path) {
    if (names(crash_at_, when, call, path)) {
      // The lines gathered so far were on screen before the step this point stands for.
      console::flush();
      platform::kill_this_process();
    }
    if (!hold_file_.empty() && names(hold_at_, when, call, path)) hold();
  }

  void hold() const {
    std::error_code ec;
    const fs::path held(hold_file_);
    if (!fs::exists(held, ec)) return;
    console::flush();
    std::ofstream(fs::path(held).concat(".reached")).put('\n');
    while (fs::exists(held, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  platform::FileSystem& base_ = platform::system_files();
  const std::string crash_at_;
  const std::string hold_at_;
  const std::string hold_file_;
};

server::ConnectionTimeouts timeouts_from_environment() {
  server::ConnectionTimeouts t;
  const std::string text = from_environment("TARNHOLM_TEST_HOOK_TIMEOUTS_MS");
  long long idle = 0, head = 0, body = 0, write = t.write.count();
  const int given = std::sscanf(text.c_str(), "%lld,%lld,%lld,%lld", &idle, &head, &body, &write);
  if (given >= 3 && idle > 0 && head > 0 && body > 0 && write > 0) {
    using std::chrono::milliseconds;
    t = {milliseconds(idle), milliseconds(head), milliseconds(body), milliseconds(write)};
  }
  return t;
}

}  // namespace

ProgramParts program_parts() {
  static HookedFiles files;
  return {files, timeouts_from_environment()};
}

}  // namespace tarnholm
