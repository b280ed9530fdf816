// The lazy form of the configuration against the full document: the conformance suite through
// both appliers, a seeded generator of patches and mods through both ways of the whole stage,
// and the size bound that keeps a mod from taking the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/errors.hpp"
#include "game_config/config_loading.hpp"
#include "game_config/config_size.hpp"
#include "game_config/get_game_config.hpp"
#include "game_config/json_patch.hpp"
#include "game_config/lazy_document.hpp"
#include "game_config/lazy_patch.hpp"
#include "json/json_text.hpp"
#include "json/values.hpp"
#include "json/wire_reading.hpp"
#include "json/wire_size.hpp"
#include "json/writers.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;
using boost::json::array;
using boost::json::object;
using boost::json::value;

const fs::path suite_dir = fs::path(TARNHOLM_SOURCE_DIR) / "node_modules/json-patch-test-suite";

std::string wire_of(const value& doc) {
  std::string wire = json::dump_wire(doc);
  wire.pop_back();
  return wire;
}

// One patch through both appliers, from a document both can read; the lazy form is opened both
// by scanning its texts and from the places the one-pass reader recorded. Returns false when the
// document is one the lazy form is never given (the one-pass reader refuses it).
bool check_both_appliers(const value& doc, const value& patch, const std::string& trace) {
  SCOPED_TRACE(trace);
  const std::string text = boost::json::serialize(doc);
  const std::optional<json::WireReading> reading = json::read_wire(text, json::KeptParts{});
  if (!reading) return false;
  const std::string wire = wire_of(doc);
  EXPECT_EQ(*reading->wire, wire + "\n");

  value full = json::parse_json(text);
  bool full_failed = false;
  ConfigSize full_size(wire.size());
  try {
    apply_json_patch(full, patch, &full_size);
  } catch (const JsonPatchError&) {
    full_failed = true;
  }

  const RecordedLayout recorded{text.data(), reading->wire->data(), reading->root_members};
  for (const RecordedLayout* layout : {static_cast<const RecordedLayout*>(nullptr), &recorded}) {
    SCOPED_TRACE(layout ? "opened from the recorded places" : "opened by scanning");
    TextPool pool;
    const json::KeptParts no_parts;
    std::string_view root_wire = *reading->wire;
    root_wire.remove_suffix(1);
    LazyNode root = original_root(text, root_wire, no_parts, layout);
    ConfigSize lazy_size(wire.size());
    bool lazy_failed = false;
    try {
      apply_lazy_patch(root, patch, pool, lazy_size);
    } catch (const NeedsFullDocument&) {
      lazy_failed = true;
    }
    EXPECT_EQ(lazy_failed, full_failed);
    if (full_failed || lazy_failed) continue;

    std::string lazy_wire(node_wire_size(root), '\0');
    EXPECT_EQ(write_node_wire(root, lazy_wire.data()), lazy_wire.data() + lazy_wire.size());
    EXPECT_EQ(lazy_wire, wire_of(full));
    std::string lazy_text;
    write_node_text(root, lazy_text);
    // Member order as written, number kinds and all: the kept parts are read from this text.
    EXPECT_EQ(boost::json::serialize(json::parse_json(lazy_text)), boost::json::serialize(full));
    EXPECT_EQ(lazy_size.current(), lazy_wire.size());
    EXPECT_EQ(full_size.current(), lazy_wire.size());
  }
  return true;
}

