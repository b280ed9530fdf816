/*
 * Passes file operations on to a real implementation while counting them by kind and failing the
 * ones a test has armed. It also keeps an image of what would survive a power loss: a file's bytes
 * enter it when the file is flushed, and its name when the folder is flushed. A test arms a fault
 * or starts watching a folder, runs the code under test, and may then call cut_power to turn the
 * folder back into that image. The counters, the plan and the image share one mutex, which
 * injected_error releases before any other step takes it again.
 */
#include "support/fault_injection_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace tarnholm::test_support {
namespace {

namespace fs = std::filesystem;

std::size_t index_of(Call call) { return static_cast<std::size_t>(call); }

[[noreturn]] void fail(const char* step, int error) {
  throw platform::FileError(step, std::strerror(error));
}

// A file that cannot be opened gives an empty string, just like an empty file. O_NONBLOCK keeps
// the open from waiting if the path is a pipe.
std::string whole_file(const fs::path& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// Creates or truncates the file, whose folder must already exist. The loop is there because write
// may accept fewer bytes than it is offered.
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

// Gives paths one absolute spelling, since the image looks folders up by path and inside_watched
// compares text. Symbolic links are not resolved.
fs::path normal(const fs::path& path) { return fs::absolute(path).lexically_normal(); }

// A folder of a file system that cannot be flushed says so with these; the platform then takes
// the rename as done.
bool folder_flush_unsupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

std::string_view call_name(Call call) {
  // The order must follow the Call enumerators, because the enumerator's value is the index.
  static constexpr std::array<std::string_view, call_kinds> names{
      "open", "read", "write", "fsync", "rename", "send", "map", "any"};
  return names[index_of(call)];
}

void FaultInjectionFiles::arm(const Fault& fault) {
  std::lock_guard guard(mutex_);
  // Counting starts again, so the plan's nth is relative to this call. The power-loss image is
  // left alone.
  counts_ = {};
  plan_ = fault;
  fired_ = false;
}

void FaultInjectionFiles::count_only() {
  // The limit is too high to be reached, so nothing fails while the counters run. A test can read
  // them to learn how many calls there are to fail.
  arm({Call::any, std::numeric_limits<std::uint64_t>::max(), 0, false});
}

std::uint64_t FaultInjectionFiles::calls(Call call) const {
  std::lock_guard guard(mutex_);
  return counts_[index_of(call)];
}

bool FaultInjectionFiles::fired() const {
  std::lock_guard guard(mutex_);
  return fired_;
}

// Returns the error to inject, or 0 to go ahead. Each call counts under its own kind and under the
// total, and a plan for any kind is measured against the total. With nth 2 on write, the first
// write passes and the second fails; the third passes too unless the plan is lasting.
int FaultInjectionFiles::injected_error(Call call) {
  std::lock_guard guard(mutex_);
  ++counts_[index_of(call)];
  ++counts_[index_of(Call::any)];
  if (!plan_ || (plan_->call != call && plan_->call != Call::any)) return 0;
  const std::uint64_t count = counts_[index_of(plan_->call)];
  if (count < plan_->nth || (count > plan_->nth && !plan_->lasting)) return 0;
  fired_ = true;
  return plan_->error;
}

// --- the power-loss image ---

std::optional<FaultInjectionFiles::FileId> FaultInjectionFiles::id_of(const fs::path& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
              &info) != 0)
    return std::nullopt;
  if (!S_ISREG(info.stx_mode)) return std::nullopt;
  FileId id{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, 0, 0};
  // Without a reported birth time both fields stay zero, and the device and inode alone have to
  // tell files apart.
  if ((info.stx_mask & STATX_BTIME) != 0) {
    id.born_seconds = info.stx_btime.tv_sec;
    id.born_nanoseconds = info.stx_btime.tv_nsec;
  }
  return id;
}

bool FaultInjectionFiles::inside_watched(const fs::path& path) const {
  if (!watched_) return false;
  const std::string root = watched_->string();
  const std::string text = path.string();
  // The slash check keeps a neighbour out: with /tmp/a watched, /tmp/ab also starts with the
  // root's text but is not inside it.
  return text == root || (text.starts_with(root) && text[root.size()] == '/');
}

// Pairs the names now in the folder with the bytes last flushed for each file. A file never
// flushed appears empty, as its name can survive when its data does not. A later flush stores a
// new string, so a view already taken does not change. The callers hold the mutex.
std::map<std::string, FaultInjectionFiles::Bytes> FaultInjectionFiles::durable_view(
    const fs::path& folder) const {
  std::map<std::string, Bytes> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto id = id_of(it->path());
    if (!id) continue;
    const auto known = durable_bytes_.find(*id);
    entries[it->path().filename().string()] =
        known != durable_bytes_.end() ? known->second : std::make_shared<const std::string>();
  }
  return entries;
}

