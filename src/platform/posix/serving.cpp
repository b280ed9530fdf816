/*
 * Opens, measures, reads and sends files through plain POSIX calls, and sets up the signal and
 * socket options that serving needs. open_for_reading wraps a descriptor in a shared OpenFile,
 * whose destructor closes it; status_of, read_at and send_file work on that descriptor. Reads and
 * sends carry their own offset and leave the descriptor's file position alone, so threads sharing
 * one file do not disturb each other.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/system_calls.hpp"
#include "platform/serving.hpp"

namespace tarnholm::platform {

using namespace posix;

OpenFile::~OpenFile() { ::close(static_cast<int>(handle_)); }

std::shared_ptr<const OpenFile> open_for_reading(const std::filesystem::path& path,
                                                 OpenFailure* failure) {
  // O_NONBLOCK lets a FIFO without a writer open at once; O_CLOEXEC keeps the descriptor out of
  // programs started by exec.
  const int fd = open_file(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) return std::make_shared<const OpenFile>(fd);
  // EMFILE is the process's own limit, ENFILE the whole system's. Every other error, a refused
  // permission included, counts as not_found.
  if (failure != nullptr) {
    *failure = errno == EMFILE || errno == ENFILE ? OpenFailure::out_of_descriptors
                                                  : OpenFailure::not_found;
  }
  return nullptr;
}

std::optional<FileStatus> status_of(const OpenFile& file) {
  struct stat st {};
  if (::fstat(static_cast<int>(file.handle()), &st) != 0) return std::nullopt;
  FileStatus status;
  // A read-only open succeeds on a folder too, so only this flag tells a regular file.
  status.regular = S_ISREG(st.st_mode);
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.mtime_seconds = st.st_mtim.tv_sec;
  status.mtime_nanoseconds = st.st_mtim.tv_nsec;
  return status;
}

std::size_t read_at(const OpenFile& file, char* buffer, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  // One call may return less than asked: if 60 of 100 bytes arrive, the next round asks for 40 at
  // offset + 60.
  while (done < length) {
    ssize_t n = read_file_at(static_cast<int>(file.handle()), buffer + done, length - done,
                             static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

SendResult send_file(NativeSocket socket, const OpenFile& file, std::uint64_t offset,
                     std::size_t length) {
#ifdef __linux__
  while (true) {
    // sendfile advances this copy, so it is made afresh for each try.
    off_t at = static_cast<off_t>(offset);
    ssize_t n =
        send_file_to(static_cast<int>(socket), static_cast<int>(file.handle()), &at, length);
    // This can be less than `length`; the caller has to go on from offset + bytes.
    if (n >= 0) return {SendOutcome::sent, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {SendOutcome::would_block};
    if (errno == EINVAL || errno == ENOSYS) return {SendOutcome::unsupported};
    return {SendOutcome::failed};
  }
#else
  (void)socket, (void)file, (void)offset, (void)length;
  return {SendOutcome::unsupported};
#endif
}

std::optional<std::time_t> parse_http_date(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  // strptime stops at the first character it does not need, so text left over is refused here.
  if (end == nullptr || *end != '\0') return std::nullopt;
  // timegm reads the fields as UTC, where mktime would apply the local time zone.
  return timegm(&tm);
}

void ignore_broken_pipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void stop_on_console_close(std::function<void()>) {}

std::size_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// SO_REUSEPORT is never set: a second server cannot share the port and write the same saves.
bool claim_port_exclusively(NativeSocket socket) {
  // Lets a restarted server bind while old connections linger in TIME_WAIT.
  const int on = 1;
  return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

}  // namespace tarnholm::platform