void run_suite(const std::string& file_name) {
  const fs::path file = suite_dir / file_name;
  ASSERT_TRUE(fs::exists(file)) << file << " is missing: run ./scripts/test (or npm ci) first";
  int checked = 0;
  const value cases = json::read_json_file(file);
  for (const value& entry : cases.as_array()) {
    const object& test = entry.as_object();
    if (const value* disabled = test.if_contains("disabled");
        disabled && json::is_truthy(*disabled))
      continue;
    if (check_both_appliers(test.at("doc"), test.at("patch"), boost::json::serialize(entry)))
      ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST(LazyPatchConformance, Tests) { run_suite("tests.json"); }
TEST(LazyPatchConformance, SpecTests) { run_suite("spec_tests.json"); }

// Cases the suite leaves out: opened values copied and moved, kinds of numbers, escaped and
// non-ASCII keys, the whole document replaced, and members re-added where they stood.
TEST(LazyPatch, AgreesWithTheFullDocumentOnHandPickedCases) {
  const value doc = json::parse_json(R"({"b": {"x": [1, 2.5, {"k\"ey": "v\u00e9"}], "y": null},
      "a": [true, false, -0, -0.0, 1e300, 18446744073709551615, -9223372036854775808],
      "\u00fcber": {"\ud83d\ude00": "smile", "": {"": 0}}, "z~/": 1})");
  const char* patches[] = {
      R"([{"op":"copy","from":"/b/x","path":"/b/x/-"},{"op":"copy","from":"/b","path":"/b/x/0"}])",
      R"([{"op":"add","path":"/b/x/2/new","value":{"q":1}},{"op":"move","from":"/b/x","path":"/c"}])",
      R"([{"op":"remove","path":"/b"},{"op":"add","path":"/b","value":2}])",
      R"([{"op":"add","path":"/a/0","value":1.0},{"op":"test","path":"/a/0","value":1}])",
      R"([{"op":"replace","path":"","value":{"only":[1]}},{"op":"add","path":"/only/-","value":2}])",
      R"([{"op":"move","from":"/\u00fcber/\ud83d\ude00","path":"/\u00fcber/~1"}])",
      R"([{"op":"add","path":"/\u00fcber//","value":3},{"op":"copy","from":"/\u00fcber","path":"/u"}])",
      R"([{"op":"test","path":"/z~0~1","value":1},{"op":"remove","path":"/z~0~1"}])",
      R"([{"op":"add","path":"/b/x/2","value":0},{"op":"move","from":"/b/x/3","path":"/b/x/0"}])",
      R"([{"op":"add","path":"/a","value":[]},{"op":"add","path":"/b/y","value":"kept here"}])",
      R"([{"op":"copy","from":"","path":"/self"},{"op":"remove","path":"/self/self"}])",
      R"([{"op":"move","from":"/b","path":"/b/x/0"}])",
      R"([{"op":"test","path":"/b","value":{"y":null,"x":[1,2.5,{"k\"ey":"v\u00e9"}]}}])",
      R"([{"op":"test","path":"/b","value":{"x":[1,2.5,{"k\"ey":"v\u00e9"}]}}])",
      R"([{"op":"add","path":"/a/08","value":1}])",
      R"([{"op":"add","path":"/a/-/x","value":1}])",
      R"([{"op":"add","path":"/a/0/x","value":1}])",
      R"([{"op":"replace","path":"/b/x/9","value":1}])",
      R"([{"op":"remove","path":""}])",
      R"([{"op":"copy","from":"/nothing","path":"/b"}])",
      R"([{"op":"add","path":"b","value":1}])",
      R"([{"op":"add","path":"/~2","value":1}])",
      R"([{"path":"/b"}])",
      R"({"op":"add","path":"/b","value":1})",
      R"([7])",
  };
  for (const char* patch : patches) {
    EXPECT_TRUE(check_both_appliers(doc, json::parse_json(patch), patch));
  }
  // A number beyond the floating range has no wire form: the full document keeps it (and fails
  // the client's request for the answer), so the lazy form leaves it to the full document.
  const std::string text = boost::json::serialize(doc);
  const std::string wire = wire_of(doc);
  TextPool pool;
  const json::KeptParts no_parts;
  LazyNode root = original_root(text, wire, no_parts);
  ConfigSize size(wire.size());
  EXPECT_THROW(
      apply_lazy_patch(root, json::parse_json(R"([{"op":"add","path":"/n","value":1e999}])"), pool,
                       size),
      NeedsFullDocument);
}

// ---- The whole stage, both ways ----

struct Outcome {
  std::string printed;
  std::string warned;
  std::string failure;
  std::string answer;
  std::string kept;  // member order included
};

