// Every file call of a batch, a restore, an import and a history prune made to fail in turn, with
// each errno a full or failing disk gives: the save on disk is always the old one or the new one
// whole, the village in memory is what the client was told, nothing half-written is left in the
// folders, and the server answers the next request.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "faulted_store.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_file.hpp"
#include "village_store/save_transfer.hpp"

namespace tarnholm::faults_testing {
namespace {

struct FailingCall {
  Call call;
  std::vector<int> errors;
};
const FailingCall failing_calls[] = {
    {Call::open, {EMFILE, EACCES, ENOSPC}}, {Call::read, {EIO}},
    {Call::write, {ENOSPC, EIO}},           {Call::fsync, {EIO, ENOSPC}},
    {Call::rename, {EACCES, EIO, ENOSPC}},
};

struct Operation {
  const char* name;
  village_store::HistoryPolicy policy;
  // Runs step `step`; true when the client was told it was done.
  std::function<bool(int step)> run;
  // Whether `record` is what step `step` makes of the village.
  std::function<bool(const boost::json::value& record, int step)> made;
};

// A history that copies before every write and keeps two copies: each write prunes.
constexpr village_store::HistoryPolicy pruning{0, 2, 0};
constexpr village_store::HistoryPolicy no_copies{1'000'000'000, 20, 30};

std::string step_name(int step) { return "n" + std::to_string(step); }

boost::json::value with_xp(int xp) {
  auto record = server::testing_support::village("u1");
  record.at_pointer("/maps/0/xp") = xp;
  return record;
}

class StoreFaults : public FaultedStore {
 protected:
  // The files the store left under the saves folder that are not whole saves.
  std::vector<std::string> broken_files() const {
    std::vector<std::string> broken;
    for (const auto& entry : fs::recursive_directory_iterator(saves())) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".tmp")) {
        broken.push_back(name + " (a temporary left behind)");
      } else if (name == village_store::replaced_villages_file) {
        // The marks of replaced villages: not a save, but written as crash-safely as one.
        std::error_code ec;
        boost::json::parse(json::read_text_file(entry.path()), ec);
        if (ec) broken.push_back(name + " (not whole JSON)");
      } else if (!village_store::check_save_text(json::read_text_file(entry.path())).save) {
        broken.push_back(name + " (not a whole save)");
      }
    }
    return broken;
  }
  std::size_t history_copies() const {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(history(), ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }

  // Runs `operation` at `step` with `fault` planned and checks what it left.
  void run_with_fault(const Operation& operation, int step, const test_support::Fault& fault) {
    ASSERT_TRUE(read_village());  // the game has the village as it is: its batches apply
    const boost::json::value memory_before = in_memory();
    const std::string disk_before = save_bytes();
    files_.arm(fault);
    const bool told_done = operation.run(step);
    const bool fired = files_.fired();
    count_only();

    const boost::json::value memory = in_memory();
    const std::string disk = save_bytes();
    if (told_done) {
      EXPECT_TRUE(operation.made(memory, step)) << memory;
      EXPECT_EQ(disk, json::dump_save(memory)) << "a write the client was told of is not on disk";
    } else {
      EXPECT_TRUE(fired) << "failed without the planned fault";
      EXPECT_EQ(memory, memory_before) << "a failed request changed the village in memory";
      // A rename whose folder could not be flushed is on disk but not told as done.
      if (disk != disk_before) {
        EXPECT_TRUE(operation.made(json::parse_json(disk), step))
            << "the save on disk is neither the old nor the new one";
      }
    }
    EXPECT_EQ(broken_files(), std::vector<std::string>{});
    if (told_done && operation.policy.interval_seconds == 0) {
      // One more when the copy's folder could not be flushed: the copy is there, unpruned.
      EXPECT_LE(history_copies(), operation.policy.newest_kept + 1) << "the history was not pruned";
    }
    // The server goes on: the game reads its village and its next batch applies.
    EXPECT_TRUE(read_village());
    const std::string after = step_name(step) + "-after";
    ASSERT_TRUE(batch(after));
    EXPECT_EQ(json::parse_json(save_bytes()).at_pointer("/playerInfo/map_names/0"),
              boost::json::value(after));
  }

  void walk(const Operation& operation) {
    store().set_history_policy(store().lock(), operation.policy);
    // A first write of this run always copies to the history: let it happen before counting.
    ASSERT_TRUE(read_village());
    ASSERT_TRUE(batch("first"));
    count_only();
    ASSERT_TRUE(operation.run(0)) << "the operation fails without any fault";
    std::vector<std::uint64_t> counts;
    for (const auto& failing : failing_calls) counts.push_back(files_.calls(failing.call));
    ASSERT_GT(counts[2], 0u) << "the operation wrote nothing: the walk would prove nothing";

    int step = 1;
    for (std::size_t kind = 0; kind < std::size(failing_calls); ++kind) {
      for (std::uint64_t nth = 1; nth <= counts[kind]; ++nth) {
        for (int error : failing_calls[kind].errors) {
          for (bool lasting : {false, true}) {
            SCOPED_TRACE(std::string(operation.name) + ": " +
                         std::string(test_support::call_name(failing_calls[kind].call)) + " #" +
                         std::to_string(nth) + " fails with " + std::strerror(error) +
                         (lasting ? ", and every one after it" : ""));
            run_with_fault(operation, step++, {failing_calls[kind].call, nth, error, lasting});
            if (HasFatalFailure()) return;
          }
        }
      }
    }
  }
};

TEST_F(StoreFaults, ABatchIsOnDiskWholeOrNotAppliedAtAll) {
  walk({"batch", no_copies, [this](int step) { return batch(step_name(step)); },
        [](const boost::json::value& record, int step) {
          return record.at_pointer("/playerInfo/map_names/0") ==
                 boost::json::value(step_name(step));
        }});
}

TEST_F(StoreFaults, ABatchWhoseHistoryCopyIsPrunedIsOnDiskWholeOrNotAppliedAtAll) {
  walk({"batch with history prune", pruning, [this](int step) { return batch(step_name(step)); },
        [](const boost::json::value& record, int step) {
          return record.at_pointer("/playerInfo/map_names/0") ==
                 boost::json::value(step_name(step));
        }});
}

TEST_F(StoreFaults, ARestoreIsOnDiskWholeOrNothingIsRestored) {
  walk({"restore", pruning,
        [this](int step) {
          // A kept copy that differs from the village now, newer than the ones kept so far.
          const std::string kept = village_store::history_file_name(1897336000 + step);
          server::testing_support::write_file(history() / kept,
                                              json::dump_save(with_xp(1000 + step)));
          bool done = false;
          ::testing::internal::CaptureStdout();
          done = store().restore_from_history(store().lock(), "u1", kept).ok;
          ::testing::internal::GetCapturedStdout();
          return done;
        },
        [](const boost::json::value& record, int step) {
          return record.at_pointer("/maps/0/xp") == 1000 + step;
        }});
}

TEST_F(StoreFaults, AnImportIsOnDiskWholeOrNothingIsImported) {
  walk({"import", pruning,
        [this](int step) {
          const std::string text = boost::json::serialize(with_xp(2000 + step));
          ::testing::internal::CaptureStdout();
          const auto outcome = store().import_save(store().lock(), text, true);
          ::testing::internal::GetCapturedStdout();
          return outcome.kind == village_store::ImportOutcome::Kind::imported;
        },
        [](const boost::json::value& record, int step) {
          return record.at_pointer("/maps/0/xp") == 2000 + step;
        }});
}

}  // namespace
}  // namespace tarnholm::faults_testing
