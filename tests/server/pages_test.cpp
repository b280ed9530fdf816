// The browser pages over real HTTP in-process: the web session's life through login, new village
// and the play pages, the console lines, rejected cookies, hostile map names and failures.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "api_test_support.hpp"
#include "json/json_text.hpp"
#include "json/writers.hpp"
#include "server/notices.hpp"
#include "server/web_session.hpp"
#include "village_store/history.hpp"
#include "village_store/lists.hpp"

namespace tarnholm::server {
namespace {

using namespace testing_support;

// The fixture gives the server this key, and the tests sign and decode cookies with it. Were the
// two to differ, Browser::session() would read as empty in every test.
constexpr std::string_view kKey = "pages-test-key";
// Closes a script element, opens another and ends with the characters that matter in HTML
// attributes and JavaScript strings. HostileMapNamesStayText spells out its escaped forms by hand,
// so a change here needs a change there.
constexpr std::string_view kHostile = "</script><script>alert(1)</script>\"'&";

// One answer, copied out of the client's result. Status 0 means that no answer came; the printed
// text is still filled in then, and the other texts stay empty.
struct Answer {
  int status = 0;
  std::string location;
  std::string body;
  std::string set_cookie;
  std::string printed;
  test_support::Result raw;  // the whole answer, headers included
};

// A browser with one cookie: sends it with every request and takes the one each answer sets.
class Browser {
 public:
  // Keeps a reference only, so the server must outlive the browser. In these tests it is the
  // fixture's member.
  explicit Browser(const InProcessServer& server) : server_(server) {}

  Answer get(const std::string& path) { return send("GET", path, ""); }
  Answer post(const std::string& path, const std::string& form) { return send("POST", path, form); }

  // Open to the tests, so that one can plant a forged cookie before a request.
  std::string cookie;

  // The session the browser holds, as the server would read it.
  WebSession session() const { return decode_web_session(cookie, kKey).value_or(WebSession{}); }

 private:
  // Sends one request with the cookie held, captures what the server prints meanwhile and takes
  // over a new cookie. The capture works because the server runs in this process. For a GET the
  // form is ignored.
  Answer send(const std::string& method, const std::string& path, const std::string& form) {
    test_support::HttpClient client = server_.client();
    test_support::Headers headers;
    // With no cookie the header is left out altogether rather than sent empty.
    if (!cookie.empty())
      headers.emplace("Cookie", std::string(web_session_cookie_name) + "=" + cookie);
    ::testing::internal::CaptureStdout();
    test_support::Result result =
        method == "GET" ? client.Get(path, headers)
                        : client.Post(path, headers, form, "application/x-www-form-urlencoded");
    Answer answer;
    // The capture must end before the early return below: gtest allows one stdout capture at a
    // time, and the next request would start a second.
    answer.printed = ::testing::internal::GetCapturedStdout();
    if (!result) return answer;
    answer.status = result->status;
    answer.location = result->get_header_value("Location");
    answer.body = result->body;
    answer.set_cookie = result->get_header_value("Set-Cookie");
    answer.raw = result;
    std::smatch m;
    static const std::regex value("^tarnholm_session=([^;]*);");
    // Takes the text up to the first semicolon, leaving the attributes behind. An answer that sets
    // no session cookie does not match, and the browser keeps the one it has.
    if (std::regex_search(answer.set_cookie, m, value)) cookie = m[1];
    return answer;
  }

  const InProcessServer& server_;
};

// A valid save under the given id, with the first map's name replaced. That name is what the pages
// show as the village's name.
boost::json::value named_village(std::string_view pid, std::string_view map_name) {
  boost::json::value record = village(pid);
  record.at_pointer("/playerInfo/map_names").as_array()[0] = map_name;
  return record;
}

// Gives each test its own folders, store and server. Saves reach the server in two steps:
// put_save() writes the file, and a load then brings it into the store, either through reload() or
// through a request to the login page, which loads again by itself.
class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Changes a copy of the current settings and puts it back whole, so that the folders already
    // set for this test stay as they are.
    Settings s = settings();
    s.secret_key = std::string(kKey);
    set_settings(s);
    // The pages are rendered from this copy of the real templates. Tests may therefore delete a
    // template, as FailuresWhileRenderingAre500 does, without touching the source tree.
    fs::copy(fs::path(TARNHOLM_SOURCE_DIR) / "resources/templates", s.TEMPLATES_DIR,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The template's name is what a new village gets when the player types none; two tests look
    // for "Fresh Village" for that reason.
    store_->use_village_template(store_->lock(), named_village("template", "Fresh Village"));
    reload();
    // Outcomes that earlier tests never followed would show as unclaimed ones.
    take_notices(std::nullopt, std::numeric_limits<std::int64_t>::max());
  }

  fs::path saves_dir() const { return root_.path() / "saves"; }

  // Writes the file only; the store does not know the village until the next load. The file is
  // named after the id inside the record, so a second save with the same id overwrites the first.
  void put_save(const boost::json::value& record) {
    std::string id = json::plain_text(record.at_pointer("/playerInfo/pid"));
    write_file(saves_dir() / (id + ".save.json"), boost::json::serialize(record));
  }

  // Loads the store from disk as it now is, dropping villages whose files are gone, and swallows
  // the progress lines so that they do not clutter the test output.
  void reload() {
    ::testing::internal::CaptureStdout();
    store_->load_saved_villages(store_->lock());
    ::testing::internal::GetCapturedStdout();
  }

  // A browser that has chosen `userid` and the default client through the login form.
  Browser logged_in(const std::string& userid) {
    // The id goes into the form as it is, so it must need no encoding. The login post also loads
    // the store again, so saves put down before this call need no reload().
    Browser browser(server_);
    Answer answer = browser.post("/", "USERID=" + userid + "&GAMEVERSION=Tarnholm0926bsec.swf");
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(answer.status, 302);
    return browser;
  }