void FaultInjectionFiles::watch_for_power_loss(const fs::path& root) {
  std::lock_guard guard(mutex_);
  watched_ = normal(root);
  durable_bytes_.clear();
  durable_entries_.clear();
  std::vector<fs::path> folders{*watched_};
  // What exists at the start counts as fully flushed.
  for (const auto& entry : fs::recursive_directory_iterator(*watched_)) {
    if (entry.is_directory()) folders.push_back(entry.path());
    if (const auto id = id_of(entry.path())) {
      durable_bytes_[*id] = std::make_shared<const std::string>(whole_file(entry.path()));
    }
  }
  // Has to follow the loop above: durable_view looks the bytes up, and without them it would
  // record every file as empty.
  for (const auto& folder : folders) durable_entries_[folder] = durable_view(folder);
}

// Removes the regular files in the watched tree and writes the image in their place. If a file was
// renamed over another but the folder was never flushed, the old name returns with its old bytes.
// Without a watched folder nothing happens.
void FaultInjectionFiles::cut_power() {
  std::lock_guard guard(mutex_);
  if (!watched_) return;
  std::vector<fs::path> folders{*watched_};
  for (const auto& entry : fs::recursive_directory_iterator(*watched_)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  for (const auto& folder : folders) {
    // Collected first, so that the folder is not changed while it is being listed.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (id_of(entry.path())) files.push_back(entry.path());
    }
    for (const auto& file : files) fs::remove(file);
  }
  for (const auto& [folder, entries] : durable_entries_) {
    // The code under test may have deleted a folder that the image still contains.
    fs::create_directories(folder);
    for (const auto& [name, bytes] : entries) put_file(folder / name, *bytes);
  }
  // The image is used once; another power loss needs a new watch.
  watched_.reset();
}

void FaultInjectionFiles::stop_watching() {
  std::lock_guard guard(mutex_);
  watched_.reset();
}

// Makes the contents durable but not the name. A new file still vanishes in cut_power until
// flushed_folder records its folder.
void FaultInjectionFiles::flushed_file(const fs::path& path) {
  std::lock_guard guard(mutex_);
  const fs::path file = normal(path);
  if (!inside_watched(file)) return;
  if (const auto id = id_of(file)) {
    durable_bytes_[*id] = std::make_shared<const std::string>(whole_file(file));
  }
}

void FaultInjectionFiles::flushed_folder(const fs::path& folder) {
  std::lock_guard guard(mutex_);
  // The parent path of a bare file name is empty and stands for the current folder.
  const fs::path normalised = normal(folder.empty() ? fs::path(".") : folder);
  if (!inside_watched(normalised)) return;
  durable_entries_[normalised] = durable_view(normalised);
}

// Forgets bytes recorded under this identity, since a file rewritten in place, or one with a
// reused inode, would otherwise seem to have durable contents.
void FaultInjectionFiles::created(const fs::path& path) {
  std::lock_guard guard(mutex_);
  if (const auto id = id_of(path)) durable_bytes_.erase(*id);
}

// --- the calls, each failing where its system call would ---

platform::FileText FaultInjectionFiles::read_whole_file(const fs::path& path,
                                                        platform::FileText&& reuse,
                                                        std::uint64_t max_bytes) {
  // A failed open leaves the reuse buffer untouched, while a failed read comes after the buffer
  // was handed on and drops the text that was read.
  if (const int error = injected_error(Call::open)) fail("open", error);
  platform::FileText text = base_.read_whole_file(path, std::move(reuse), max_bytes);
  if (const int error = injected_error(Call::read)) fail("read", error);
  return text;
}

std::optional<platform::FileText> FaultInjectionFiles::map_whole_file(
    const fs::path& path, std::string_view cut_short_message) {
  // Failures here give an empty result instead of an exception, so the error number is not passed
  // on.
  if (injected_error(Call::open) != 0) return std::nullopt;
  auto text = base_.map_whole_file(path, cut_short_message);
  // Only a file large enough to be mapped gets as far as the mapping.
  if (text && injected_error(Call::map) != 0) return std::nullopt;
  return text;
}

void FaultInjectionFiles::write_file_to_disk(const fs::path& path, std::string_view bytes) {
  if (const int error = injected_error(Call::open)) {
    base_.remove_file(path);  // the leftover of an earlier write goes first, as the platform does
    fail("open", error);
  }
  if (const int error = injected_error(Call::write)) {
    base_.write_file_to_disk(path, {});  // created, nothing written
    created(path);
    fail("write", error);
  }
  base_.write_file_to_disk(path, bytes);
  // The bytes are really in the file by now, so a running program can read them, but the image
  // holds none. If the name survives a power loss, the file comes back empty.
  if (const int error = injected_error(Call::fsync)) {
    created(path);  // written, never flushed
    fail("fsync", error);
  }
  flushed_file(path);
}

