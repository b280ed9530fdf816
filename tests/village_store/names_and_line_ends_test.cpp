// Saves as players on every system leave them: non-ASCII names, either line end.
#include <gtest/gtest.h>

#include "json/writers.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "village_store/store_fixture.hpp"

namespace tarnholm::village_store {
namespace {

using namespace testing_support;

// Spelled as UTF-8 bytes, so the id doesn't depend on how the compiler reads the source file's
// encoding.
const std::string accented_id = "caf\xc3\xa9-\xd0\xa1\xd0\xb5\xd0\xbb\xd0\xbe";  // café-Село

// Expects text with bare line feeds: "a\nb" becomes "a\r\nb", but an existing "\r\n" would become
// "\r\r\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(StoreTest, ASaveWithANonAsciiNameAndCrLfLinesLoadsAndIsWrittenUnderItsName) {
  const std::string file_name = accented_id + ".save.json";
  // The UTF-8 name goes through path_from_utf8 so that the platform helper, not the test, decides
  // how it becomes a path.
  const fs::path file = saves() / platform::path_from_utf8(file_name);
  write_file(file, with_crlf(json::dump_save(village(boost::json::string(accented_id)))));
  write_file(saves() / "lf.save.json", json::dump_save(village("lf")));

  const std::string printed = load();
  EXPECT_NE(printed.find(" * Loading save at " + platform::joined_text("./saves", file_name) +
                         "... (Home) Ok.\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("lf.save.json... (Home) Ok.\n"), std::string::npos) << printed;
  ASSERT_NE(store().session(store().lock(), accented_id), nullptr);

  store().save_session(store().lock(), accented_id);
  // The rewritten file must use the platform's own line end, whichever one it was loaded with.
  EXPECT_EQ(read_file(file), json::dump_save(*store().session(store().lock(), accented_id),
                                             platform::native_line_end()));
  int save_files = 0;
  for (const auto& entry : fs::directory_iterator(saves())) {
    // The bool adds 0 or 1. The accented save and lf.save.json make 2; a save written under a
    // differently encoded name would make 3.
    save_files += platform::utf8_text(entry.path().filename()).ends_with(".save.json");
  }
  EXPECT_EQ(save_files, 2) << "written in place, no second file";
}

}  // namespace
}  // namespace tarnholm::village_store