  // The order of these members matters. The store is built from paths that need the root folder,
  // and the server from the store; destruction runs the other way, so the server goes before the
  // store it refers to.
  ResourceRoot root_;
  std::unique_ptr<VillageStore> store_ = new_store(settings().VILLAGES_DIR, saves_dir());
  InProcessServer server_{*store_};
};

TEST_F(PagesTest, NewVillageEachVisitMakesAnotherSaveAndLandsOnPlay) {
  Browser browser(server_);
  std::vector<std::string> ids;
  // The same browser comes twice, so the second visit already carries a session with a village. It
  // must still get a new one, and the new id must replace the old in the cookie.
  for (int visit = 0; visit < 2; ++visit) {
    Answer made = browser.get("/new.html");
    EXPECT_EQ(made.status, 302);
    EXPECT_EQ(made.location, "play.html");
    WebSession session = browser.session();
    // Must stop the test when the id is missing, since the value is dereferenced just below.
    ASSERT_TRUE(session.get("USERID"));
    EXPECT_EQ(session.get("GAMEVERSION"), "Tarnholm0926bsec.swf");
    ids.push_back(*session.get("USERID"));
    EXPECT_TRUE(fs::exists(saves_dir() / (ids.back() + ".save.json")));

    Answer play = browser.get("/play.html");
    EXPECT_EQ(play.status, 200);
    EXPECT_NE(play.body.find("Fresh Village"), std::string::npos);
    EXPECT_NE(play.body.find(ids.back()), std::string::npos);
    // Both lines are looked for as one text, which also fixes their order and that nothing is
    // printed between them.
    EXPECT_NE(play.printed.find("[PLAY] USERID: " + ids.back() +
                                "\n[PLAY] GAMEVERSION: Tarnholm0926bsec.swf\n"),
              std::string::npos);
  }
  EXPECT_NE(ids[0], ids[1]);
  // Two visits, two saves: the template village in the store is not counted as a save.
  EXPECT_EQ(store_->all_saves_userid(store_->lock()).size(), 2u);
}

// Another site's page (an image tag) must not create villages; the browser's own mark says so.
// A page on another port of this machine is "same-site", and not ours either. Two marks are no
// browser's, and are refused whichever comes first.
TEST_F(PagesTest, NewVillageIsRefusedToCrossSiteRequests) {
  using Marks = std::vector<std::string>;
  // An absent header is accepted but an empty one is refused, and letter case does not matter.
  // Even "none" twice is refused, though "none" alone is accepted.
  const struct {
    Marks sec_fetch_site;
    int status;
  } cases[] = {
      {{"cross-site"}, 403},
      {{"Cross-Site"}, 403},
      {{"same-site"}, 403},
      {{""}, 403},
      {{"same-origin", "cross-site"}, 403},
      {{"cross-site", "same-origin"}, 403},
      {{"none", "none"}, 403},
      {{"same-origin"}, 302},
      {{"Same-Origin"}, 302},
      {{"none"}, 302},
      {{}, 302},
  };
  // The expected number of villages, carried from row to row. The refused rows must leave it
  // alone, and each row that expects 302 raises it by one.
  std::size_t villages = store_->all_saves_userid(store_->lock()).size();
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& mark : c.sec_fetch_site) trace += "[" + mark + "]";
    SCOPED_TRACE(trace.empty() ? "(no header)" : trace);
    test_support::Headers headers;
    // One header line for each mark, in the table's order, so that both orders of a mixed pair are
    // really sent.
    for (const auto& mark : c.sec_fetch_site) headers.emplace("Sec-Fetch-Site", mark);
    ::testing::internal::CaptureStdout();
    auto res = server_.client().Get("/new.html", headers);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 302) ++villages;
    // A refusal must set no cookie either, or a foreign request could still empty or change the
    // player's session.
    EXPECT_EQ(res->has_header("Set-Cookie"), c.status == 302);
    EXPECT_EQ(store_->all_saves_userid(store_->lock()).size(), villages);
    // Files are counted apart from the store, so a refused request that wrote a save without
    // loading it would show up too.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(saves_dir())) {
      files += entry.path().filename().string().ends_with(".save.json");
    }
    EXPECT_EQ(files, villages);
  }
}

TEST_F(PagesTest, LoginPageEmptiesTheSessionAndReloadsFromDisk) {
  put_save(named_village("u1", "Oakfield"));
  Browser browser = logged_in("u1");
  EXPECT_EQ(browser.get("/play.html").status, 200);

  // A save that appeared on disk after start-up shows up: the page rebuilt the store.
  put_save(named_village("u2", "Late Arrival"));
  // The login page does two things at once: it loads the store again and empties the session. The
  // rest of this test checks both, the second through the redirect that the play page then gives.
  Answer login = browser.get("/");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("Oakfield"), std::string::npos);
  EXPECT_NE(login.body.find("Late Arrival"), std::string::npos);
  EXPECT_NE(login.body.find("alpha 0.04"), std::string::npos);
  EXPECT_TRUE(browser.session().empty());

  Answer play = browser.get("/play.html");
  EXPECT_EQ(play.status, 302);
  EXPECT_EQ(play.location, "/");
}

// The summaries in the play page's script are not answers: their members keep their own order.
TEST_F(PagesTest, PageSummariesKeepTheirMemberOrder) {
  put_save(named_village("u1", "Oak<field"));
  put_save(named_village("u2", "Elm"));
  reload();
  Browser browser = logged_in("u1");
  Answer play = browser.get("/play.html");
  ASSERT_EQ(play.status, 200);
  EXPECT_NE(
      play.body.find(R"(saveInfo: {"userid":"u1","name":"Oak\u003cfield","xp":10,"level":2},)"),
      std::string::npos)
      << play.body;
  // Sorted members would put "pic_square" before "uid". That the list opens with u2 shows as well
  // that the player's own village does not lead it.
  EXPECT_NE(play.body.find(R"(friendsInfo: [{"uid":"u2","pic_square":")"), std::string::npos)
      << play.body;
}

TEST_F(PagesTest, LoginPostStoresBothValuesAndPrintsThem) {
  put_save(named_village("u1", "Oakfield"));
  Browser browser(server_);
  // The %20 must arrive decoded: the session and the printed line both carry a real blank.
  Answer answer = browser.post("/", "USERID=u1&GAMEVERSION=Other%20Client.swf");
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.location, "/play.html");
  EXPECT_NE(answer.printed.find("[LOGIN] USERID: u1\n[LOGIN] GAMEVERSION: Other Client.swf\n"),
            std::string::npos);
  EXPECT_EQ(browser.session().get("GAMEVERSION"), "Other Client.swf");
  // The login does not check that the client file exists, and the page still answers 200. What it
  // then shows is the subject of PlayPagesSayWhatIsWrongWithTheClientFile.
  EXPECT_EQ(browser.get("/ruffle.html").status, 200);
}

