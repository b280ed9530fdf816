// The real file system: each call is the platform's own function for this system (posix/ or
// windows/), and the folder calls are std::filesystem's, which are the system's on both.
#include <filesystem>

#include "platform/file_system.hpp"

namespace tarnholm::platform {
namespace {

namespace fs = std::filesystem;

// The library gives `none` for a failed query, which therefore looks like a missing path here.
// FIFOs, sockets, devices and the library's `unknown` become `other`.
EntryKind kind_from(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::not_found:
    case fs::file_type::none: return EntryKind::none;
    case fs::file_type::regular: return EntryKind::file;
    case fs::file_type::directory: return EntryKind::folder;
    default: return EntryKind::other;
  }
}

// Holds no state. The platform:: in front of the forwarded calls is needed: inside the class the
// bare name would find the method itself, which would then call itself without end.
class SystemFiles final : public FileSystem {
 public:
  FileText read_whole_file(const fs::path& path, FileText&& reuse,
                           std::uint64_t max_bytes) override {
    return platform::read_whole_file(path, std::move(reuse), max_bytes);
  }
  std::optional<FileText> map_whole_file(const fs::path& path,
                                         std::string_view cut_short_message) override {
    return platform::map_whole_file(path, cut_short_message);
  }
  void write_file_to_disk(const fs::path& path, std::string_view bytes) override {
    platform::write_file_to_disk(path, bytes);
  }
  ReplacedFile move_over(const fs::path& from, const fs::path& to) override {
    return platform::move_over(from, to);
  }
  void flush_folder(const fs::path& folder) noexcept override { platform::flush_folder(folder); }
  void remove_file(const fs::path& path) noexcept override { platform::remove_file(path); }
  LockAttempt try_lock_file(const fs::path& path) override { return platform::try_lock_file(path); }

  EntryKind kind_of(const fs::path& path) noexcept override {
    // Links are followed, so one whose target is gone gives `none`. The error code only keeps the
    // call from throwing; the returned type already reflects the failure.
    std::error_code ec;
    return kind_from(fs::status(path, ec));
  }
  std::optional<std::uint64_t> file_size(const fs::path& path) noexcept override {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // On an error the library returns the largest possible number as the size, so the code must be
    // checked first.
    if (ec) return std::nullopt;
    return size;
  }
  // An error part-way leaves the entries found so far in the result, so only a clear `error` means
  // the list is complete. The order is whatever the system gives.
  std::vector<FolderEntry> list_folder(const fs::path& folder, std::error_code& error) override {
    std::vector<FolderEntry> entries;
    error.clear();
    // increment(error) is used because ++ would throw. A folder that cannot be opened gives the
    // end iterator, and the body never runs.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      // The kind the listing itself gave where it can (no stat per entry, which a folder of
      // many saves would pay at every start); a symbolic link is followed.
      std::error_code kind_error;
      // An entry whose kind cannot be told, such as a link without a target, stays `other`. Its
      // error goes to kind_error, so it does not end the listing.
      EntryKind kind = EntryKind::other;
      if (it->is_regular_file(kind_error)) {
        kind = EntryKind::file;
      } else if (it->is_directory(kind_error)) {
        kind = EntryKind::folder;
      }
      entries.push_back({it->path().filename(), kind});
    }
    return entries;
  }
  bool create_folders(const fs::path& folder, std::error_code& error) override {
    fs::create_directories(folder, error);
    // create_directories returns false for a folder that already exists, so success is judged by
    // the error alone.
    return !error;
  }
  bool create_folder(const fs::path& folder, std::error_code& error) override {
    // Unlike create_folders, true here means that this very call made the folder; one already
    // there gives false.
    return fs::create_directory(folder, error) && !error;
  }
  bool same_file(const fs::path& a, const fs::path& b) noexcept override {
    std::error_code ec;
    // Compares the files themselves, not the spelling of the paths. False also when the comparison
    // fails.
    return fs::equivalent(a, b, ec) && !ec;
  }

  std::shared_ptr<const OpenFile> open_for_reading(const fs::path& path,
                                                   OpenFailure* failure) override {
    return platform::open_for_reading(path, failure);
  }
  std::optional<FileStatus> status_of(const OpenFile& file) override {
    return platform::status_of(file);
  }
  std::size_t read_at(const OpenFile& file, char* buffer, std::size_t length,
                      std::uint64_t offset) override {
    return platform::read_at(file, buffer, length, offset);
  }
  SendResult send_file(NativeSocket socket, const OpenFile& file, std::uint64_t offset,
                       std::size_t length) override {
    return platform::send_file(socket, file, offset, length);
  }
};

}  // namespace

FileSystem& system_files() {
  // Made on the first call, which the language guarantees happens once even among threads, and
  // shared by all callers.
  static SystemFiles files;
  return files;
}

}  // namespace tarnholm::platform
