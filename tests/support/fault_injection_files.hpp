// A file system for tests that fails what a test asks it to: it wraps another FileSystem (the
// system's by default) and passes every call on, except that the Nth call of a kind fails with an
// errno of the test's choosing (once, or from then on: a disk that stays full), and the power can
// be cut: every byte and every folder entry under a watched folder that was not flushed to the
// disk is dropped, as a crash of the whole machine would drop them.
// The kinds are the system calls each operation makes, counted as the platform makes them: a file
// written is opened, written and flushed; a rename opens its folder and the file it replaces,
// renames and flushes the folder. A failure leaves behind what the system call's failure would.
// The power-loss model needs Linux (file identities by statx). Any thread may call; the state is
// one per object, behind one mutex.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace tarnholm::test_support {

// The calls that can be made to fail. `any` only counts and matches: it is never a call's own kind.
enum class Call { open, read, write, fsync, rename, send, map, any };
inline constexpr std::size_t call_kinds = 8;
std::string_view call_name(Call call);

// A planned failure: the `nth` call of kind `call` from now (1 is the next one) fails with
// `error`. With `lasting`, every later call of that kind fails too.
struct Fault {
  Call call = Call::any;
  std::uint64_t nth = 1;
  int error = 0;
  bool lasting = false;
};

class FaultInjectionFiles final : public platform::FileSystem {
 public:
  explicit FaultInjectionFiles(platform::FileSystem& base = platform::system_files())
      : base_(base) {}

  // Plans `fault` and restarts the counts; an earlier plan is dropped.
  void arm(const Fault& fault);
  // Counts every call from now on and fails none.
  void count_only();
  // Calls of `call` since the last arm or count_only, the failed one included.
  std::uint64_t calls(Call call) const;
  // Whether the planned failure has happened since it was armed.
  bool fired() const;

  // From here on the folder tree under `root` has a durable image: its files as they are now. A
  // file's bytes enter the image when the file is flushed; a folder's entries (creations,
  // renames, removals) when the folder itself is flushed. cut_power rewrites the tree as the
  // image has it: unflushed bytes and entries are gone, and files never flushed are empty.
  // Folders themselves are kept as they are.
  void watch_for_power_loss(const std::filesystem::path& root);
  void cut_power();
  void stop_watching();

  platform::FileText read_whole_file(const std::filesystem::path& path, platform::FileText&& reuse,
                                     std::uint64_t max_bytes) override;
  std::optional<platform::FileText> map_whole_file(const std::filesystem::path& path,
                                                   std::string_view cut_short_message) override;
  void write_file_to_disk(const std::filesystem::path& path, std::string_view bytes) override;
  platform::ReplacedFile move_over(const std::filesystem::path& from,
                                   const std::filesystem::path& to) override;
  void flush_folder(const std::filesystem::path& folder) noexcept override;
  void remove_file(const std::filesystem::path& path) noexcept override;
  platform::LockAttempt try_lock_file(const std::filesystem::path& path) override;
  platform::EntryKind kind_of(const std::filesystem::path& path) noexcept override;
  std::optional<std::uint64_t> file_size(const std::filesystem::path& path) noexcept override;
  std::vector<platform::FolderEntry> list_folder(const std::filesystem::path& folder,
                                                 std::error_code& error) override;
  bool create_folders(const std::filesystem::path& folder, std::error_code& error) override;
  bool create_folder(const std::filesystem::path& folder, std::error_code& error) override;
  bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) noexcept override;
  std::shared_ptr<const platform::OpenFile> open_for_reading(
      const std::filesystem::path& path, platform::OpenFailure* failure) override;
  std::optional<platform::FileStatus> status_of(const platform::OpenFile& file) override;
  std::size_t read_at(const platform::OpenFile& file, char* buffer, std::size_t length,
                      std::uint64_t offset) override;
  platform::SendResult send_file(platform::NativeSocket socket, const platform::OpenFile& file,
                                 std::uint64_t offset, std::size_t length) override;

 private:
  // A file as the disk knows it: an inode number is reused once its file is gone, so the time of
  // the file's birth goes with it where the file system keeps one.
  struct FileId {
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t born_seconds;
    std::uint32_t born_nanoseconds;
    auto operator<=>(const FileId&) const = default;
  };
  using Bytes = std::shared_ptr<const std::string>;

  // The errno the next call of `call` must fail with, or 0 to make it; counts the call.
  int injected_error(Call call);
  // The power-loss image learns of a file flushed, a folder flushed, a file made afresh.
  void flushed_file(const std::filesystem::path& path);
  void flushed_folder(const std::filesystem::path& folder);
  void created(const std::filesystem::path& path);
  bool inside_watched(const std::filesystem::path& path) const;
  std::map<std::string, Bytes> durable_view(const std::filesystem::path& folder) const;
  static std::optional<FileId> id_of(const std::filesystem::path& path);

  platform::FileSystem& base_;
  mutable std::mutex mutex_;
  std::array<std::uint64_t, call_kinds> counts_{};
  std::optional<Fault> plan_;
  bool fired_ = false;
  std::optional<std::filesystem::path> watched_;
  std::map<FileId, Bytes> durable_bytes_;  // by file, as last flushed
  std::map<std::filesystem::path, std::map<std::string, Bytes>> durable_entries_;  // by folder
};

}  // namespace tarnholm::test_support