TEST_F(PagesTest, LoginWithAnUnknownIdIsAcceptedButThePlayPagesSendItBack) {
  Browser browser = logged_in("nobody");
  EXPECT_EQ(browser.session().get("USERID"), "nobody");
  for (const char* page : {"/play.html", "/ruffle.html"}) {
    Answer answer = browser.get(page);
    EXPECT_EQ(answer.status, 302) << page;
    EXPECT_EQ(answer.location, "/") << page;
    // The session dump writes the id in quotes, as 'USERID': 'nobody', and does not match this
    // text. Only the page's own line would, and that must not be printed for an id without a save.
    EXPECT_EQ(answer.printed.find("USERID: nobody\n"), std::string::npos) << page;
  }
}

TEST_F(PagesTest, StaticNeighboursAreNoSavesToPlay) {
  // This record goes into the folder of static villages and not among the saves. Its id is known
  // to the store after the load, yet it must not be playable.
  write_file(settings().VILLAGES_DIR / "bram.json", boost::json::serialize(village("200")));
  reload();
  Browser browser = logged_in("200");
  EXPECT_EQ(browser.get("/play.html").location, "/");
}

TEST_F(PagesTest, LoginPostWithoutAFieldIs400AfterTheReload) {
  struct Case {
    std::string target;
    std::string form;
    // USERID is stored before GAMEVERSION is looked for. With "USERID=u1" alone the answer is 400,
    // but the session already holds u1; without a USERID it holds neither value.
    std::optional<std::string> kept_userid;
  };
  const Case cases[] = {
      {"/", "", std::nullopt},
      {"/", "GAMEVERSION=a.swf", std::nullopt},
      {"/", "USERID=u1", "u1"},
      // Query-string values do not count for the login form.
      {"/?USERID=u1&GAMEVERSION=a.swf", "", std::nullopt},
      {"/?GAMEVERSION=a.swf", "USERID=u1", "u1"},
  };
  for (const Case& c : cases) {
    // Starts from a full session, so a value left over from "earlier" would be noticed: both old
    // values must be gone after the failed post.
    Browser browser = logged_in("earlier");
    // Written after the login above, which loads the store itself. Finding u1 in the store further
    // down therefore proves that the failing post loaded it.
    put_save(named_village("u1", "Oakfield"));
    Answer answer = browser.post(c.target, c.form);
    EXPECT_EQ(answer.status, 400) << c.target << " " << c.form;
    EXPECT_EQ(answer.printed.find("[LOGIN]"), std::string::npos) << c.form;
    EXPECT_EQ(browser.session().get("USERID"), c.kept_userid) << c.target << " " << c.form;
    EXPECT_FALSE(browser.session().get("GAMEVERSION")) << c.form;
    EXPECT_NE(store_->session(store_->lock(), "u1"), nullptr) << "store not reloaded: " << c.form;
    // Also holds for the rows that kept u1: a session with an id but no client file name is not
    // enough to play.
    EXPECT_EQ(browser.get("/play.html").location, "/") << c.form;
    // Takes u1 out of the folder and the store again. If it stayed, the next row could find it
    // without any load by its own post.
    fs::remove(saves_dir() / "u1.save.json");
    reload();
  }
}

TEST_F(PagesTest, PlayPagesPrintTheSessionBeforeAnyCheck) {
  put_save(named_village("u1", "Oakfield"));
  // This browser has no cookie at all, yet the session line must appear, as {}, before the
  // redirect is decided.
  Browser empty(server_);
  Answer answer = empty.get("/play.html");
  EXPECT_EQ(answer.location, "/");
  EXPECT_NE(answer.printed.find("Session: {}\n"), std::string::npos);

  Browser chosen = logged_in("u1");
  answer = chosen.get("/ruffle.html");
  // One text for all three lines, so their order is fixed too: first the whole session, then the
  // page's own lines with its own tag.
  EXPECT_NE(
      answer.printed.find("Session: {'USERID': 'u1', 'GAMEVERSION': 'Tarnholm0926bsec.swf'}\n"
                          "[RUFFLE] USERID: u1\n[RUFFLE] GAMEVERSION: Tarnholm0926bsec.swf\n"),
      std::string::npos)
      << answer.printed;
}

TEST_F(PagesTest, ACookieThatDoesNotVerifyIsAnEmptySession) {
  put_save(named_village("u1", "Oakfield"));
  reload();
  WebSession chosen;
  chosen.set("USERID", "u1");
  chosen.set("GAMEVERSION", "Tarnholm0926bsec.swf");
  const std::string good = encode_web_session(chosen, kKey);
  // The cookie is a payload, a dot and a signature. This one joins a new payload to the genuine
  // signature, dot included, so only the check of the signature against the payload can refuse it.
  const std::string forged_payload =
      base64url_encode(R"({"USERID":"u1","GAMEVERSION":"x.swf"})") + good.substr(good.find('.'));
  const std::pair<const char*, std::string> cases[] = {
      {"signed with another key", encode_web_session(chosen, "another key")},
      {"payload swapped", forged_payload},
      {"signature cut short", good.substr(0, good.size() - 4)},
      {"signature removed", good.substr(0, good.find('.'))},
      {"only a signature", good.substr(good.find('.'))},
      {"not base64", "%%%.!!!"},
      {"empty", ""},
  };
  {
    // The untouched cookie has to work first. Otherwise the redirects below could come from a
    // missing save or a wrong key name and would prove nothing about the cookies.
    Browser control(server_);
    control.cookie = good;
    ASSERT_EQ(control.get("/play.html").status, 200);
  }
  for (const auto& [name, cookie] : cases) {
    for (const char* page : {"/play.html", "/ruffle.html", "/"}) {
      // A new browser for each page, because send() replaces the planted cookie as soon as an
      // answer sets one.
      Browser browser(server_);
      browser.cookie = cookie;
      Answer answer = browser.get(page);
      // The login page needs no session, so a bad cookie must not keep the player from it.
      if (std::string_view(page) == "/") {
        EXPECT_EQ(answer.status, 200) << name;
      } else {
        EXPECT_EQ(answer.status, 302) << name << " " << page;
        EXPECT_EQ(answer.location, "/") << name << " " << page;
        EXPECT_NE(answer.printed.find("Session: {}\n"), std::string::npos) << name;
      }
    }
  }
}

