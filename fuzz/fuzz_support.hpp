// What the fuzz programs share: a silent console, a scratch folder that goes with the process, an
// input cut in two at its first NUL byte, and a finding reported as an abort that libFuzzer
// records with its input. For the fuzz programs only; each calls from libFuzzer's one thread.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "support/temp_folder.hpp"

namespace tarnholm::fuzzing {

// The server prints a line per command and per request: at fuzzing speed that is noise that
// costs more than the work. libFuzzer itself writes to stderr, which stays.
inline void silence_stdout() {
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

// A fresh folder for the files the code under test writes, in memory when the system offers
// /dev/shm (each save is flushed to disk, which a real disk makes slow), removed at exit.
class ScratchFolder : public testing_support::TempFolder {
 public:
  ScratchFolder() : TempFolder("tarnholm-fuzz-", memory_base()) {}

 private:
  static std::filesystem::path memory_base() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::path();
  }
};

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Two texts in one input: before and after the first NUL byte (which JSON text cannot hold).
// Without a NUL the second is empty.
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view input) {
  const auto at = input.find('\0');
  if (at == std::string_view::npos) return {input, {}};
  return {input.substr(0, at), input.substr(at + 1)};
}

// A property that does not hold: says which and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void finding(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "\nFINDING: %s\n%.*s\n", what,
               static_cast<int>(std::min<std::size_t>(detail.size(), 4000)), detail.data());
  std::abort();
}

}  // namespace tarnholm::fuzzing
