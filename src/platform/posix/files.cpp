#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/system_calls.hpp"

namespace tarnholm::platform {

using namespace posix;

namespace {

[[noreturn]] void fail(std::string step, int error) {
  throw FileError(std::move(step), std::strerror(error));
}

// Closes the descriptor on every way out.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write_file(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Writes, flushes and closes an open file, reporting the first step that fails.
void finish_file(Descriptor& file, std::string_view bytes) {
  write_all(file.fd, bytes);
  if (flush_file(file.fd) != 0) fail("fsync", errno);
  if (::close(file.release()) != 0) fail("close", errno);
}

}  // namespace

FileText read_whole_file(const std::filesystem::path& path, FileText&& reuse,
                         std::uint64_t max_bytes) {
  // Non-blocking, so that a named pipe put in a save's or the configuration's place reads as what
  // it holds now (mostly nothing) instead of holding start-up until some program writes to it.
  Descriptor file{open_file(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) fail("open", errno);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) fail("read", errno);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) throw FileTooLarge(size, max_bytes);
  FileText text = FileText::fitted(static_cast<std::size_t>(info.st_size), std::move(reuse));
  while (text.size_ < text.memory_.size()) {
    const ssize_t n =
        read_file(file.fd, text.memory_.data() + text.size_, text.memory_.size() - text.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("read", errno);
    }
    if (n == 0) break;  // the file shrank since it was opened
    text.size_ += static_cast<std::size_t>(n);
  }
  return text;
}

void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("unlink", errno);
  Descriptor file{
      open_file(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (file.fd < 0) fail("open", errno);
  finish_file(file, bytes);
}

namespace {

// Open, the replaced file outlives the rename, and so does the freeing of its blocks. A target
// that cannot be opened (none yet, not readable) is replaced all the same.
int hold_open(const std::filesystem::path& path) {
  return open_file(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// A file system that cannot flush a folder at all (some network and FUSE ones) says so with
// these; the rename is then as safe as that system makes it.
bool folder_flush_unsupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

ReplacedFile& ReplacedFile::operator=(ReplacedFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ReplacedFile::~ReplacedFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

ReplacedFile move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The folder is opened before the rename: out of descriptors, nothing has changed yet. A
  // rename whose folder cannot be flushed afterwards may not survive a power cut, so it must
  // not count as done.
  const auto parent = to.parent_path();
  Descriptor folder{
      open_file(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) fail("open", errno);
  Descriptor held{hold_open(to)};
  if (rename_file(from.c_str(), to.c_str()) != 0) fail("rename", errno);
  ReplacedFile replaced(held.release());
  if (flush_file(folder.fd) != 0 && !folder_flush_unsupported(errno)) fail("flush", errno);
  return replaced;
}

void flush_folder(const std::filesystem::path& folder) noexcept {
  Descriptor dir{open_file(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) flush_file(dir.fd);
}

void remove_file(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

// O_EXCL: when two starts race, exactly one creates the file; mode 0600 from the first byte.
bool create_private_file(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor file{open_file(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (file.fd < 0) {
    if (errno == EEXIST) return false;
    fail("open", errno);
  }
  try {
    finish_file(file, bytes);
  } catch (...) {
    remove_file(path);
    throw;
  }
  return true;
}

bool restrict_to_owner(const std::filesystem::path& path) noexcept {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return false;
  return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

LockAttempt try_lock_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {LockOutcome::failed, -1, std::strerror(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {LockOutcome::taken, fd, {}};
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return {LockOutcome::held_elsewhere, -1, {}};
  return {LockOutcome::failed, -1, std::strerror(error)};
}

void close_lock(std::intptr_t handle) noexcept { ::close(static_cast<int>(handle)); }

std::string_view native_line_end() { return "\n"; }

}  // namespace tarnholm::platform
