#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/memory.hpp"
#include "platform/paths.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::platform {
namespace {

namespace fs = std::filesystem;

using testing_support::TempFolder;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Line ends, a NUL and Ctrl-Z (end of file for a text-mode read on Windows) must survive.
const std::string awkward_bytes(
    "a\nb\r\nc\0d\x1a"
    "e\r",
    11);

TEST(WriteFileToDisk, WritesTheBytesAsGivenInPlaceOfWhatWasThere) {
  TempFolder folder;
  const fs::path file = folder.path() / "f.bin";
  write_file_to_disk(file, std::string(100, 'x'));
  write_file_to_disk(file, awkward_bytes);
  EXPECT_EQ(read_bytes(file), awkward_bytes);
}

TEST(WriteFileToDisk, NamesTheFailedStep) {
  TempFolder folder;
  try {
    write_file_to_disk(folder.path() / "missing" / "f.bin", "x");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.step, "open");
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST(MoveOver, ReplacesTheTargetWhole) {
  TempFolder folder;
  const fs::path from = folder.path() / "new", to = folder.path() / "old";
  write_file_to_disk(to, "old contents, longer than the new");
  write_file_to_disk(from, awkward_bytes);
  move_over(from, to);
  EXPECT_EQ(read_bytes(to), awkward_bytes);
  EXPECT_FALSE(fs::exists(from));
}

TEST(MoveOver, FailsWhenTheSourceIsMissing) {
  TempFolder folder;
  EXPECT_THROW(move_over(folder.path() / "none", folder.path() / "to"), FileError);
}

// On Windows a reader that does not share deletion (as the C library's own fopen) blocks the
// replacement until it lets go; the replacement waits that out.
TEST(MoveOver, WaitsOutAReaderHoldingTheTargetForAMoment) {
  TempFolder folder;
  const fs::path from = folder.path() / "new", to = folder.path() / "old";
  write_file_to_disk(to, "old");
  write_file_to_disk(from, "new");
  auto reader = std::make_unique<std::ifstream>(to, std::ios::binary);
  ASSERT_TRUE(*reader);
  std::thread release([&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    reader.reset();
  });
  EXPECT_NO_THROW(move_over(from, to));
  release.join();
  EXPECT_EQ(read_bytes(to), "new");
}

#ifdef __linux__
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The replaced file comes back held open, so that its blocks are freed when its holder lets go,
// and only then: a server replacing saves all day must not run out of descriptors.
TEST(MoveOver, HoldsTheReplacedFileUntilItsHolderLetsGo) {
  TempFolder folder;
  const fs::path from = folder.path() / "new", to = folder.path() / "save";
  write_file_to_disk(to, "0");
  const std::size_t before = open_descriptors();
  for (int i = 1; i <= 5; ++i) {
    write_file_to_disk(from, std::to_string(i));
    ReplacedFile replaced = move_over(from, to);
    EXPECT_TRUE(replaced.holds_file()) << i;
    EXPECT_EQ(open_descriptors(), before + 1) << i;
  }
  EXPECT_EQ(open_descriptors(), before) << "a dropped ReplacedFile keeps its file open";
  EXPECT_EQ(read_bytes(to), "5");
  {
    write_file_to_disk(from, "6");
    ReplacedFile taken = move_over(from, to);
    ReplacedFile moved = std::move(taken);
    EXPECT_EQ(open_descriptors(), before + 1);
    moved = ReplacedFile();
    EXPECT_EQ(open_descriptors(), before);
  }
  // Nothing to hold when the target is new.
  write_file_to_disk(from, "7");
  EXPECT_FALSE(move_over(from, folder.path() / "other").holds_file());
  EXPECT_EQ(open_descriptors(), before);
}
#endif

// Sizes on both sides of the point where a text leaves the heap for a region of its own, and
// one that ends inside a huge page.
TEST(ReadWholeFile, GivesEveryByteOfFilesSmallAndLarge) {
  TempFolder folder;
  const std::size_t mib = std::size_t{1} << 20;
  for (const std::size_t size :
       {std::size_t{0}, awkward_bytes.size(), 2 * mib - 1, 2 * mib, 3 * mib + 7}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = awkward_bytes[i % awkward_bytes.size()];
    const fs::path file = folder.path() / ("f" + std::to_string(size));
    write_file_to_disk(file, bytes);
    const FileText text = read_whole_file(file);
    EXPECT_EQ(text.size(), size);
    EXPECT_TRUE(text.view() == bytes);
  }
}

TEST(ReadWholeFile, MovedTextsKeepTheirBytes) {
  TempFolder folder;
  const fs::path small = folder.path() / "small";
  const fs::path large = folder.path() / "large";
  write_file_to_disk(small, awkward_bytes);
  write_file_to_disk(large, std::string(std::size_t{2} << 20, 'x'));
  FileText text = read_whole_file(large);
  FileText moved = std::move(text);
  EXPECT_EQ(text.size(), 0u);
  EXPECT_EQ(moved.view(), std::string(std::size_t{2} << 20, 'x'));
  moved = read_whole_file(small);  // the large text goes back here
  EXPECT_EQ(moved.view(), awkward_bytes);
  moved = std::move(moved);
  EXPECT_EQ(moved.view(), awkward_bytes);
}

// A caller reading file after file hands the previous text back: each file still reads exactly,
// a file that fits lands in the memory already touched, and one that does not gets fresh memory.
TEST(ReadWholeFile, ReusedTextTakesEachFileInTurn) {
  TempFolder folder;
  const std::size_t mib = std::size_t{1} << 20;
  struct Step {
    std::size_t size;
    bool same_memory;  // as the previous step's text
  };
  // 1100 outgrows the first file's memory and gets room for a quarter more, which 1300 then uses.
  const Step steps[] = {
      {1000, false}, {900, true}, {1100, false},        {1300, true},
      {5000, false}, {0, true},   {2 * mib + 3, false}, {awkward_bytes.size(), true}};
  FileText text;
  const char* previous = nullptr;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.size);
    std::string bytes(step.size, '\0');
    for (std::size_t i = 0; i < step.size; ++i) {
      bytes[i] = awkward_bytes[(i * 7) % awkward_bytes.size()];
    }
    const fs::path file = folder.path() / ("f" + std::to_string(step.size));
    write_file_to_disk(file, bytes);
    text = read_whole_file(file, std::move(text));
    EXPECT_TRUE(text.view() == bytes);
    if (previous != nullptr) {
      EXPECT_EQ(text.view().data() == previous, step.same_memory);
    }
    previous = text.view().data();
  }
}

