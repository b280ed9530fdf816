/*
 * Checks that JSON patches are applied in place and that pointers resolve to the right element.
 * The conformance files are run first, case by case, through one shared routine. The tests after
 * them cover what those files leave open: member order, the state of the document after a failed
 * operation, the text of the error, and malformed patches and pointers. Tests that expect an exact
 * result compare serialised text, so a changed order counts as a failure.
 */
#include "game_config/json_patch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/json_text.hpp"
#include "json/values.hpp"

namespace tarnholm::game_config {
namespace {

namespace fs = std::filesystem;
using boost::json::value;

// Built from the source directory given at compile time, so the tests do not depend on the
// directory they are started from.
const fs::path suite_dir = fs::path(TARNHOLM_SOURCE_DIR) / "node_modules/json-patch-test-suite";

// Every enabled case of a conformance file: "error" cases must throw, "expected" cases must give
// the expected document (equality as the test operation sees it: member order ignored).
void run_suite(const std::string& file_name) {
  fs::path file = suite_dir / file_name;
  // A failed ASSERT returns from run_suite at once, so a missing file is reported with this hint
  // and never read.
  ASSERT_TRUE(fs::exists(file)) << file << " is missing: run ./scripts/test (or npm ci) first";
  value cases = json::read_json_file(file);
  ASSERT_TRUE(cases.is_array());
  int checked = 0;
  for (const value& entry : cases.get_array()) {
    const auto& test = entry.get_object();
    // A case without "disabled", or with a false value there, still runs.
    if (const value* disabled = test.if_contains("disabled");
        disabled && json::is_truthy(*disabled)) {
      continue;
    }
    // A copy, because the patch changes the document in place while the case itself is const.
    value doc = test.at("doc");
    SCOPED_TRACE(file_name + ": " + boost::json::serialize(entry));
    if (test.contains("error")) {
      EXPECT_THROW(apply_json_patch(doc, test.at("patch")), JsonPatchError);
    } else {
      EXPECT_NO_THROW(apply_json_patch(doc, test.at("patch")));
      // Some cases may give no expected document; for those, applying the patch without an
      // exception is the whole check.
      if (const value* expected = test.if_contains("expected")) {
        EXPECT_TRUE(json::json_equal(doc, *expected)) << "got " << boost::json::serialize(doc);
      }
    }
    ++checked;
  }
  // Without this, a file that is empty or has every case disabled would pass without testing
  // anything.
  EXPECT_GT(checked, 0);
}

TEST(JsonPatchConformance, Tests) { run_suite("tests.json"); }
TEST(JsonPatchConformance, SpecTests) { run_suite("spec_tests.json"); }

value parse(std::string_view text) { return json::parse_json(text); }

// Member order matters to the configuration (the client gets it as patched), which the
// conformance suite does not look at: compare serialised text.
TEST(JsonPatch, KeepsMemberOrder) {
  // Adding to an existing name keeps its place and changes only the value, while a new name goes
  // to the end, as "/z" does after the move. Removing must close the gap in order: filling it with
  // the last member would turn the first removal into {"c":3,"b":2}.
  struct Case {
    const char* patch;
    const char* expected;
  } cases[] = {
      {R"([{"op":"add","path":"/a","value":9}])", R"({"a":9,"b":2,"c":3})"},
      {R"([{"op":"add","path":"/d","value":4}])", R"({"a":1,"b":2,"c":3,"d":4})"},
      {R"([{"op":"remove","path":"/a"}])", R"({"b":2,"c":3})"},
      {R"([{"op":"replace","path":"/b","value":0}])", R"({"a":1,"b":0,"c":3})"},
      {R"([{"op":"move","from":"/a","path":"/a"}])", R"({"a":1,"b":2,"c":3})"},
      {R"([{"op":"move","from":"/a","path":"/z"}])", R"({"b":2,"c":3,"z":1})"},
      {R"([{"op":"copy","from":"/c","path":"/a"}])", R"({"a":3,"b":2,"c":3})"},
  };
  for (const auto& c : cases) {
    value doc = parse(R"({"a":1,"b":2,"c":3})");
    apply_json_patch(doc, parse(c.patch));
    EXPECT_EQ(boost::json::serialize(doc), c.expected) << c.patch;
  }
}

// A failing operation leaves the document as the operations before it left it.
TEST(JsonPatch, FailingOperationKeepsEarlierOnesAndChangesNothingItself) {
  // In the second case, taking out "/b/0" leaves one element, so index 5 is out of range and the
  // 10 must return to the front. In the third, the removal stays in effect: "/b/0" is then 20, and
  // the test against 10 fails.
  struct Case {
    const char* patch;
    const char* expected;
  } cases[] = {
      // The move takes "/a" out first, then cannot add it: "a" must come back in its place.
      {R"([{"op":"replace","path":"/c","value":0},{"op":"move","from":"/a","path":"/x/y"}])",
       R"({"a":1,"b":[10,20],"c":0})"},
      {R"([{"op":"move","from":"/b/0","path":"/b/5"}])", R"({"a":1,"b":[10,20],"c":3})"},
      {R"([{"op":"remove","path":"/b/0"},{"op":"test","path":"/b/0","value":10}])",
       R"({"a":1,"b":[20],"c":3})"},
  };
  for (const auto& c : cases) {
    value doc = parse(R"({"a":1,"b":[10,20],"c":3})");
    EXPECT_THROW(apply_json_patch(doc, parse(c.patch)), JsonPatchError) << c.patch;
    EXPECT_EQ(boost::json::serialize(doc), c.expected) << c.patch;
  }
}

TEST(JsonPatch, ErrorNamesTheFailingOperation) {
  value doc = parse(R"({"a":1})");
  try {
    // Operations are counted from 1 in the message: the first one passes, so the failing replace
    // is "operation 2".
    apply_json_patch(doc, parse(R"([{"op":"test","path":"/a","value":1},
                                    {"op":"replace","path":"/missing","value":2}])"));
    FAIL() << "no error";
  } catch (const JsonPatchError& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("operation 2"), std::string::npos) << message;
    EXPECT_NE(message.find("/missing"), std::string::npos) << message;
  }
}

TEST(JsonPatch, RejectsMalformedPatches) {
  // Each patch must fail for its own reason. "/l/-" names the place after the last element, where
  // there is nothing to remove; "01" has a leading zero; and a value cannot be moved into itself.
  // The index 18446744073709551617 is 2^64 + 1, which would wrap to the valid index 1 if overflow
  // went unnoticed.
  const char* patches[] = {
      R"({"op":"add","path":"/a","value":1})",  // not an array
      R"([1])",
      R"([{"path":"/a","value":1}])",
      R"([{"op":"add","path":5,"value":1}])",
      R"([{"op":"add","path":"a","value":1}])",
      R"([{"op":"add","path":"/a~2","value":1}])",
      R"([{"op":"add","path":"/a~","value":1}])",
      R"([{"op":"remove","path":""}])",
      R"([{"op":"move","from":"/o","path":"/o/inner"}])",
      R"([{"op":"add","path":"/n/x","value":1}])",  // parent is a number
      R"([{"op":"remove","path":"/l/-"}])",
      R"([{"op":"replace","path":"/l/01","value":1}])",
      R"([{"op":"add","path":"/l/18446744073709551617","value":1}])",
  };
  for (const char* patch : patches) {
    // Holds an object, a number and an array, so the paths into "/o", "/n" and "/l" start from
    // something that exists.
    value doc = parse(R"({"o":{},"n":1,"l":[1,2]})");
    EXPECT_THROW(apply_json_patch(doc, parse(patch)), JsonPatchError) << patch;
  }
}

TEST(ResolvePointer, FindsEscapedNamesAndArrayElements) {
  // In a pointer "~1" stands for "/" and "~0" for "~", so "/a~1b/m~0n/1" leads to the 6. The empty
  // pointer is the whole document, while "/" names the member whose name is empty.
  value doc = parse(R"({"a/b":{"m~n":[5,6]},"":7})");
  struct Case {
    const char* pointer;
    const char* expected;  // nullptr: names nothing
  } cases[] = {
      {"", R"({"a/b":{"m~n":[5,6]},"":7})"},
      {"/", "7"},
      {"/a~1b/m~0n/1", "6"},
      {"/a~1b/m~0n/2", nullptr},
      {"/a~1b/m~0n/-", nullptr},
      {"/a~1b/m~0n/01", nullptr},
      {"/ab", nullptr},
      {"/a~1b/m~0n/0/x", nullptr},
  };
  for (const auto& c : cases) {
    const value* found = resolve_pointer(doc, c.pointer);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr) << c.pointer;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the pointer.
      ASSERT_NE(found, nullptr) << c.pointer;
      EXPECT_EQ(boost::json::serialize(*found), c.expected) << c.pointer;
    }
  }
  // A pointer that is badly formed throws, unlike a well-formed one that names nothing, which
  // gives null. Here the leading slash is missing, and below "~" is followed by neither 0 nor 1.
  EXPECT_THROW(resolve_pointer(doc, "a"), JsonPatchError);
  EXPECT_THROW(resolve_pointer(doc, "/~x"), JsonPatchError);
}

}  // namespace
}  // namespace tarnholm::game_config
