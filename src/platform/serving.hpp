// The few operating-system calls the HTTP layer makes outside Asio: files opened for serving,
// sending a file straight to a socket, calendar times, the listening socket's claim on its port
// and the process-wide signal set-up that serving needs. posix/serving.cpp and
// windows/serving.cpp implement them.
// Every function is safe on any thread; an OpenFile may be read by several threads at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarnholm::platform {

// A socket as the system names it (a descriptor, or a SOCKET on Windows).
using NativeSocket = std::intptr_t;

// A file opened read-only; closed when the last answer that sends it is gone.
class OpenFile {
 public:
  explicit OpenFile(std::intptr_t handle) : handle_(handle) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  std::intptr_t handle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

struct FileStatus {
  bool regular = false;
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;  // within the second
};

// Why a file could not be opened: it is not there (or may not be read), or the process has no
// descriptor or handle left for it, which says nothing about the file and passes.
enum class OpenFailure { not_found, out_of_descriptors };

// The file at `path` (symbolic links followed), or nullptr when it cannot be opened; `failure`,
// when given, then says why. Opening never blocks, also on a FIFO planted in a data folder.
std::shared_ptr<const OpenFile> open_for_reading(const std::filesystem::path& path,
                                                 OpenFailure* failure = nullptr);

// The status of the open file itself: what is sent is what was measured, whatever is renamed
// over the path meanwhile.
std::optional<FileStatus> status_of(const OpenFile& file);

// Reads up to `length` bytes at `offset`; fewer only at the end of the file or on an error.
std::size_t read_at(const OpenFile& file, char* buffer, std::size_t length, std::uint64_t offset);

enum class SendOutcome { sent, would_block, unsupported, failed };
struct SendResult {
  SendOutcome outcome;
  std::size_t bytes = 0;  // for `sent`: how many went out (0: the file ended early)
};

// Sends up to `length` bytes of `file` from `offset` on the non-blocking `socket` inside the
// kernel (sendfile); `unsupported` where the system has no such call. A peer that has gone is
// `failed`, never a signal (see ignore_broken_pipe).
SendResult send_file(NativeSocket socket, const OpenFile& file, std::uint64_t offset,
                     std::size_t length);

// "Sun, 06 Nov 1994 08:49:37 GMT", or nothing for any other form.
std::optional<std::time_t> parse_http_date(const std::string& text);

// Makes the listening `socket` (open, not yet bound) the port's only owner while allowing a quick
// restart: SO_REUSEADDR on POSIX systems, SO_EXCLUSIVEADDRUSE on Windows, where SO_REUSEADDR
// would let a second process take the port. False when the system refuses.
bool claim_port_exclusively(NativeSocket socket);

// A write to a socket whose peer has gone must fail with an error, not end the process: POSIX
// systems raise SIGPIPE for it (sendfile does, whatever flags Asio's own sends pass), so the
// signal is ignored process-wide. Nothing to do on Windows, which has no such signal. Called
// by the HTTP server before it serves; calling it again does no harm.
void ignore_broken_pipe();

// How many descriptors the process may hold open at once (its soft limit); SIZE_MAX where the
// system sets no such small limit (Windows). The HTTP server keeps its connections well below it,
// so that the saves and the static files always find one.
std::size_t descriptor_limit();

// Closing the server's console window (Windows: CTRL_CLOSE_EVENT, also a log-off or shut-down)
// calls `stop` once, then holds the closing until the process ends on its own, within the few
// seconds the system grants: the requests in progress are answered, as for Ctrl+C. POSIX systems
// say the same with SIGHUP, which the HTTP server takes with its other signals: nothing here.
void stop_on_console_close(std::function<void()> stop);

}  // namespace tarnholm::platform