class StageFolders {
 public:
  StageFolders() {
    fs::create_directories(root() / "config" / "patch");
    fs::create_directories(root() / "mods");
  }
  const fs::path& root() const { return folder_.path(); }
  ConfigPaths paths() const {
    return {root() / "config", root() / "config" / "patch", root() / "mods"};
  }
  void write(const fs::path& relative, std::string_view text) const {
    std::ofstream out(root() / relative, std::ios::binary);
    out << text;
  }

  Outcome load(ConfigWay way) const {
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
      load_game_config(paths(), way);
      outcome.answer = std::string(*game_config_answer());
      outcome.kept = boost::json::serialize(get_game_config());
    } catch (const StartupFailure& error) {
      outcome.failure = error.what();
    }
    outcome.warned = ::testing::internal::GetCapturedStderr();
    outcome.printed = ::testing::internal::GetCapturedStdout();
    return outcome;
  }

  // Loads both ways and expects the same of both; returns the fast way's outcome.
  Outcome load_both(const std::string& trace) const {
    SCOPED_TRACE(trace);
    const Outcome full = load(ConfigWay::full_document);
    const Outcome fast = load(ConfigWay::fastest);
    EXPECT_EQ(fast.failure, full.failure);
    EXPECT_EQ(fast.printed, full.printed);
    EXPECT_EQ(fast.warned, full.warned);
    EXPECT_EQ(fast.answer, full.answer);
    EXPECT_EQ(fast.kept, full.kept);
    return fast;
  }

 private:
  testing_support::TempFolder folder_{"tarnholm-lazy-"};
};

// Random documents and operations, kept small so that many cases run in little time. Most
// operations are made valid against a model of the document; some are left to fail.
class PatchGenerator {
 public:
  explicit PatchGenerator(unsigned seed) : random_(seed) {}

  value config() {
    array items;
    const int count = pick(1, 12);
    for (int i = 0; i < count; ++i) items.push_back(item(pick(1, 8)));
    array missions;
    for (int i = 0; i < pick(0, 3); ++i) {
      missions.push_back(object{{"title", text()}, {"id", i}, {"reward", scalar()}});
    }
    object doc{{"version", text()}, {"items", items}, {"missions", missions}};
    doc["levels"] = array{object{{"exp_required", 0}}, object{{"exp_required", 10}}};
    doc["globals"] = object{{"Z", scalar()}, {"A", array{scalar(), scalar()}}};
    doc["extra"] = any(3);
    return doc;
  }

