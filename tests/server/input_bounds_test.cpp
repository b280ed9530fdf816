// The bounds on what a stranger's input may cost, on the real binary: the memory a form body
// takes and the page that names the field cap, a save file over the size bound at start-up and at
// a reload, and console values cut at their bound while a normal session's lines stay whole.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <string>

#include "common/text.hpp"
#include "support/real_server.hpp"
#include "village_store/save_file.hpp"

namespace tarnholm::test_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kApi = "/api.tarnholm.local/appsfb/tarnholmdev/srvtarnholm/";

constexpr const char* kSave = kE2eSave;

// The process's peak resident memory in bytes (VmHWM), or 0 when it cannot be read.
std::uint64_t peak_memory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

fs::path saves_of(const RealServer& server) { return server.workdir() / "saves"; }

std::string batch_form(std::string_view commands) {
  const std::string data =
      std::string(64, 'h') + ";" +
      R"({"ts":1,"first_number":1,"accessToken":"t","tries":0,"publishActions":0,"commands":)" +
      std::string(commands) + "}";
  return encode_form({{"USERID", "e2e"},
                      {"user_key", "k"},
                      {"language", "en"},
                      {"client_id", "c"},
                      {"data", data}});
}

// Form bodies of 16 MB in the shapes that cost the most, each sent to a fresh server: fields
// past the cap are refused with a page that names the cap, and one long value (URL-encoded or
// multipart) is read. None raises the server's peak memory by more than 4 times the body (the
// body itself, its value, the handler's copy); "a&a&..." raised it 40 times before the cap.
TEST(InputBounds, AFormBodyCostsMemoryInProportionAndTheFieldCapIsNamed) {
  constexpr std::size_t kBody = 16 * 1024 * 1024;
  // AddressSanitizer pads every block and holds freed ones in quarantine: it needs room of its own.
  std::size_t factor = 4;
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  factor = 6;
#endif
#endif
  struct Shape {
    const char* name;
    std::string body;
    std::string content_type;
    int status;
  };
  std::string fields(kBody, '&');
  for (std::size_t i = 0; i < fields.size(); i += 2) fields[i] = 'a';
  const std::string urlencoded = "application/x-www-form-urlencoded";
  const Shape shapes[] = {
      {"'a&' fields", std::move(fields), urlencoded, 413},
      {"one value of '%'", "status=" + std::string(kBody, '%') + "&installId=i&user_id=u",
       urlencoded, 200},
      {"one multipart value",
       encode_multipart({{"status", std::string(kBody, 'p'), "", ""},
                         {"installId", "i", "", ""},
                         {"user_id", "u", "", ""}}),
       "multipart/form-data; boundary=" + std::string(kTestBoundary), 200},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    RealServer server;
    ASSERT_TRUE(server.start()) << server.out() << server.err();
    const std::uint64_t before = peak_memory(server.pid());
    ASSERT_GT(before, 0u);
    const auto begin = Clock::now();
    const auto answer =
        server.client().Post(kApi + "track_game_status.php", shape.body, shape.content_type);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, shape.status);
    EXPECT_LT(Clock::now() - begin, 60s);  // a hang guard only
    const std::uint64_t after = peak_memory(server.pid());
    EXPECT_LE(after - before, factor * kBody) << before << " -> " << after;
    if (shape.status == 413) {
      EXPECT_NE(answer->body.find("more than 1,000 form fields"), std::string::npos)
          << answer->body;
    } else {
      // The long value is cut on the console, with what was left out.
      EXPECT_NE(
          server.out().find("\u2026(" + with_thousands(kBody - console_value_max) + " bytes)"),
          std::string::npos);
    }
  }
}

