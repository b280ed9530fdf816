// The real binary from the outside: its console, its exit status, the saves folder, and the
// route layer as a browser sees it. Fixture trees are built here from small literal files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/real_server.hpp"

namespace tarnholm::test_support {
namespace {

constexpr const char* kConfig =
    R"({"items":[{"id":1,"subcat_functional":1,"name":"well"}],"missions":[{"id":1}],)"
    R"("levels":[{"exp_required":0}]})";
constexpr const char* kTemplate =
    R"({"version":"0.04a","playerInfo":{"pid":"1","map_names":["Home"],"default_map":0,"pic":""},)"
    R"("maps":[{"coins":0,"xp":0,"level":1,"stone":0,"wood":0,"food":0,"items":[]}],)"
    R"("privateState":{"gifts":[]}})";

// The smallest tree the binary starts on: configuration, empty patch folder, village template.
void write_minimal_tree(const fs::path& root) {
  write_text(root / "config/game_config_20120826.json", kConfig);
  fs::create_directories(root / "config/patch");
  write_text(root / "villages/initial.json", kTemplate);
  fs::create_directories(root / "villages/quests");
}

RealServer::Options own_tree() { return RealServer::Options{false, {}, {}}; }

std::string api_path(std::string_view file) {
  return "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/" + std::string(file);
}

int status_of(const test_support::Result& result) { return result ? result->status : 0; }

// When `path` was last read, as the file system records it.
std::int64_t read_time(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_atim.tv_sec) : -1;
}

// Marks `path` as last read in 2020, long before its last change: a file system that keeps
// read times (relatime) then records the next read.
void mark_unread(const fs::path& path) {
  const struct timespec times[2] = {{1577836800, 0}, {0, UTIME_OMIT}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Whether reads of files under `folder` show in their read times here.
bool reads_are_recorded(const fs::path& folder) {
  const fs::path probe = folder / "read-time-probe";
  write_text(probe, "x");
  mark_unread(probe);
  read_file(probe);
  const bool recorded = read_time(probe) != 1577836800;
  fs::remove(probe);
  return recorded;
}

TEST(Startup, PrintsTheStagesInOrderCreatesSavesAndServes) {
  RealServer server(own_tree());
  write_minimal_tree(server.workdir());
  ASSERT_TRUE(server.start()) << server.out() << server.err();

  const std::string out = server.out();
  const std::vector<std::string> in_order = {
      // Standard output is a file here: no window-title escape in it.
      " [+] Loading basics...\n [+] Loading game config...\n",
      " [+] Applying config patches and mods...\n",
      " [+] Loading players...\n",
      " [+] Loading server...\n [+] Configuring server routes...\n [+] Running server...\n",
      " * Running on http://127.0.0.1:5050/",
  };
  std::size_t from = 0;
  for (const auto& piece : in_order) {
    std::size_t at = out.find(piece, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << piece << "\nin:\n" << out;
    from = at + piece.size();
  }
  EXPECT_TRUE(out.starts_with(" [+] Loading basics...\n")) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(server.workdir() / "saves"));
  EXPECT_EQ(server.err(), "");

  auto client = server.client();
  struct Case {
    const char* method;
    std::string path;
    int status;  // 0: anything but 404 and 405 (the handler's own answer)
  };
  const std::vector<Case> cases = {
      {"GET", "/no-such-page", 404},
      {"POST", "/appsfb/tarnholmdev/srvtarnholm/command.php", 404},
      {"GET", api_path("command.php"), 405},
      {"GET", "/", 0},
      {"POST", "/", 0},
      {"GET", "/img/", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    test_support::Result result =
        std::string(c.method) == "GET"
            ? client.Get(c.path)
            : client.Post(c.path, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    if (c.status != 0) {
      EXPECT_EQ(result->status, c.status);
    } else {
      EXPECT_NE(result->status, 404);
      EXPECT_NE(result->status, 405);
    }
  }
  // One access-log line per answered request.
  EXPECT_NE(server.out().find("\"GET /no-such-page HTTP/1.1\" 404 -"), std::string::npos);
}

TEST(Startup, KeepsTheSessionKeyPrivateAndStableAcrossStarts) {
  RealServer server(own_tree());
  write_minimal_tree(server.workdir());
  ASSERT_TRUE(server.start()) << server.err();
  server.stop();
  const fs::path key_file = server.workdir() / "saves/.session-key";
  ASSERT_TRUE(fs::exists(key_file));
  EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string key = read_file(key_file);
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(server.out().find(key), std::string::npos);

  ASSERT_TRUE(server.start()) << server.err();
  EXPECT_EQ(read_file(key_file), key);
}

// Each broken tree ends start-up with status 1, names the file on stderr, and never listens.
TEST(Startup, FailsWithStatusOneNamingTheBrokenFile) {
  struct Case {
    const char* name;
    void (*breaks)(const fs::path&);
    const char* named_on_stderr;
  };
  const std::vector<Case> cases = {
      {"missing configuration",
       [](const fs::path& root) { fs::remove(root / "config/game_config_20120826.json"); },
       "game_config_20120826.json"},
      {"broken patch",
       [](const fs::path& root) {
         write_text(root / "config/patch/broken_patch.json",
                    R"([{"op":"replace","path":"/no/such/member","value":1}])");
       },
       "broken_patch.json"},
      {"missing template", [](const fs::path& root) { fs::remove(root / "villages/initial.json"); },
       "initial.json"},
      // A downloaded mod that doubles an array forty times would take all memory there is.
      {"mod past the size bound",
       [](const fs::path& root) {
         std::string operations = R"([{"op":"add","path":"/a","value":["0123456789"]})";
         for (int k = 0; k < 40; ++k) operations += R"(,{"op":"copy","from":"/a","path":"/a/-"})";
         write_text(root / "mods/doubling.json", operations + "]");
         write_text(root / "mods/mods.txt", "doubling\n");
       },
       R"(doubling.json" cannot be applied: operation 23 op="copy" from="/a" path="/a/-": it )"
       "makes the configuration larger than 33554432 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RealServer server(own_tree());
    write_minimal_tree(server.workdir());
    c.breaks(server.workdir());
    EXPECT_FALSE(server.start());
    EXPECT_EQ(server.exit_status(), 1);
    EXPECT_NE(server.err().find(c.named_on_stderr), std::string::npos) << server.err();
    EXPECT_EQ(server.out().find(" [+] Running server..."), std::string::npos) << server.out();
  }
}

TEST(Startup, FromTheWrongFolderItSaysWhereItLookedAndWhatToDo) {
  RealServer server(own_tree());
  EXPECT_FALSE(server.start());
  EXPECT_EQ(server.exit_status(), 1);
  const std::string err = server.err();
  const auto looked_in = fs::weakly_canonical(server.workdir()) / "config";
  EXPECT_NE(
      err.find("The game configuration \"./config/game_config_20120826.json\" cannot be read"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("looked for it in the folder \"" + looked_in.string() + "\""),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Start the server in the folder that holds config/"), std::string::npos);
  EXPECT_NE(err.find("TARNHOLM_RESOURCE_ROOT"), std::string::npos);
}

// A player's copy (no checkout around it) started from the wrong folder, or from inside the zip:
// the advice speaks of unpacking and starting it in its folder, never of developers' commands.
TEST(Startup, APlayersCopyFromTheWrongFolderGetsAPlayersAdvice) {
  testing_support::TempFolder player_folder("tarnholm-player-");
  const fs::path copy = player_folder.path() / "tarnholm-server" / "tarnholm-server";
  fs::create_directories(copy.parent_path());
  fs::copy_file(TARNHOLM_SERVER_BINARY, copy);
  RealServer::Options options = own_tree();
  options.binary = copy.string();
  RealServer server(options);
  EXPECT_FALSE(server.start());
  EXPECT_EQ(server.exit_status(), 1);
  const std::string err = server.err();
  EXPECT_NE(err.find("looked for it in the folder"), std::string::npos) << err;
  EXPECT_NE(err.find("Unpack the whole download first, then start the server from inside the "
                     "unpacked folder tarnholm-server"),
            std::string::npos)
      << err;
  for (const char* developers : {"./scripts", "scripts/", "resources/", "TARNHOLM_RESOURCE_ROOT"}) {
    EXPECT_EQ(err.find(developers), std::string::npos) << developers << " in " << err;
  }
}

// The OpenSSL linked in never reads the system's configuration: a broken one (or one written
// for another OpenSSL) would fail every signature, so every new village, without a word.
TEST(Startup, ABrokenSystemOpenSslConfigurationIsNotRead) {
  testing_support::TempFolder folder("tarnholm-openssl-");
  const fs::path broken = folder.path() / "openssl.cnf";
  write_text(broken, "openssl_conf = start\n[start]\nproviders = nowhere\n[nowhere]\nx = \"\n");
  RealServer::Options options;
  options.env = {{"OPENSSL_CONF", broken.string()}};
  RealServer server(options);
  ASSERT_TRUE(server.start()) << server.err();
  const auto made = server.client().Get("/new.html");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 302) << made->body << server.err();
  EXPECT_NE(made->get_header_value("Set-Cookie"), "");
}

TEST(CommandLine, HelpAndVersionAnswerAndAnythingElseIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out_has;
    std::string err_has;
  };
  const Case cases[] = {
      {{"--help"},
       0,
       {"local game server", "TARNHOLM_STATIC_HOST", "TARNHOLM_API_HOST", "TARNHOLM_SECRET_KEY",
        "TARNHOLM_RESOURCE_ROOT", "TARNHOLM_HISTORY_MINUTES", "saves/", "mods/", "Ctrl+C"},
       ""},
      {{"--version"}, 0, {"tarnholm-server alpha 0.04 (save format 0.04a)\n"}, ""},
      {{"--verbose"},
       2,
       {},
       "unknown argument '--verbose' (the server takes no arguments; see tarnholm-server "
       "--help)\n"},
      {{"--help", "extra"}, 2, {}, "unknown argument '--help'"},
      {{"saves"}, 2, {}, "see tarnholm-server --help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    RealServer server(RealServer::Options{false, {}, c.args});
    EXPECT_FALSE(server.start());
    EXPECT_EQ(server.exit_status(), c.status);
    for (const auto& part : c.out_has) {
      EXPECT_NE(server.out().find(part), std::string::npos) << part << "\n" << server.out();
    }
    EXPECT_EQ(server.out().find("[+]"), std::string::npos) << "nothing starts";
    if (c.err_has.empty()) {
      EXPECT_EQ(server.err(), "");
    } else {
      const std::string err = server.err();
      EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line";
    }
  }
}

TEST(Startup, FailsWithStatusOneWhenThePortIsTaken) {
  RealServer server(own_tree());
  write_minimal_tree(server.workdir());

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kServerPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 4), 0);

  EXPECT_FALSE(server.start());
  EXPECT_EQ(server.exit_status(), 1);
  EXPECT_NE(server.err().find("127.0.0.1:5050"), std::string::npos) << server.err();
  ::close(fd);
}

// A second copy of the server must not share the port with the first: two stores would write
// the same saves.
TEST(Startup, ASecondServerOnTheSamePortIsRefused) {
  RealServer first(own_tree());
  write_minimal_tree(first.workdir());
  ASSERT_TRUE(first.start()) << first.err();

  // The second one runs in the first one's port lock: started by hand in the same tree.
  // `timeout` keeps a wrongly started second server from holding the test forever.
  const std::string command = "cd '" + first.workdir().string() + "' && timeout 30 '" +
                              std::string(TARNHOLM_SERVER_BINARY) + "' >/dev/null 2>&1 </dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(status_of(first.client().Get("/no-such-page")), 404);
}

// A second server on the same saves folder stops before it touches anything there: no leftover
// temporary removed, no save migrated or rewritten, and the first one keeps serving.
TEST(Startup, ASecondServerOnTheSameSavesFolderTouchesNothing) {
  RealServer first(own_tree());
  write_minimal_tree(first.workdir());
  ASSERT_TRUE(first.start()) << first.err();
  const fs::path saves = first.workdir() / "saves";
  std::string old_save = kTemplate;
  old_save.replace(old_save.find("0.04a"), 5, "0.03a");
  old_save.replace(old_save.find(R"("pid":"1")"), 9, R"("pid":"old")");
  write_text(saves / "old.save.json", old_save);
  write_text(saves / ".old.save.json.tmp", "half a write");
  mark_unread(saves / "old.save.json");

  const fs::path err = first.workdir() / "second-err.txt";
  const std::string command = "cd '" + first.workdir().string() + "' && timeout 30 '" +
                              std::string(TARNHOLM_SERVER_BINARY) + "' >/dev/null 2>'" +
                              err.string() + "' </dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(err),
            "Another server is using the saves folder './saves'. Stop it first, or start this one "
            "from another folder.\n");
  // Not even read: the claim comes before the saves are read ahead.
  if (reads_are_recorded(first.workdir())) {
    EXPECT_EQ(read_time(saves / "old.save.json"), 1577836800);
  }
  EXPECT_EQ(read_file(saves / "old.save.json"), old_save);
  EXPECT_EQ(read_file(saves / ".old.save.json.tmp"), "half a write");
  EXPECT_EQ(status_of(first.client().Get("/no-such-page")), 404);

  // Once the first has ended, the lock it held is gone with it.
  first.stop();
  ASSERT_TRUE(first.start()) << first.err();
  EXPECT_FALSE(fs::exists(saves / ".old.save.json.tmp"));
  EXPECT_NE(read_file(saves / "old.save.json"), old_save);
}

// Request values are shown on the console, but their control characters cannot reach the
// player's terminal as control sequences.
TEST(Startup, RequestValuesCannotDriveTheTerminal) {
  RealServer server(own_tree());
  write_minimal_tree(server.workdir());
  ASSERT_TRUE(server.start()) << server.err();
  const std::string before = server.out();
  auto res = server.client().Post(
      api_path("command.php"),
      test_support::Params{{"USERID", "u\x1b]2;owned\x07\x1b[2J"},
                           {"user_key", "k\x1b[31m"},
                           {"language", "en"},
                           {"client_id", "c"},
                           {"data", std::string(64, 'h') +
                                        R"(;{"ts":1,"first_number":1,"accessToken":"t","tries":0,)"
                                        R"("publishActions":0,"commands":[]})"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);  // no such village: the error line on stderr quotes the USERID
  const std::string err = server.err();
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_NE(err.find("'u\\x1b]2;owned\\x07\\x1b[2J'"), std::string::npos) << err;
  const std::string printed = server.out().substr(before.size());
  EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
  EXPECT_NE(printed.find("command: USERID: u\\x1b]2;owned\\x07\\x1b[2J. -- "), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("user_key=k\\x1b[31m"), std::string::npos) << printed;
}

}  // namespace
}  // namespace tarnholm::test_support
