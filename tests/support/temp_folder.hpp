// The one way the test and fuzz programs make a scratch folder, and write and read the files they
// put in it. A folder is always made fresh, never one that was there before, so no two objects,
// threads or processes share one and none removes another's files; it goes with everything in it
// when its object does (kept when TARNHOLM_KEEP_TEST_DIRS is set, to look at after a failure).
// Portable: the platform tests also run under Wine. Any thread may make one; an object stays with
// its user.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace tarnholm::testing_support {

// Writes `bytes` to `path` exactly as given, making the folders on the way; throws naming the
// path when the file cannot be written whole.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw std::runtime_error("cannot write " + path.string() + ": " + ec.message());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The bytes of `path` exactly as they are; empty when it cannot be read (a test compares them).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name part no other thread or process is likely to draw: taken only if nothing has it yet.
inline std::string random_name_part() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), device(),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    return std::mt19937_64(seed);
  }();
  static constexpr char digits[] = "0123456789abcdef";
  std::uint64_t bits = engine();
  std::string text(16, '0');
  for (char& c : text) {
    c = digits[bits & 15];
    bits >>= 4;
  }
  return text;
}

// Makes `base`/`prefix``name` for the first name from `next_name` that nothing holds yet, and
// gives it back; a name already taken (by a file or a folder) is passed over, never reused.
// Throws when the prefix is not a plain name or a hundred names in a row are taken.
inline std::filesystem::path make_fresh_folder(const std::filesystem::path& base,
                                               std::string_view prefix,
                                               const std::function<std::string()>& next_name) {
  if (prefix.find_first_of("/\\:") != std::string_view::npos || prefix == "." || prefix == "..")
    throw std::invalid_argument("a folder name prefix is a plain name: " + std::string(prefix));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / (std::string(prefix) + next_name());
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) return candidate;
    // Taken, by a folder (false, no error) or a file (an error, but the name still exists).
    if (ec && !std::filesystem::exists(candidate)) {
      throw std::filesystem::filesystem_error("cannot make a temporary folder", candidate, ec);
    }
  }
  throw std::runtime_error("no free temporary folder name in " + base.string());
}

class TempFolder {
 public:
  // Under `base`, which must exist; the system's temporary folder when empty.
  explicit TempFolder(std::string_view prefix = "tarnholm-test-",
                      const std::filesystem::path& base = {})
      : path_(make_fresh_folder(base.empty() ? std::filesystem::temp_directory_path() : base,
                                prefix, random_name_part)) {}
  ~TempFolder() {
    if (std::getenv("TARNHOLM_KEEP_TEST_DIRS") != nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes a file at `relative` inside the folder (folders on the way are made) and gives back
  // its whole path. A path that would lead outside the folder is refused.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path inside = relative.lexically_normal();
    if (relative.empty() || relative.has_root_path() || inside == "." || *inside.begin() == "..")
      throw std::invalid_argument("not a path inside the folder: " + relative.string());
    const std::filesystem::path file = path_ / inside;
    write_file(file, bytes);
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnholm::testing_support