TEST_F(PagesTest, HostileMapNamesStayText) {
  put_save(named_village("u1", kHostile));
  boost::json::value friend_village = named_village("u2", kHostile);
  // Tries to leave the attribute a picture address would stand in. It belongs to the friend, so it
  // shows up in the play page's friend list.
  friend_village.at_pointer("/playerInfo/pic") = "/img/a.png\"><script>alert(2)</script>";
  put_save(friend_village);
  Browser browser = logged_in("u1");
  for (const char* page : {"/", "/play.html", "/ruffle.html"}) {
    // The login page is read without a session; the other two need one. Each viewer has its own
    // cookie, so the first browser stays logged in for the check after the loop.
    Browser viewer = std::string_view(page) == "/" ? Browser(server_) : logged_in("u1");
    Answer answer = viewer.get(page);
    ASSERT_EQ(answer.status, 200) << page;
    EXPECT_EQ(answer.body.find("<script>alert"), std::string::npos) << page;
    // The raw run of quote, apostrophe and ampersand must be missing everywhere, in the markup as
    // well as in the script.
    EXPECT_EQ(answer.body.find("\"'&"), std::string::npos) << page;
    EXPECT_NE(
        answer.body.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&quot;&apos;&amp;"),
        std::string::npos)
        << page;
    if (std::string_view(page) != "/") {
      EXPECT_NE(
          answer.body.find(
              R"("name":"\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e\"\u0027\u0026")"),
          std::string::npos)
          << page;
    }
  }
  Answer play = browser.get("/play.html");
  EXPECT_NE(play.body.find(R"(\"\u003e\u003cscript\u003ealert(2)\u003c/script\u003e)"),
            std::string::npos);
}

TEST_F(PagesTest, RufflePageGetsNoFriendList) {
  put_save(named_village("u1", "Oakfield"));
  put_save(named_village("u2", "Neighbourly"));
  Browser browser = logged_in("u1");
  Answer play = browser.get("/play.html");
  Answer ruffle = browser.get("/ruffle.html");
  EXPECT_NE(play.body.find(R"("uid":"u2")"), std::string::npos);
  // Looks for the bare id anywhere in the page, which is stricter than looking for an empty list.
  EXPECT_EQ(ruffle.body.find("u2"), std::string::npos);
  EXPECT_NE(ruffle.body.find("/static/tarnholm/ruffle/ruffle.js"), std::string::npos);
}

TEST_F(PagesTest, PlayPagesSayWhatIsWrongWithTheClientFile) {
  put_save(named_village("u1", "Oakfield"));
  const fs::path swf = settings().ASSETS_DIR / "swf";
  // Three bytes are enough here: the row below expects the page to start the movie, so the file
  // has to exist but not to be a playable one.
  write_file(swf / "Present.swf", "FWS");
  struct Case {
    // Already form-encoded, since it goes into the body as it stands: "Present.swf%20" arrives as
    // the name with a blank at its end.
    std::string gameversion;
    std::string title;  // empty: the movie starts
  };
  const Case cases[] = {
      {"Tarnholm0926bsec.swf", "The game client is missing"},
      {"Present.swf", ""},
      {"Present.swf%20", ""},
      // Only plain names inside the swf folder count, even when the path leads to a file.
      {"..%2F..%2Ftemplates%2Flogin.html", "The client file name is a path"},
      {"", "The client file name cannot be used"},
  };
  for (const Case& c : cases) {
    Browser browser(server_);
    browser.post("/", "USERID=u1&GAMEVERSION=" + c.gameversion);
    for (const char* page : {"/play.html", "/ruffle.html"}) {
      Answer answer = browser.get(page);
      ASSERT_EQ(answer.status, 200) << c.gameversion;
      // Compares two truth values: the problem box must be there when a title is expected and must
      // be missing when none is.
      EXPECT_EQ(answer.body.find("id=\"problem\"") != std::string::npos, !c.title.empty())
          << c.gameversion << " " << page;
      if (c.title.empty()) {
        EXPECT_NE(answer.body.find("data-load=\"yes\""), std::string::npos) << page;
        continue;
      }
      EXPECT_NE(answer.body.find("<h2>" + c.title + "</h2>"), std::string::npos)
          << c.gameversion << " " << page;
      // Appending an empty path adds the separator at the end, so the page must name the swf
      // folder in full, as a folder.
      EXPECT_NE(answer.body.find((swf.lexically_normal() / "").string()), std::string::npos)
          << page;
      EXPECT_NE(answer.body.find("data-load=\"\""), std::string::npos) << page;
    }
  }
  Browser browser = logged_in("u1");
  browser.post("/", "USERID=u1&GAMEVERSION=Present.swf%20");
  Answer play = browser.get("/play.html");
  // The address in the page has no blank at its end, while the printed line checked below still
  // has it. The name is tidied for the lookup and the address, and the session keeps what was
  // posted.
  EXPECT_NE(play.body.find("data-client=\"/" + settings().static_host +
                           "/static/tarnholm/swf/Present.swf\""),
            std::string::npos)
      << "the trailing blank dropped, as Windows would";
  EXPECT_NE(play.printed.find("[PLAY] GAMEVERSION: Present.swf \n"), std::string::npos);
}

TEST_F(PagesTest, FailuresWhileRenderingAre500) {
  // Only prepared here and written further down, so that the first half of the test runs with good
  // saves alone.
  boost::json::value broken = named_village("broken", "Nowhere");
  broken.at_pointer("/playerInfo/default_map") = 5;
  put_save(named_village("u1", "Oakfield"));
  Browser browser = logged_in("u1");
  // The template goes after the login, and the very next request fails, so a page depends on its
  // template file at the time of the request. The ruffle page has a template of its own and is not
  // affected.
  fs::remove(settings().TEMPLATES_DIR / "play.html");
  EXPECT_EQ(browser.get("/play.html").status, 500);
  EXPECT_EQ(browser.get("/ruffle.html").status, 200);

  // A save the pages cannot show is refused at the load: the login page stays up without it.
  put_save(broken);
  Answer login = Browser(server_).get("/");
  EXPECT_EQ(login.status, 200);
  // The load names the refused file and goes on with the others, which is why this page could
  // still be served.
  EXPECT_NE(login.printed.find("broken.save.json... Invalid Save."), std::string::npos);
  // One broken in memory fails its own pages only; the login page leaves it out.
  Browser other = logged_in("u2");
  put_save(named_village("u2", "Elmstead"));
  reload();
  {
    // Changes the village in the store and not its file, after the last load. No request for "/"
    // may come before the checks below are done, since it would load the good file again and undo
    // the damage.
    auto& u1 = *store_->session(store_->lock(), "u1");
    u1.at_pointer("/playerInfo/default_map") = 5;
    u1.at_pointer("/maps/0").as_object().erase("coins");
  }
  EXPECT_EQ(browser.get("/ruffle.html").status, 500);
  EXPECT_EQ(other.get("/ruffle.html").status, 200);
  EXPECT_EQ(other.get("/check.html?USERID=u2").status, 200);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // The answer for u2 lists its neighbours, u1 among the candidates. The broken one is dropped
  // with a line on stderr, and the answer itself stays 200.
  auto info = server_.client().Post(
      server_.api_prefix() + "get_player_info.php",
      test_support::Params{
          {"USERID", "u2"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}});
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Left out of the neighbour list: the village 'u1'"),
            std::string::npos);
  // Left to the end because the login page is needed above; without its template it cannot be
  // shown at all.
  fs::remove(settings().TEMPLATES_DIR / "login.html");
  EXPECT_EQ(Browser(server_).get("/").status, 500);
}

