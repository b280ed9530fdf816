// The scratch folders every test program works in: one that was there before is never taken (its
// removal would take another test's files with it), and files written into one stay inside it.
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace tarnholm::testing_support {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so line ends and control bytes come back as stored. A file that cannot be
// opened gives "" just as an empty one does, so comparing with "" does not show that the file
// exists.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names from a script, in order, so a test decides which are already taken.
std::function<std::string()> names(std::vector<std::string> script) {
  // The lambda keeps its own position and repeats the last name once the script runs out: {"1",
  // "2", "3"} gives 1, 2, 3, 3 and so on. The script needs at least one name, since size() - 1
  // wraps round on an empty one and at() throws.
  return [script = std::move(script), next = std::size_t{0}]() mutable {
    return script.at(std::min(next++, script.size() - 1));
  };
}

TEST(TempFolder, IsAFreshFolderUnderItsBaseAndGoesWithEverythingInIt) {
  TempFolder base;
  fs::path made;
  {
    TempFolder folder("probe-", base.path());
    made = folder.path();
    EXPECT_EQ(made.parent_path(), base.path());
    EXPECT_TRUE(made.filename().string().starts_with("probe-")) << made;
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_TRUE(fs::is_empty(made));
    TempFolder other("probe-", base.path());
    EXPECT_NE(other.path(), made);
    folder.write("deep/er/file.txt", "x");
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::is_empty(base.path()));
}

TEST(TempFolder, PassesOverEveryNameAlreadyTaken) {
  TempFolder base;
  // One name is taken by a folder and the next by a plain file, so both kinds must be passed over
  // before "3" is reached.
  write_file(base.path() / "p-1" / "someone-elses.txt", "kept");
  write_file(base.path() / "p-2", "a file by the second name");
  const fs::path made = make_fresh_folder(base.path(), "p-", names({"1", "2", "3"}));
  EXPECT_EQ(made, base.path() / "p-3");
  EXPECT_EQ(read_bytes(base.path() / "p-1" / "someone-elses.txt"), "kept");
  EXPECT_EQ(read_bytes(base.path() / "p-2"), "a file by the second name");
}

TEST(TempFolder, RefusesWhatCannotGiveAFreshFolder) {
  TempFolder base;
  write_file(base.path() / "p-1" / "someone-elses.txt", "kept");
  write_file(base.path() / "a-file", "");
  struct Case {
    const char* why;
    fs::path base;
    std::string prefix;
  };
  const Case cases[] = {
      {"every name taken", base.path(), "p-"},
      {"a missing base", base.path() / "missing", "p-"},
      {"a file as base", base.path() / "a-file", "p-"},
      {"a prefix with a folder in it", base.path(), "sub/p-"},
      {"a prefix with a backslash", base.path(), "sub\\p-"},
      {"a drive in the prefix", base.path(), "C:p-"},
      {"the parent as prefix", base.path(), ".."},
  };
  // The script repeats "1" for as long as it is asked and p-1 exists, so the first case ends only
  // if the search gives up. The other cases must fail because of their base or prefix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_ANY_THROW(make_fresh_folder(c.base, c.prefix, names({"1"})));
  }
  EXPECT_EQ(read_bytes(base.path() / "p-1" / "someone-elses.txt"), "kept");
  EXPECT_FALSE(fs::exists(base.path() / "missing"));
}

TEST(TempFolder, ThreadsAtOnceGetDistinctFolders) {
  TempFolder base;
  constexpr int threads = 8, each = 16;
  // Sized before the threads start: a worker appends only to its own element, so no lock is needed
  // and the outer vector does not move under them.
  std::vector<std::vector<fs::path>> made(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // The folders stay alive until the worker ends; if each went at once, a later one of this
      // worker could rightly reuse its name and the count would fall short.
      std::vector<std::unique_ptr<TempFolder>> held;
      for (int i = 0; i < each; ++i) {
        held.push_back(std::make_unique<TempFolder>("t-", base.path()));
        made[static_cast<std::size_t>(t)].push_back(held.back()->path());
      }
    });
  }
  for (auto& worker : workers) worker.join();
  std::set<fs::path> distinct;
  for (const auto& paths : made) distinct.insert(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), std::size_t{threads * each});
}

// Line ends, a NUL and Ctrl-Z (end of file for a text-mode read on Windows) survive.
const std::string awkward_bytes("a\nb\r\nc\0d\x1a\r", 10);

TEST(TempFolderWrite, KeepsEveryByteAndMakesTheFoldersOnTheWay) {
  TempFolder folder;
  for (const char* relative : {"f.bin", "a/b/c.bin", "a/./d.bin", "a/b/../e.bin"}) {
    SCOPED_TRACE(relative);
    const fs::path file = folder.write(relative, awkward_bytes);
    EXPECT_EQ(file, (folder.path() / relative).lexically_normal());
    EXPECT_EQ(read_bytes(file), awkward_bytes);
  }
  folder.write("f.bin", "");
  EXPECT_EQ(read_bytes(folder.path() / "f.bin"), "");
}

TEST(TempFolderWrite, RefusesAPathLeadingOutside) {
  TempFolder base;
  TempFolder folder("inner-", base.path());
  // The first three name the folder itself, the next two climb out of it, and the last is
  // absolute, which would replace the folder's path when joined to it.
  const std::vector<fs::path> outside = {
      "", ".", "a/..", "../escaped.txt", "a/../../escaped.txt", base.path() / "escaped.txt",
  };
  for (const fs::path& relative : outside) {
    SCOPED_TRACE(relative.string());
    EXPECT_ANY_THROW(folder.write(relative, "x"));
  }
  EXPECT_FALSE(fs::exists(base.path() / "escaped.txt"));
  // A refused path must leave no half-made folders behind either, such as the "a" of
  // "a/../../escaped.txt".
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(TempFolderWrite, AFileThatCannotBeWrittenThrowsNamingIt) {
  TempFolder folder;
  folder.write("plain", "x");
  folder.write("taken/inside", "x");
  for (const fs::path& path :
       {folder.path() / "plain" / "under-a-file.txt", folder.path() / "taken"}) {
    SCOPED_TRACE(path.string());
    try {
      write_file(path, "x");
      ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tarnholm::testing_support
