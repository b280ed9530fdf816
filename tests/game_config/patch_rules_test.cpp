// The rules of JSON Patch that the conformance suite leaves out, as one table run through both
// appliers: the full one (mods, the fallback) and the lazy one (the usual start). Each case says
// what the result must be, so a rule broken in both appliers at once fails here too.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game_config/config_size.hpp"
#include "game_config/json_patch.hpp"
#include "game_config/lazy_document.hpp"
#include "game_config/lazy_patch.hpp"
#include "json/json_text.hpp"
#include "json/writers.hpp"

namespace tarnholm::game_config {
namespace {

using boost::json::value;

std::string wire_of(const value& doc) {
  std::string wire = json::dump_wire(doc);
  wire.pop_back();
  return wire;
}

// The full applier's result as text (member order as patched); nullopt when it refuses.
std::optional<std::string> full_result(const value& doc, const value& patch) {
  value patched = doc;
  try {
    apply_json_patch(patched, patch);
  } catch (const JsonPatchError&) {
    return std::nullopt;
  }
  return boost::json::serialize(patched);
}

// The lazy applier's answer in wire form; nullopt when it gives up (the full document then
// decides, and refuses).
std::optional<std::string> lazy_result(const value& doc, const value& patch) {
  const std::string text = boost::json::serialize(doc);
  const std::string wire = wire_of(doc);
  const json::KeptParts no_parts;
  LazyNode root = original_root(text, wire, no_parts);
  TextPool pool;
  ConfigSize size(wire.size());
  try {
    apply_lazy_patch(root, patch, pool, size);
  } catch (const NeedsFullDocument&) {
    return std::nullopt;
  }
  std::string answer(node_wire_size(root), '\0');
  write_node_wire(root, answer.data());
  return answer;
}

TEST(JsonPatchRules, BothAppliersFollowTheRulesTheSuiteLeavesOut) {
  struct Case {
    const char* rule;
    const char* doc;
    const char* patch;
    const char* expected;  // nullptr: the patch is refused
  } cases[] = {
      // A move may not take a value into its own children. Where the moved element's sibling
      // slides into its place, a move that ignored the rule would succeed: these catch it.
      {"move into its own child", R"({"a":[{"x":1},{"y":2}]})",
       R"([{"op":"move","from":"/a/0","path":"/a/0/x"}])", nullptr},
      {"move into its own child's child", R"({"a":[{"x":{}},{"y":{"z":{}}}]})",
       R"([{"op":"move","from":"/a/0","path":"/a/0/y/w"}])", nullptr},
      {"move into an element of itself", R"({"l":[[1],[2]]})",
       R"([{"op":"move","from":"/l/0","path":"/l/0/0"}])", nullptr},
      {"move into its own child by an empty name", R"({"l":[{"":1},{"":2}]})",
       R"([{"op":"move","from":"/l/0","path":"/l/0/"}])", nullptr},
      {"move of a member into itself", R"({"o":{"p":{}}})",
       R"([{"op":"move","from":"/o","path":"/o/p/q"}])", nullptr},
      {"move of the whole document into a member", R"({"a":1})",
       R"([{"op":"move","from":"","path":"/b"}])", nullptr},
      {"move of an escaped name into its own child", R"({"m/n":[{"k":1},{"k":2}]})",
       R"([{"op":"move","from":"/m~1n/0","path":"/m~1n/0/k"}])", nullptr},
      // What looks like a prefix but is not one token for token is allowed.
      {"move to a longer name", R"({"a":1,"b":2})", R"([{"op":"move","from":"/a","path":"/ab"}])",
       R"({"b":2,"ab":1})"},
      {"move to a name with an escaped slash", R"({"a":1})",
       R"([{"op":"move","from":"/a","path":"/a~1b"}])", R"({"a/b":1})"},
      {"move of an element to an index with a common prefix", R"({"l":[0,1,2,3,4,5,6,7,8,9,10]})",
       R"([{"op":"move","from":"/l/1","path":"/l/10"}])", R"({"l":[0,2,3,4,5,6,7,8,9,10,1]})"},
      // Moving a child onto its parent, or to where it stands, is allowed.
      {"move of a child over its parent", R"({"a":{"b":{"c":1}}})",
       R"([{"op":"move","from":"/a/b","path":"/a"}])", R"({"a":{"c":1}})"},
      {"move of the whole document onto itself", R"({"a":1})",
       R"([{"op":"move","from":"","path":""}])", R"({"a":1})"},
      {"move onto itself of what does not exist", R"({"a":1})",
       R"([{"op":"move","from":"/b","path":"/b"}])", nullptr},
      // The index a move adds at counts after the removal.
      {"move to the end", R"({"l":[1,2,3]})", R"([{"op":"move","from":"/l/0","path":"/l/-"}])",
       R"({"l":[2,3,1]})"},
      {"move to the old size", R"({"l":[1,2,3]})", R"([{"op":"move","from":"/l/0","path":"/l/3"}])",
       nullptr},
      // A copy into its own child is allowed: the value is copied before it is added.
      {"copy into its own child", R"({"a":{"b":1}})",
       R"([{"op":"copy","from":"/a","path":"/a/c"}])", R"({"a":{"b":1,"c":{"b":1}}})"},
      {"copy of the whole document into itself", R"({"a":[1]})",
       R"([{"op":"copy","from":"","path":"/a/-"}])", R"({"a":[1,{"a":[1]}]})"},
      {"copy of an element before itself", R"({"l":[{"x":1}]})",
       R"([{"op":"copy","from":"/l/0","path":"/l/0"}])", R"({"l":[{"x":1},{"x":1}]})"},
      // Add, remove, replace and test of a value's own children after it changed.
      {"add into what was just added", R"({})",
       R"([{"op":"add","path":"/a","value":{}},{"op":"add","path":"/a/b","value":[]},)"
       R"({"op":"add","path":"/a/b/-","value":1}])",
       R"({"a":{"b":[1]}})"},
      {"remove of a child, then of its parent", R"({"a":{"b":{"c":1}},"d":2})",
       R"([{"op":"remove","path":"/a/b/c"},{"op":"remove","path":"/a"}])", R"({"d":2})"},
      {"remove of a child after its parent", R"({"a":{"b":1}})",
       R"([{"op":"remove","path":"/a"},{"op":"remove","path":"/a/b"}])", nullptr},
      {"replace of a value by one of its children", R"({"a":{"b":{"c":1}}})",
       R"([{"op":"replace","path":"/a","value":{"c":2}},{"op":"test","path":"/a/c","value":2}])",
       R"({"a":{"c":2}})"},
      {"test of a child of a replaced value", R"({"a":{"b":1}})",
       R"([{"op":"replace","path":"/a","value":[]},{"op":"test","path":"/a/b","value":1}])",
       nullptr},
      // Other rules: members an operation does not define are ignored; names are exact.
      {"unknown members ignored", R"({})",
       R"([{"op":"add","path":"/a","value":1,"from":"/nothing","extra":[1]}])", R"({"a":1})"},
      {"operation names are case-sensitive", R"({})", R"([{"op":"Add","path":"/a","value":1}])",
       nullptr},
      {"add past the end of an array", R"({"l":[1]})", R"([{"op":"add","path":"/l/2","value":1}])",
       nullptr},
      {"add at the array's size appends", R"({"l":[1]})",
       R"([{"op":"add","path":"/l/1","value":2}])", R"({"l":[1,2]})"},
      {"end of array inside a path", R"({"l":[{}]})", R"([{"op":"add","path":"/l/-/x","value":1}])",
       nullptr},
      {"index with a sign", R"({"l":[1,2]})", R"([{"op":"remove","path":"/l/+1"}])", nullptr},
      {"index with a space", R"({"l":[1,2]})", R"([{"op":"remove","path":"/l/ 1"}])", nullptr},
      {"test compares numbers by value", R"({"n":1})", R"([{"op":"test","path":"/n","value":1.0}])",
       R"({"n":1})"},
      {"test ignores member order", R"({"o":{"a":1,"b":2}})",
       R"([{"op":"test","path":"/o","value":{"b":2,"a":1}}])", R"({"o":{"a":1,"b":2}})"},
      {"test of the whole document", R"({"a":[1]})",
       R"([{"op":"test","path":"","value":{"a":[1]}}])", R"({"a":[1]})"},
      {"test of an escaped name", R"({"~/":1})", R"([{"op":"test","path":"/~0~1","value":1}])",
       R"({"~/":1})"},
      {"test with a wrongly escaped name", R"({"~/":1})",
       R"([{"op":"test","path":"/~/","value":1}])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + c.patch);
    const value doc = json::parse_json(c.doc);
    const value patch = json::parse_json(c.patch);
    const std::optional<std::string> full = full_result(doc, patch);
    const std::optional<std::string> lazy = lazy_result(doc, patch);
    if (!c.expected) {
      EXPECT_EQ(full, std::nullopt) << "the full applier applied it";
      EXPECT_EQ(lazy, std::nullopt) << "the lazy applier applied it";
      continue;
    }
    const value expected = json::parse_json(c.expected);
    EXPECT_EQ(full, boost::json::serialize(expected));
    EXPECT_EQ(lazy, wire_of(expected));
  }
}

}  // namespace
}  // namespace tarnholm::game_config
