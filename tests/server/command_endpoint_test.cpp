// Command batches posted to the real binary: what the player's save file holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <functional>
#include <string>

#include "support/real_server.hpp"

namespace tarnholm {
namespace {

using test_support::read_file;
using test_support::RealServer;
using test_support::write_text;
namespace fs = std::filesystem;

const std::string command_path = "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/command.php";
// The data value is 64 characters, then ';' as the 65th, then the batch as JSON.
const std::string hash_field(64, 'h');

// Starts with 10 cash and 0 coins; the exchange command used below turns that into 5 and 2500, so
// its effect is easy to tell. The layout differs from what the server writes, which lets a test
// see that the file was rewritten.
constexpr const char* save_text = R"({"version": "0.04a",
  "playerInfo": {"pid": "e2e", "map_names": ["Home"], "default_map": 0, "pic": "", "cash": 10},
  "maps": [{"items": [], "coins": 0, "wood": 0, "stone": 0, "food": 0, "xp": 0, "level": 1,
            "expansions": []}],
  "privateState": {"gifts": []}})";

// The commands are pasted in as raw text, so a test can send numbers or broken JSON that a JSON
// library would not write.
std::string batch(std::string_view commands) {
  return R"({"ts":1,"first_number":1,"accessToken":"t","tries":0,"publishActions":0,"commands":)" +
         std::string(commands) + "}";
}

class CommandEndpoint : public ::testing::Test {
 protected:
  // The save is written before the server starts, so the village is there to be loaded from the
  // first request on.
  void SetUp() override {
    write_text(save_path(), save_text);
    ASSERT_TRUE(server_.start()) << server_.out() << server_.err();
  }

  fs::path save_path() const { return server_.workdir() / "saves" / "e2e.save.json"; }

  // Posts the request values in this order; "data" is left out when `data` is null.
  test_support::Result post(const char* data, std::string_view userid = "e2e") {
    test_support::Params params{
        {"USERID", std::string(userid)}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}};
    // Only null leaves the value out; an empty string would still be sent as an empty value.
    if (data) params.emplace("data", data);
    auto client = server_.client();
    return client.Post(command_path, params);
  }
  test_support::Result post_batch(std::string_view commands, std::string_view userid = "e2e") {
    const std::string data = hash_field + ";" + batch(commands);
    return post(data.c_str(), userid);
  }

  // Parsing throws on a half-written file, and comparing the parsed values ignores spacing and the
  // order of members, so tests compare contents and use read_file where the exact bytes matter.
  boost::json::value save_on_disk() const { return boost::json::parse(read_file(save_path())); }

  RealServer server_;
};

TEST_F(CommandEndpoint, EmptyBatchRewritesTheSaveAndAnswersSuccess) {
  auto res = post_batch("[]");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"result\":\"success\"}\n");
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  // Rewritten in the save format, same contents.
  EXPECT_NE(read_file(save_path()), save_text);
  EXPECT_EQ(save_on_disk(), boost::json::parse(save_text));
  EXPECT_NE(server_.out().find("command: USERID: e2e. -- "), std::string::npos);
  EXPECT_NE(server_.out().find(" * Saving village at "), std::string::npos);
}

TEST_F(CommandEndpoint, UnhandledCommandIsSkippedAndTheRestApplied) {
  // The unknown command comes first, so the exchange after it shows that the batch went on: cash
  // goes from 10 to 5 and coins from 0 to 2500.
  auto res =
      post_batch(R"([{"cmd":"dance","args":[1,"x"]},{"cmd":"exchange_cash_new","args":[0]}])");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(server_.out().find(
                " [+] COMMAND: dance([1, 'x']) -> Unhandled command 'dance' -> args [1, 'x']\n"),
            std::string::npos);
  const auto saved = save_on_disk();
  EXPECT_EQ(saved.at_pointer("/playerInfo/cash"), boost::json::value(5));
  EXPECT_EQ(saved.at_pointer("/maps/0/coins"), boost::json::value(2500));
}

TEST_F(CommandEndpoint, BatchForAnUnknownIdWritesNothing) {
  auto res = post_batch("[]", "stranger");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  // An unknown id must not bring a new save into being.
  EXPECT_FALSE(fs::exists(server_.workdir() / "saves" / "stranger.save.json"));
}

