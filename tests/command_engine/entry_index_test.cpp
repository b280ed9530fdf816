// Batches look entries up through the entry index; single commands outside a batch walk the
// array. The same commands on the same save must leave the same save either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>

#include "engine_fixture.hpp"
#include "json/writers.hpp"
#include "village_store/history.hpp"
#include "village_store/save_transfer.hpp"
#include "village_store/store_object.hpp"

namespace tarnholm::command_engine {
namespace {

using boost::json::array;
using boost::json::parse;
using boost::json::value;
using testing_support::EngineTest;
using testing_support::printed_by;
using testing_support::village_fixture;
using village_store::StoreLock;
namespace fs = std::filesystem;

// A crowded map: many entries share a spot, and some have an x or y of another kind (a whole
// fraction, a text, a number beyond 2^53) or are no item entry at all.
value crowded_village() {
  auto record = village_fixture();
  std::mt19937 rng(7);
  const std::int64_t ids[] = {1, 500};
  array items;
  for (int i = 0; i < 80; ++i) {
    array entry{ids[rng() % 2],
                static_cast<std::int64_t>(rng() % 6),
                static_cast<std::int64_t>(rng() % 6),
                0,
                0,
                0};
    if (i % 9 == 0) entry.push_back(array{500});
    items.push_back(entry);
  }
  items.push_back(parse("[1, 2.0, 3, 0, 0, 0]"));
  items.push_back(parse(R"([1, "2", 3, 0, 0, 0])"));
  items.push_back(parse("[2, 9007199254740993, 1, 0, 0, 0]"));
  items.push_back(parse("[7]"));
  items.push_back(value("not an entry"));
  record.at_pointer("/maps/0/items") = items;
  record.at_pointer("/privateState/gifts") = array(600, value(5));
  return record;
}

// Map item commands over a few spots, with spots also given as whole fractions and as texts.
array random_commands(std::mt19937& rng, int count) {
  const std::int64_t ids[] = {1, 500};
  auto coordinate = [&]() -> value {
    const auto c = static_cast<std::int64_t>(rng() % 6);
    switch (rng() % 8) {
      case 0: return value(static_cast<double>(c));
      case 1: return value(std::to_string(c));
      default: return value(c);
    }
  };
  array commands;
  for (int i = 0; i < count; ++i) {
    const value id = ids[rng() % 2];
    const value x = coordinate(), y = coordinate(), x2 = coordinate(), y2 = coordinate();
    array args;
    std::string cmd;
    switch (rng() % 8) {
      case 0: cmd = "buy", args = {id, x, y, 0, 0, 1, 1, "b"}; break;
      case 1: cmd = "move", args = {x, y, id, x2, y2, 0, 0, "m"}; break;
      case 2: cmd = "sell", args = {x, y, id, 0, 0, "r"}; break;
      case 3: cmd = "kill", args = {x, y, id, 0, "k"}; break;
      case 4: cmd = "store_item", args = {x, y, 0, id}; break;
      case 5: cmd = "place_gift", args = {id, x, y, 0, 0}; break;
      case 6: cmd = "push_unit", args = {x, y, 500, x2, y2, 0}; break;
      default: cmd = "orient", args = {x, y, static_cast<std::int64_t>(rng() % 4), 0}; break;
    }
    commands.push_back(boost::json::object{{"cmd", cmd}, {"args", args}});
  }
  return commands;
}

value batch_of(const array& commands) {
  auto batch = parse(R"({"ts":1,"first_number":1,"accessToken":"a","tries":0,"publishActions":0})");
  batch.as_object()["commands"] = commands;
  return batch;
}

// New entries carry the time they were made; the two runs may straddle a second.
value without_times(value save) {
  for (auto& map : save.at("maps").as_array()) {
    for (auto& entry : map.at("items").as_array()) {
      if (auto* fields = entry.if_array(); fields && fields->size() > 4) (*fields)[4] = 0;
    }
  }
  return save;
}

// p1's save read without reaching it for change, which would itself tell a kept index it may be
// stale and hide what a test looks for.
const value& untouched_save(village_store::VillageStore& store) {
  const auto lock = store.lock();
  const auto view = store.read_session(lock, "p1");
  if (!view) throw std::runtime_error("p1 has no save");
  return *view;
}

class EntryIndexTest : public EngineTest {
 protected:
  void run_good_batch(const array& commands) {
    bool failed = false;
    printed_by([&] { command(store(), store().lock(), "p1", batch_of(commands)); }, &failed);
    ASSERT_FALSE(failed);
  }
};

TEST_F(EntryIndexTest, BatchesLeaveTheSameSaveAsCommandsOneByOne) {
  std::mt19937 rng(2024);
  std::vector<array> batches;
  for (int b = 0; b < 6; ++b) batches.push_back(random_commands(rng, 250));
  // A batch that fails at its end is rolled back whole; the next batch must not see stale
  // positions from it.
  auto failing = random_commands(rng, 30);
  failing.push_back(parse(R"({"cmd": "pop_unit", "args": [1, 1, 0, 999999]})"));
  failing.push_back(parse(R"({"cmd": "move", "args": [1]})"));
  batches.insert(batches.begin() + 3, failing);

  put_save(crowded_village());
  for (const auto& commands : batches) {
    bool failed = false;
    printed_by([&] { command(store(), store().lock(), "p1", batch_of(commands)); }, &failed);
    EXPECT_EQ(failed, &commands == &batches[3]);
  }
  const value batched = without_times(save());

  put_save(crowded_village());
  for (const auto& commands : batches) {
    if (&commands == &batches[3]) continue;
    for (const auto& c : commands) {
      printed_by([&] {
        do_command(store(), store().lock(), "p1", c.at("cmd").as_string(), c.at("args").as_array());
      });
    }
  }
  EXPECT_EQ(boost::json::serialize(batched), boost::json::serialize(without_times(save())));
}

}  // namespace
}  // namespace tarnholm::command_engine