// Encodes every byte that isalnum does not accept, so any text can stand as a form or query value.
// The bytes of a "ü" in UTF-8, C3 and BC, become %C3%BC, and a blank becomes %20.
std::string form_encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned char because a negative value is not allowed in isalnum and
  // would give a wrong index into the digits.
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', hex[c >> 4], hex[c & 0xF]};
    }
  }
  return out;
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count separately: "aa"
  // occurs twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(PagesTest, TheLoginPageRestoresAKeptVersionAndSaysSoOnce) {
  boost::json::value earlier = named_village("u1", "Oakfield");
  // Sets the kept version apart from the current save, which has 10 XP, so each can be recognised
  // on the page.
  earlier.at_pointer("/maps/0/xp") = 4321;
  put_save(named_village("u1", "Oakfield"));
  const fs::path history = saves_dir() / "history" / "u1";
  const std::string kept = village_store::history_file_name(1797336000);
  // Written with the server's own save writer, so that the restored file can be compared with it
  // byte for byte further down.
  write_file(history / kept, json::dump_save(earlier));
  Browser browser(server_);
  Answer login = browser.get("/");
  EXPECT_NE(login.body.find("value=\"" + kept + "\""), std::string::npos) << login.body;
  EXPECT_NE(login.body.find("4321 XP"), std::string::npos);
  EXPECT_NE(login.body.find("action=\"/download\""), std::string::npos);
  EXPECT_NE(login.body.find("action=\"/import\""), std::string::npos);

  // Another site's page cannot make the browser restore.
  auto foreign = server_.client();
  // A complete and correct request apart from its Origin header, so the 403 can only be due to
  // that. The same form succeeds below, when the browser sends it without the header.
  auto refused = foreign.Post("/restore", {{"Origin", "http://evil.example"}},
                              "USERID=u1&file=" + kept, "application/x-www-form-urlencoded");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(browser.get("/restore").status, 405);

  Answer restored = browser.post("/restore", "USERID=u1&file=" + kept);
  EXPECT_EQ(restored.status, 302);
  EXPECT_TRUE(restored.location.starts_with("/?notice=")) << restored.location;
  EXPECT_EQ(json::read_text_file(saves_dir() / "u1.save.json"), json::dump_save(earlier));
  EXPECT_NE(restored.printed.find(" * Saving village at ./saves/u1.save.json... Done."),
            std::string::npos);
  // Following the redirect is what fetches the outcome: the address carries the key of the notice,
  // and the page shows the text kept under it.
  Answer told = browser.get(restored.location);
  EXPECT_NE(told.body.find("class=\"notice ok\""), std::string::npos) << told.body;
  EXPECT_NE(told.body.find("Oakfield (level 2, 4321 XP) is back to its version of"),
            std::string::npos)
      << told.body;
  // One button is for the version put down by this test, the other for the 10 XP save that the
  // restore replaced.
  EXPECT_EQ(count_of(told.body, "Restore</button>"), 2u) << "the replaced version is kept too";
  EXPECT_EQ(browser.get("/").body.find("class=\"notice"), std::string::npos) << "shown once";

  Answer missing = browser.post("/restore", "USERID=u1");
  EXPECT_EQ(missing.status, 400);
  // The name has the right form but no such file exists. That is told as a problem on the login
  // page, while a missing field, as just above, is a plain 400.
  Answer stale = browser.post("/restore", "USERID=u1&file=2000-01-01T00-00-00Z.save.json");
  EXPECT_EQ(stale.status, 302);
  EXPECT_NE(browser.get(stale.location).body.find("class=\"notice problem\""), std::string::npos);
}

// Two tabs restoring at once each learn their own outcome; an outcome whose tab closed before it
// followed its redirect is shown at the next visit of the login page.
TEST(NoticeTest, EachOutcomeGoesToItsOwnPageAndNoneIsLost) {
  const std::string a = keep_notice({true, "A was restored", "a", "restore"}, 1000);
  const std::string b = keep_notice({false, "B was not", "", ""}, 1000);
  const std::string closed = keep_notice({true, "C was imported", "c", "import"}, 1000);
  EXPECT_NE(a, b);
  // Asking with a key gives that outcome alone; the other two stay kept, even the one that nobody
  // will ask for.
  auto shown = take_notices(b, 1001);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "B was not");
  shown = take_notices(a, 1001);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "A was restored");
  EXPECT_TRUE(take_notices(a, 1002).empty()) << "shown once";
  // C is two seconds old here and is held back. At 1010, ten seconds after it was kept, a visit
  // without a key gets it.
  EXPECT_TRUE(take_notices(std::nullopt, 1002).empty()) << "its tab may still come for it";
  shown = take_notices(std::nullopt, 1010);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "C was imported");
  EXPECT_EQ(shown[0].replaced_userid, "c");
  // An outcome handed to a visit without a key is used up, so its own key finds nothing
  // afterwards.
  EXPECT_TRUE(take_notices(closed, 1011).empty());
}

