// The start's surroundings: whether the login page opens in the browser, and whether the window
// title goes into the output as an escape sequence (only into a terminal, never into a log).
#include "platform/console.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tarnholm::platform {
namespace {

TEST(OpensBrowser, OnlyADoubleClickedStartWithItsOwnWindowUnlessTurnedOff) {
  struct Case {
    bool owns_console;
    bool output_is_terminal;
    std::string setting;
    bool opens;
  };
  const std::vector<Case> cases = {
      {true, true, "", true},
      {true, true, "1", true},
      {true, true, "yes", true},
      // Anything but the off words keeps the default: a typo must not silence it unnoticed...
      {true, true, "O", true},
      {true, true, "00", true},
      {true, true, "nope", true},
      // ...and the off words in any case, with blanks around.
      {true, true, "0", false},
      {true, true, " 0 ", false},
      {true, true, "false", false},
      {true, true, "FALSE", false},
      {true, true, "No", false},
      {true, true, "off\t", false},
      // From an existing console or terminal: the player is at a prompt already.
      {false, true, "", false},
      {false, true, "1", false},
      // Output to a file or a pipe: a script, a service or a test started it.
      {true, false, "", false},
      {true, false, "1", false},
      {false, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("owns_console=" + std::to_string(c.owns_console) + " output_is_terminal=" +
                 std::to_string(c.output_is_terminal) + " setting='" + c.setting + "'");
    EXPECT_EQ(opens_browser({c.owns_console, c.output_is_terminal, c.setting}), c.opens);
  }
}

// Points standard output at `fd` for the life of the object, then back.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) { ::dup2(fd, STDOUT_FILENO); }
  ~StdoutTo() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
};

struct Surroundings {
  bool terminal;
  bool title_left_to_the_output;
  bool opens;
};

Surroundings with_stdout(int fd) {
  StdoutTo redirect(fd);
  return {output_is_terminal(), !set_console_title("Tarnholm Server"),
          opens_browser(browser_start())};
}

TEST(ConsoleTitle, IsAnEscapeSequenceOnlyForATerminal) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const Surroundings piped = with_stdout(pipe_fds[1]);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_FALSE(piped.terminal);
  EXPECT_FALSE(piped.title_left_to_the_output) << "a pipe or log must get no title sequence";

  const int file = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(file, 0);
  const Surroundings to_file = with_stdout(file);
  ::close(file);
  EXPECT_FALSE(to_file.terminal);
  EXPECT_FALSE(to_file.title_left_to_the_output);

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const Surroundings in_terminal = with_stdout(terminal);
  ::close(terminal);
  ::close(master);
  EXPECT_TRUE(in_terminal.terminal);
  EXPECT_TRUE(in_terminal.title_left_to_the_output);
  // No process here owns a window that closes with it: never a browser, terminal or not.
  EXPECT_FALSE(in_terminal.opens);
}

}  // namespace
}  // namespace tarnholm::platform