  // A patch of `count` operations against `model`, which it advances; a failing operation ends
  // the patch (nothing after it would run).
  value patch(value& model, int count) {
    array operations;
    for (int i = 0; i < count; ++i) {
      value operation = operation_for(model);
      value trial = model;
      try {
        apply_json_patch(trial, array{operation});
      } catch (const JsonPatchError&) {
        if (pick(0, 11) != 0) continue;  // mostly keep patches applying
        operations.push_back(operation);
        break;
      }
      model = std::move(trial);
      operations.push_back(std::move(operation));
    }
    return operations;
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

 private:
  value item(int id) {
    object entry{{"subcat_functional", pick(1, 4)}, {"id", id}, {"name", text()}};
    if (pick(0, 1)) entry["cost"] = object{{"gold", pick(0, 100)}};
    if (pick(0, 1)) entry["unused"] = any(2);
    return entry;
  }

  std::string text() {
    static const char* const texts[] = {
        "", "plain", "é ü", "quote\"back\\", "tab\t", "\xF0\x9F\x98\x80", "id", "items", "-", "~1"};
    return texts[pick(0, 9)];
  }

  value scalar() {
    switch (pick(0, 7)) {
      case 0: return nullptr;
      case 1: return pick(0, 1) == 1;
      case 2: return pick(-5, 5);
      case 3: return static_cast<double>(pick(-50, 50)) / 4.0;
      case 4: return 1e17;
      case 5: return std::uint64_t{18446744073709551615u};
      case 6: return -0.0;
      default: return value(text());
    }
  }

  value any(int depth) {
    if (depth == 0 || pick(0, 2) == 0) return scalar();
    if (pick(0, 1)) {
      array elements;
      for (int i = pick(0, 3); i > 0; --i) elements.push_back(any(depth - 1));
      return elements;
    }
    object members;
    for (int i = pick(0, 3); i > 0; --i) members[text()] = any(depth - 1);
    return members;
  }

  static std::string escape_token(std::string_view token) {
    std::string out;
    for (char c : token) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
    return out;
  }

  // A pointer to a value of `doc` (the root included), walking a random way down.
  std::string existing_path(const value& doc) {
    std::string pointer;
    const value* at = &doc;
    // The root itself now and then: replacing or testing it is an operation too.
    for (int step = 0; pick(0, 3) != 0 || (step == 0 && pick(0, 9) != 0); ++step) {
      if (const object* members = at->if_object(); members && !members->empty()) {
        auto it = members->begin() + pick(0, static_cast<int>(members->size()) - 1);
        pointer += "/" + escape_token(it->key());
        at = &it->value();
      } else if (const array* elements = at->if_array(); elements && !elements->empty()) {
        const int index = pick(0, static_cast<int>(elements->size()) - 1);
        pointer += "/" + std::to_string(index);
        at = &(*elements)[static_cast<std::size_t>(index)];
      } else {
        break;
      }
    }
    return pointer;
  }

  // Where a value may be added: a new or existing member, a position or the end of an array,
  // now and then somewhere that does not exist.
  std::string new_path(const value& doc) {
    std::string parent = existing_path(doc);
    const value* at = resolve_pointer(const_cast<value&>(doc), parent);
    switch (pick(0, 3)) {
      case 0: return parent + "/-";
      case 1:
        if (at && at->is_array())
          return parent + "/" + std::to_string(pick(0, static_cast<int>(at->as_array().size())));
        return parent + "/" + escape_token(text());
      case 2: return parent + "/" + escape_token(text());
      default: return parent + "/no/such/" + std::to_string(pick(0, 2));
    }
  }

  value operation_for(const value& model) {
    static const char* const ops[] = {"add", "remove", "replace", "move", "copy", "test", "add"};
    const std::string op = ops[pick(0, 6)];
    object operation{{"op", op}};
    if (op == "add") {
      operation["path"] = pick(0, 4) == 0 ? "/items/-" : new_path(model);
      operation["value"] = operation.at("path") == "/items/-" ? item(pick(1, 8)) : any(3);
    } else if (op == "remove") {
      operation["path"] = existing_path(model);
    } else if (op == "replace") {
      operation["path"] = existing_path(model);
      operation["value"] = any(2);
    } else if (op == "move" || op == "copy") {
      operation["from"] = existing_path(model);
      operation["path"] = new_path(model);
    } else {
      const std::string path = existing_path(model);
      operation["path"] = path;
      value* found = resolve_pointer(const_cast<value&>(model), path);
      operation["value"] = found && pick(0, 3) != 0 ? *found : any(1);
    }
    return operation;
  }

  std::mt19937 random_;
};

TEST(LazyStage, SeededPatchesAndModsGiveWhatTheFullDocumentGives) {
  int finished = 0;
  int failed = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    PatchGenerator generate(seed);
    StageFolders folders;
    value model = generate.config();
    // Blanks and line ends as a hand-edited file has them; member order as generated.
    std::string text = boost::json::serialize(model);
    for (std::size_t at = 0; (at = text.find(",\"", at)) != std::string::npos; at += 3)
      text.replace(at, 2, ",\n \"");
    folders.write("config/game_config_20120826.json", text);
    // One patch file: the folder's listing order is not the order the model was advanced in.
    std::string mods;
    if (generate.pick(0, 3) != 0) {
      folders.write("config/patch/p.json",
                    boost::json::serialize(generate.patch(model, generate.pick(1, 16))));
    }
    for (int k = 0; k < generate.pick(0, 3); ++k) {
      folders.write("mods/m" + std::to_string(k) + ".json",
                    boost::json::serialize(generate.patch(model, generate.pick(1, 8))));
      mods += "m" + std::to_string(k) + "\n";
    }
    if (!mods.empty()) folders.write("mods/mods.txt", mods + "missing\n");
    const Outcome outcome = folders.load_both(text);
    (outcome.failure.empty() ? finished : failed)++;
  }
  // Both kinds of ending are exercised.
  EXPECT_GT(finished, 30);
  EXPECT_GT(failed, 5);
}

