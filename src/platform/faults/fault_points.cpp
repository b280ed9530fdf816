/*
 * Keeps two independent models behind one mutex: a planned failure, and an image of what a watched
 * folder tree would hold after a power cut. injected_error counts each call before it is made and
 * decides whether it fails, while flushed and created report finished calls to the image. Flushing
 * a file records its bytes by file identity, and flushing a folder records which names lead to
 * which recorded bytes. cut_power then rebuilds the tree from the folder records and ends the
 * watch.
 */
#include "platform/faults/fault_points.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarnholm::platform::fault_points {
namespace {

namespace fs = std::filesystem;
using Bytes = std::shared_ptr<const std::string>;

// A file as the disk knows it. An inode number is reused once its file is gone, so the time of
// the file's birth goes with it where the file system keeps one.
struct FileId {
  std::uint64_t device;
  std::uint64_t inode;
  std::int64_t born_seconds;
  std::uint32_t born_nanoseconds;
  auto operator<=>(const FileId&) const = default;
};

// Gives nothing for folders, links that are not followed, and special files, so the image holds
// regular files only.
std::optional<FileId> id_at(int folder_fd, const char* path, int flags) {
  struct statx info {};
  if (::statx(folder_fd, path, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0)
    return std::nullopt;
  if (!S_ISREG(info.stx_mode)) return std::nullopt;
  FileId id{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, 0, 0};
  // Without a birth time both fields stay 0, and device and inode alone identify the file.
  if ((info.stx_mask & STATX_BTIME) != 0) {
    id.born_seconds = info.stx_btime.tv_sec;
    id.born_nanoseconds = info.stx_btime.tv_nsec;
  }
  return id;
}

struct State {
  std::mutex mutex;
  std::array<std::uint64_t, call_kinds> counts{};
  std::optional<Fault> plan;
  bool fired = false;

  std::optional<fs::path> watched;
  std::map<FileId, Bytes> durable_bytes;                             // by file, as last flushed
  std::map<fs::path, std::map<std::string, Bytes>> durable_entries;  // by folder, as last flushed
};

State& state() {
  static State s;
  return s;
}

// The enum's order is the index into counts and into the names of call_name, so a new kind must be
// added to both and to call_kinds.
std::size_t index_of(Call call) { return static_cast<std::size_t>(call); }

// Uses the raw system calls: going through injected_error would count these reads and lock the
// mutex that the callers already hold.
std::string whole_file(const fs::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// The bytes of an open file, read through a descriptor of its own (the caller's may be
// write-only); empty when it cannot be read.
std::string bytes_of(int fd) { return whole_file("/proc/self/fd/" + std::to_string(fd)); }

std::optional<fs::path> path_of(int fd) {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return path;
}

bool inside_watched(const State& s, const fs::path& path) {
  if (!s.watched) return false;
  const std::string root = s.watched->string();
  const std::string text = path.string();
  // The character after the root must be a slash: with /t/saves watched, /t/saves/a is inside but
  // /t/saves2 is not.
  return text == root || (text.starts_with(root) && text[root.size()] == '/');
}

std::optional<FileId> id_of(const fs::path& path) {
  return id_at(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}
// With AT_EMPTY_PATH and an empty path, statx describes the descriptor itself, so a rename since
// the open does not matter.
std::optional<FileId> id_of(int fd) { return id_at(fd, "", AT_EMPTY_PATH); }

// The folder's regular files as the durable image knows them now.
std::map<std::string, Bytes> durable_view(State& s, const fs::path& folder) {
  std::map<std::string, Bytes> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto id = id_of(it->path());
    if (!id) continue;
    const auto known = s.durable_bytes.find(*id);
    // A name whose file was never flushed is kept with empty contents: the folder flush saved the
    // entry, not the bytes.
    entries[it->path().filename().string()] =
        known != s.durable_bytes.end() ? known->second : std::make_shared<const std::string>();
  }
  return entries;
}

void put_file(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

std::string_view call_name(Call call) {
  static constexpr std::array<std::string_view, call_kinds> names{
      "open", "read", "write", "fsync", "rename", "send", "map", "any"};
  return names[index_of(call)];
}

// Counts and plan change under one lock, so no call slips in between and nth = 1 means the very
// next matching call.
void arm(const Fault& fault) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.counts = {};
  s.plan = fault;
  s.fired = false;
}

// Leaves fired as it is, so a test can still ask afterwards whether the failure happened.
void disarm() {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.plan.reset();
}

std::uint64_t calls(Call call) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  return s.counts[index_of(call)];
}

// A plan still armed stays, and its nth call is counted afresh from here.
void reset_counts() {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.counts = {};
}

bool fired() {
  State& s = state();
  std::lock_guard guard(s.mutex);
  return s.fired;
}

int injected_error(Call call) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  // Each call counts under its own kind and under any, so a plan for any sees the calls of all
  // kinds in one sequence.
  ++s.counts[index_of(call)];
  ++s.counts[index_of(Call::any)];
  if (!s.plan || (s.plan->call != call && s.plan->call != Call::any)) return 0;
  const std::uint64_t count = s.counts[index_of(s.plan->call)];
  // With nth = 3, counts 1 and 2 pass and 3 fails; count 4 passes again unless the plan is
  // lasting.
  if (count < s.plan->nth || (count > s.plan->nth && !s.plan->lasting)) return 0;
  s.fired = true;
  return s.plan->error;
}

void watch_for_power_loss(const fs::path& root) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  // path_of gives absolute paths, so the root must be absolute and normalised for inside_watched
  // to match them.
  s.watched = fs::absolute(root).lexically_normal();
  s.durable_bytes.clear();
  s.durable_entries.clear();
  std::vector<fs::path> folders{*s.watched};
  for (const auto& entry : fs::recursive_directory_iterator(*s.watched)) {
    if (entry.is_directory()) folders.push_back(entry.path());
    if (const auto id = id_of(entry.path())) {
      s.durable_bytes[*id] = std::make_shared<const std::string>(whole_file(entry.path()));
    }
  }
  // Runs only after the bytes of every file are recorded, since durable_view would show a file it
  // does not know as empty.
  for (const auto& folder : folders) s.durable_entries[folder] = durable_view(s, folder);
}