// Names a player (or a page) may send for a rename or a new village: kept as text, trimmed,
// escaped on the pages, and refused when empty or too long, with nothing written.
TEST_F(PagesTest, RenameAndNewVillageTakeAnyNameAsTextAndRefuseEmptyOrHugeOnes) {
  put_save(named_village("u1", "Oakfield"));
  reload();
  Browser browser(server_);
  struct Case {
    std::string typed;
    std::string kept;  // empty: refused
  };
  // Blanks and tabs go at both ends but stay in the middle, and markup and control characters are
  // stored as typed. The last row is one byte over the limit of 200.
  const Case cases[] = {
      {"M\u00fchlental", "M\u00fchlental"},
      {"  Far  Reach \t", "Far  Reach"},
      {"<b>x</b>&\"'", "<b>x</b>&\"'"},
      {"Line\nbreak \x1b[31m", "Line\nbreak \x1b[31m"},
      {"", ""},
      {"   ", ""},
      {std::string(201, 'n'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Read afresh in each row, because the accepted rows before it have already changed the name
    // in the file.
    const std::string before = json::read_text_file(saves_dir() / "u1.save.json");
    Answer renamed = browser.post("/rename", "USERID=u1&village_name=" + form_encoded(c.typed));
    ASSERT_EQ(renamed.status, 302);
    // The redirect leads to the login page, which empties the session. That does no harm here,
    // since a rename takes its village from the form.
    const std::string told = browser.get(renamed.location).body;
    const auto saved = json::parse_json(json::read_text_file(saves_dir() / "u1.save.json"));
    if (c.kept.empty()) {
      EXPECT_NE(told.find("Nothing was renamed"), std::string::npos) << told;
      EXPECT_EQ(json::read_text_file(saves_dir() / "u1.save.json"), before);
    } else {
      EXPECT_EQ(saved.at_pointer("/playerInfo/map_names/0"), boost::json::value(c.kept));
      EXPECT_EQ(told.find("<b>x</b>"), std::string::npos) << "names stay text";
      // The rename is logged like a command. A name may hold an escape character, so the printed
      // line must not pass it on to the terminal, although the save keeps it.
      EXPECT_NE(renamed.printed.find(" [+] COMMAND: "), std::string::npos) << renamed.printed;
      EXPECT_EQ(renamed.printed.find('\x1b'), std::string::npos) << "no terminal control";
    }

    // A new village treats the same names differently: an empty or blank one is no error and falls
    // back to the template's name, while a too long one is a 400 instead of a notice.
    Answer made = browser.get("/new.html?village_name=" + form_encoded(c.typed));
    if (c.typed.size() > 200) {
      EXPECT_EQ(made.status, 400);
      continue;
    }
    ASSERT_EQ(made.status, 302);
    const auto id = browser.session().get("USERID");
    ASSERT_TRUE(id);
    const auto made_save =
        json::parse_json(json::read_text_file(saves_dir() / (*id + ".save.json")));
    EXPECT_EQ(made_save.at_pointer("/playerInfo/map_names/0"),
              boost::json::value(c.kept.empty() ? "Fresh Village" : c.kept));
  }
  // An unknown village is answered with a redirect, a form without the name with 400.
  EXPECT_EQ(browser.post("/rename", "USERID=nobody&village_name=x").status, 302);
  EXPECT_EQ(browser.post("/rename", "USERID=u1").status, 400);
}

// The play page's header asks for its village as it is now; nothing else is told.
TEST_F(PagesTest, TheVillageSummaryIsTheLoginPagesOwn) {
  put_save(named_village("u1", "Oakfield"));
  reload();
  Browser browser(server_);
  Answer found = browser.get("/village.json?USERID=u1");
  EXPECT_EQ(found.status, 200);
  // Both sides are parsed first, so the order of the members does not matter here, unlike in the
  // play page's script.
  EXPECT_EQ(json::parse_json(found.body),
            json::parse_json(R"({"level":2,"name":"Oakfield","userid":"u1","xp":10})"));
  EXPECT_EQ(browser.get("/village.json?USERID=nobody").status, 404);
  // An id that looks like a path is simply one that no village has, hence the same 404 as for
  // "nobody".
  EXPECT_EQ(browser.get("/village.json?USERID=..%2Fu1").status, 404);
  EXPECT_EQ(browser.get("/village.json").status, 400);
}

TEST_F(PagesTest, ADownloadIsTheSaveFileAsAnAttachmentNamedForTheVillage) {
  put_save(named_village("u1", "Caf\u00e9 \"North\"/East"));
  reload();
  auto client = server_.client();
  auto answer = client.Get("/download?USERID=u1");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, json::read_text_file(saves_dir() / "u1.save.json"));
  // Read raw: the test client decodes %XX in header values.
  const std::string head = server_.raw_get("/download?USERID=u1");
  // The plain file name is ASCII only: the two UTF-8 bytes of "é" become two underscores, and each
  // quote and the slash become one. The "20" at the end begins the year of the date.
  EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"Caf__ _North__East 20"),
            std::string::npos)
      << head;
  // The second form keeps the "é" as %C3%A9, but quotes and slash are still replaced. "%2020" is
  // an encoded blank followed by the "20" of the year.
  EXPECT_NE(head.find("; filename*=UTF-8''Caf%C3%A9%20_North__East%2020"), std::string::npos)
      << head;
  auto unknown = client.Get("/download?USERID=nobody");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_NE(unknown->body.find("href=\"/\""), std::string::npos) << "a page leading back";
}

