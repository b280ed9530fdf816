// The system calls of the POSIX platform files that open, read, write and flush files, rename
// them, map them and send a file to a socket, each the plain call with the flags the platform
// uses. For the platform's own .cpp files only. Tests fail these calls one level up, through a
// wrapper of platform::FileSystem (file_system.hpp), never here.
#pragma once
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

namespace tarnholm::platform::posix {

inline int open_file(const char* path, int flags, mode_t mode = 0) {
  return ::open(path, flags, mode);
}
inline ssize_t read_file(int fd, void* buffer, std::size_t length) {
  return ::read(fd, buffer, length);
}
inline ssize_t read_file_at(int fd, void* buffer, std::size_t length, off_t offset) {
  return ::pread(fd, buffer, length, offset);
}
inline ssize_t write_file(int fd, const void* bytes, std::size_t length) {
  return ::write(fd, bytes, length);
}
inline int flush_file(int fd) { return ::fsync(fd); }
inline int rename_file(const char* from, const char* to) { return ::rename(from, to); }
inline void* map_file(std::size_t length, int fd) {
  return ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
}
#ifdef __linux__
inline ssize_t send_file_to(int socket, int fd, off_t* offset, std::size_t length) {
  return ::sendfile(socket, fd, offset, length);
}
#endif

}  // namespace tarnholm::platform::posix