namespace tarnholm::command_engine {
namespace {

// The same save with the spots of its entries dealt out anew: as many entries, each elsewhere,
// so an index of the old save finds the wrong ones.
value with_entries_moved(value record) {
  auto& items = record.at_pointer("/maps/0/items").as_array();
  std::vector<std::pair<value, value>> spots;
  for (const auto& entry : items) {
    if (const auto* fields = entry.if_array(); fields && fields->size() >= 3) {
      spots.emplace_back((*fields)[1], (*fields)[2]);
    }
  }
  std::rotate(spots.begin(), spots.begin() + static_cast<std::ptrdiff_t>(spots.size() / 3),
              spots.end());
  std::size_t next = 0;
  for (auto& entry : items) {
    if (auto* fields = entry.if_array(); fields && fields->size() >= 3) {
      (*fields)[1] = spots[next].first;
      (*fields)[2] = spots[next].second;
      ++next;
    }
  }
  return record;
}

// Everything that changes a save between two batches outside their commands. Each must leave
// the next batch with an index of the save as it now stands.
struct OutsideChange {
  const char* name;
  std::function<void(village_store::VillageStore& store, const fs::path& saves, const array& moves)>
      apply;
};

const OutsideChange outside_changes[] = {
    {"a single command",
     [](village_store::VillageStore& store, const fs::path&, const array& moves) {
       for (const auto& c : moves) {
         printed_by([&] {
           do_command(store, store.lock(), "p1", c.at("cmd").as_string(), c.at("args").as_array());
         });
       }
     }},
    {"a batch rolled back after its write failed",
     [](village_store::VillageStore& store, const fs::path& saves, const array& moves) {
       const auto file = saves / "p1.save.json";
       fs::remove(file);
       fs::create_directory(file);  // the final rename fails
       bool failed = false;
       printed_by([&] { command(store, store.lock(), "p1", batch_of(moves)); }, &failed);
       EXPECT_TRUE(failed);
       fs::remove(file);
     }},
    {"an import over the village",
     [](village_store::VillageStore& store, const fs::path&, const array&) {
       const auto text = json::dump_save(with_entries_moved(untouched_save(store)));
       village_store::ImportOutcome outcome;
       printed_by([&] { outcome = store.import_save(store.lock(), text, true); });
       EXPECT_EQ(outcome.kind, village_store::ImportOutcome::Kind::imported) << outcome.text;
     }},
    {"a restore from the history",
     [](village_store::VillageStore& store, const fs::path&, const array&) {
       const auto text = json::dump_save(with_entries_moved(untouched_save(store)));
       const auto folder = store.history_dir("p1");
       fs::create_directories(folder);
       const auto file = village_store::history_file_name(1700000000);
       std::ofstream(folder / file, std::ios::binary) << text;
       village_store::StoreNotice notice;
       printed_by([&] { notice = store.restore_from_history(store.lock(), "p1", file); });
       EXPECT_TRUE(notice.ok) << notice.text;
     }},
    {"a reload from disk",
     [](village_store::VillageStore& store, const fs::path& saves, const array&) {
       const auto text = json::dump_save(with_entries_moved(untouched_save(store)));
       std::ofstream(saves / "p1.save.json", std::ios::binary) << text;
       printed_by([&] { store.load_saved_villages(store.lock()); });
     }},
};

TEST_F(EntryIndexTest, ABatchAfterAChangeOutsideBatchesSeesTheSaveAsItNowStands) {
  for (const auto& change : outside_changes) {
    SCOPED_TRACE(change.name);
    std::mt19937 rng(99);
    const auto first = random_commands(rng, 200);
    const auto second = random_commands(rng, 200);
    put_save(crowded_village());
    run_good_batch(first);  // leaves an index of the save behind
    // Moves of many entries, as the index of the save before them would not know.
    array moves;
    for (const auto& entry : untouched_save(store()).at_pointer("/maps/0/items").as_array()) {
      const auto* fields = entry.if_array();
      if (!fields || fields->size() < 3) continue;
      moves.push_back(boost::json::object{{"cmd", "move"},
                                          {"args", array{(*fields)[1], (*fields)[2], (*fields)[0],
                                                         (*fields)[2], (*fields)[1], 0, 0, "m"}}});
    }
    // An index is judged by the save's stamp alone when the change leaves the arrays where they
    // were (a record put back in the same storage), so every change must move it on.
    const auto stamp_before = store().save_change_stamp(store().lock(), "p1");
    change.apply(store(), saves(), moves);
    EXPECT_NE(store().save_change_stamp(store().lock(), "p1"), stamp_before);
    const value changed = untouched_save(store());
    run_good_batch(second);
    const value batched = without_times(untouched_save(store()));

    put_save(changed);
    for (const auto& c : second) {
      printed_by([&] {
        do_command(store(), store().lock(), "p1", c.at("cmd").as_string(), c.at("args").as_array());
      });
    }
    EXPECT_EQ(boost::json::serialize(batched), boost::json::serialize(without_times(save())));
  }
}

}  // namespace
}  // namespace tarnholm::command_engine
