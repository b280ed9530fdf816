// Runs the real server binary (TARNHOLM_SERVER_BINARY; the test server TARNHOLM_TEST_SERVER_BINARY
// when the test gives a TARNHOLM_TEST_* setting) for a test: a temporary working
// directory, stdout and stderr captured to files (or stdout on a terminal the test holds), a
// client for 127.0.0.1:5050, and a clean stop.
// The binary always listens on port 5050. CTest runs the programs that start it each in a network
// namespace of its own (tests/support/own-network), so they run side by side; a program run
// outside one holds an exclusive lock on /tmp/tarnholm-5050.lock for each RealServer's life and
// takes turns with every other such program on the machine.
// The server ends with the test program however that ends (an abort or a sanitizer report
// included), so none is left holding the port or its data.
// One object per test, used from the test's thread.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_client.hpp"
#include "support/temp_folder.hpp"

namespace tarnholm::test_support {

namespace fs = std::filesystem;

inline constexpr int kServerPort = 5050;

// A small current save of the village "e2e" with one map named "Home", for tests that need one
// village in the saves folder.
inline constexpr const char* kE2eSave = R"({"version": "0.04a",
  "playerInfo": {"pid": "e2e", "map_names": ["Home"], "default_map": 0, "pic": "", "cash": 10},
  "maps": [{"items": [], "coins": 0, "wood": 0, "stone": 0, "food": 0, "xp": 0, "level": 1,
            "expansions": []}],
  "privateState": {"gifts": []}})";

inline void write_text(const fs::path& path, std::string_view text) {
  testing_support::write_file(path, text);
}

using testing_support::read_file;

// The smallest current save of the village `pid`, as a player's first save looks.
inline std::string small_save(std::string_view pid) {
  return R"({"version": "0.04a", "playerInfo": {"pid": ")" + std::string(pid) +
         R"(", "map_names": ["Home"], "default_map": 0, "pic": "", "cash": 10},
  "maps": [{"items": [], "coins": 0, "wood": 0, "stone": 0, "food": 0, "xp": 0, "level": 1,
            "expansions": []}],
  "privateState": {"gifts": []}})";
}

// Copies the repository's resources/ into `dest`, without the player's own folders (saves,
// mods), which belong to whoever ran ./scripts/run there.
inline void copy_shipped_resources(const fs::path& dest) {
  const fs::path source = fs::path(TARNHOLM_SOURCE_DIR) / "resources";
  fs::create_directories(dest);
  for (const auto& entry : fs::directory_iterator(source)) {
    const auto name = entry.path().filename();
    if (name == "saves" || name == "mods") continue;
    fs::copy(entry.path(), dest / name, fs::copy_options::recursive);
  }
}

// Port 5050 taken in turns with every other test program on this machine, unless this one runs
// in a network namespace of its own (tests/support/own-network), where the port is its alone.
class PortLock {
 public:
  PortLock() {
    if (const char* own = std::getenv("TARNHOLM_TEST_OWN_NETWORK"); own && std::string(own) == "1")
      return;
    fd_ = ::open("/tmp/tarnholm-5050.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock port 5050");
  }
  ~PortLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int fd_ = -1;
};

class RealServer {
 public:
  struct Options {
    bool copy_resources = true;  // false: the caller builds the tree in workdir()
    std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
    std::vector<std::string> args{};                       // command-line arguments
    bool console_terminal = false;  // stdout is a pseudo-terminal the test reads (or does not)
    std::string binary{};           // another copy of the program; empty: the one built
  };

  // Whether the environment given holds a setting only the test server reads (TARNHOLM_TEST_*):
  // that server is started instead of the players' one (tests/support/test_server_parts.cpp).
  bool wants_test_server() const {
    for (const auto& [key, value] : options_.env) {
      if (key.starts_with("TARNHOLM_TEST_")) return true;
    }
    return false;
  }

  RealServer() : RealServer(Options{}) {}
  explicit RealServer(Options options) : options_(std::move(options)) {
    fs::create_directories(workdir());
    if (options_.copy_resources) copy_shipped_resources(workdir());
  }

