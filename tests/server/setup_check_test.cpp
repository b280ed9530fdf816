// The set-up check page's server side: what it says of the chosen client file (a table of files
// and hostile names), of the chosen village and of a missing check movie, and that it writes
// nothing. Its browser side runs in tests/browser.
#include <gtest/gtest.h>

#include "api_test_support.hpp"
#include "server/client_file.hpp"

namespace tarnholm::server {
namespace {

using namespace testing_support;

// Sorts names by their form as well as by what is on disk. Content is judged by the first three
// bytes, FWS, CWS or ZWS in capitals; the extension proves nothing.
TEST(ClientFileTest, OnlyAPlainFileOfTheFolderThatBeginsAsAMovieCounts) {
  ResourceRoot root;
  const fs::path swf = settings().ASSETS_DIR / "swf";
  write_file(swf / "Flat.swf", std::string("FWS\x0a", 4) + "rest");
  write_file(swf / "Zlib.swf", "CWS\x0b");
  write_file(swf / "Lzma.swf", "ZWS\x0d");
  // Three bytes are enough to count as a movie. Short.swf below has two, so it is not one, yet it
  // is not reported as empty either.
  write_file(swf / "Exact.swf", "FWS");
  write_file(swf / "Lower.swf", "fws\x0a");
  write_file(swf / "Picture.swf", "GIF89a");
  write_file(swf / "Page.swf", "<html>");
  write_file(swf / "Short.swf", "FW");
  write_file(swf / "Empty.swf", "");
  write_file(swf / "Blank.swf ", "text");
  fs::create_directories(swf / "Folder.swf");
  // A real movie just outside the folder, so that "../Outside.swf" would find one if the path were
  // followed. The expected a_path shows that the form of the name decides.
  write_file(settings().ASSETS_DIR / "Outside.swf", "FWS\x0a");
  struct Case {
    // A std::string, so that a name can hold a zero byte. The last case gives its length, 8 + 1 +
    // 1 = 10; without it the name would end at the zero byte, become Flat.swf and pass as a movie.
    std::string name;
    ClientFile expected;
  };
  // Case counts: flat.swf is missing although Flat.swf is there. For trailing blanks the exact
  // name goes first: "Blank.swf " finds its own file, while "Flat.swf  " has none and falls back
  // to Flat.swf. Blanks are never added, so "Blank.swf" is missing.
  const Case cases[] = {
      {"Flat.swf", ClientFile::flash},
      {"Zlib.swf", ClientFile::flash},
      {"Lzma.swf", ClientFile::flash},
      {"Exact.swf", ClientFile::flash},
      {"Lower.swf", ClientFile::not_flash},
      {"Picture.swf", ClientFile::not_flash},
      {"Page.swf", ClientFile::not_flash},
      {"Short.swf", ClientFile::not_flash},
      {"Empty.swf", ClientFile::empty},
      {"Folder.swf", ClientFile::a_folder},
      {"Nowhere.swf", ClientFile::missing},
      {"flat.swf", ClientFile::missing},
      // Names that would leave the folder or name something else are no client file names.
      {"", ClientFile::not_a_file_name},
      {".", ClientFile::not_a_file_name},
      {"..", ClientFile::not_a_file_name},
      {"../Outside.swf", ClientFile::a_path},
      {"sub/Flat.swf", ClientFile::a_path},
      {"/etc/passwd", ClientFile::a_path},
      {"C:\\Games\\Flat.swf", ClientFile::a_path},
      {"http://example.com/Flat.swf", ClientFile::a_web_address},
      {"file:///home/p/Flat.swf", ClientFile::a_web_address},
      // Trailing blanks are dropped as Windows drops them, unless the file has them.
      {"Flat.swf  ", ClientFile::flash},
      {"Blank.swf ", ClientFile::not_flash},
      {"Blank.swf", ClientFile::missing},
      {" ", ClientFile::not_a_file_name},
      {std::string("Flat.swf\0x", 10), ClientFile::not_a_file_name},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inspect_client_file(platform::system_files(), swf, c.name), c.expected)
        << "'" << c.name << "'";
  }
}

// Gives each test the project's real page templates, a check movie and one village, u1, named
// Oakfield. The tests call the page's handler directly and search the HTML it returns.
class SetupCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(TARNHOLM_SOURCE_DIR) / "resources/templates", settings().TEMPLATES_DIR,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Only the signature and a version byte, not a playable movie. One test removes the file again
    // to see the page without it.
    write_file(settings().ASSETS_DIR / "probe/tarnholm-probe.swf", "CWS\x0b");
    boost::json::value record = village("u1");
    record.at_pointer("/playerInfo/map_names").as_array()[0] = "Oakfield";
    // The village is put into the store without a save file on disk; a later test relies on that
    // to show that the page writes none.
    add_save(*store, std::move(record));
  }

  // Calls the handler without the route layer, so which methods the route accepts is tested
  // separately at the end.
  Call check(Pairs query) { return call_handler(*store, check_setup, std::move(query), {}, "GET"); }

  // A plain search of the raw HTML, so expected words must be written as the page escapes them,
  // such as &quot; for a quotation mark.
  static bool says(const Call& call, std::string_view text) {
    return call.body.find(text) != std::string::npos;
  }

  // Builds the folder as the page shows it: absolute, without "." or ".." parts, and with a
  // closing slash, which joining an empty name adds. For example, /tmp/t/./assets/swf becomes
  // /tmp/t/assets/swf/.
  std::string swf_folder() const {
    return (fs::absolute(settings().ASSETS_DIR / "swf").lexically_normal() / "").string();
  }

  // Declared before the store, so it is built first and destroyed last; swapping the two would
  // have new_store() run before the resource root exists.
  ResourceRoot root_;
  std::unique_ptr<VillageStore> store = new_store();
};

