// The fault tests' fixture: a store on disk under a fresh resource root, served in-process by
// the real route table, whose files go through a FaultInjectionFiles
// (support/fault_injection_files.hpp) that fails nothing until a test arms it. Batches and the
// game's read of its village go over HTTP; what the store holds is looked at directly. One fixture
// per test, used from the test's thread.
#pragma once
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "json/json_text.hpp"
#include "json/writers.hpp"
#include "server/api_test_support.hpp"
#include "support/fault_injection_files.hpp"
#include "village_store/history.hpp"

namespace tarnholm::faults_testing {

namespace fs = std::filesystem;
using server::testing_support::InProcessServer;
using server::testing_support::ResourceRoot;
using test_support::Call;
using test_support::FaultInjectionFiles;

class FaultedStore : public ::testing::Test {
 protected:
  void SetUp() override {
    files_.count_only();
    server::Settings s = server::settings();
    s.secret_key = "fault-test-key";
    server::set_settings(s);
    store_.emplace(village_store::StorePaths{s.VILLAGES_DIR, saves(), "./saves"},
                   village_store::HistoryPolicy{}, files_);
    server::testing_support::write_file(saves() / "u1.save.json",
                                        json::dump_save(server::testing_support::village("u1")));
    reload();
    server_.emplace(*store_);
  }
  void TearDown() override {
    server_.reset();
    files_.stop_watching();
    files_.count_only();
    store_.reset();
  }

  // The store the server of the test serves.
  village_store::VillageStore& store() { return *store_; }

  fs::path saves() const { return root_.path() / "saves"; }
  fs::path save_path() const { return saves() / "u1.save.json"; }
  fs::path history() const { return saves() / "history" / "u1"; }
  std::string save_bytes() const { return json::read_text_file(save_path()); }
  // The village as the store holds it; null when the store has none (a save lost on disk).
  boost::json::value in_memory() {
    const auto lock = store().lock();
    const auto record = store().read_session(lock, "u1");
    return record ? *record : boost::json::value();
  }

  // Reads the saves folder again, as a start of the server does.
  void reload() {
    ::testing::internal::CaptureStdout();
    store().load_saved_villages(store().lock());
    ::testing::internal::GetCapturedStdout();
  }

  // A batch naming the home map `name`: true when the client was told it applied.
  bool batch(const std::string& name) const {
    auto answer =
        post("command.php",
             {{"data", std::string(64, 'h') + ";" +
                           R"({"ts":1,"first_number":1,"accessToken":"t","tries":0,)"
                           R"("publishActions":0,"commands":[{"cmd":"name_map","args":[0,")" +
                           name + R"("]}]})"}});
    return answer && answer->status == 200 && answer->body.find("success") != std::string::npos;
  }
  // The game reading its own village; true when answered.
  bool read_village() const {
    auto answer = post("get_player_info.php", {});
    return answer && answer->status == 200;
  }

  test_support::Result post(const std::string& endpoint, test_support::Params more) const {
    more.insert({{"USERID", "u1"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}});
    ::testing::internal::CaptureStdout();
    auto answer = server_->client().Post(server_->api_prefix() + endpoint, more);
    ::testing::internal::GetCapturedStdout();
    return answer;
  }

  // Counts every call from now on and fails none.
  void count_only() { files_.count_only(); }

  FaultInjectionFiles files_;
  ResourceRoot root_;
  std::optional<village_store::VillageStore> store_;
  std::optional<InProcessServer> server_;
};

}  // namespace tarnholm::faults_testing
