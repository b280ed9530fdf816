/*
 * Exercises the handlers that log the game's status and sync errors, send a reload to the play
 * page, and serve the configuration and a constant ranking. Up to the last test they are called
 * directly through call_handler, whose result holds what was thrown, printed and answered; a
 * refusal shows there as Thrown::bad_request. The last test goes through a running server, where a
 * missing value arrives as status 400 and the route's methods apply. The value lists at the top
 * are complete requests, and tests vary copies of them. The configuration is not passed to its
 * handler, so a test installs it first.
 */
#include <gtest/gtest.h>

#include "api_test_support.hpp"
#include "game_config/get_game_config.hpp"
#include "json/writers.hpp"

namespace tarnholm::server {
namespace {

using namespace testing_support;

using Thrown = Call::Thrown;

const Pairs status_values{{"status", "loaded"}, {"installId", "i-1"}, {"user_id", "1001"}};
const Pairs config_values{{"USERID", "1001"}, {"user_key", "k"}, {"language", "en"}};
// Holds tries as well, the one value here that may be left out; the tests drop it with without().
const Pairs sync_values{{"USERID", "1001"}, {"user_key", "k"},        {"language", "en"},
                        {"error", "E7"},    {"current_failed", "1"},  {"tries", "3"},
                        {"survival", "0"},  {"previous_failed", "0"}, {"description", "d"},
                        {"user_id", "1001"}};
const Pairs ranking_values{
    {"USERID", "1001"}, {"worldChange", "0"}, {"map", "2"}, {"user_key", "k"}};

// Small, but with what the indexes need and with text and numbers that test the wire format.
boost::json::object small_config() {
  // A list of key-value pairs in braces becomes an object in Boost.JSON, so the extra braces
  // around items, missions and levels make them arrays of objects. The text has two-byte and
  // four-byte UTF-8 characters, 2.5 is a fraction, and 1e20 is past the range of a 64-bit integer.
  return boost::json::object{
      {"zeta", 1},
      {"items",
       {{{"name", "Tårn \xF0\x9F\x90\x89"}, {"id", 7}, {"subcat_functional", 12}, {"price", 2.5}}}},
      {"missions", {{{"id", 1}, {"title", "Ä"}}}},
      {"levels", {{{"exp_required", 0}}, {{"exp_required", 1e20}}}},
  };
}

// Returns a copy with each pair of that key dropped and the rest in order, so the shared lists
// stay whole. A key that is not there gives an equal copy.
Pairs without(const Pairs& values, std::string_view key) {
  Pairs out;
  for (const auto& pair : values) {
    if (pair.first != key) out.push_back(pair);
  }
  return out;
}

// Every value that is not optional must be there, and its absence leaves no console line.
TEST(ReportsTest, EachRequiredValueIsRefusedWhenMissing) {
  struct Endpoint {
    const char* name;
    Handler handler;
    const Pairs& values;
    // Keys whose absence the handler must accept.
    std::vector<std::string> optional;
  };
  const Endpoint endpoints[] = {
      {"track_game_status", track_game_status_response, status_values, {}},
      {"get_game_config", get_game_config_response, config_values, {}},
      {"sync_error_track", sync_error_track_response, sync_values, {"tries"}},
      {"get_continent_ranking", get_continent_ranking_response, ranking_values, {}},
  };
  game_config::install_game_config(small_config());
  for (const auto& endpoint : endpoints) {
    for (const auto& [key, value] : endpoint.values) {
      SCOPED_TRACE(std::string(endpoint.name) + " without " + key);
      // One value is missing at a time, so a refusal can be put down to that key. For
      // sync_error_track, leaving out error must throw bad_request, while leaving out tries must
      // throw nothing.
      const Call call = call_handler(endpoint.handler, {}, without(endpoint.values, key));
      const bool optional = std::find(endpoint.optional.begin(), endpoint.optional.end(), key) !=
                            endpoint.optional.end();
      EXPECT_EQ(call.thrown, optional ? Thrown::nothing : Thrown::bad_request);
      if (!optional) {
        EXPECT_EQ(call.printed, "");
      }
    }
  }
  // The category is required too, but an empty one is accepted: the reload test below sends it as
  // an empty string and gets its redirect.
  EXPECT_EQ(call_handler(flash_sync_error_response, {}, {}, "GET").thrown, Thrown::bad_request);
}

TEST(ReportsTest, ConsoleLinesAndEmptyAnswers) {
  struct Case {
    const char* name;
    Handler handler;
    Pairs values;
    std::string line;
  };
  // A missing tries is printed as None, where the full request prints 3.
  const Case cases[] = {
      {"status", track_game_status_response, status_values,
       "track_game_status: status=loaded, installId=i-1, user_id=1001. --"},
      {"sync error", sync_error_track_response, sync_values,
       "sync_error_track: USERID: 1001. [Error: E7] tries: 3. --"},
      {"sync error without tries", sync_error_track_response, without(sync_values, "tries"),
       "sync_error_track: USERID: 1001. [Error: E7] tries: None. --"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Call call = call_handler(c.handler, {}, c.values);
    ASSERT_EQ(call.thrown, Thrown::nothing);
    // The values went in as the form, so they are dumped as the second source. For the status case
    // the line ends in "query{} form{status=loaded, installId=i-1, user_id=1001}" and a line feed.
    EXPECT_EQ(call.printed, c.line + " " + RequestValues({}, c.values).dump() + "\n");
    EXPECT_EQ(call.status, 200);
    EXPECT_EQ(call.body, "");
  }
}

TEST(ReportsTest, ReloadAddressPrintsItsReasonAndRedirectsToThePlayPage) {
  // Pairs of the category sent and the reason printed for it.
  const std::pair<std::string, std::string> cases[] = {
      {"flash_sync_error", "reload On Sync Error"},
      {"flash_reload_quest", "reload On End Quest"},
      {"flash_reload_attack", "reload On End Attack"},
      {"something_else", "something_else"},  // an unknown category is shown as it came
      {"", ""},
  };
  for (const auto& [category, reason] : cases) {
    SCOPED_TRACE(category);
    const Pairs query{{"qz_ref_cat", category}};
    const Call call = call_handler(flash_sync_error_response, query, {}, "GET");
    ASSERT_EQ(call.thrown, Thrown::nothing);
    // The reason sits between two fixed spaces, so the empty category leaves both:
    // "flash_sync_error", two spaces, then the full stop.
    EXPECT_EQ(call.printed,
              "flash_sync_error " + reason + " . -- " + RequestValues(query, {}).dump() + "\n");
    EXPECT_EQ(call.status, 302);
    EXPECT_EQ(call.location, "/play.html");
  }
}

// The answer is compared byte for byte, so key order, the user_id that appears in the first entry
// alone, and the closing line feed all count.
TEST(ReportsTest, RankingIsFixedWhateverTheRequestCarries) {
  const std::string expected =
      "{\"continent\":[{\"nivel\":1,\"posicion\":0,\"user_id\":1111},{\"nivel\":0,\"posicion\":1},"
      "{\"nivel\":0,\"posicion\":2},{\"nivel\":0,\"posicion\":3},{\"nivel\":0,\"posicion\":4},"
      "{\"nivel\":0,\"posicion\":5},{\"nivel\":0,\"posicion\":6},{\"nivel\":0,\"posicion\":7}],"
      "\"world_id\":0}\n";
  // The x shows that map need not be a number, although leaving map out is refused.
  for (const auto& map : {"0", "7", "x"}) {
    // The old map has to go before the new one is added: the first of two equal keys counts, so an
    // appended 7 would be hidden behind the original 2.
    Pairs query = without(ranking_values, "map");
    query.emplace_back("map", map);
    const Call call = call_handler(get_continent_ranking_response, query, {}, "GET");
    EXPECT_EQ(call.body, expected);
    EXPECT_EQ(call.content_type, "application/json");
    EXPECT_EQ(call.printed, "");
  }
}

TEST(ReportsTest, ConfigurationAnswerIsTheFreshSerialisationOfTheDocument) {
  game_config::install_game_config(small_config());
  // Serialised from a second, separately built document, so a change made to the installed one
  // would show up as a difference.
  const std::string fresh = json::dump_wire(small_config());

  const Call post = call_handler(get_game_config_response, {}, config_values, "POST");
  const Call get = call_handler(get_game_config_response, config_values, {}, "GET");
  EXPECT_EQ(post.body, fresh);
  EXPECT_EQ(get.body, fresh);
  EXPECT_EQ(post.content_type, "application/json");
  // The POST carried its values in the form, so the query part of the dump is empty.
  EXPECT_EQ(post.printed,
            "get_game_config: USERID: 1001. -- " + RequestValues({}, config_values).dump() + "\n");
}

TEST(ReportsTest, ServedOverHttpWithTheRouteMethods) {
  ResourceRoot root;
  game_config::install_game_config(small_config());
  // Declared before the server built over it, and so destroyed after it.
  const auto store = new_store();
  InProcessServer server(*store);
  auto client = server.client();
  const std::string api = server.api_prefix();
  // The same values as config_values, in the container the HTTP client posts as a form.
  const test_support::Params form(config_values.begin(), config_values.end());

  ::testing::internal::CaptureStdout();
  auto config_get = client.Get(api + "get_game_config.php?USERID=1001&user_key=k&language=en");
  auto config_post = client.Post(api + "get_game_config.php", form);
  // A GET does not read its body: USERID sent there is not seen.
  auto config_get_body = client.send("GET", api + "get_game_config.php?user_key=k&language=en", {},
                                     "USERID=1001", "application/x-www-form-urlencoded");
  // The same address is asked with both methods, so the different statuses below, 302 and 405,
  // come from the method alone.
  auto null_get = client.Get("/null?qz_ref_cat=flash_reload_quest");
  auto null_post = client.Post("/null?qz_ref_cat=flash_reload_quest", test_support::Params{});
  // Carries all the values the handler requires, so its refusal is about the method and not about
  // a missing value.
  auto status_get = client.Get(api + "track_game_status.php?status=a&installId=b&user_id=c");
  // Capturing ends before the assertion below, which leaves the test at once if it fails and would
  // otherwise leave stdout captured for the tests that follow.
  const std::string printed = ::testing::internal::GetCapturedStdout();

  // Checks that each request got an answer before the results are dereferenced.
  ASSERT_TRUE(config_get && config_post && config_get_body && null_get && null_post && status_get);
  EXPECT_EQ(config_get->status, 200);
  EXPECT_EQ(config_get->body, json::dump_wire(small_config()));
  EXPECT_EQ(config_post->body, config_get->body);
  EXPECT_EQ(config_get->get_header_value("Content-Type"), "application/json");
  // USERID was sent in the body alone; the handler misses it, and its bad_request becomes a 400.
  EXPECT_EQ(config_get_body->status, 400);
  EXPECT_EQ(null_get->status, 302);
  EXPECT_EQ(null_get->get_header_value("Location"), "/play.html");
  EXPECT_EQ(null_post->status, 405);
  EXPECT_EQ(status_get->status, 405);
  // The captured text holds the lines of several requests, so this one is searched for and not
  // compared whole.
  EXPECT_NE(printed.find("flash_sync_error reload On End Quest . -- "), std::string::npos);
}

}  // namespace
}  // namespace tarnholm::server