TEST_F(PagesTest, ImportTakesASaveAsksBeforeReplacingAndRefusesABadFile) {
  put_save(named_village("u1", "Oakfield"));
  reload();
  const std::string current = json::read_text_file(saves_dir() / "u1.save.json");
  Browser browser(server_);

  // No village has the id u2 yet, so the import goes through at once, without a question.
  Answer fresh = browser.post(
      "/import", "save=" + form_encoded(boost::json::serialize(named_village("u2", "Elmstead"))));
  EXPECT_EQ(fresh.status, 302);
  EXPECT_TRUE(fs::exists(saves_dir() / "u2.save.json"));
  const std::string imported = browser.get(fresh.location).body;
  EXPECT_NE(imported.find("Elmstead (level 2, 10 XP) was imported."), std::string::npos)
      << imported;

  // The same id as the village already there, but another name, whose markup would show if the
  // question page printed it raw.
  boost::json::value other = named_village("u1", "<b>Oakfield</b>");
  const std::string text = boost::json::serialize(other);
  // The question is a page of its own with status 200 and not a redirect; until it is answered the
  // file on disk stays as it was.
  Answer asked = browser.post("/import", "save=" + form_encoded(text));
  EXPECT_EQ(asked.status, 200);
  EXPECT_NE(asked.body.find("already has this village: Oakfield"), std::string::npos) << asked.body;
  EXPECT_EQ(asked.body.find("<b>Oakfield</b>"), std::string::npos) << "names stay text";
  EXPECT_NE(asked.body.find("name=\"replace\" value=\"yes\""), std::string::npos);
  EXPECT_EQ(json::read_text_file(saves_dir() / "u1.save.json"), current);

  // The same file sent again with the field that the question page's form carries. The result on
  // disk is the server's own rendering of the save, not the text that was sent.
  Answer replaced = browser.post("/import", "replace=yes&save=" + form_encoded(text));
  EXPECT_EQ(replaced.status, 302);
  EXPECT_EQ(json::read_text_file(saves_dir() / "u1.save.json"), json::dump_save(other));
  // The replaced village went into the history, so an import can be taken back like a restore.
  EXPECT_EQ(store_->history_entries(store_->lock(), "u1").size(), 1u);

  // Readable JSON that is not a save is reported through a notice after a redirect; only a form
  // without the save field gets the 400 below.
  Answer bad = browser.post("/import", "save=" + form_encoded("{\"playerInfo\": {}}"));
  EXPECT_EQ(bad.status, 302);
  const std::string told = browser.get(bad.location).body;
  EXPECT_NE(told.find("class=\"notice problem\""), std::string::npos);
  EXPECT_NE(told.find("Nothing was imported. The file is not a village save"), std::string::npos)
      << told;
  EXPECT_EQ(browser.post("/import", "other=1").status, 400);
}

