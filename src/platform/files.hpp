// Files as the store and the server read and write them, on every system: bytes as given (never
// a text mode), flushed to the disk before they count, replaced whole, read whole. Any thread may
// call; calls on different files are independent, calls on the same file must not overlap.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/memory.hpp"

namespace tarnholm::platform {

// A file operation the system refused: `step` names the operation ("open", "write", "flush",
// "close", "replace"), what() is the system's reason.
struct FileError : std::runtime_error {
  FileError(std::string failed_step, const std::string& reason)
      : std::runtime_error(reason), step(std::move(failed_step)) {}
  std::string step;
};

// A file larger than the bound its reader gave: nothing of it was read. `size` is its size.
struct FileTooLarge : FileError {
  FileTooLarge(std::uint64_t file_size, std::uint64_t bound)
      : FileError("size", "the file holds " + std::to_string(file_size) +
                              " bytes, over the bound of " + std::to_string(bound)),
        size(file_size),
        limit(bound) {}
  std::uint64_t size;
  std::uint64_t limit;
};

// A whole file's bytes in memory of their own, given back to the system when the object goes.
// Start-up reads many megabytes of JSON only to parse them once: the bytes land in memory that is
// neither zero-filled by us nor copied again, and a large file's memory is backed by huge pages
// where the system offers them (fresh small pages cost a fault each). A text from map_whole_file
// is the file's own pages instead. Move-only.
class FileText {
 public:
  FileText() noexcept = default;
  FileText(FileText&& other) noexcept;
  FileText& operator=(FileText&& other) noexcept;
  ~FileText();

  std::string_view view() const noexcept {
    return {mapped_ != nullptr ? mapped_ : memory_.data(), size_};
  }
  operator std::string_view() const noexcept { return view(); }
  std::size_t size() const noexcept { return size_; }

  // A mapped text's whole pages before `offset` stop taking memory: its reader has passed them.
  // Read again, they come back from the file. A text read into memory keeps its bytes.
  void let_go_before(std::size_t offset) noexcept;
  // Copies the `length` bytes at `offset` to `out`. Bytes of a mapped text whose pages were let
  // go are read from the file, not through the mapping: a read there brings back the 64 KiB
  // around it and keeps them, so reads scattered over the text after its reader has passed
  // would bring most of it back, a costly fault each. Should the file no longer hold them, they
  // are read through the mapping, where a file cut short ends the process as map_whole_file says.
  void copy_out(std::size_t offset, std::size_t length, char* out) const noexcept;
  bool is_mapped() const noexcept { return mapped_ != nullptr; }

 private:
  friend FileText read_whole_file(const std::filesystem::path& path, FileText&& reuse,
                                  std::uint64_t max_bytes);
  friend std::optional<FileText> map_whole_file(const std::filesystem::path& path,
                                                std::string_view cut_short_message);
  explicit FileText(std::size_t capacity);
  // `reuse` emptied when it can hold `capacity` bytes, else fresh memory of that size.
  static FileText fitted(std::size_t capacity, FileText&& reuse);
  void unmap() noexcept;
  OwnedMemory memory_;            // its size is the bytes held
  std::size_t size_ = 0;          // bytes read, or mapped
  const char* mapped_ = nullptr;  // the mapping, when the text is one
  std::size_t let_go_ = 0;        // bytes of the mapping whose pages went
  int guard_ = -1;                // the mapping's place among those watched for a cut
  int file_ = -1;                 // the mapped file, open for copy_out
};

// Reads the file at `path` whole: as many bytes as it had when opened, or what was there when it
// shrank meanwhile. Throws FileError ("open", "read"). The bytes go into `reuse`'s memory when it
// is large enough: a caller reading file after file hands back the previous text, so the pages
// are touched once instead of once per file. A file larger than `max_bytes` when opened throws
// FileTooLarge before any memory is taken for it; one that grows meanwhile is read up to
// `max_bytes`.
FileText read_whole_file(const std::filesystem::path& path, FileText&& reuse = FileText(),
                         std::uint64_t max_bytes = UINT64_MAX);

// The large regular file at `path` mapped read-only, its pages already in place, for a caller
// that reads it once from start to end; nullopt when it cannot be (a small or special file, or
// the system refuses), and read_whole_file does the job. Should the file be cut short while
// mapped, reading past the cut would kill the process without a word: it prints
// `cut_short_message` and ends with exit status 1 instead.
std::optional<FileText> map_whole_file(const std::filesystem::path& path,
                                       std::string_view cut_short_message);

// Creates `path` fresh, writes `bytes`, flushes them to the disk and closes the file. A file of
// that name (the leftover of an interrupted write) is removed first, and a symbolic link put in
// its place is never followed: creation refuses any existing name, links included. Throws
// FileError; the file may then hold part of the bytes.
void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes);

// A replaced file still open: its blocks are freed only when this lets go of it. On a disk
// mounted with online discard, freeing a save's blocks inside the rename cost a third as much as
// writing it, so a request's answer goes out first. Move-only.
class ReplacedFile {
 public:
  ReplacedFile() = default;
  explicit ReplacedFile(std::intptr_t handle) : handle_(handle) {}
  ReplacedFile(ReplacedFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  ReplacedFile& operator=(ReplacedFile&& other) noexcept;
  ~ReplacedFile();
  bool holds_file() const noexcept { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};

// Puts the file `from` in the place of `to` in one step, replacing `to` as a whole when it
// exists (both in the same folder), and flushes the folder where the system needs that for the
// rename to survive a crash. Another program holding `to` open for a moment (antivirus, backup and
// sync tools on Windows) is waited out for about a quarter second. Throws FileError; when the
// step is "flush", the rename is done but may not survive a power cut.
// Where the system allows, the replaced file comes back still open: the caller decides when its
// blocks are freed (an empty ReplacedFile elsewhere, or when nothing was replaced).
ReplacedFile move_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename in `folder` survive a crash where the system needs a separate flush for that.
// Best effort: a folder that cannot be flushed is no failure.
void flush_folder(const std::filesystem::path& folder) noexcept;

// Removes a file; a failure is ignored.
void remove_file(const std::filesystem::path& path) noexcept;

// Creates `path` holding `bytes`, readable and writable by the current user only from the first
// moment (mode 0600; on Windows a protected ACL naming the user alone), flushed to the disk.
// False, with nothing written, when `path` already exists; throws FileError for other failures.
bool create_private_file(const std::filesystem::path& path, std::string_view bytes);

// Makes an existing file readable and writable by its owner only (mode 0600; on Windows a
// protected ACL naming the current user alone). True when its access had to be narrowed; false
// when it already was owner-only or could not be changed.
bool restrict_to_owner(const std::filesystem::path& path) noexcept;

// An exclusive claim on a lock file, kept until close_lock or the end of the process (crash
// included). Taken without waiting.
enum class LockOutcome { taken, held_elsewhere, failed };
struct LockAttempt {
  LockOutcome outcome;
  std::intptr_t handle = -1;  // the open lock file when taken
  std::string cause;          // the system's words when failed
};
LockAttempt try_lock_file(const std::filesystem::path& path);
void close_lock(std::intptr_t handle) noexcept;

// The line end of text files that players open on this system: "\n", or "\r\n" on Windows.
std::string_view native_line_end();

}  // namespace tarnholm::platform
