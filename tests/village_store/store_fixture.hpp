// A village store over a fresh temporary folder: villages/ and saves/, shown as "./saves".
#pragma once
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/temp_folder.hpp"
#include "village_store/version.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store::testing_support {

namespace fs = std::filesystem;

// A record that passes every load test and every list: one map named "Home".
inline boost::json::object village(boost::json::value pid,
                                   std::string_view version = version_code) {
  return boost::json::object{
      {"version", version},
      {"playerInfo", {{"pid", pid}, {"map_names", {"Home"}}, {"default_map", 0}, {"pic", ""}}},
      {"maps",
       {{{"stone", 3},
         {"food", 4},
         {"items", boost::json::array{}},
         {"coins", 1},
         {"wood", 2},
         {"xp", 5},
         {"level", 6}}}},
      {"privateState", boost::json::object{}},
  };
}

using ::tarnholm::testing_support::read_file;

inline void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Runs `action` and gives back what it printed.
inline std::string printed_by(const std::function<void()>& action) {
  ::testing::internal::CaptureStdout();
  try {
    action();
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  return ::testing::internal::GetCapturedStdout();
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("store-test-");
    root_ = folder_->path();
    fs::create_directories(villages());
    fs::create_directories(saves());
  }
  void TearDown() override {
    store_.reset();
    folder_.reset();
  }

  // The test's own store over villages/ and saves/, made at first use.
  VillageStore& store() {
    if (!store_) store_.emplace(StorePaths{villages(), saves(), "./saves"}, HistoryPolicy{});
    return *store_;
  }
  // A new store over other folders, in place of the test's store (whose claim on its saves
  // folder goes with it).
  VillageStore& use_store(const StorePaths& paths, const HistoryPolicy& policy = {}) {
    store_.reset();
    store_.emplace(paths, policy);
    return *store_;
  }

  fs::path villages() const { return root_ / "villages"; }
  fs::path saves() const { return root_ / "saves"; }
  fs::path root() const { return root_; }

  void put_village(const std::string& name, const boost::json::value& record) {
    write_file(villages() / name, boost::json::serialize(record));
  }
  void put_save(const std::string& name, const boost::json::value& record) {
    write_file(saves() / name, boost::json::serialize(record));
  }
  std::string load() {
    return printed_by([this] { store().load_saved_villages(store().lock()); });
  }
  // The saves folder's entries but the history folder (where a replaced save goes), in order.
  std::vector<std::string> saves_listing() const {
    auto names = listing(saves());
    std::erase(names, "history");
    return names;
  }
  // Entry names of a folder in the listing's own order, which the store follows.
  static std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::optional<::tarnholm::testing_support::TempFolder> folder_;
  fs::path root_;
  std::optional<VillageStore> store_;
};

}  // namespace tarnholm::village_store::testing_support