TEST_F(PagesTest, ErrorPagesAreStyledAndLeadBack) {
  auto client = server_.client();
  struct Case {
    const char* what;
    test_support::Result result;
    int status;
  };
  // The requests are sent while the table is being filled, one after the other on the same client;
  // the loop only looks at the results.
  Case pages[] = {
      {"unknown path", client.Get("/nothing-here"), 404},
      {"wrong method", client.Delete("/"), 405},
      {"missing login field", client.Post("/", "USERID=x", "application/x-www-form-urlencoded"),
       400},
  };
  for (auto& c : pages) {
    ASSERT_TRUE(c.result) << c.what;
    EXPECT_EQ(c.result->status, c.status) << c.what;
    const std::string& body = c.result->body;
    EXPECT_NE(body.find("<link rel=\"stylesheet\" href=\"/css/pages.css\">"), std::string::npos)
        << c.what;
    EXPECT_NE(body.find("<link rel=\"icon\" href=\"/img/icon.png\">"), std::string::npos) << c.what;
    EXPECT_NE(body.find("<a class=\"button\" href=\"/\">"), std::string::npos) << c.what;
  }
  // The HTTP layer's own refusals come from the same page.
  const std::string too_long = server_.raw_get("/" + std::string(20000, 'a'));
  EXPECT_TRUE(too_long.starts_with("HTTP/1.1 414")) << too_long.substr(0, 40);
  EXPECT_NE(too_long.find("<a class=\"button\" href=\"/\">"), std::string::npos);
  // The error pages link this icon, so it has to be there and be served as an image.
  auto icon = client.Get("/img/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
}

// Another site's page that frames ours could lead the player's clicks onto our buttons (a restore
// is two clicks): every page says it may not be framed; what the game client reads is unchanged.
TEST_F(PagesTest, NoPageMayBeFramedButTheClientsAnswersAreUnchanged) {
  put_save(named_village("u1", "Oakfield"));
  reload();
  Browser browser = logged_in("u1");
  auto client = server_.client();
  const std::string api = "/" + settings().api_host + "/appsfb/tarnholmdev/srvtarnholm/";
  // The play pages are fetched through the browser because they need its session. The plain client
  // has no cookie, which is why its request for the play page gives the redirect of the last row.
  const struct {
    const char* what;
    test_support::Result result;
    bool page;
  } cases[] = {
      {"login page", client.Get("/"), true},
      {"play page", browser.get("/play.html").raw, true},
      {"ruffle page", browser.get("/ruffle.html").raw, true},
      {"error page", client.Get("/nothing-here"), true},
      {"foreign host", client.Get("/", {{"Host", "evil.example:5050"}}), true},
      {"HTTP layer refusal", client.Get("/" + std::string(20000, 'a')), true},
      {"image", client.Get("/img/icon.png"), false},
      {"stylesheet", client.Get("/css/pages.css"), false},
      {"ranking",
       client.Get(api + "get_continent_ranking.php?USERID=u1&worldChange=0&map=0&user_key=k"),
       false},
      {"redirect", client.Get("/play.html"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.result);
    // Both headers must be there on pages and both must read as empty on everything else, so
    // adding them to all answers alike would fail here.
    EXPECT_EQ(c.result->get_header_value("X-Frame-Options"), c.page ? "DENY" : "");
    EXPECT_EQ(c.result->get_header_value("Content-Security-Policy"),
              c.page ? "frame-ancestors 'none'" : "");
  }
}

// The browser that is refused for a foreign host name must not be sent anywhere under that name
// (a rebound name leads to a stranger's server): the page needs nothing else and names our address.
TEST_F(PagesTest, TheForeignHostPageStandsAloneAndNamesOurAddress) {
  auto client = server_.client();
  // The last host is our own address without the port, and it is refused as well: the port is part
  // of the name that must match.
  for (const char* host : {"evil.example:5050", "evil.example", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    auto res = client.Get("/", {{"Host", host}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_NE(res->body.find("<style>"), std::string::npos);
    // The port differs from run to run, so the expected address is put together from the server's
    // own.
    const std::string ours = "http://127.0.0.1:" + std::to_string(server_.port()) + "/";
    EXPECT_NE(res->body.find("<a href=\"" + ours + "\">" + ours + "</a>"), std::string::npos)
        << res->body;
    // Ways in which a page makes the browser ask for something more. A link starting with "/"
    // would go to the foreign name again; our own link is spelled out with scheme and host and
    // does not match.
    for (const char* elsewhere : {"href=\"/", "src=", "<link", "@import", "url("}) {
      EXPECT_EQ(res->body.find(elsewhere), std::string::npos) << elsewhere;
    }
  }
}

// Hostile-but-valid saves (valid JSON of the current version, the shape wrong), placed by hand or
// imported: refused, and no page or answer of another village fails; the file by hand stays.
TEST_F(PagesTest, AHostileSaveTakesNoPageOfAnotherVillageDown) {
  put_save(named_village("u1", "Oakfield"));
  reload();
  using Change = std::function<void(boost::json::object&)>;
  // The return type is written out because a lambda would otherwise return a copy, and the changes
  // below would not reach the record.
  const auto info = [](boost::json::object& r) -> boost::json::object& {
    return r["playerInfo"].as_object();
  };
  const std::vector<std::pair<std::string, Change>> cases{
      {"no maps", [](auto& r) { r["maps"] = boost::json::array{}; }},
      {"map 0 without coins", [](auto& r) { r["maps"].as_array()[0].as_object().erase("coins"); }},
      {"map_names empty", [&](auto& r) { info(r)["map_names"] = boost::json::array{}; }},
      {"map_names not an array", [&](auto& r) { info(r)["map_names"] = "Home"; }},
      {"default_map 7", [&](auto& r) { info(r)["default_map"] = 7; }},
      {"privateState an array", [](auto& r) { r["privateState"] = boost::json::array{}; }},
      {"privateState a text", [](auto& r) { r["privateState"] = "x"; }},
      {"no pic", [&](auto& r) { info(r).erase("pic"); }},
  };
  const std::string api = server_.api_prefix();
  const test_support::Params as_u1{
      {"USERID", "u1"}, {"user_key", "k"}, {"language", "en"}, {"client_id", "c"}};
  for (const auto& [label, change] : cases) {
    // Each shape comes in by both ways, since the load from disk and the import must both refuse
    // it.
    for (const bool by_hand : {true, false}) {
      SCOPED_TRACE(label + (by_hand ? " by hand" : " imported"));
      boost::json::value hostile = named_village("h", "Hostile");
      change(hostile.as_object());
      const std::string text = boost::json::serialize(hostile);
      // Clears away what the round by hand left. With it still there, the check that an import
      // wrote no file would fail.
      fs::remove(saves_dir() / "h.save.json");
      Browser browser(server_);
      std::string login_page = "/";
      if (by_hand) {
        write_file(saves_dir() / "h.save.json", text);
      } else {
        Answer imported = browser.post("/import", "save=" + form_encoded(text));
        EXPECT_EQ(imported.status, 302);
        // After a refused import the login page is read through its redirect, so that the notice
        // can be checked on the same page.
        login_page = imported.location;
        EXPECT_FALSE(fs::exists(saves_dir() / "h.save.json"));
      }
      Answer login = browser.get(login_page);
      EXPECT_EQ(login.status, 200);
      if (!by_hand) {
        EXPECT_NE(login.body.find("Nothing was imported."), std::string::npos);
      }
      EXPECT_EQ(browser.get("/check.html?USERID=u1").status, 200);
      auto client = server_.client();
      ::testing::internal::CaptureStdout();
      auto own = client.Post(api + "get_player_info.php", as_u1);
      // The same call as before, now with a village and a map to visit, which takes another form
      // of the request through the store.
      test_support::Params visit = as_u1;
      visit.emplace("user", "u1");
      visit.emplace("map", "0");
      auto visited = client.Post(api + "get_player_info.php", visit);
      // A batch without commands is enough to see that u1 can still be worked on and saved while
      // the hostile file lies beside it.
      test_support::Params batch = as_u1;
      batch.emplace("data", std::string(64, 'h') +
                                R"(;{"ts":1,"first_number":1,"accessToken":"t","tries":0,)"
                                R"("publishActions":0,"commands":[]})");
      auto batch_answer = client.Post(api + "command.php", batch);
      ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(own && visited && batch_answer);
      EXPECT_EQ(own->status, 200);
      EXPECT_EQ(visited->status, 200);
      EXPECT_EQ(batch_answer->status, 200);
      // The hostile village must not be in the store at all, so no later page or list can stumble
      // over it.
      EXPECT_EQ(store_->all_saves_userid(store_->lock()), std::vector<std::string>{"u1"});
      if (by_hand) {
        // A file put there by hand is the player's own: it is refused but neither changed nor
        // removed.
        EXPECT_EQ(json::read_text_file(saves_dir() / "h.save.json"), text);
      }
    }
  }
}

// The saves folder replaced by a file while the server runs: the login page keeps the villages it
// holds and says why; once the file is gone, the next batch makes the folder again and writes
// everything acknowledged before.
TEST_F(PagesTest, ASavesFolderReplacedByAFileLosesNothing) {
  put_save(named_village("u1", "Oakfield"));
  reload();
  const std::string api = server_.api_prefix();
  // Sends one batch for u1 and returns the status, or 0 when no answer came. The commands are JSON
  // text, pasted into the request as they are.
  const auto batch = [&](std::string_view commands) {
    test_support::Params params{{"USERID", "u1"},
                                {"user_key", "k"},
                                {"language", "en"},
                                {"client_id", "c"},
                                {"data", std::string(64, 'h') +
                                             R"(;{"ts":1,"first_number":1,"accessToken":"t",)"
                                             R"("tries":0,"publishActions":0,"commands":)" +
                                             std::string(commands) + "}"}};
    ::testing::internal::CaptureStdout();
    auto answer = server_.client().Post(api + "command.php", params);
    ::testing::internal::GetCapturedStdout();
    return answer ? answer->status : 0;
  };
  // The 200 acknowledges the new name, which the rest of the test follows: it must survive
  // although the folder with its file is deleted next.
  EXPECT_EQ(batch(R"([{"cmd": "name_map", "args": [0, "Keep"]}])"), 200);
  fs::remove_all(saves_dir());
  write_file(saves_dir(), "a file where the folder was");

  // Opening the login page tries to load the store again and fails. The villages in memory must
  // not be thrown away for that, as they are now the only copy.
  Answer login = Browser(server_).get("/");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("The saves folder could not be read again"), std::string::npos);
  EXPECT_NE(login.body.find("Keep"), std::string::npos) << "the village in memory is shown";
  EXPECT_EQ(store_->all_saves_userid(store_->lock()), std::vector<std::string>{"u1"});

  fs::remove(saves_dir());
  // An empty batch changes nothing itself, so the name found on disk afterwards can only come from
  // the village kept in memory.
  EXPECT_EQ(batch("[]"), 200);
  const auto on_disk = json::parse_json(json::read_text_file(saves_dir() / "u1.save.json"));
  EXPECT_EQ(on_disk.at_pointer("/playerInfo/map_names/0"), "Keep");
  EXPECT_EQ(Browser(server_).get("/").status, 200);
}

}  // namespace
}  // namespace tarnholm::server