// The reader's kept parts are handed over to the patched configuration, moved where they are
// used once: a patch that makes one of them appear twice (an item copied, a kept table copied
// over another) gets a copy, and the original stays where it was. Kept tables moved, emptied,
// made from nothing or from another table's elements; items added with an id already there
// (as the same number written otherwise), removed, or changed to repeat an id; patches that
// touch nothing kept.
TEST(LazyStage, KeptPartsThatAPatchRepeatsAreInBothPlaces) {
  const char* const usual_config =
      R"({"items": [{"id": 1, "subcat_functional": 1, "name": "a", "other": [1]},
                    {"id": 2, "subcat_functional": 2, "cost": 5}],
          "missions": [{"id": 1, "reward": 3, "x": 0}], "levels": [{"exp_required": 0}],
          "globals": {"g": 1}, "expansion_prices": [1, 2]})";
  const char* const without_missions =
      R"({"items": [{"id": 1, "subcat_functional": 1}, {"id": 2.5, "name": "b"}],
          "levels": [{"exp_required": 0}]})";
  const char* const repeated_ids =
      R"({"items": [{"id": 1, "subcat_functional": 1}, {"id": 1.0, "name": "b"},
                    {"id": "1", "name": "c"}, {"id": -0.0}, {"id": 0, "name": "d"}],
          "missions": [], "levels": []})";
  const struct {
    const char* config;
    const char* patch;
  } cases[] = {
      {usual_config, R"([{"op": "copy", "from": "/items/0", "path": "/items/-"}])"},
      {usual_config, R"([{"op": "copy", "from": "/items/1", "path": "/items/0"},
                         {"op": "add", "path": "/items/0/id", "value": 9}])"},
      {usual_config, R"([{"op": "copy", "from": "/levels", "path": "/globals"}])"},
      {usual_config, R"([{"op": "copy", "from": "/levels", "path": "/expansion_prices"},
                         {"op": "move", "from": "/levels", "path": "/globals"}])"},
      {usual_config, R"([{"op": "copy", "from": "/missions", "path": "/missions/0/more"},
                         {"op": "copy", "from": "/items/1", "path": "/items/-"},
                         {"op": "copy", "from": "/items/1", "path": "/items/-"}])"},
      {usual_config, R"([{"op": "move", "from": "/items/1", "path": "/items/0"},
                         {"op": "copy", "from": "/items/0", "path": "/items/2"}])"},
      {usual_config, R"([{"op": "add", "path": "/nothing_kept", "value": {"a": [1]}}])"},
      {usual_config, R"([{"op": "replace", "path": "/items/0/other", "value": 2}])"},
      {usual_config, R"([{"op": "add", "path": "/items/-", "value": {"id": 2.0, "name": "new"}},
                         {"op": "add", "path": "/items/0", "value": {"id": 1, "name": "lost"}}])"},
      {usual_config, R"([{"op": "replace", "path": "/items/0/id", "value": 2}])"},
      {usual_config, R"([{"op": "remove", "path": "/items/0"},
                         {"op": "add", "path": "/items/-", "value": {"id": 1}}])"},
      {usual_config, R"([{"op": "move", "from": "/missions/0", "path": "/items/1"}])"},
      {usual_config, R"([{"op": "move", "from": "/items", "path": "/missions"},
                         {"op": "add", "path": "/items", "value": [{"id": 3}]}])"},
      {usual_config, R"([{"op": "copy", "from": "/missions", "path": "/items"}])"},
      {usual_config, R"([{"op": "move", "from": "/levels", "path": "/items/0/levels"},
                         {"op": "add", "path": "/levels", "value": []}])"},
      {usual_config, R"([{"op": "replace", "path": "/expansion_prices", "value": {"x": 1}},
                         {"op": "add", "path": "/missions/0/reward", "value": [1, 2]}])"},
      {usual_config, R"([{"op": "add", "path": "/items/0/id", "value": {"n": 1}},
                         {"op": "add", "path": "/items/1/id", "value": {"n": 1}}])"},
      {usual_config, R"([{"op": "remove", "path": "/items/1/id"}])"},
      {usual_config, R"([{"op": "add", "path": "/items/-", "value": 7}])"},
      {without_missions, R"([{"op": "add", "path": "/missions", "value": []},
                             {"op": "add", "path": "/missions/-", "value": {"id": 4, "y": 1}},
                             {"op": "add", "path": "/items/-", "value": {"id": 2.5}}])"},
      {without_missions, R"([{"op": "copy", "from": "/items", "path": "/missions"},
                             {"op": "add", "path": "/missions/0/reward", "value": 1}])"},
      {repeated_ids, R"([{"op": "add", "path": "/items/-", "value": {"id": 18446744073709551615}},
                         {"op": "add", "path": "/items/-", "value": {"id": 1.8446744073709552e19}},
                         {"op": "add", "path": "/items/-", "value": {"id": -9223372036854775808}},
                         {"op": "add", "path": "/items/0", "value": {"id": -9.223372036854776e18}}])"},
      {repeated_ids, R"([{"op": "test", "path": "/items/0/id", "value": 1}])"},
  };
  for (const auto& c : cases) {
    StageFolders folders;
    folders.write("config/game_config_20120826.json", c.config);
    folders.write("config/patch/p.json", c.patch);
    folders.load_both(c.patch);
  }
}