TEST_F(SetupCheckTest, SaysInWordsWhatItFoundOfTheChosenClientFile) {
  write_file(settings().ASSETS_DIR / "swf/Present.swf", "FWS\x0a");
  write_file(settings().ASSETS_DIR / "swf/Text.swf", "hello");
  struct Case {
    std::string gameversion;
    // May be just the start of the sentence on the page; several cases stop before the advice
    // ends.
    std::string words;
    bool passed;
  };
  const Case cases[] = {
      {"Present.swf", "Present.swf is in " + swf_folder() + " and is a Flash movie.", true},
      {"Missing.swf", "Missing.swf is not in " + swf_folder() + ". Copy it there", false},
      {"Text.swf", "Text.swf is in " + swf_folder() + " but is not a Flash movie", false},
      {"..", "&quot;..&quot; cannot be the name of a file in " + swf_folder(), false},
      // A path or an address is never told to be put in the folder: its file name is.
      {"../probe/Present.swf",
       "The client file was given as a path, &quot;../probe/Present.swf&quot;. The server plays "
       "only movies in " +
           swf_folder() +
           ": copy the movie there, then on the login page open &quot;Game client&quot; and "
           "write only its file name, such as Present.swf.",
       false},
      {"https://example.com/games/Present.swf?v=2",
       "The client file was given as a web address, "
       "&quot;https://example.com/games/Present.swf?v=2&quot;. The server plays only movies in " +
           swf_folder() + ": save the movie there",
       false},
      {"Present.swf ", "Present.swf is in " + swf_folder() + " and is a Flash movie.", true},
      {"{folder}.swf", "{folder}.swf is not in " + swf_folder() + ". Copy it there", false},
      // A mark inside the player's own value is the player's text, never filled in.
      {"{folder}{name}.swf", "{folder}{name}.swf is not in " + swf_folder() + ". Copy it there",
       false},
  };
  for (const Case& c : cases) {
    const Call call = check({{"USERID", "u1"}, {"GAMEVERSION", c.gameversion}});
    // A client file that cannot be used is a finding on the page, not a failed request, so the
    // status is 200 in each case.
    ASSERT_EQ(call.status, 200) << c.gameversion;
    EXPECT_TRUE(says(call, c.words)) << c.gameversion << "\n" << call.body;
    // The class value is left without its closing quote, so other class names may follow the
    // first.
    EXPECT_TRUE(says(
        call, std::string("<li data-step=\"client\" class=\"") + (c.passed ? "passed" : "failed")))
        << c.gameversion;
  }
  // Without a choice, the client file the new-village page gives.
  EXPECT_TRUE(says(check({{"USERID", "u1"}}), "Tarnholm0926bsec.swf is not in "));
}

