// The power cut: everything not flushed to the disk is dropped (file bytes until the file's
// fsync, folder entries until the folder's), then the saves folder is loaded again. Whatever the
// client was told was done must be found. The model itself is tested first, so that a store
// which forgot a flush cannot pass by a model that drops nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "faulted_store.hpp"
#include "platform/files.hpp"
#include "village_store/save_transfer.hpp"

namespace tarnholm::faults_testing {
namespace {

using server::testing_support::write_file;

TEST(PowerCutModel, DropsWhatWasNotFlushedAndKeepsWhatWas) {
  FaultInjectionFiles files_;
  ResourceRoot root;
  const fs::path unflushed = root.path() / "disk" / "unflushed";
  const fs::path flushed = root.path() / "disk" / "flushed";
  fs::create_directories(unflushed);
  fs::create_directories(flushed);
  write_file(unflushed / "renamed.json", "old");
  write_file(flushed / "kept.json", "old");
  files_.watch_for_power_loss(root.path() / "disk");

  // Written and flushed, but its new name never reached a flush of its folder.
  files_.write_file_to_disk(unflushed / ".renamed.tmp", "new");
  fs::rename(unflushed / ".renamed.tmp", unflushed / "renamed.json");
  std::ofstream(unflushed / "never.json") << "lost";
  // The whole crash-safe replacement: flushed file, rename, flushed folder (move_over's own).
  files_.write_file_to_disk(flushed / ".kept.tmp", "new");
  (void)files_.move_over(flushed / ".kept.tmp", flushed / "kept.json");
  // A file whose name is flushed but whose bytes never were.
  std::ofstream(flushed / "empty.json") << "lost";
  // A flushed file in a flushed folder whose bytes changed afterwards without a flush.
  files_.write_file_to_disk(flushed / "changed.json", "synced");
  files_.flush_folder(flushed);
  std::ofstream(flushed / "changed.json", std::ios::app) << " and more";

  files_.cut_power();
  const auto names_in = [](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(names_in(unflushed), std::vector<std::string>{"renamed.json"});
  EXPECT_EQ(json::read_text_file(unflushed / "renamed.json"), "old")
      << "the rename was never flushed";
  EXPECT_EQ(names_in(flushed),
            (std::vector<std::string>{"changed.json", "empty.json", "kept.json"}));
  EXPECT_EQ(json::read_text_file(flushed / "kept.json"), "new");
  EXPECT_EQ(json::read_text_file(flushed / "changed.json"), "synced");
  EXPECT_EQ(json::read_text_file(flushed / "empty.json"), "");
}

class PowerLoss : public FaultedStore {};

TEST_F(PowerLoss, EveryAcknowledgedChangeIsThereAfterTheCut) {
  struct Case {
    const char* what;
    village_store::HistoryPolicy policy;
    std::function<void(int round)> prepare;  // before the power is watched
    std::function<bool(int round)> change;   // true when the client was told it was done
    std::function<bool(const boost::json::value& record, int round)> found;
  };
  const auto named = [](const boost::json::value& record, int round) {
    return record.at_pointer("/playerInfo/map_names/0") ==
           boost::json::value("p" + std::to_string(round));
  };
  const auto with_xp = [](int xp) {
    auto record = server::testing_support::village("u1");
    record.at_pointer("/maps/0/xp") = xp;
    return record;
  };
  const Case cases[] = {
      {"batch",
       {1'000'000'000, 20, 30},
       [](int) {},
       [this](int round) { return read_village() && batch("p" + std::to_string(round)); },
       named},
      {"batch with a history copy and prune",
       {0, 2, 0},
       [](int) {},
       [this](int round) { return read_village() && batch("p" + std::to_string(round)); },
       named},
      {"restore",
       {0, 2, 0},
       [&](int round) {
         write_file(history() / village_store::history_file_name(1897336000 + round),
                    json::dump_save(with_xp(3000 + round)));
       },
       [&](int round) {
         const std::string kept = village_store::history_file_name(1897336000 + round);
         ::testing::internal::CaptureStdout();
         const bool ok = store().restore_from_history(store().lock(), "u1", kept).ok;
         ::testing::internal::GetCapturedStdout();
         return ok;
       },
       [](const boost::json::value& record, int round) {
         return record.at_pointer("/maps/0/xp") == 3000 + round;
       }},
      {"import",
       {0, 2, 0},
       [](int) {},
       [&](int round) {
         ::testing::internal::CaptureStdout();
         const auto outcome = store().import_save(
             store().lock(), boost::json::serialize(with_xp(4000 + round)), true);
         ::testing::internal::GetCapturedStdout();
         return outcome.kind == village_store::ImportOutcome::Kind::imported;
       },
       [](const boost::json::value& record, int round) {
         return record.at_pointer("/maps/0/xp") == 4000 + round;
       }},
  };
  int round = 0;
  for (const auto& c : cases) {
    store().set_history_policy(store().lock(), c.policy);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string(c.what) + ", cut " + std::to_string(i + 1));
      ++round;
      c.prepare(round);
      files_.watch_for_power_loss(saves());
      ASSERT_TRUE(c.change(round));
      files_.cut_power();
      reload();
      EXPECT_TRUE(c.found(in_memory(), round)) << in_memory();
      for (const auto& entry : fs::recursive_directory_iterator(saves())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_FALSE(json::read_text_file(entry.path()).empty())
            << entry.path() << " is a file the store never flushed";
      }
    }
  }
}

// The machine dies at each file call of a batch in turn: from that call on every call fails, and
// then the power goes. The batch before it was acknowledged and must be there; the dying one is
// there whole or not at all.
TEST_F(PowerLoss, ACutAtAnyCallOfABatchKeepsTheBatchBefore) {
  store().set_history_policy(store().lock(), {0, 2, 0});
  ASSERT_TRUE(read_village() && batch("counted"));
  count_only();
  ASSERT_TRUE(batch("counted again"));
  const std::uint64_t calls = files_.calls(Call::any);
  ASSERT_GT(calls, 0u);
  for (std::uint64_t nth = 1; nth <= calls + 1; ++nth) {
    SCOPED_TRACE("the machine dies at call #" + std::to_string(nth));
    const std::string acknowledged = "a" + std::to_string(nth);
    const std::string dying = "d" + std::to_string(nth);
    ASSERT_TRUE(read_village() && batch(acknowledged));
    files_.watch_for_power_loss(saves());
    files_.arm({Call::any, nth, EIO, true});
    const bool told_done = batch(dying);
    count_only();
    files_.cut_power();
    reload();
    const auto name = in_memory().at_pointer("/playerInfo/map_names/0");
    if (told_done) {
      EXPECT_EQ(name, boost::json::value(dying));
    } else {
      EXPECT_TRUE(name == boost::json::value(acknowledged) || name == boost::json::value(dying))
          << name;
    }
  }
}

}  // namespace
}  // namespace tarnholm::faults_testing