// While the answer is written, the pages of the original wire form it has read for the last time
// go: a configuration of many pages, and patches that make the writer go back to what it passed
// (root members moved or added after the items, items copied there or to the front, items
// reordered) or give up before it starts. A page forgotten too early reads as zeros or garbage.
TEST(LazyStage, AnswerIsRightWhenTheWriterGoesBackToPagesItPassed) {
  array items;
  for (int id = 1; id <= 3000; ++id) {
    items.push_back(object{{"id", id},
                           {"subcat_functional", id % 7},
                           {"name", "item " + std::to_string(id)},
                           {"description", std::string(100, static_cast<char>('a' + id % 26))}});
  }
  const std::string config =
      boost::json::serialize(object{{"levels", array{object{{"exp_required", 0}}}},
                                    {"items", items},
                                    {"missions", array{object{{"id", 1}, {"reward", 2}}}},
                                    {"globals", object{{"g", 1}}}});
  const char* const patches[] = {
      R"([{"op": "copy", "from": "/items/0", "path": "/zzz"},
          {"op": "copy", "from": "/items/1500", "path": "/zzz2"}])",
      R"([{"op": "copy", "from": "/items/2999", "path": "/aaa"},
          {"op": "move", "from": "/levels", "path": "/zz_levels"},
          {"op": "add", "path": "/levels", "value": []}])",
      R"([{"op": "move", "from": "/items/0", "path": "/items/-"},
          {"op": "copy", "from": "/items/100", "path": "/items/-"},
          {"op": "add", "path": "/items/-", "value": {"id": 5}}])",
      R"([{"op": "move", "from": "/items/2999", "path": "/items/0"},
          {"op": "move", "from": "/globals", "path": "/a_globals"},
          {"op": "add", "path": "/globals", "value": {"late": true}}])",
      R"([{"op": "copy", "from": "/items", "path": "/items_again"},
          {"op": "remove", "path": "/items/10"}])",
      R"([{"op": "copy", "from": "/items/0", "path": "/zzz"},
          {"op": "test", "path": "/items/0/id", "value": 2}])",
      R"([{"op": "replace", "path": "/items/5/name", "value": "x"},
          {"op": "remove", "path": "/items"}])",
  };
  for (const char* patch : patches) {
    StageFolders folders;
    folders.write("config/game_config_20120826.json", config);
    folders.write("config/patch/p.json", patch);
    folders.load_both(patch);
  }
}

