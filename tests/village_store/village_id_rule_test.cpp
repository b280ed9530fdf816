// The rule a village id passes before it names files, and the sentence that an import refused by
// it shows the player.
#include <gtest/gtest.h>

#include <string>

#include "store_fixture.hpp"
#include "village_store/save_checks.hpp"
#include "village_store/save_transfer.hpp"
#include "village_store/village_store.hpp"

namespace tarnholm::village_store {
namespace {

using namespace testing_support;

// Start of every refusal sentence. Both tests below build on it, so a change of wording in the
// rule shows up in one place.
constexpr std::string_view lead = "The village's id (pid) cannot name its save file: ";

// Each row is judged by the rule set it names, not by the platform the test runs on. A refused id
// must give a sentence that starts with the lead and contains the row's reason; the reason is
// matched as a part, so a row may hold just its opening, such as "it holds ':'".
TEST(VillageIdRule, NamesTheRuleThatFailedInASentence) {
  struct Case {
    std::string id;
    NameRules rules;
    std::string reason;  // "" when the id is accepted
  };
  // The rows fix both the limits and the order of the checks. 240 bytes pass and 241 fail; 600
  // slashes are reported as too long, not as holding '/', so length is judged before characters.
  // "C:" and "village." fail under the windows rules alone, while "CON" fails under posix too. The
  // NUL row passes its length of 3, since a string built from the bare literal would stop at "a".
  const Case cases[] = {
      {"100000002", NameRules::windows, ""},
      {"3f2b8c1e-0d4a-4c6e-9a1b-2f3e4d5c6b7a", NameRules::windows, ""},
      {"Caf\xC3\xA9-\xD0\xA1\xD0\xB5\xD0\xBB\xD0\xBE", NameRules::windows, ""},
      {std::string(240, '7'), NameRules::posix, ""},
      {std::string(241, '7'), NameRules::posix, "it is too long (241 bytes; at most 240)."},
      {std::string(600, '/'), NameRules::windows, "it is too long (600 bytes; at most 240)."},
      {"", NameRules::posix, "it is empty or a dot name (\".\" or \"..\")."},
      {".", NameRules::posix, "it is empty or a dot name"},
      {"..", NameRules::windows, "it is empty or a dot name"},
      {"../x", NameRules::posix, "it holds '/', a character that a file name cannot hold."},
      {"a\\b", NameRules::posix, "it holds '\\', a character that a file name cannot hold."},
      {std::string("a\0b", 3), NameRules::posix, "it holds a NUL byte, a character"},
      {"C:", NameRules::posix, ""},
      {"C:", NameRules::windows, "it holds ':', a character that a file name cannot hold."},
      {"Z:", NameRules::windows, "it holds ':'"},
      {"a|b", NameRules::windows, "it holds '|'"},
      {"a\x07", NameRules::windows, "it holds a control character (code 7)"},
      {"CON", NameRules::posix, "names that Windows keeps for its devices."},
      {"nul", NameRules::windows, "names that Windows keeps for its devices."},
      {"Com1", NameRules::windows, "names that Windows keeps for its devices."},
      {"lpt9", NameRules::windows, "names that Windows keeps for its devices."},
      {"village.", NameRules::posix, ""},
      {"village.", NameRules::windows, "it ends with a dot or a space, which Windows drops"},
      {"village ", NameRules::windows, "it ends with a dot or a space"},
      {"caf\xC3", NameRules::windows, "it is not valid UTF-8 text."},
  };
  for (const auto& c : cases) {
    const auto problem = village_id_problem(c.id, c.rules);
    const std::string shown =
        c.id.substr(0, 20) + (c.rules == NameRules::posix ? " (posix)" : " (windows)");
    if (c.reason.empty()) {
      EXPECT_EQ(problem, std::nullopt) << shown;
      continue;
    }
    // An assertion, not an expectation: the next lines dereference the optional.
    ASSERT_TRUE(problem) << shown;
    EXPECT_TRUE(problem->starts_with(lead)) << *problem;
    EXPECT_NE(problem->find(c.reason), std::string::npos) << shown << ": " << *problem;
  }
}

// What once reached the disk and failed there with the temporary file's long path, or was called
// "not a village save", now says which rule the pid broke; nothing is written or loaded.
TEST_F(StoreTest, AnImportRefusedForItsPidSaysWhichRuleAndWritesNothing) {
  // The import takes no rule set, so these pids break rules that do not depend on it. A pid such
  // as "C:" would be refused under one set and accepted under the other.
  const std::pair<boost::json::value, std::string> cases[] = {
      {boost::json::value(std::string(600, 'p')), "it is too long (600 bytes; at most 240)."},
      {boost::json::value(""), "it is empty or a dot name (\".\" or \"..\")."},
      {boost::json::value(".."), "it is empty or a dot name (\".\" or \"..\")."},
      {boost::json::value("../outside"), "it holds '/', a character that a file name cannot hold."},
      {boost::json::value("NUL"),
       "it is CON, PRN, AUX, NUL, COM1-9 or LPT1-9, names that Windows "
       "keeps for its devices."},
  };
  load();
  for (const auto& [pid, reason] : cases) {
    const auto outcome =
        store().import_save(store().lock(), boost::json::serialize(village(pid)), true);
    EXPECT_EQ(outcome.kind, ImportOutcome::Kind::refused) << pid;
    EXPECT_EQ(outcome.text, "Nothing was imported. " + std::string(lead) + reason) << pid;
  }
  // A pid of "../outside" joined to the saves folder would land one level up, so the root is
  // counted as well as the saves folder.
  EXPECT_TRUE(listing(saves()).empty());
  EXPECT_EQ(listing(root()).size(), 2u) << "villages/ and saves/ only";
  EXPECT_TRUE(store().all_saves_userid(store().lock()).empty());
}

}  // namespace
}  // namespace tarnholm::village_store