platform::ReplacedFile FaultInjectionFiles::move_over(const fs::path& from, const fs::path& to) {
  if (const int error = injected_error(Call::open)) fail("open", error);  // the folder
  // Each move that gets this far counts two opens. Failing the first stops the move, while failing
  // the second only loses the handle to the replaced file, and the move still succeeds.
  const bool hold_fails = injected_error(Call::open) != 0;  // the file replaced, held open
  if (const int error = injected_error(Call::rename)) fail("rename", error);
  platform::ReplacedFile replaced = base_.move_over(from, to);
  if (hold_fails) replaced = {};
  // The rename has already happened, so the caller sees an error although the new file is in
  // place. For an unsupported flush the move counts as done, but the image is not updated, so a
  // power loss can still undo it.
  if (const int error = injected_error(Call::fsync)) {
    if (!folder_flush_unsupported(error)) fail("flush", error);
    return replaced;
  }
  flushed_folder(to.parent_path());
  return replaced;
}

// Cannot report a failure: an injected one skips the flush, and the image shows that by keeping
// its old entries.
void FaultInjectionFiles::flush_folder(const fs::path& folder) noexcept {
  if (injected_error(Call::open) != 0) return;
  if (injected_error(Call::fsync) != 0) return;
  base_.flush_folder(folder);
  flushed_folder(folder);
}

// This call and the plain pass-through ones below are neither counted nor failed, so they do not
// shift the count that a plan relies on.
void FaultInjectionFiles::remove_file(const fs::path& path) noexcept { base_.remove_file(path); }

platform::LockAttempt FaultInjectionFiles::try_lock_file(const fs::path& path) {
  return base_.try_lock_file(path);
}

platform::EntryKind FaultInjectionFiles::kind_of(const fs::path& path) noexcept {
  return base_.kind_of(path);
}

std::optional<std::uint64_t> FaultInjectionFiles::file_size(const fs::path& path) noexcept {
  return base_.file_size(path);
}

std::vector<platform::FolderEntry> FaultInjectionFiles::list_folder(const fs::path& folder,
                                                                    std::error_code& error) {
  return base_.list_folder(folder, error);
}

bool FaultInjectionFiles::create_folders(const fs::path& folder, std::error_code& error) {
  return base_.create_folders(folder, error);
}

bool FaultInjectionFiles::create_folder(const fs::path& folder, std::error_code& error) {
  return base_.create_folder(folder, error);
}

bool FaultInjectionFiles::same_file(const fs::path& a, const fs::path& b) noexcept {
  return base_.same_file(a, b);
}

std::shared_ptr<const platform::OpenFile> FaultInjectionFiles::open_for_reading(
    const fs::path& path, platform::OpenFailure* failure) {
  // Running out of descriptors, for the process or the system, is reported apart from other
  // errors, which all become not_found. The caller may pass a null failure pointer.
  if (const int error = injected_error(Call::open)) {
    if (failure != nullptr) {
      *failure = error == EMFILE || error == ENFILE ? platform::OpenFailure::out_of_descriptors
                                                    : platform::OpenFailure::not_found;
    }
    return nullptr;
  }
  return base_.open_for_reading(path, failure);
}

std::optional<platform::FileStatus> FaultInjectionFiles::status_of(const platform::OpenFile& file) {
  return base_.status_of(file);
}

std::size_t FaultInjectionFiles::read_at(const platform::OpenFile& file, char* buffer,
                                         std::size_t length, std::uint64_t offset) {
  // An injected error looks like a read that returned no bytes.
  if (injected_error(Call::read) != 0) return 0;
  return base_.read_at(file, buffer, length, offset);
}

platform::SendResult FaultInjectionFiles::send_file(platform::NativeSocket socket,
                                                    const platform::OpenFile& file,
                                                    std::uint64_t offset, std::size_t length) {
  // The error number picks the outcome: EAGAIN means the socket is full for now, ENOSYS that this
  // way of sending is not available, and something like EPIPE that the transfer failed. No bytes
  // are sent in any of these cases.
  if (const int error = injected_error(Call::send)) {
    if (error == EAGAIN || error == EWOULDBLOCK) return {platform::SendOutcome::would_block};
    if (error == EINVAL || error == ENOSYS) return {platform::SendOutcome::unsupported};
    return {platform::SendOutcome::failed};
  }
  return base_.send_file(socket, file, offset, length);
}

}  // namespace tarnholm::test_support
