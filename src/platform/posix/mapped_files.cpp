// Files mapped instead of read: the page cache's own pages, with no copy into fresh memory and
// nothing to keep once the reader has passed them. A mapped file cut short by another program
// turns the next read past the cut into SIGBUS, which the guard here makes a clear failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/files.hpp"
#include "platform/posix/system_calls.hpp"

namespace tarnholm::platform {
namespace {

// Below this a file is read: mapping costs a few system calls, copying a small file costs less.
constexpr std::size_t map_from = std::size_t{2} << 20;

// The mappings a cut would hurt, as address ranges the signal handler can read without a lock.
struct Guard {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> taken{false};
  std::array<char, 1024> message{};
  std::atomic<std::size_t> message_length{0};
};
std::array<Guard, 4> guards;
struct sigaction earlier_bus_action {};

void write_all_to_stderr(const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, bytes, length);
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls here: write and _exit for a mapping of ours, the earlier handler
// (the default one ends the process) for anything else.
void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const Guard& guard : guards) {
    if (at >= guard.begin.load() && at < guard.end.load()) {
      write_all_to_stderr(guard.message.data(), guard.message_length.load());
      write_all_to_stderr("\n", 1);
      ::_exit(EXIT_FAILURE);
    }
  }
  if ((earlier_bus_action.sa_flags & SA_SIGINFO) != 0) {
    earlier_bus_action.sa_sigaction(signal, info, context);
  } else if (earlier_bus_action.sa_handler != SIG_DFL && earlier_bus_action.sa_handler != SIG_IGN) {
    earlier_bus_action.sa_handler(signal);
  } else {
    // Returning retries the read, which now meets the default action.
    ::signal(SIGBUS, SIG_DFL);
  }
}

void watch_for_cuts() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &earlier_bus_action);
  });
}

// A free guard for [begin, begin + length), or -1 when all are taken.
int take_guard(const char* begin, std::size_t length, std::string_view message) {
  for (std::size_t k = 0; k < guards.size(); ++k) {
    Guard& guard = guards[k];
    bool expected = false;
    if (!guard.taken.compare_exchange_strong(expected, true)) continue;
    const std::size_t kept = std::min(message.size(), guard.message.size());
    std::copy_n(message.data(), kept, guard.message.data());
    guard.message_length = kept;
    guard.begin = reinterpret_cast<std::uintptr_t>(begin);
    guard.end = reinterpret_cast<std::uintptr_t>(begin) + length;
    return static_cast<int>(k);
  }
  return -1;
}

void free_guard(int k) {
  Guard& guard = guards[static_cast<std::size_t>(k)];
  guard.end = 0;
  guard.begin = 0;
  guard.taken = false;
}

std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

std::optional<FileText> map_whole_file(const std::filesystem::path& path,
                                       std::string_view cut_short_message) {
  // Non-blocking, so that a named pipe put in the file's place is only looked at, never waited on.
  const int fd = posix::open_file(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  const bool large_file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                          static_cast<std::size_t>(info.st_size) >= map_from;
  void* mapped = MAP_FAILED;
  const auto length = static_cast<std::size_t>(info.st_size);
  if (large_file) {
    watch_for_cuts();
    mapped = posix::map_file(length, fd);
  }
  if (mapped == MAP_FAILED) {
    ::close(fd);
    return std::nullopt;
  }
  const int guard = take_guard(static_cast<const char*>(mapped), length, cut_short_message);
  if (guard < 0) {
    ::munmap(mapped, length);
    ::close(fd);
    return std::nullopt;
  }
  FileText text;
  text.mapped_ = static_cast<const char*>(mapped);
  text.size_ = length;
  text.guard_ = guard;
  text.file_ = fd;  // kept for copy_out
  return text;
}

// Called as often as a reader likes: the pages go a few hundred kilobytes at a time.
void FileText::let_go_before(std::size_t offset) noexcept {
  if (mapped_ == nullptr) return;
  constexpr std::size_t step = std::size_t{256} << 10;
  const std::size_t end = std::min(offset, size_);
  const std::size_t whole = end / page_size() * page_size();
  if (whole <= let_go_ || (whole - let_go_ < step && end < size_)) return;
  // A private mapping never written to: its pages are the file's, and come back from it.
  ::madvise(const_cast<char*>(mapped_) + let_go_, whole - let_go_, MADV_DONTNEED);
  let_go_ = whole;
}

void FileText::copy_out(std::size_t offset, std::size_t length, char* out) const noexcept {
  const char* from = view().data() + offset;
  std::size_t done = 0;
  if (mapped_ != nullptr && offset < let_go_) {
    const std::size_t wanted = std::min(length, let_go_ - offset);
    while (done < wanted) {
      const ssize_t n =
          posix::read_file_at(file_, out + done, wanted - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the rest through the mapping
      done += static_cast<std::size_t>(n);
    }
  }
  std::copy_n(from + done, length - done, out + done);
}

void FileText::unmap() noexcept {
  if (mapped_ == nullptr) return;
  ::munmap(const_cast<char*>(mapped_), size_);
  free_guard(guard_);
  ::close(file_);
  file_ = -1;
  mapped_ = nullptr;
  let_go_ = 0;
  guard_ = -1;
  size_ = 0;
}

}  // namespace tarnholm::platform
