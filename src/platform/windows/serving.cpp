#include <winsock2.h>
// winsock2.h before windows.h, which would otherwise bring the old winsock.h.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/calendar.hpp"
#include "platform/serving.hpp"

namespace tarnholm::platform {
namespace {

HANDLE native(const OpenFile& file) { return reinterpret_cast<HANDLE>(file.handle()); }

// FILETIME counts 100 ns steps from 1601-01-01; the Unix epoch is 11644473600 s later.
constexpr std::int64_t kEpochDifference100ns = 116444736000000000LL;

// The position of the three-letter name at `text` in `names`, or -1.
template <std::size_t N>
int index_of(const std::array<const char*, N>& names, const char* text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::strncmp(names[i], text, 3) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

OpenFile::~OpenFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

// Shared for reading, writing and deletion: a player may swap a client file while it is sent.
// A folder cannot be opened this way (that needs FILE_FLAG_BACKUP_SEMANTICS): it is not found.
std::shared_ptr<const OpenFile> open_for_reading(const std::filesystem::path& path,
                                                 OpenFailure* failure) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    return std::make_shared<const OpenFile>(reinterpret_cast<std::intptr_t>(handle));
  }
  if (failure != nullptr) {
    const DWORD error = GetLastError();
    *failure = error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NO_SYSTEM_RESOURCES
                   ? OpenFailure::out_of_descriptors
                   : OpenFailure::not_found;
  }
  return nullptr;
}

std::optional<FileStatus> status_of(const OpenFile& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(native(file), &info)) return std::nullopt;
  FileStatus status;
  status.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                   GetFileType(native(file)) == FILE_TYPE_DISK;
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::int64_t ticks =
      static_cast<std::int64_t>(
          (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
          info.ftLastWriteTime.dwLowDateTime) -
      kEpochDifference100ns;
  status.mtime_seconds = ticks / 10000000;
  status.mtime_nanoseconds = (ticks % 10000000) * 100;
  return status;
}

// Each read names its offset, so several threads may read one handle at once.
std::size_t read_at(const OpenFile& file, char* buffer, std::size_t length, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < length) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const std::size_t left = length - done;
    const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(native(file), buffer + done, want, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

// TransmitFile would need the socket in overlapped mode under Asio's control: files go out in
// chunks read with read_at and written by Asio, whose failed send on a dropped connection is an
// error code that closes that connection.
SendResult send_file(NativeSocket, const OpenFile&, std::uint64_t, std::size_t) {
  return {SendOutcome::unsupported};
}

// The C library here has no strptime: the one form HTTP dates take is read by hand.
std::optional<std::time_t> parse_http_date(const std::string& text) {
  static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters exactly.
  if (text.size() != 29 || text.compare(3, 2, ", ") != 0 || text.compare(25, 4, " GMT") != 0) {
    return std::nullopt;
  }
  if (index_of(days, text.c_str()) < 0) return std::nullopt;
  const int month = index_of(months, text.c_str() + 8);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  char month_text[4] = {};
  if (month < 0 ||
      std::sscanf(text.c_str() + 5, "%2d %3c %4d %2d:%2d:%2d%n", &day, month_text, &year, &hour,
                  &minute, &second, &used) != 6 ||
      used != 20) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_mday = day;
  tm.tm_mon = month;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const std::time_t t = time_from_utc(tm);
  if (t == -1) return std::nullopt;
  return t;
}

// Windows has no SIGPIPE: a send to a dropped connection fails with WSAECONNRESET or
// WSAECONNABORTED, which the caller sees as an error.
void ignore_broken_pipe() {}

namespace {

std::function<void()>& console_close_stop() {
  static std::function<void()> stop;
  return stop;
}

// Runs on a thread of its own that the system starts; returning would end the process at once,
// so it sleeps while the server stops and the process ends by returning from main (the system
// ends it after about five seconds regardless).
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;  // Ctrl+C and Ctrl+Break go on to the handlers Asio installed
  }
  static std::atomic<bool> stopped{false};
  if (!stopped.exchange(true) && console_close_stop()) console_close_stop()();
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

// Sockets are handles here, and a process may hold millions of them.
std::size_t descriptor_limit() { return SIZE_MAX; }

void stop_on_console_close(std::function<void()> stop) {
  console_close_stop() = std::move(stop);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// SO_REUSEADDR on Windows lets another process bind a port in use; this option refuses it.
bool claim_port_exclusively(NativeSocket socket) {
  BOOL on = TRUE;
  return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                    reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

}  // namespace tarnholm::platform