TEST_F(CommandEndpoint, FailingBatchLeavesTheFileAndTheNextBatchWritesOnlyItsOwn) {
  const auto before = read_file(save_path());
  // The exchange is valid and runs first; the rename then fails because the save has no map 9. The
  // batch counts as a whole, so nothing of it reaches the file.
  auto res = post_batch(
      R"([{"cmd":"exchange_cash_new","args":[0]},{"cmd":"name_map","args":[9,"Nowhere"]}])");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(read_file(save_path()), before);

  // This batch shows that memory was put back too: had the failed exchange stayed there, the file
  // written now would hold 5 cash and 2500 coins besides the new name.
  res = post_batch(R"([{"cmd":"name_map","args":[0,"Haven"]}])");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto expected = boost::json::parse(save_text);
  expected.at_pointer("/playerInfo/map_names/0") = "Haven";
  EXPECT_EQ(save_on_disk(), expected);
}

TEST_F(CommandEndpoint, EnvelopeAndRequestValues) {
  const std::string accented_hash = [] {
    std::string h;
    for (int i = 0; i < 64; ++i) h += "\xC3\xA9";  // 64 characters, 128 bytes
    return h;
  }();
  // The separator is looked for after 64 characters, not bytes. The hash of 64 accented letters
  // has its ';' at byte 128 and is accepted. In the last case 63 letters and one two-byte letter
  // put the ';' at byte 65, so a byte count would land inside the letter and refuse a good
  // request. Exactly 65 characters leave no JSON after the separator and fail as well.
  const struct {
    std::string name;
    std::optional<std::string> data;
    int status;
  } cases[] = {
      {"no data", std::nullopt, 400},
      {"exactly 65 characters", hash_field + ";", 500},
      {"too short", std::string(40, 'h') + ";[]", 500},
      {"no separator at 65", hash_field + "x" + batch("[]"), 500},
      {"batch not JSON", hash_field + ";{", 500},
      {"hash counted in characters", accented_hash + ";" + batch("[]"), 200},
      {"a byte count would cut the hash",
       std::string(64, 'h').substr(0, 63) + "\xC3\xA9;" + batch("[]"), 200},
  };
  for (const auto& c : cases) {
    auto res = post(c.data ? c.data->c_str() : nullptr);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
  }
  // The cases that succeed carry empty batches, so the contents must be as they were at the start.
  EXPECT_EQ(save_on_disk(), boost::json::parse(save_text));

  // Without USERID nothing is printed; without data the console line comes first.
  const auto printed_before = server_.out();
  auto client = server_.client();
  auto res = client.Post(
      command_path, test_support::Params{
                        {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}, {"data", "x"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  // The search starts where the earlier output ended; the cases above have already printed such
  // lines.
  EXPECT_EQ(server_.out().find("command: USERID", printed_before.size()), std::string::npos);

  // A query string beside the form values does not disturb the request.
  res = client.Post(command_path + "?qzdebug=1",
                    test_support::Params{{"USERID", "e2e"},
                                         {"user_key", "k"},
                                         {"language", "en"},
                                         {"client_id", "c"},
                                         {"data", hash_field + ";" + batch("[]")}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The saves folder removed while the server runs: the next batch makes it again and is
// written, and the login page afterwards still has the village.
TEST_F(CommandEndpoint, ASavesFolderRemovedBetweenBatchesIsMadeAgain) {
  auto res = post_batch(R"([{"cmd":"exchange_cash_new","args":[0]}])");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  fs::remove_all(save_path().parent_path());

  const auto printed_before = server_.out().size();
  res = post_batch(R"([{"cmd":"name_map","args":[0,"Haven"]}])");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The file is gone, so the exchange of the first batch can only come from memory: the second
  // batch must write the whole village, not just its own change.
  auto expected = boost::json::parse(save_text);
  expected.at_pointer("/playerInfo/map_names/0") = "Haven";
  expected.at_pointer("/playerInfo/cash") = 5;
  expected.at_pointer("/maps/0/coins") = 2500;
  EXPECT_EQ(save_on_disk(), expected);
  EXPECT_EQ(server_.out().find("Creating", printed_before), std::string::npos) << server_.out();

  // Removed again, then the login page reloads the folder: the village in memory is not dropped.
  fs::remove_all(save_path().parent_path());
  auto login = server_.client().Get("/");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  EXPECT_NE(login->body.find("Haven"), std::string::npos) << login->body;
  // No batch was sent since the second removal, so the file read here was put back by serving the
  // login page.
  EXPECT_EQ(save_on_disk(), expected);
}

// A number no save can hold, wherever it stands in the batch, is refused before any command
// runs: the file stays byte for byte, and the village in memory still answers valid JSON.
TEST_F(CommandEndpoint, NumbersNoSaveCanHoldAreRefusedWherever) {
  // A double reaches about 1.8e308, so 1e400 and a plain integer of 400 digits are both out of
  // range, with either sign.
  const std::string digits_400(400, '7');
  const std::string spellings[] = {"1e400", "-1e400", digits_400, "-" + digits_400};
  const auto envelope_with_ts = [](const std::string& n) {
    return R"({"ts":)" + n +
           R"(,"first_number":1,"accessToken":"t","tries":0,"publishActions":0,"commands":[]})";
  };
  // Each entry builds a batch around the given number. The number is refused even in the arguments
  // of an unhandled command that would otherwise be skipped, and in a second command, where the
  // valid exchange before it must not run either.
  const struct {
    std::string name;
    std::function<std::string(const std::string&)> data;
  } positions[] = {
      {"argument",
       [](const std::string& n) {
         return batch(R"([{"cmd":"set_strategy","args":[)" + n + "]}]");
       }},
      {"envelope member", envelope_with_ts},
      {"nested in an argument",
       [](const std::string& n) {
         return batch(R"([{"cmd":"dance","args":[[1,{"x":[)" + n + "]}]]}]");
       }},
      {"second command",
       [](const std::string& n) {
         return batch(R"([{"cmd":"exchange_cash_new","args":[0]},{"cmd":"set_strategy","args":[)" +
                      n + "]}]");
       }},
  };
  const auto before = read_file(save_path());
  for (const auto& position : positions) {
    for (const auto& spelling : spellings) {
      // Cut to eight characters so that the long digit strings do not fill the trace.
      SCOPED_TRACE(position.name + ": " + spelling.substr(0, 8));
      const std::string data = hash_field + ";" + position.data(spelling);
      auto res = post(data.c_str());
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 500);
      EXPECT_EQ(read_file(save_path()), before);
    }
  }
  auto client = server_.client();
  auto info = client.Post(
      "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/get_player_info.php",
      test_support::Params{
          {"USERID", "e2e"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  // With an error code a reply that is not valid JSON is reported with its body instead of ending
  // the test in an exception.
  boost::system::error_code ec;
  const auto answer = boost::json::parse(info->body, ec);
  EXPECT_FALSE(ec) << info->body;
  // Still 10: an exchange run by one of the refused "second command" batches would have lowered it
  // in memory, even with the file untouched.
  EXPECT_EQ(answer.at_pointer("/playerInfo/cash"), boost::json::value(10));

  // The same batches with a number in range are served: the refusals above came from the number.
  for (const auto& position : positions) {
    SCOPED_TRACE(position.name);
    const std::string data = hash_field + ";" + position.data("8");
    auto res = post(data.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
}

// The server stopped and started again within the history interval: the new session's first
// batch still keeps the version it replaces, so the session can be undone.
TEST_F(CommandEndpoint, AQuickRestartStillKeepsTheVersionBeforeTheNewSession) {
  const fs::path history = server_.workdir() / "saves" / "history" / "e2e";
  // Errors end the walk quietly, so a history folder that does not exist yet gives an empty list.
  // The names are sorted because a directory is listed in no fixed order.
  const auto kept = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(history, ec), end; !ec && it != end; it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  auto res = post_batch(R"([{"cmd":"name_map","args":[0,"First session"]}])");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto first = kept();
  ASSERT_EQ(first.size(), 1u) << "the first write of a run keeps the file it replaces";
  const std::string end_of_first_session = read_file(save_path());

  // The same server object is started again on the same folder, so the save and the history of the
  // first run are still there.
  server_.stop();
  ASSERT_TRUE(server_.start()) << server_.out() << server_.err();
  res = post_batch(R"([{"cmd":"name_map","args":[0,"Second session"]}])");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto names = kept();
  ASSERT_EQ(names.size(), 2u) << "seconds after the last copy, yet a new run";
  // One of the two names is the copy from the first run; the other is the new one, which must hold
  // the village as the first session left it, before "Second session" replaced its name.
  const auto added = names[0] == first[0] ? names[1] : names[0];
  EXPECT_EQ(read_file(history / added), end_of_first_session);
}

}  // namespace
}  // namespace tarnholm
