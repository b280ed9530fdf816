// Mapped texts: the same bytes as a read, memory given back behind the reader without losing a
// byte, the files that are read instead, and a file cut short under the reader.
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::platform {
namespace {

namespace fs = std::filesystem;

using testing_support::TempFolder;

constexpr std::size_t mib = std::size_t{1} << 20;

// Bytes that differ from page to page, with a NUL, line ends and bytes above 0x7F among them.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) % 256);
  return bytes;
}

// Resident KiB of the mapping that starts at `at`, from the process's own memory map.
long resident_kib(const void* at) {
  std::ifstream maps("/proc/self/smaps");
  const std::string start = [&] {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%lx-", reinterpret_cast<unsigned long>(at));
    return std::string(hex);
  }();
  std::string line;
  bool inside = false;
  while (std::getline(maps, line)) {
    if (line.rfind(start, 0) == 0) inside = true;
    if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

TEST(MapWholeFile, GivesEveryByteOfALargeFile) {
  TempFolder folder;
  for (const std::size_t size : {2 * mib, 2 * mib + 1, 5 * mib + 4095}) {
    SCOPED_TRACE(size);
    const std::string bytes = patterned(size);
    const fs::path file = folder.path() / ("f" + std::to_string(size));
    write_file_to_disk(file, bytes);
    std::optional<FileText> text = map_whole_file(file, "cut");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), size);
    EXPECT_TRUE(text->view() == bytes);
    FileText moved = std::move(*text);
    EXPECT_EQ(text->size(), 0u);
    EXPECT_TRUE(moved.view() == bytes);
    moved = read_whole_file(file);  // the mapping goes, a read text takes its place
    EXPECT_TRUE(moved.view() == bytes);
  }
}

// The pages behind the reader stop counting; read again, every byte is still the file's.
TEST(MapWholeFile, PagesLetGoComeBackFromTheFile) {
  TempFolder folder;
  const std::string bytes = patterned(6 * mib + 100);
  const fs::path file = folder.path() / "config.json";
  write_file_to_disk(file, bytes);
  std::optional<FileText> text = map_whole_file(file, "cut");
  ASSERT_TRUE(text);
  const long before = resident_kib(text->view().data());
  ASSERT_GT(before, 5 * 1024) << "the mapping's pages were not in place";
  text->let_go_before(0);
  text->let_go_before(4095);  // not a whole page: nothing goes
  EXPECT_EQ(resident_kib(text->view().data()), before);
  text->let_go_before(4 * mib + 17);
  EXPECT_LE(resident_kib(text->view().data()), before - 4 * 1024 + 4);
  // A reader reporting every few hundred bytes, as an item table's elements go by.
  for (std::size_t at = 4 * mib; at < 5 * mib + 700; at += 700) text->let_go_before(at);
  EXPECT_LE(resident_kib(text->view().data()), before - 4 * 1024 - 512);
  text->let_go_before(bytes.size() + 12345);  // past the end: all of it
  EXPECT_LT(resident_kib(text->view().data()), 64);
  // Pieces read back all over (a patch reaching into the file here and there) come from the
  // file: the file's bytes, and none of the mapping's pages back.
  std::string piece;
  for (std::size_t at = 17; at < bytes.size() - 100; at += 256 << 10) {
    const std::size_t length = std::min<std::size_t>(9000, bytes.size() - 100 - at);
    piece.assign(length, '\0');
    text->copy_out(at, length, piece.data());
    EXPECT_EQ(piece, bytes.substr(at, length)) << at;
  }
  EXPECT_LT(resident_kib(text->view().data()), 64);
  // The last part page was never let go: it is read where it is.
  piece.assign(150, '\0');
  text->copy_out(bytes.size() - 150, 150, piece.data());
  EXPECT_EQ(piece, bytes.substr(bytes.size() - 150));
  EXPECT_TRUE(text->view() == bytes);
  // A read text has no file behind it: letting go keeps its bytes.
  FileText read = read_whole_file(file);
  read.let_go_before(bytes.size());
  EXPECT_TRUE(read.view() == bytes);
  piece.assign(1000, '\0');
  read.copy_out(5 * mib, 1000, piece.data());
  EXPECT_EQ(piece, bytes.substr(5 * mib, 1000));
}

// Files too small to be worth mapping, and what is not a plain file, are left to
// read_whole_file, which names the problem as always; a named pipe is not waited on.
TEST(MapWholeFile, LeavesSmallAndSpecialFilesToBeRead) {
  TempFolder folder;
  write_file_to_disk(folder.path() / "small.json", patterned(2 * mib - 1));
  write_file_to_disk(folder.path() / "empty.json", "");
  fs::create_directory(folder.path() / "folder.json");
  ASSERT_EQ(::mkfifo((folder.path() / "pipe.json").c_str(), 0600), 0);
  for (const char* name : {"small.json", "empty.json", "folder.json", "pipe.json", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(map_whole_file(folder.path() / name, "cut"));
  }
  // Read instead, the pipe no writer has opened is empty at once.
  EXPECT_EQ(read_whole_file(folder.path() / "pipe.json").size(), 0u);
}

// Another program cutting the file short while it is mapped: the next read past the cut ends
// the process with the caller's message and exit status 1, instead of a bare bus error.
TEST(MapWholeFileDeathTest, AFileCutShortEndsTheProcessWithTheMessage) {
  TempFolder folder;
  const fs::path file = folder.path() / "config.json";
  write_file_to_disk(file, patterned(3 * mib));
  EXPECT_EXIT(
      {
        std::optional<FileText> text = map_whole_file(file, "The configuration was cut short.");
        if (!text || ::truncate(file.c_str(), 100) != 0) std::_Exit(3);
        text->let_go_before(text->size());  // pages already in place would still read
        volatile char last = text->view()[text->size() - 1];
        (void)last;
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "The configuration was cut short\\.");
  // Copied out after the cut: what the file no longer holds is read through the mapping.
  write_file_to_disk(file, patterned(3 * mib));
  EXPECT_EXIT(
      {
        std::optional<FileText> text = map_whole_file(file, "The configuration was cut short.");
        if (!text || ::truncate(file.c_str(), 100) != 0) std::_Exit(3);
        text->let_go_before(text->size());
        char tail[64];
        text->copy_out(2 * mib, sizeof tail, tail);
        std::_Exit(tail[0] == 0 ? 4 : 0);
      },
      testing::ExitedWithCode(1), "The configuration was cut short\\.");
}

}  // namespace
}  // namespace tarnholm::platform
#endif