// A file over the reader's bound is refused with its size before any memory is taken for it;
// one at the bound is read whole.
TEST(ReadWholeFile, RefusesAFileOverItsBoundUnread) {
  TempFolder folder;
  const fs::path file = folder.path() / "ten.json";
  write_file_to_disk(file, "0123456789");
  EXPECT_EQ(read_whole_file(file, FileText(), 10).view(), "0123456789");
  try {
    read_whole_file(file, FileText(), 9);
    ADD_FAILURE() << "read a file over its bound";
  } catch (const FileTooLarge& e) {
    EXPECT_EQ(e.size, 10u);
    EXPECT_EQ(e.limit, 9u);
    EXPECT_EQ(e.step, "size");
  }
}

TEST(ReadWholeFile, NamesTheFailedStep) {
  TempFolder folder;
  try {
    read_whole_file(folder.path() / "missing.json");
    ADD_FAILURE() << "read a missing file";
  } catch (const FileError& e) {
    EXPECT_EQ(e.step, "open");
  }
}

TEST(CreatePrivateFile, CreatesOnceAndNeverOverwrites) {
  TempFolder folder;
  const fs::path file = folder.path() / ".key";
  EXPECT_TRUE(create_private_file(file, awkward_bytes));
  EXPECT_FALSE(create_private_file(file, "other"));
  EXPECT_EQ(read_bytes(file), awkward_bytes);
  EXPECT_THROW(create_private_file(folder.path() / "missing" / ".key", "x"), FileError);
}

TEST(Paths, KeepNonAsciiNamesAsUtf8) {
  TempFolder folder;
  const std::string name = "caf\xc3\xa9 \xd0\xa1\xd0\xb5\xd0\xbb\xd0\xbe.save.json";  // café Село
  const fs::path file = folder.path() / path_from_utf8(name);
  write_file_to_disk(file, "x");
  ASSERT_TRUE(fs::exists(file));
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    EXPECT_EQ(utf8_text(entry.path().filename()), name);
  }
  EXPECT_EQ(read_bytes(file), "x");
}

TEST(Paths, JoinShownFoldersWithTheSystemsSeparator) {
  const std::string joined = joined_text(".", "a.json");
  const char separator = static_cast<char>(fs::path::preferred_separator);
  EXPECT_EQ(joined, std::string(".") + separator + "a.json");
  EXPECT_EQ(utf8_text(fs::path(".") / "saves"), std::string(".") + separator + "saves");
}

TEST(ReservedMemory, IsZeroedAndWritable) {
  constexpr std::size_t bytes = 64 << 20;
  auto* region = static_cast<unsigned char*>(reserve_memory(bytes));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region[0], 0);
  EXPECT_EQ(region[bytes - 1], 0);
  region[0] = 1;
  region[bytes - 1] = 2;
  EXPECT_EQ(region[0] + region[bytes - 1], 3);
  release_memory(region, bytes);
}

// Sizes around the huge-page boundaries: every byte of the region is usable, and what is kept
// after shrinking stays as written.
TEST(ReservedMemory, KeepsItsFirstBytesWhenShrunk) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  for (const std::size_t bytes :
       {std::size_t{100}, std::size_t{4097}, huge - 1, huge, huge + 1, 5 * huge + 12345}) {
    SCOPED_TRACE(bytes);
    auto* region = static_cast<unsigned char*>(reserve_memory(bytes));
    ASSERT_NE(region, nullptr);
    region[0] = 7;
    region[bytes - 1] = 9;
    const std::size_t kept = bytes / 3 + 1;
    region[kept - 1] = 8;
    shrink_memory(region, bytes, kept);
    EXPECT_EQ(region[0], 7);
    EXPECT_EQ(region[kept - 1], 8);
    release_memory(region, kept);
  }
}

}  // namespace
}  // namespace tarnholm::platform