TEST_F(SetupCheckTest, TheMovieGetsTheChosenVillageReadOnlyAndNothingIsWritten) {
  // Where a save of u1 would appear if the handler wrote one.
  const fs::path save = root_.path() / "saves/u1.save.json";
  const Call known = check({{"USERID", "u1"}, {"GAMEVERSION", "A&B.swf"}});
  EXPECT_TRUE(says(known, "<strong id=\"village\">Oakfield</strong>"));
  // Two escapings are layered here. The & inside A&B.swf becomes %26 so that it does not split the
  // variable, and the & between variables becomes &amp; because the whole list sits in an HTML
  // attribute.
  EXPECT_TRUE(says(known, "data-flashvars=\"mode=check&amp;api_host=" + settings().api_host +
                              "&amp;GAMEVERSION=A%26B.swf&amp;USERID=u1\""))
      << known.body;
  // The static host is the first segment of the path, not the host of the address, so the movie is
  // requested from this same server.
  EXPECT_TRUE(says(known, "data-probe=\"/" + settings().static_host +
                              "/static/tarnholm/probe/tarnholm-probe.swf\""));
  EXPECT_EQ(known.printed, "");
  EXPECT_FALSE(fs::exists(save));

  struct Case {
    Pairs query;
    std::string words;
  };
  const Case cases[] = {
      {{{"USERID", "nobody"}}, "No saved village has the id nobody."},
      {{{"USERID", "<b>x</b>"}}, "No saved village has the id &lt;b&gt;x&lt;/b&gt;."},
      {{}, "No village was chosen."},
  };
  for (const Case& c : cases) {
    const Call call = check(c.query);
    ASSERT_EQ(call.status, 200);
    EXPECT_TRUE(says(call, c.words)) << c.words;
    // Searches the whole page, so an unknown or absent village must not leave a USERID in the
    // movie's variables or in a link.
    EXPECT_FALSE(says(call, "USERID=")) << "the movie asks for no village: " << c.words;
    EXPECT_FALSE(says(call, "id=\"village\""));
  }
}

TEST_F(SetupCheckTest, AMissingCheckMovieIsSaidWithItsFolder) {
  fs::remove(settings().ASSETS_DIR / "probe/tarnholm-probe.swf");
  const Call call = check({{"USERID", "u1"}});
  const std::string folder =
      (fs::absolute(settings().ASSETS_DIR / "probe").lexically_normal() / "").string();
  EXPECT_TRUE(says(
      call, "data-probe-missing=\"The check movie tarnholm-probe.swf is missing from " + folder))
      << call.body;
  // The quotes matter: data-probe="" cannot match the data-probe-missing attribute checked above.
  // The movie's address must be empty when there is no movie to load.
  EXPECT_TRUE(says(call, "data-probe=\"\""));
}

TEST(SetupCheckRouteTest, TheRouteAnswersGetOnly) {
  ResourceRoot root;
  // This test does not use the fixture, so it has to bring the templates itself.
  fs::copy(fs::path(TARNHOLM_SOURCE_DIR) / "resources/templates", settings().TEMPLATES_DIR,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const auto store = new_store();
  InProcessServer server(*store);
  ::testing::internal::CaptureStdout();
  // Sent over HTTP, unlike the tests above, so the route and its method check take part. Console
  // output of both requests is captured and dropped.
  auto get = server.client().Get("/check.html?GAMEVERSION=x.swf");
  auto post = server.client().Post("/check.html", "", "application/x-www-form-urlencoded");
  ::testing::internal::GetCapturedStdout();
  // Checked only after the capture has ended, because a failing ASSERT returns at once and would
  // leave standard output captured.
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_NE(get->body.find("x.swf is not in"), std::string::npos);
  ASSERT_TRUE(post);
  // The path is known but the method is not allowed, hence 405 and not 404.
  EXPECT_EQ(post->status, 405);
}

}  // namespace
}  // namespace tarnholm::server
