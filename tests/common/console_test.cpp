#include "common/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarnholm::console {
namespace {

// Points standard output at a pipe, so a test can see what has really left the process so far
// (not merely what sits in a buffer).
class StdoutPipe {
 public:
  StdoutPipe() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    ::dup2(fds_[1], 1);
  }
  ~StdoutPipe() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // What has been written so far, the writer thread's queue included.
  std::string available() {
    wait_until_written();
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int saved_ = -1;
  int fds_[2] = {-1, -1};
};

// Each case runs with the pieces written by their callers and again through the writer thread:
// the bytes and their order are the same.
class Console : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) start_writer();
  }
  void TearDown() override { stop_writer(); }
};

INSTANTIATE_TEST_SUITE_P(CallerAndWriterThread, Console, ::testing::Bool());

TEST_P(Console, EachPieceLeavesTheProcessAtOnce) {
  StdoutPipe pipe;
  print_open(" * Saving village at saves/1.save.json... ");
  EXPECT_EQ(pipe.available(), " * Saving village at saves/1.save.json... ");
  print_line("Done.");
  EXPECT_EQ(pipe.available(), "Done.\n");
  print_line("");
  EXPECT_EQ(pipe.available(), "\n");
}

TEST_P(Console, LinesFromManyThreadsStayWhole) {
  constexpr int threads = 8;
  constexpr int lines_per_thread = 300;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t] {
      const std::string line =
          "thread " + std::to_string(t) + " " + std::string(200, static_cast<char>('a' + t));
      for (int i = 0; i < lines_per_thread; ++i) print_line(line);
    });
  }
  for (auto& w : workers) w.join();
  wait_until_written();
  const std::string out = ::testing::internal::GetCapturedStdout();

  std::istringstream lines(out);
  std::string line;
  int count = 0;
  std::set<std::string> distinct;
  while (std::getline(lines, line)) {
    ++count;
    distinct.insert(line);
  }
  EXPECT_EQ(count, threads * lines_per_thread);
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads));  // nothing spliced together
}

TEST_P(Console, ControlCharactersAreWrittenAsVisibleEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, caf\xC3\xA9 and \xE2\x82\xAC", "plain text, caf\xC3\xA9 and \xE2\x82\xAC"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x1b]2;title\x07", "\\x1b]2;title\\x07"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\nnext", "tab\\x09here\\x0d\\x0anext"},
      {"\x7f \x1f ~ \x20", "\\x7f \\x1f ~  "},
      {"\\x1b already visible", "\\x1b already visible"},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_controls(c.text), c.shown) << c.shown;

  StdoutPipe pipe;
  print_open("USERID: \x1b[2J");
  print_line(
      "\x08"
      "done");
  print_title("Server");
  EXPECT_EQ(pipe.available(), "USERID: \\x1b[2J\\x08done\n\x1b]2;Server\x07");
}

TEST_P(Console, ALineOfItsOwnNeverLandsInsideAnOpenLine) {
  StdoutPipe pipe;
  // Left open by this thread (a step whose outcome never came): ended first.
  print_open(" [+] COMMAND: x([]) -> ");
  print_line_on_its_own("log");
  EXPECT_EQ(pipe.available(), " [+] COMMAND: x([]) -> \nlog\n");

  // Left open by another thread: its outcome comes first.
  print_open(" * Saving village at saves/1.save.json... ");
  std::thread other([] { print_line_on_its_own("log"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  print_line("Done.");
  other.join();
  EXPECT_EQ(pipe.available(), " * Saving village at saves/1.save.json... Done.\nlog\n");

  print_line_on_its_own("alone");
  EXPECT_EQ(pipe.available(), "alone\n");

  // Another thread's section (a batch up to its own log line) is not entered.
  begin_section();
  print_line("command: 1");
  std::thread waiting([] { print_line_on_its_own("file log"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  print_line(" [+] COMMAND: a");
  print_line_on_its_own("batch log");
  end_section();
  waiting.join();
  EXPECT_EQ(pipe.available(), "command: 1\n [+] COMMAND: a\nbatch log\nfile log\n");
}

// A section's pieces leave together, yet never later than anything written after them: by
// another thread, or on std::cerr by the owner (an error line of the same request).
TEST_P(Console, ASectionsPiecesAreWrittenBeforeAnythingThatFollowsThem) {
  StdoutPipe pipe;
  begin_section();
  print_line("command: 1");
  print_open(" [+] COMMAND: a -> ");
  print_line("done");
  EXPECT_EQ(pipe.available(), "");
  print_open(" * Saving village at saves/1.save.json... ");
  flush();
  EXPECT_EQ(pipe.available(),
            "command: 1\n [+] COMMAND: a -> done\n * Saving village at saves/1.save.json... ");
  print_line("Done.");
  std::thread other([] { print_line("other thread"); });
  other.join();
  EXPECT_EQ(pipe.available(), "Done.\nother thread\n");
  print_line(" [+] COMMAND: b");
  std::cerr << "" << std::flush;
  EXPECT_EQ(pipe.available(), " [+] COMMAND: b\n");
  print_line("batch log");
  print_title("Server");
  EXPECT_EQ(pipe.available(), "batch log\n\x1b]2;Server\x07");
  print_line("last");
  end_section();
  EXPECT_EQ(pipe.available(), "last\n");
  print_line("outside");
  EXPECT_EQ(pipe.available(), "outside\n");
}

// Standard output on a pipe nobody reads: the writer thread is stuck in its first write, as with
// a paused terminal, and the callers must go on regardless.
TEST(ConsoleWriter, ACallerNeverWaitsForAConsoleThatTakesNoTextAndIsToldWhatItMissed) {
  std::fflush(stdout);
  const int saved = ::dup(1);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[1], 1);
  start_writer();

  // 20 MB: far beyond the queue's bound and the pipe's buffer.
  constexpr int kLines = 200000;
  const std::string filler(90, 'x');
  auto printing = std::async(std::launch::async, [&] {
    for (int i = 0; i < kLines; ++i) print_line(std::to_string(i) + " " + filler);
  });
  const bool went_on = printing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;

  // The console takes text again.
  std::string out;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  });
  printing.wait();
  wait_until_written();
  print_line("after");
  stop_writer();
  print_line("last");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ASSERT_TRUE(went_on) << "the callers waited for the console";

  // The first lines whole and in order, then the count of the rest, then the console as usual.
  std::istringstream lines(out);
  std::string line;
  int shown = 0;
  while (std::getline(lines, line) && line == std::to_string(shown) + " " + filler) ++shown;
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, kLines);
  EXPECT_EQ(line, " * The console did not keep up: " + std::to_string(kLines - shown) +
                      " lines were not shown.");
  std::string rest;
  std::getline(lines, rest, '\0');
  EXPECT_EQ(rest, "after\nlast\n");
}

}  // namespace
}  // namespace tarnholm::console
