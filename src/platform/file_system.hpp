// The file system as the village store and the static files see it: every call they make to the
// system about files goes through one FileSystem, handed to them by start-up. system_files() is
// the real one (the calls of files.hpp and serving.hpp, POSIX or Windows); a test puts a wrapper
// in its place that fails a chosen call or cuts the power. Each function keeps the contract of
// the free function it is named after. Implementations must be safe on any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/serving.hpp"

namespace tarnholm::platform {

// What a path names, symbolic links followed.
enum class EntryKind { none, file, folder, other };
// One entry of a folder: its name as the system gives it, and what it is.
struct FolderEntry {
  std::filesystem::path name;
  EntryKind kind = EntryKind::none;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Whole files (files.hpp).
  virtual FileText read_whole_file(const std::filesystem::path& path, FileText&& reuse,
                                   std::uint64_t max_bytes) = 0;
  virtual std::optional<FileText> map_whole_file(const std::filesystem::path& path,
                                                 std::string_view cut_short_message) = 0;
  virtual void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes) = 0;
  // The file it replaced, held open where the system allows: its blocks are freed when the
  // caller lets go of it.
  virtual ReplacedFile move_over(const std::filesystem::path& from,
                                 const std::filesystem::path& to) = 0;
  virtual void flush_folder(const std::filesystem::path& folder) noexcept = 0;
  virtual void remove_file(const std::filesystem::path& path) noexcept = 0;
  virtual LockAttempt try_lock_file(const std::filesystem::path& path) = 0;

  // Folders and what paths name. A failure to list fills `error`, as std::filesystem does.
  virtual EntryKind kind_of(const std::filesystem::path& path) noexcept = 0;
  // The size of the file at `path`; nothing when there is none or it cannot be asked.
  virtual std::optional<std::uint64_t> file_size(const std::filesystem::path& path) noexcept = 0;
  virtual std::vector<FolderEntry> list_folder(const std::filesystem::path& folder,
                                               std::error_code& error) = 0;
  // Makes `folder` and any missing folder above it; false with `error` set when it cannot.
  virtual bool create_folders(const std::filesystem::path& folder, std::error_code& error) = 0;
  // Makes `folder` in a folder that exists; true only when this call made it.
  virtual bool create_folder(const std::filesystem::path& folder, std::error_code& error) = 0;
  // Whether both paths name one file (on Windows, names differing in case may).
  virtual bool same_file(const std::filesystem::path& a,
                         const std::filesystem::path& b) noexcept = 0;

  // Files opened for serving (serving.hpp).
  virtual std::shared_ptr<const OpenFile> open_for_reading(const std::filesystem::path& path,
                                                           OpenFailure* failure) = 0;
  virtual std::optional<FileStatus> status_of(const OpenFile& file) = 0;
  virtual std::size_t read_at(const OpenFile& file, char* buffer, std::size_t length,
                              std::uint64_t offset) = 0;
  virtual SendResult send_file(NativeSocket socket, const OpenFile& file, std::uint64_t offset,
                               std::size_t length) = 0;
};

// The system's own files, for the whole process.
FileSystem& system_files();

}  // namespace tarnholm::platform
