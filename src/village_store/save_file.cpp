#include "village_store/save_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/errors.hpp"
#include "village_store/test_hooks.hpp"

namespace tarnholm::village_store {
namespace {

constexpr std::string_view temporary_suffix = ".tmp";
constexpr std::string_view save_suffix = ".save.json";

[[noreturn]] void fail(const std::filesystem::path& path, std::string_view what, int error) {
  throw RequestFailure("Could not write '" + path.string() + "' (" + std::string(what) +
                       "): " + std::strerror(error));
}

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

void write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(path, "write", errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Created fresh: a leftover of an interrupted write is removed first, and a symbolic link put
// in the temporary's place is never followed (O_EXCL refuses any existing name, links included).
void write_temporary(const std::filesystem::path& path, std::string_view text) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail(path, "unlink", errno);
  FileDescriptor file{
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (file.fd < 0) fail(path, "open", errno);
  write_all(file.fd, text, path);
  if (::fsync(file.fd) != 0) fail(path, "fsync", errno);
  if (::close(file.release()) != 0) fail(path, "close", errno);
}

// The rename is already done when this runs, so the file holds the new contents either way;
// a folder that cannot be flushed is not worth failing the request for.
void flush_folder(const std::filesystem::path& folder) {
  FileDescriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

std::string temporary_name(std::string_view file_name) {
  return "." + std::string(file_name) + std::string(temporary_suffix);
}

// Only temporaries of save files count, so that other dot-files of the folder are never touched.
bool is_leftover_temporary(std::string_view file_name) {
  if (!file_name.starts_with('.') || !file_name.ends_with(temporary_suffix)) return false;
  file_name.remove_suffix(temporary_suffix.size());
  return file_name.size() > 1 + save_suffix.size() && file_name.ends_with(save_suffix);
}

void replace_file(const std::filesystem::path& folder, std::string_view file_name,
                  std::string_view text) {
  const auto target = folder / std::string(file_name);
  const auto temporary = folder / temporary_name(file_name);
  try {
    write_temporary(temporary, text);
    test_hooks::crash_point("before-rename " + std::string(file_name));
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail(target, "rename", errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  flush_folder(folder);
}

void remove_leftover_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    if (is_leftover_temporary(it->path().filename().string()) && !it->is_directory(kind_error)) {
      leftovers.push_back(it->path());
    }
  }
  for (const auto& path : leftovers) std::filesystem::remove(path, ec);
}

}  // namespace tarnholm::village_store