void cut_power() {
  State& s = state();
  std::lock_guard guard(s.mutex);
  if (!s.watched) return;
  std::vector<fs::path> folders{*s.watched};
  for (const auto& entry : fs::recursive_directory_iterator(*s.watched)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  for (const auto& folder : folders) {
    // Files are listed first and removed afterwards, so that the folder does not change under its
    // iterator.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (id_of(entry.path())) files.push_back(entry.path());
    }
    for (const auto& file : files) fs::remove(file);
  }
  // A save written beside the old one, flushed and renamed over it comes back with the new bytes
  // only if the folder was flushed after the rename; otherwise the old entry returns.
  for (const auto& [folder, entries] : s.durable_entries) {
    fs::create_directories(folder);
    for (const auto& [name, bytes] : entries) put_file(folder / name, *bytes);
  }
  s.watched.reset();
}

void stop_watching() {
  State& s = state();
  std::lock_guard guard(s.mutex);
  s.watched.reset();
}

void flushed(int fd) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  const auto path = path_of(fd);
  if (!path || !inside_watched(s, *path)) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  // The same fsync means different things: on a folder it saves the names, on a file the bytes.
  if (S_ISDIR(info.st_mode)) {
    s.durable_entries[*path] = durable_view(s, *path);
  } else if (const auto id = id_of(fd)) {
    s.durable_bytes[*id] = std::make_shared<const std::string>(bytes_of(fd));
  }
}

void created(int fd) {
  State& s = state();
  std::lock_guard guard(s.mutex);
  // Where no birth time is kept, a new file can get the identity of a removed one; forgetting the
  // old bytes keeps it from inheriting them.
  if (const auto id = id_of(fd)) s.durable_bytes.erase(*id);
}

}  // namespace tarnholm::platform::fault_points
