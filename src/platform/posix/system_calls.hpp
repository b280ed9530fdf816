// The system calls of the POSIX platform files that a test must be able to make fail: opening,
// reading, writing and flushing files, renaming them, mapping them, and sending a file to a socket.
// For the platform's own .cpp files only. Built with TARNHOLM_FAULT_POINTS (the fault-injection
// test program's copy of these files, never the server), each call passes through the fault points
// first; otherwise each is the plain call, with nothing in between.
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

#ifdef TARNHOLM_FAULT_POINTS
#include "platform/faults/fault_points.hpp"
#endif

namespace tarnholm::platform::posix {

#ifdef TARNHOLM_FAULT_POINTS

namespace faults = fault_points;

// True, with errno set, when the test planned this call to fail.
inline bool fails(faults::Call call) {
  const int error = faults::injected_error(call);
  if (error == 0) return false;
  errno = error;
  return true;
}

inline int open_file(const char* path, int flags, mode_t mode = 0) {
  if (fails(faults::Call::open)) return -1;
  const int fd = ::open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0) faults::created(fd);
  return fd;
}
inline ssize_t read_file(int fd, void* buffer, std::size_t length) {
  if (fails(faults::Call::read)) return -1;
  return ::read(fd, buffer, length);
}
inline ssize_t read_file_at(int fd, void* buffer, std::size_t length, off_t offset) {
  if (fails(faults::Call::read)) return -1;
  return ::pread(fd, buffer, length, offset);
}
inline ssize_t write_file(int fd, const void* bytes, std::size_t length) {
  if (fails(faults::Call::write)) return -1;
  return ::write(fd, bytes, length);
}
inline int flush_file(int fd) {
  if (fails(faults::Call::fsync)) return -1;
  const int result = ::fsync(fd);
  if (result == 0) faults::flushed(fd);
  return result;
}
inline int rename_file(const char* from, const char* to) {
  if (fails(faults::Call::rename)) return -1;
  return ::rename(from, to);
}
// `length` bytes of the file read-only and private, every page in place on return.
inline void* map_file(std::size_t length, int fd) {
  if (fails(faults::Call::map)) return MAP_FAILED;
  return ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
}
#ifdef __linux__
inline ssize_t send_file_to(int socket, int fd, off_t* offset, std::size_t length) {
  if (fails(faults::Call::send)) return -1;
  return ::sendfile(socket, fd, offset, length);
}
#endif

#else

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

#endif

}  // namespace tarnholm::platform::posix