// A save file over the bound is skipped at start-up and at a reload without being read: the
// load line names its size and the bound, start-up stays quick and memory stays low. The other
// villages load as before.
TEST(InputBounds, ASaveOverTheSizeBoundIsSkippedUnread) {
  RealServer server;
  fs::create_directories(saves_of(server));
  write_text(saves_of(server) / "e2e.save.json", kSave);
  const std::uint64_t huge = 1024ull * 1024 * 1024;  // sparse: takes no disk
  { std::ofstream make(saves_of(server) / "huge.save.json", std::ios::binary); }
  fs::resize_file(saves_of(server) / "huge.save.json", huge);
  const std::uint64_t just_over = json::max_save_file_bytes + 1;
  { std::ofstream make(saves_of(server) / "over.save.json", std::ios::binary); }
  fs::resize_file(saves_of(server) / "over.save.json", just_over);

  const auto begin = Clock::now();
  ASSERT_TRUE(server.start()) << server.out() << server.err();
  EXPECT_LT(Clock::now() - begin, 30s);
  const std::string bound = with_thousands(json::max_save_file_bytes);
  const std::string huge_line =
      "huge.save.json... Too large: 1,073,741,824 bytes, over the bound of " + bound +
      ". Save skipped.\n";
  const std::string over_line = "over.save.json... Too large: " + with_thousands(just_over) +
                                " bytes, over the bound of " + bound + ". Save skipped.\n";
  std::string out = server.out();
  EXPECT_NE(out.find(huge_line), std::string::npos) << out;
  EXPECT_NE(out.find(over_line), std::string::npos) << out;
  EXPECT_NE(out.find("e2e.save.json... (Home) Ok.\n"), std::string::npos) << out;
  EXPECT_LT(peak_memory(server.pid()), 512ull * 1024 * 1024);

  // The login page reloads the saves folder: skipped again, still unread.
  auto login = server.client().Get("/");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  out = server.out();
  EXPECT_NE(out.find(huge_line, out.find(huge_line) + 1), std::string::npos) << out;
  EXPECT_LT(peak_memory(server.pid()), 512ull * 1024 * 1024);
  EXPECT_EQ(fs::file_size(saves_of(server) / "huge.save.json"), huge);  // never rewritten
}

// A 10 MiB map name: its command line, its "Map name changed" line and its load line at every
// login page visit are cut at the console bound with the bytes left out; the name itself is
// saved whole. A normal name prints as it always did.
TEST(InputBounds, ConsoleValuesAreCutAtTheirBound) {
  RealServer server;
  fs::create_directories(saves_of(server));
  write_text(saves_of(server) / "e2e.save.json", kSave);
  ASSERT_TRUE(server.start()) << server.out() << server.err();

  const std::string name(console_value_max + 10 * 1024 * 1024, 'n');
  auto answer = server.client().Post(
      kApi + "command.php",
      batch_form(R"([{"cmd":"name_map","args":[0,"Meadow"]},{"cmd":"name_map","args":[0,")" + name +
                 R"("]}])"),
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  auto login = server.client().Get("/");
  ASSERT_TRUE(login);

  const std::string out = server.out();
  EXPECT_LT(out.size(), 1024u * 1024) << "a value went to the console whole";
  EXPECT_NE(out.find("Map name changed to 'Meadow'.\n"), std::string::npos);
  const std::string cut = std::string(console_value_max, 'n') + "\u2026(10,485,760 bytes)";
  EXPECT_NE(out.find("Map name changed to '" + cut + "'.\n"), std::string::npos);
  EXPECT_NE(out.find("e2e.save.json... (" + cut + ") Ok.\n"), std::string::npos);
  const std::string command_cut =
      " [+] COMMAND: name_map([0, 'nnn" +
      std::string(console_value_max - std::string_view("[0, '").size() - 3, 'n') +
      "\u2026(10,485,767 bytes)) -> Map name changed to '";
  EXPECT_NE(out.find(command_cut), std::string::npos);
  const auto saved = boost::json::parse(read_file(saves_of(server) / "e2e.save.json"));
  EXPECT_EQ(saved.at_pointer("/playerInfo/map_names/0").as_string().size(), name.size());
}

}  // namespace
}  // namespace tarnholm::test_support
