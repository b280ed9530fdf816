/*
 * Runs whole command batches against a store on disk and checks the three things a batch affects:
 * the printed log, the save in memory and the save file. A good batch runs its commands in order
 * and writes the file once at the end. A batch that fails at any tested point, from its outer
 * shape to the final write, must leave both memory and file as they were. The table of failing
 * commands drives the same check through many rules, and the last test covers saves nested at the
 * reader's depth limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/errors.hpp"
#include "engine_fixture.hpp"
#include "json/json_text.hpp"
#include "json/limits.hpp"
#include "json/writers.hpp"
#include "village_store/save_checks.hpp"

namespace tarnholm::command_engine {
namespace {

using boost::json::parse;
using boost::json::value;
using testing_support::Changes;
using testing_support::EngineTest;
using testing_support::printed_by;
using testing_support::read_file;
using testing_support::village_fixture;
using village_store::StoreLock;

namespace fs = std::filesystem;

// Wraps a commands value in an otherwise complete batch. The text need not be an array, which lets
// tests pass a wrong type on purpose.
value batch_of(std::string_view commands_json) {
  auto batch = parse(R"({"ts":1,"first_number":1,"accessToken":"a","tries":0,"publishActions":0})");
  batch.as_object()["commands"] = parse(commands_json);
  return batch;
}

class BatchTest : public EngineTest {
 protected:
  // Runs a batch for `userid`; gives back what it printed and whether it failed.
  std::string run_batch(const value& batch, bool* failed, std::string_view userid = "p1") {
    // The lock is a temporary that lives until the call to command has returned, so the batch runs
    // with it in hand.
    return printed_by([&] { command(store(), store().lock(), userid, batch); }, failed);
  }
};

// The file is removed first, so finding it afterwards proves that this batch wrote it. The flag
// starts as true, the opposite of what is expected, so a run that never set it would be noticed.
TEST_F(BatchTest, EmptyBatchWritesTheSaveAgain) {
  fs::remove(save_file());
  bool failed = true;
  EXPECT_EQ(run_batch(batch_of("[]"), &failed),
            " * Saving village at ./saves/p1.save.json... Done.\n");
  EXPECT_FALSE(failed);
  EXPECT_EQ(json::parse_json(read_file(save_file())), village_fixture());
}

// "Move" with a capital letter is not the command "move": it is reported as unhandled and does not
// stop the batch. The checks on disk therefore expect the House still at (10,12), while the
// exchange before it has taken cash from 100 to 95.
TEST_F(BatchTest, CommandsRunInOrderAndTheSaveIsWrittenOnce) {
  bool failed = true;
  const auto printed = run_batch(batch_of(R"([
      {"cmd": "exchange_cash_new", "args": [0]},
      {"cmd": "Move", "args": [10, 12, 1, 30, 31, 0, 0, "m"]},
      {"cmd": "name_map", "args": [0, "Keep"]}])"),
                                 &failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(
      printed,
      " [+] COMMAND: exchange_cash_new([0]) -> Exchange cash -> coins.\n"
      " [+] COMMAND: Move([10, 12, 1, 30, 31, 0, 0, 'm']) -> Unhandled command 'Move' -> args "
      "[10, 12, 1, 30, 31, 0, 0, 'm']\n"
      " [+] COMMAND: name_map([0, 'Keep']) -> Map name changed to 'Keep'.\n"
      " * Saving village at ./saves/p1.save.json... Done.\n");
  const auto on_disk = json::parse_json(read_file(save_file()));
  EXPECT_EQ(on_disk, save());
  EXPECT_EQ(on_disk.at_pointer("/playerInfo/cash"), value(95));
  EXPECT_EQ(on_disk.at_pointer("/maps/0/items/0"), parse("[1,10,12,0,0,0]"));
}

// The shape of the batch is checked before the first command runs. Two of the rows carry an
// exchange that would cost 5 cash, so an unchanged save and empty output show that it never
// started.
TEST_F(BatchTest, MalformedBatchesRunNothingAndWriteNothing) {
  const std::pair<const char*, value> cases[] = {
      {"not an object", parse(R"([{"cmd":"exchange_cash_new","args":[0]}])")},
      {"missing ts", parse(R"({"first_number":1,"accessToken":"a","tries":0,"publishActions":0,
                              "commands":[]})")},
      {"missing commands", parse(R"({"ts":1,"first_number":1,"accessToken":"a","tries":0,
                                    "publishActions":0})")},
      {"commands not an array", batch_of(R"({"cmd":"exchange_cash_new","args":[0]})")},
  };
  fs::remove(save_file());
  for (const auto& [name, batch] : cases) {
    bool failed = false;
    EXPECT_EQ(run_batch(batch, &failed), "") << name;
    EXPECT_TRUE(failed) << name;
    EXPECT_FALSE(fs::exists(save_file())) << name;
    EXPECT_EQ(save(), village_fixture()) << name;
  }
}

// The id is looked up before any output or file work, so a request for an unknown player leaves no
// trace in the saves folder.
TEST_F(BatchTest, UnknownIdFailsWithoutCreatingAFile) {
  bool failed = false;
  EXPECT_EQ(run_batch(batch_of(R"([{"cmd":"exchange_cash_new","args":[0]}])"), &failed, "nobody"),
            "");
  EXPECT_TRUE(failed);
  EXPECT_FALSE(fs::exists(saves() / "nobody.save.json"));
}

TEST_F(BatchTest, FailedWriteLeavesTheSaveInMemoryAsBefore) {
  // A folder where the file should be makes the final rename fail.
  fs::remove(save_file());
  fs::create_directory(save_file());
  bool failed = false;
  // The exchange itself succeeds in memory and only the write fails, so getting the fixture back
  // proves that the cash was returned.
  run_batch(batch_of(R"([{"cmd":"exchange_cash_new","args":[0]}])"), &failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(save(), village_fixture());
}

// Should a non-finite number ever reach a save in memory, its write fails like any other: the
// batch is undone and the file keeps its bytes.
TEST_F(BatchTest, NonFiniteNumberInMemoryFailsTheWriteAndIsUndone) {
  for (const double d : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    // The number is put straight into the live save because JSON text has no way to write infinity
    // or NaN.
    save().as_object()["stray"] = d;
    auto before = save();
    const auto file_before = read_file(save_file());
    bool failed = false;
    run_batch(batch_of(R"([{"cmd":"exchange_cash_new","args":[0]}])"), &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(read_file(save_file()), file_before);
    // NaN is not equal to itself, so two identical saves that hold it would compare as different.
    // The member is taken out of both copies, after a separate check that the undo kept it as a
    // double.
    before.as_object().erase("stray");
    auto after = save();
    EXPECT_TRUE(after.as_object().at("stray").is_double());
    after.as_object().erase("stray");
    EXPECT_EQ(after, before);
  }
}

// Each row: a command that fails at some point of its rule, after a good command in the same
// batch. Whatever either of them changed before the failure must be undone, and nothing written.
struct FailureCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  std::string name;
  std::string cmd;
  // JSON text of the args array, parsed when the batch is built.
  std::string args;
  std::string printed;  // what the failing command printed after its open line
  // Changes to the fixture, made before the batch runs; left empty, the save from SetUp is used.
  Changes setup = {};
};

// Lets GoogleTest show a row by its name in failure messages instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class FailingBatch : public BatchTest, public ::testing::WithParamInterface<FailureCase> {};

// The row's command runs between two good ones. The orient before it changes the House at (10,12),
// so a rule that fails before touching anything still leaves something to undo. The name_map after
// it must not run at all.
TEST_P(FailingBatch, PutsTheSaveBackAndWritesOnlyTheNextGoodBatch) {
  const auto& c = GetParam();
  // This rewrites the file and reloads the store, so the copies used for comparison must be taken
  // after it.
  if (!c.setup.empty()) adjust_save(c.setup);
  const auto before = save();
  const auto file_before = read_file(save_file());

  auto commands = boost::json::array{parse(R"({"cmd":"orient","args":[10,12,5,0]})")};
  commands.push_back(boost::json::object{{"cmd", c.cmd}, {"args", parse(c.args)}});
  commands.push_back(parse(R"({"cmd":"name_map","args":[0,"Never"]})"));
  bool failed = false;
  const auto printed = run_batch(batch_of(boost::json::serialize(commands)), &failed);

  EXPECT_TRUE(failed);
  const auto open_line = " [+] COMMAND: " + c.cmd + "(";
  // The search starts from the last open line of the failing command and then skips the five
  // characters of ") -> ". What remains runs to the end of the output, so a line from the third
  // command or a saving message would break the match.
  const auto at = printed.rfind(open_line);
  ASSERT_NE(at, std::string::npos) << printed;
  const auto rest = printed.substr(printed.find(") -> ", at) + 5);
  EXPECT_EQ(rest, c.printed);
  EXPECT_EQ(save(), before);
  EXPECT_EQ(read_file(save_file()), file_before);

  // A good batch afterwards shows that nothing of the failed one lingers: the file may differ from
  // the earlier save in the second map's name alone.
  run_batch(batch_of(R"([{"cmd":"name_map","args":[1,"Later"]}])"), &failed);
  EXPECT_FALSE(failed);
  auto expected = before;
  expected.at_pointer("/playerInfo/map_names/1") = "Later";
  EXPECT_EQ(json::parse_json(read_file(save_file())), expected);
}

// The expected text shows how far each rule gets: an empty string means it fails before its
// message, otherwise the failure comes after. Several rows depend on the sizes in the fixture
// configuration. There are three levels, so level 5 has no entry, and three expansion prices, so a
// map that already has five expansions finds none for the next. Rows with a setup first bring the
// save into a state the plain fixture does not have, such as an item with the unknown id 77 or a
// privateState without its counters.
const FailureCase failure_cases[] = {
    {"buy_item_without_xp_after_charging", "buy", R"([7, 1, 1, 0, 0, 0, 1, "u"])",
     "Add Sheep at (1,1)\n"},
    {"buy_unknown_item_with_resources", "buy", R"([77, 1, 1, 0, 0, 0, 1, "u"])",
     "Add None at (1,1)\n"},
    {"buy_with_text_multiplier", "buy", R"([1, 1, 1, 0, 0, 0, "1", "u"])", "Add House at (1,1)\n"},
    {"move_missing_argument", "move", "[10, 12, 1, 30, 31, 0, 0]", ""},
    {"move_text_map_index", "move", R"([10, 12, 1, 30, 31, 0, "0", "m"])",
     "Move House from (10,12) to (30,31)\n"},
    {"kill_text_item_id", "kill", R"([1, 1, "abc", 0, "u"])", ""},
    {"sell_unknown_item_after_removing",
     "sell",
     R"([4, 4, 77, 0, 0, "X"])",
     "Remove None from (4,4). Reason: X\n",
     {{"/maps/0/items/-", "[77,4,4,0,0,0]"}}},
    {"pop_unit_not_in_building", "pop_unit", "[20, 20, 0, 501]", "Pop None from (20,20).\n"},
    {"pop_unit_with_five_arguments", "pop_unit", "[20, 20, 0, 500, 1]", ""},
    {"resurrect_on_no_map_after_the_potion", "resurrect_hero", R"([500, 1, 2, 5, "1"])",
     "Resurrect Peasant from graveyard\n"},
    {"store_item_fraction_id_after_removing", "store_item", "[10, 12, 0, 1.0]",
     "Store House from (10,12)\n"},
    {"place_gift_outside_the_counts", "place_gift", "[9, 1, 1, 0, 0]", "Add Rock at (1,1)\n"},
    {"place_gift_missing_fifth_argument", "place_gift", "[1, 1, 1, 0]", ""},
    {"sell_gift_unknown_item_after_decrement", "sell_gift", "[0, 0]",
     "Gift None sold on town: 0\n"},
    {"offer_pack_empty_piece", "buy_super_offer_pack", R"([0, 0, "5,,7", 1])", ""},
    {"offer_pack_trailing_comma", "buy_super_offer_pack", R"([0, 0, "5,", 1])", ""},
    {"offer_pack_no_map", "buy_super_offer_pack", R"([3, 0, "5", 1])", ""},
    {"expand_past_the_price_table",
     "expand",
     R"([9, "wood", 0])",
     "Expansion 9 purchased\n",
     {{"/maps/0/expansions", "[1,2,3,4,5]"}}},
    {"name_map_outside_the_names", "name_map", R"([5, "x"])", "Map name changed to 'x'.\n"},
    {"exchange_on_no_map_after_taking_cash", "exchange_cash_new", "[2]",
     "Exchange cash -> coins.\n"},
    {"game_status_with_a_number", "game_status", R"(["a", 1])", ""},
    {"tutorial_step_as_text", "complete_tutorial", R"(["31"])", "Tutorial step 31 reached.\n"},
    {"reward_on_no_map", "reward_mission", "[7, 1]", "Reward mission 1 : First Steps\n"},
    {"reward_of_unknown_mission", "reward_mission", "[0, 99]", "Reward mission 99 : None\n"},
    {"level_up_past_the_level_table", "rt_level_up", "[5]", "Level Up!: 5\n"},
    {"win_bonus_fraction_hero_after_paying", "win_bonus", "[5, 0, 3.5, 1, 5]",
     "Claiming Win Bonus\nAdded 5 Cash to players balance\nAdded 5 Gold to players balance\n"},
    {"end_quest_text_xp_after_coins", "end_quest",
     R"(["{\"map\":0,\"resources\":{\"g\":5,\"x\":\"abc\"},\"units\":0,\"win\":0,\"duration\":0,\"voluntary_end\":0,\"quest_id\":1,\"difficulty\":0}"])",
     ""},
    {"end_quest_without_difficulty", "end_quest",
     R"(["{\"map\":0,\"resources\":{\"g\":5,\"x\":1},\"units\":0,\"win\":0,\"duration\":0,\"voluntary_end\":0,\"quest_id\":1}"])",
     ""},
    {"end_quest_not_json", "end_quest", R"(["{map"])", ""},
    {"graveyard_without_potion_after_charging",
     "graveyard_buy_potions",
     "[]",
     "Graveyard buy potion\n",
     {{"/privateState", R"({"gifts":[]})"}}},
    {"add_animal_unknown_subcategory", "admin_add_animal", "[999, 1]", ""},
    {"start_quest_missing_town", "start_quest", "[1]", ""},
    {"next_step_without_argument", "next_step", "[]", ""},
    {"add_collectable_missing_argument", "add_collectable", "[1]", ""},
    {"buy_step_with_text_price", "buy_step_cash", R"(["7"])", "Buy dragon step with cash.\n"},
    {"rider_select_not_a_number", "rider_select", R"(["two"])", ""},
    {"next_dragon_without_counter",
     "next_dragon",
     "[]",
     "Dragon step reset and dragonNumber increased.\n",
     {{"/privateState", "{}"}}},
    {"activate_with_cash_missing",
     "activate_dragon",
     R"(["c"])",
     "Dragon nest activated.\n",
     {{"/playerInfo", R"({"pid":"p1","map_names":["Home","Isle"],"default_map":0,"pic":""})"}}},
};

// The generator names each test after its row, so a failure can be found and rerun by that name.
INSTANTIATE_TEST_SUITE_P(Table, FailingBatch, ::testing::ValuesIn(failure_cases),
                         [](const auto& row) { return row.param.name; });

// A valid exchange comes first in each list. Whether the bad entry is found before the run or on
// reaching it, the save must match the fixture, with cash at 100 and not 95.
TEST_F(BatchTest, CommandObjectsNeedTextCmdAndArrayArgs) {
  const char* cases[] = {
      R"([{"cmd":"exchange_cash_new","args":[0]}, {"args":[0]}])",
      R"([{"cmd":"exchange_cash_new","args":[0]}, {"cmd":"exchange_cash_new"}])",
      R"([{"cmd":"exchange_cash_new","args":[0]}, {"cmd":5,"args":[]}])",
      R"([{"cmd":"exchange_cash_new","args":[0]}, {"cmd":"exchange_cash_new","args":0}])",
      R"([{"cmd":"exchange_cash_new","args":[0]}, 7])",
  };
  for (const char* commands : cases) {
    bool failed = false;
    run_batch(batch_of(commands), &failed);
    EXPECT_TRUE(failed) << commands;
    EXPECT_EQ(save(), village_fixture()) << commands;
  }
}

// The dispatcher's own behaviour: rendering, matching, game_status and the open line.
TEST_F(BatchTest, DispatcherRendersArgumentsAndSkipsUnknownNames) {
  // Arguments are printed in Python style: True, None, and single quotes that turn into double
  // quotes when the text contains an apostrophe. Names must match exactly, so "MOVE" and " move"
  // are unhandled. Orienting an empty spot still prints its message but changes nothing. No row
  // alters the save, which is why they can share one store.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"cmd":"foo","args":[1,"x"]}])",
       " [+] COMMAND: foo([1, 'x']) -> Unhandled command 'foo' -> args [1, 'x']\n"},
      {R"([{"cmd":"MOVE","args":[[1, 2.5, true, null], {"k": [false]}, 1.0, "it's"]}])",
       " [+] COMMAND: MOVE([[1, 2.5, True, None], {'k': [False]}, 1.0, \"it's\"]) -> Unhandled "
       "command 'MOVE' -> args [[1, 2.5, True, None], {'k': [False]}, 1.0, \"it's\"]\n"},
      {R"([{"cmd":" move","args":[]}])",
       " [+] COMMAND:  move([]) -> Unhandled command ' move' -> args []\n"},
      {R"([{"cmd":"game_status","args":["a","b"]}])",
       " [+] COMMAND: game_status(['a', 'b']) -> a b\n"},
      {R"([{"cmd":"game_status","args":[]}])", " [+] COMMAND: game_status([]) -> \n"},
      {R"([{"cmd":"orient","args":[99, 99, 1, 0, "extra", 5]}])",
       " [+] COMMAND: orient([99, 99, 1, 0, 'extra', 5]) -> Item at (99,99) changed to orientation "
       "1\n"},
      {R"([{"cmd":"add_collectable","args":[1,2]}, {"cmd":"game_status","args":["x"]}])",
       " [+] COMMAND: add_collectable([1, 2]) ->  [+] COMMAND: game_status(['x']) -> x\n"},
  };
  for (const auto& [commands, expected] : cases) {
    bool failed = true;
    const auto printed = run_batch(batch_of(commands), &failed);
    EXPECT_FALSE(failed) << commands;
    EXPECT_EQ(printed,
              std::string(expected) + " * Saving village at ./saves/p1.save.json... Done.\n");
    EXPECT_EQ(save(), village_fixture()) << commands;
  }
}

// The rule prints nothing, not even a line end, so whatever comes next continues on the same line.
TEST_F(BatchTest, AddCollectableLeavesTheSaveLineOnItsOpenLine) {
  bool failed = true;
  EXPECT_EQ(run_batch(batch_of(R"([{"cmd":"add_collectable","args":[1,2]}])"), &failed),
            " [+] COMMAND: add_collectable([1, 2]) ->  * Saving village at ./saves/p1.save.json... "
            "Done.\n");
}

// A value a batch places sits deeper in the save than in the batch: a batch at the reader's limit
// would write a save that no reader takes back. At the limit the save is written and loads back;
// one level more and the batch fails whole, nothing written.
TEST_F(BatchTest, ABatchWhoseSaveWouldNestPastTheReadersLimitFailsAndWritesNothing) {
  // In the save the x of an item entry is the record, maps, a map, items and the entry down.
  constexpr std::size_t above_x = 5;
  // The first pass sits exactly on the limit and must succeed; the second is one level deeper and
  // must fail.
  for (const std::size_t save_depth : {json::max_nesting_depth, json::max_nesting_depth + 1}) {
    SCOPED_TRACE(save_depth);
    value x = 0;
    // Each turn wraps x in one more array, save_depth - above_x in total. For a depth of 7 that
    // would be two arrays, [[0]], which with the five levels above them make seven.
    for (std::size_t i = above_x; i < save_depth; ++i) x = boost::json::array{std::move(x)};
    auto batch = batch_of(R"([{"cmd": "store_item", "args": [0, 0, 0, 1]},
                              {"cmd": "place_gift", "args": [1, null, 0, 0, 0]}])");
    // Replaces the null placeholder. Here x lies under the batch, commands, the command and args,
    // four levels against five in the save. A save one past the limit therefore comes from a batch
    // exactly at it, which the reader still accepts.
    batch.at("commands").at(1).at("args").at(1) = x;
    // As the command endpoint reads it: the batch itself is within the reader's limit.
    const std::string batch_text = json::dump_wire(batch);
    const auto read = json::parse_json(batch_text, {}, json::NumberRange::storable);
    const std::string before = read_file(save_file());
    const value in_memory = save();
    bool failed = false;
    run_batch(read, &failed);
    if (save_depth <= json::max_nesting_depth) {
      EXPECT_FALSE(failed);
      // Reading the file back through the save check proves that a save at the limit can be loaded
      // again, not merely written.
      const auto check = village_store::check_save_text(read_file(save_file()));
      ASSERT_TRUE(check.save.has_value()) << check.problem;
      EXPECT_EQ(check.save->record, save());
      // Puts the plain fixture back, so the second pass does not start from the deeply nested
      // save.
      put_save(village_fixture());
    } else {
      EXPECT_TRUE(failed);
      EXPECT_EQ(read_file(save_file()), before);
      EXPECT_EQ(json::dump_save(save()), json::dump_save(in_memory));
    }
  }
}

}  // namespace
}  // namespace tarnholm::command_engine
