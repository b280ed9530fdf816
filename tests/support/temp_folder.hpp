// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Portable (the platform tests also run under Wine); one per test that writes files.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace tarnholm::testing_support {

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "tarnholm-test-") {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            (prefix + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
             "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnholm::testing_support
