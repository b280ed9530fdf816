// Runs the real server binary (TARNHOLM_SERVER_BINARY) for a test: a temporary working
// directory, stdout and stderr captured to files, a client for 127.0.0.1:5050, and a clean stop.
// The binary always listens on port 5050, so every RealServer holds an exclusive lock on
// /tmp/tarnholm-5050.lock for its whole life: test programs running side by side take turns.
// The server ends with the test program however that ends (an abort or a sanitizer report
// included), so none is left holding the port or its data.
// One object per test, used from the test's thread.
#pragma once
#include <fcntl.h>
#include <signal.h>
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

inline void write_text(const fs::path& path, std::string_view text) {
  testing_support::write_file(path, text);
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

class PortLock {
 public:
  PortLock() {
    fd_ = ::open("/tmp/tarnholm-5050.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock port 5050");
  }
  ~PortLock() { ::close(fd_); }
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
  };

  RealServer() : RealServer(Options{}) {}
  explicit RealServer(Options options) : options_(std::move(options)) {
    fs::create_directories(workdir());
    if (options_.copy_resources) copy_shipped_resources(workdir());
  }

  ~RealServer() { stop(); }
  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  // The server's working directory (its resource root too, unless the env says otherwise).
  fs::path workdir() const { return root_ / "work"; }
  std::string out() const { return read_text(root_ / "stdout.txt"); }
  std::string err() const { return read_text(root_ / "stderr.txt"); }

  // Starts the binary. True once it serves; false when it ended first (see exit_status()).
  bool start(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    launch();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      // The notice comes after the port was bound, so the answering port is this process's.
      if (out().find(" * Running on ") != std::string::npos) return true;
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
    const std::string binary = TARNHOLM_SERVER_BINARY;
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
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Killed when the thread that started it ends; a parent already gone means now.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(binary.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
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
  std::optional<int> exit_status_;
};

}  // namespace tarnholm::test_support