  ~RealServer() {
    stop();
    if (terminal_ >= 0) ::close(terminal_);
  }
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  // The server's working directory (its resource root too, unless the env says otherwise).
  fs::path workdir() const { return root_ / "work"; }
  // The server's console output so far. Its lines are written by a thread of their own, a
  // moment after the request that made them was answered: read once the file has stopped
  // growing for a while.
  std::string out() const { return settled_text(root_ / "stdout.txt"); }
  std::string err() const { return settled_text(root_ / "stderr.txt"); }

  // The terminal's side the test holds (Options::console_terminal): reading it lets the
  // server's console go on, writing Ctrl+S (\x13) to it pauses it, Ctrl+Q (\x11) resumes it.
  int terminal() const { return terminal_; }

  // Reads the terminal until `text` has come (true) or `timeout` has passed; adds to `seen`.
  bool read_terminal_until(std::string& seen, std::string_view text,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (seen.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{terminal_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(terminal_, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Starts the binary. True once it serves; false when it ended first (see exit_status()).
  bool start(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    launch();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string seen;
    while (std::chrono::steady_clock::now() < deadline) {
      // The notice comes after the port was bound, so the answering port is this process's.
      if (options_.console_terminal) {
        if (read_terminal_until(seen, " * Running on ", std::chrono::milliseconds(20))) return true;
      } else if (read_file(root_ / "stdout.txt").find(" * Running on ") != std::string::npos) {
        return true;
      }
      if (reap(false)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
  }

  // Waits for a process that is expected to end by itself; kills it after `timeout`.
  std::optional<int> wait_for_exit(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (reap(false)) return exit_status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return std::nullopt;
  }

  // The running process's id (-1 when none runs), for reading its figures in /proc.
  pid_t pid() const { return pid_; }

  // The exit code of a process that ended by itself; -signal when a signal ended it.
  std::optional<int> exit_status() const { return exit_status_; }

  HttpClient client() const { return HttpClient("127.0.0.1", kServerPort); }

  // Sends `sig` to the running process (a stop by Ctrl+C or by the system).
  void send_signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Ends the process as kill -9 does, at once, and collects it.
  void kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(true);
  }

  // SIGTERM, then SIGKILL if the process has not ended within a few seconds.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (reap(false)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    reap(true);
  }

 private:
  void launch() {
    if (pid_ > 0) throw std::runtime_error("the server is already running");
    exit_status_.reset();
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      bool overridden = entry.starts_with("TARNHOLM_RESOURCE_ROOT=");
      for (const auto& [k, v] : options_.env) overridden |= entry.starts_with(k + "=");
      if (!overridden) env_text.emplace_back(entry);
    }
    for (const auto& [k, v] : options_.env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string binary = !options_.binary.empty() ? options_.binary
                               : wants_test_server()    ? TARNHOLM_TEST_SERVER_BINARY
                                                        : TARNHOLM_SERVER_BINARY;
    const std::string dir = workdir().string();
    const std::string out_path = (root_ / "stdout.txt").string();
    const std::string err_path = (root_ / "stderr.txt").string();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& arg : options_.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // A restart must not find the previous run's " * Running on " line before the child has
    // truncated the file.
    std::error_code ec;
    fs::remove(root_ / "stdout.txt", ec);
    const pid_t parent = ::getpid();
    std::string terminal_path;
    if (options_.console_terminal && terminal_ < 0) {
      terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
      }
    }
    if (terminal_ >= 0) terminal_path = ::ptsname(terminal_);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Killed when the thread that started it ends; a parent already gone means now.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
      int in = ::open("/dev/null", O_RDONLY);
      int out = terminal_path.empty() ? ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                      : ::open(terminal_path.c_str(), O_RDWR | O_NOCTTY);
      int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(binary.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }

  static std::string settled_text(const fs::path& path) {
    std::string text = read_file(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int quiet = 0; quiet < 5 && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::string again = read_file(path);
      quiet = again.size() == text.size() ? quiet + 1 : 0;
      text = std::move(again);
    }
    return text;
  }

  // Collects the child's status; true when it has ended.
  bool reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == 0) return false;
    if (r == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    pid_ = -1;
    return true;
  }

  PortLock lock_;
  Options options_;
  // Kept when TARNHOLM_KEEP_TEST_DIRS is set, with the server's output.
  testing_support::TempFolder folder_{"tarnholm-real-"};
  const fs::path root_ = folder_.path();
  pid_t pid_ = -1;
  int terminal_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace tarnholm::test_support
