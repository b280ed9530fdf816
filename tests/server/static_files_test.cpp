/*
 * Checks static file serving at two levels. The first tests call the path resolver and the content
 * type lookup directly with tables of inputs and expected results. The later ones send requests to
 * an in-process server whose files come from a resource root that the fixture fills before each
 * test. Every file there has its own body text, so a reply shows which file was sent. Most tables
 * run under a trace of the row, so a failure names the input that caused it.
 */
#include "server/static_files.hpp"

#include <gtest/gtest.h>

#include <random>

#include "api_test_support.hpp"

namespace tarnholm::server {
namespace {

using namespace testing_support;

TEST(ContainedPathTest, ResolvesDotSegmentsAndRefusesWhatLeavesTheFolder) {
  // Empty and single-dot segments vanish, and a double dot takes back the segment before it:
  // "a/b/../../c" goes two deep, climbs exactly back to the folder, and ends as "c". Dots that are
  // only part of a longer name are kept.
  const std::pair<std::string, std::string> accepted[] = {
      {"a.png", "a.png"},      {"profile/1025.png", "profile/1025.png"},
      {"a/../b.png", "b.png"}, {"./a//b/./c.css", "a/b/c.css"},
      {"a/b/../../c", "c"},    {"...", "..."},  // a name, not a step up
      {"..a/b..", "..a/b.."},
  };
  for (const auto& [path, resolved] : accepted) {
    SCOPED_TRACE(path);
    EXPECT_EQ(contained_path(path), resolved);
  }
  // Depth decides the climbing rows: "a/../../x" goes to 1, 0, then -1, which is outside. Paths
  // that end at the folder itself, such as "a/..", name no file and are refused too, and so is a
  // backslash, even in the harmless-looking "a\b". The NUL row needs the explicit length 3,
  // because a plain literal would stop at the NUL and test "a" instead.
  const std::string refused[] = {
      "",
      "..",
      "../login.html",
      "a/../../x",
      "a/b/../../../x",
      "/etc/passwd",
      "//etc/passwd",
      "a\\..\\..\\x",
      "..\\x",
      "a\\b",
      std::string("a\0b", 3),
      ".",
      "a/..",
      "./",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(contained_path(path), std::nullopt);
  }
}

TEST(ContentTypeTest, ByExtensionIgnoringCase) {
  // Only the last extension of the last segment counts: "archive.tar.gz" is looked up by its gz
  // ending, which has no type of its own, and the dot in "dir.swf/noextension" belongs to a
  // folder. Whatever is not recognised gets the generic binary type.
  const std::pair<std::string, std::string> cases[] = {
      {"swf/120608_dynamic.swf", "application/x-shockwave-flash"},
      {"core.ruffle.wasm", "application/wasm"},
      {"ruffle.js", "text/javascript"},
      {"css/site.CSS", "text/css"},
      {"page.html", "text/html; charset=utf-8"},
      {"a.png", "image/png"},
      {"a.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.gif", "image/gif"},
      {"crossdomain.xml", "application/xml"},
      {"x.json", "application/json"},
      {"s.mp3", "audio/mpeg"},
      {"r.txt", "text/plain; charset=utf-8"},
      {"noextension", "application/octet-stream"},
      {"dir.swf/noextension", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(content_type_for(name), type);
  }
}

// The real routes over a resource root holding a few small files.
class StaticRoutesTest : public ::testing::Test {
 protected:
  // The files are in place before the server starts. Output capture begins last and must be ended
  // in TearDown, since GoogleTest allows only one capture of stdout at a time.
  void SetUp() override {
    write_file(root.path() / "stub/crossdomain.xml", "<cross-domain-policy/>");
    write_file(root.path() / "templates/img/profile/1025.png", "png-1025");
    write_file(root.path() / "templates/img/b.png", "png-b");
    // Lies one level above the img folder, so a request such as /img/../login.html would find a
    // real file if it were let out. Its 404 therefore proves a refusal.
    write_file(root.path() / "templates/login.html", "secret template");
    write_file(root.path() / "templates/css/site.css", "body{}");
    write_file(root.path() / "assets/swf/120608_dynamic.swf", "dynamic movie");
    write_file(root.path() / "assets/swf/20130417_projectiles.swf", "projectiles movie");
    write_file(root.path() / "assets/swf/20131010_magicParticles.swf", "particles movie");
    // Files named like the aliases must never be what the aliases send.
    write_file(root.path() / "assets/swf/05122012_dynamic.swf", "wrong");
    write_file(root.path() / "assets/ruffle/core.wasm", "wasm");
    // Lies directly in the resource root, two levels above img and css and one above assets, as
    // the bait for the longer climbs.
    write_file(root.path() / "outside.txt", "outside");
    server = std::make_unique<InProcessServer>(*store);
    ::testing::internal::CaptureStdout();  // the access log
  }
  void TearDown() override {
    // The server goes first, so what it prints up to its end still lands in the captured text.
    server.reset();
    // Failure messages went to the captured output too: show it all when something failed.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cout << printed;
  }

  // Makes a fresh client for each request, so no connection state passes from one request to the
  // next.
  test_support::Result get(const std::string& path, test_support::Headers headers = {}) {
    auto client = server->client();
    return client.Get(path, headers);
  }

  // Members are built in this order and destroyed in reverse. The server is given a reference to
  // the store, so it has to stay declared after it.
  ResourceRoot root;
  std::unique_ptr<VillageStore> store = new_store();
  std::unique_ptr<InProcessServer> server;
};

TEST_F(StaticRoutesTest, RoutesSendTheirFilesWithContentTypes) {
  const std::string assets = server->asset_prefix();
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  // The three 05122012 names are aliases: each must send the body of a file stored under another
  // name. The 120608 row asks for the same dynamic movie by its real name. The asset prefix is
  // taken from the server, so the rows hold whatever it is.
  const Case cases[] = {
      {"/crossdomain.xml", "<cross-domain-policy/>", "application/xml"},
      {"/img/profile/1025.png", "png-1025", "image/png"},
      {"/img/a/../b.png", "png-b", "image/png"},
      {"/css/site.css", "body{}", "text/css"},
      {assets + "swf/05122012_dynamic.swf", "dynamic movie", "application/x-shockwave-flash"},
      {assets + "swf/05122012_projectiles.swf", "projectiles movie",
       "application/x-shockwave-flash"},
      {assets + "swf/05122012_magicParticles.swf", "particles movie",
       "application/x-shockwave-flash"},
      {assets + "swf/120608_dynamic.swf", "dynamic movie", "application/x-shockwave-flash"},
      {assets + "ruffle/core.wasm", "wasm", "application/wasm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = get(c.path);
    // Stops the test when no response came, as the lines below dereference it.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, c.body);
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
  }
}

TEST_F(StaticRoutesTest, TraversalAndFoldersAreRefusedWhateverTheEncoding) {
  const std::string assets = server->asset_prefix();
  // Here %2e is a dot, %2f a slash, %5c a backslash and %00 a NUL, so the checks must hold for the
  // decoded path. For example "/img/..%2f..%2foutside.txt" climbs from templates/img to templates
  // and then to the root, where the file exists. The folder rows name folders that SetUp really
  // created.
  const std::string refused[] = {
      "/img/../login.html",
      "/img/%2e%2e/login.html",
      "/img/%2E%2E%2flogin.html",
      "/img/..%2f..%2foutside.txt",
      "/css/..%5c..%5coutside.txt",
      "/css/%5csite.css",
      "/img/%2fetc%2fhostname",
      "/img/profile%00.png",
      assets + "..%2foutside.txt",
      assets + "swf/../../outside.txt",
      assets + "swf/%2e%2e/..%2Foutside.txt",
      "/img/profile",   // a folder
      "/img/profile/",  // the same folder
      assets + "swf",
      "/img/missing.png",
  };
  for (const auto& target : refused) {
    SCOPED_TRACE(target);
    // A refusal looks the same as a missing file, so the reply does not tell them apart.
    EXPECT_EQ(server->raw_get_status(target), 404);
  }
}

// A drive in the path would replace the folder on Windows, and a device name opens the device
// in any folder there: neither is served by any static route, whatever the encoding.
TEST_F(StaticRoutesTest, DrivesAndDeviceNamesAreNeverServed) {
  // Where these are ordinary names the files really exist, so a 404 for them comes from the name
  // and not from an absent file.
  write_file(root.path() / "templates/img/con.png", "device");
  write_file(root.path() / "templates/css/Aux.css", "device");
  write_file(root.path() / "assets/ruffle/nul.js", "device");
  write_file(root.path() / "assets/swf/COM1.swf", "device");
  const std::string assets = server->asset_prefix();
  // The drive rows cover a plain colon, an encoded one, and a drive that comes first only after
  // "x/.." has been resolved.
  const std::string refused[] = {
      "/img/con.png",
      "/img/CON.png",
      "/css/Aux.css",
      assets + "ruffle/nul.js",
      assets + "swf/COM1.swf",
      "/img/C:/windows/win.ini",
      "/img/C%3A/windows/win.ini",
      "/img/c%3a%2fwindows%2fwin.ini",
      "/img/x/../C:/windows/win.ini",
      "/css/C:/windows/win.ini",
      assets + "C:/windows/win.ini",
      assets + "swf/../Z:/x",
  };
  for (const auto& target : refused) {
    SCOPED_TRACE(target);
    EXPECT_EQ(server->raw_get_status(target), 404);
  }
}

TEST_F(StaticRoutesTest, MissingFixedFileAndOtherMethodsAreRefused) {
  // Removed while the server is running, so the 404 also shows that the file is looked up at
  // request time and not kept from the start.
  fs::remove(root.path() / "stub/crossdomain.xml");
  EXPECT_EQ(get("/crossdomain.xml")->status, 404);
  fs::remove(root.path() / "assets/swf/120608_dynamic.swf");
  // The alias does not fall back to a file of the requested name.
  EXPECT_EQ(get(server->asset_prefix() + "swf/05122012_dynamic.swf")->status, 404);
  auto client = server->client();
  // The same path answers GET, so the refusal is about the method and is a 405, not a 404.
  EXPECT_EQ(client.Post("/css/site.css", "", "text/plain")->status, 405);
}

TEST_F(StaticRoutesTest, SymbolicLinksInsideTheFolderAreFollowed) {
  // A player may link a client folder from elsewhere into the assets.
  fs::create_directories(root.path() / "client/swf");
  write_file(root.path() / "client/swf/main.swf", "linked movie");
  // The link points outside the assets folder. Containment is thus a matter of the request path,
  // and a check that resolved links first would refuse this file.
  fs::create_directory_symlink(root.path() / "client", root.path() / "assets/client");
  auto res = get(server->asset_prefix() + "client/swf/main.swf");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "linked movie");
}

TEST_F(StaticRoutesTest, ValidatorsLetBrowsersRevalidate) {
  auto first = get("/css/site.css");
  ASSERT_TRUE(first);
  // Both validators are taken from a real reply, because they depend on the file SetUp has just
  // written.
  const std::string etag = first->get_header_value("ETag");
  const std::string last_modified = first->get_header_value("Last-Modified");
  ASSERT_FALSE(etag.empty());
  ASSERT_FALSE(last_modified.empty());

  struct Case {
    const char* what;
    test_support::Headers headers;
    int status;
  };
  // If-None-Match compares weakly, so the W/ prefix does not prevent a match, and one matching tag
  // in a list is enough. An equal date counts as not modified, while a date that cannot be parsed
  // is ignored and the whole file is sent.
  const Case cases[] = {
      {"same tag", {{"If-None-Match", etag}}, 304},
      {"tag in a list, weak", {{"If-None-Match", "\"other\", W/" + etag}}, 304},
      {"any tag", {{"If-None-Match", "*"}}, 304},
      {"other tag", {{"If-None-Match", "\"other\""}}, 200},
      {"same date", {{"If-Modified-Since", last_modified}}, 304},
      {"later date", {{"If-Modified-Since", "Fri, 01 Jan 2100 00:00:00 GMT"}}, 304},
      {"earlier date", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 200},
      {"unreadable date", {{"If-Modified-Since", "yesterday"}}, 200},
      // The tag decides when both are sent.
      {"other tag, same date",
       {{"If-None-Match", "\"other\""}, {"If-Modified-Since", last_modified}},
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = get("/css/site.css", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // A 304 has no body, since the browser already holds the content.
    EXPECT_EQ(res->body, c.status == 304 ? "" : "body{}");
  }

  // A changed file gets a new tag, so the old one no longer matches.
  write_file(root.path() / "templates/css/site.css", "body{color:red}");
  auto changed = get("/css/site.css", {{"If-None-Match", etag}});
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, "body{color:red}");
}

TEST_F(StaticRoutesTest, LargeFileIsStreamedIntact) {
  // The size is 7,352,377 bytes, an odd number, so a transfer in even-sized chunks ends with a
  // partial one. The fixed seed gives the same bytes on every run, and their irregularity exposes
  // a lost, repeated or swapped chunk.
  std::string movie(7 * 1024 * 1024 + 12345, '\0');
  std::mt19937 random(42);
  for (auto& byte : movie) byte = static_cast<char>(random());
  write_file(root.path() / "assets/swf/big.swf", movie);
  auto res = get(server->asset_prefix() + "swf/big.swf");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(movie.size()));
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(res->body == movie);
}

}  // namespace
}  // namespace tarnholm::server