// Where the one-pass reader met the root's members and their arrays' elements: the same values
// a scan of both texts finds, blanks around them left out.
TEST(RecordedLayout, SpansHoldEachRootMemberAndElementAsWrittenAndAsWired) {
  const std::string text =
      "\n { \"b\" : [ 1 , {\"y\":2, \"x\" :[3]} ,\"\\u00e9\" ] ,"
      "\"\\u00fc\": {\"k\": [ ] }, \"a\":[], \"c\": 1.50 } ";
  const std::optional<json::WireReading> reading = json::read_wire(text, json::KeptParts{});
  ASSERT_TRUE(reading);
  const value doc = json::parse_json(text);
  const RecordedLayout layout{text.data(), reading->wire->data(), reading->root_members};
  const auto check = [&](const json::ValueSpan& span, const value& expected) {
    const std::string_view written(layout.text + span.text_begin, span.text_end - span.text_begin);
    const std::string_view wired(layout.wire + span.wire_begin, span.wire_end - span.wire_begin);
    EXPECT_EQ(boost::json::serialize(json::parse_json(written)), boost::json::serialize(expected));
    EXPECT_EQ(wired, wire_of(expected));
  };
  std::vector<std::string> keys;
  for (const json::RootMemberSpans& member : reading->root_members) {
    SCOPED_TRACE(member.key);
    keys.push_back(member.key);
    const value& expected = doc.as_object().at(member.key);
    check(member.value, expected);
    ASSERT_EQ(member.elements.size(), expected.is_array() ? expected.as_array().size() : 0);
    for (std::size_t k = 0; k < member.elements.size(); ++k) {
      check(member.elements[k], expected.as_array()[k]);
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "\u00fc", "a", "c"}));
}

// A mod players download: one array, then forty copies of it into itself, doubling the
// configuration each time. Start-up fails at the operation that crosses the bound, naming the mod,
// the operation and why. With a large first element both ways are compared (the full document
// builds up to the bound); with a tiny one, where the full document would make millions of
// values, the fast way alone shows that it refuses without building them.
TEST(LazyStage, ADoublingModFailsAtTheBoundNamingTheFileAndTheOperation) {
  struct Case {
    std::size_t element_size;
    bool both_ways;
    int failing_operation;
  } cases[] = {{256 << 10, true, 8}, {10, false, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element_size);
    StageFolders folders;
    folders.write("config/game_config_20120826.json",
                  R"({"items": [{"id": 1, "subcat_functional": 1}], "missions": []})");
    array operations{
        object{{"op", "add"}, {"path", "/a"}, {"value", array{std::string(c.element_size, 'x')}}}};
    for (int k = 0; k < 40; ++k) {
      operations.push_back(object{{"op", "copy"}, {"from", "/a"}, {"path", "/a/-"}});
    }
    folders.write("mods/doubling.json", boost::json::serialize(operations));
    folders.write("mods/mods.txt", "doubling\n");
    folders.write("config/patch/first.json", R"([{"op": "add", "path": "/b", "value": 1}])");
    const Outcome outcome =
        c.both_ways ? folders.load_both("doubling mod") : folders.load(ConfigWay::fastest);
    const std::string mod = (folders.root() / "mods" / "doubling.json").string();
    EXPECT_EQ(outcome.failure,
              "The patch file \"" + mod + "\" cannot be applied: operation " +
                  std::to_string(c.failing_operation) +
                  " op=\"copy\" from=\"/a\" path=\"/a/-\": it makes the configuration larger "
                  "than 33554432 bytes, the most that patches and mods may build (8 times the "
                  "original configuration, and at least 32 MiB). Fix or remove the file.");
    EXPECT_EQ(outcome.printed,
              " [+] Applying config patches and mods...\n * Patch applied: first\n");
  }
}

TEST(ConfigSizeLimit, EightTimesTheOriginalAndAtLeast32MiB) {
  EXPECT_EQ(config_size_limit(0), std::size_t{32} << 20);
  EXPECT_EQ(config_size_limit(std::size_t{4} << 20), std::size_t{32} << 20);
  EXPECT_EQ(config_size_limit(std::size_t{5} << 20), std::size_t{40} << 20);
}

}  // namespace
}  // namespace tarnholm::game_config
