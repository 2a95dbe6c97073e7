// Other processes for the driver tests: the test program starts itself again with a job in the
// environment, and the job runs before GoogleTest does (child_jobs.cpp). A fresh program image
// shares nothing with the parent (no SQLite connection, no descriptors), as another station's
// program would. Other programs (the sqlite3 shell) are started the same way.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace drivertest {

inline constexpr const char* kChildJobVariable = "BRULVEK_DRIVER_TEST_JOB";

class Child {
 public:
  // Starts this program with `job` (see child_jobs.cpp) in the current folder.
  explicit Child(const std::string& job) { Start("/proc/self/exe", {}, job); }
  // Starts another program (`argv[0]` its path) in the current folder, with pipes to its
  // standard input and output.
  explicit Child(const std::vector<std::string>& argv) { Start(argv.at(0), argv, ""); }
  ~Child() {
    Kill();
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes `text` to the child's input; false when it cannot take it.
  bool Send(const std::string& text) {
    static const bool noSigpipe = (signal(SIGPIPE, SIG_IGN), true);  // a dead reader: false, not death
    (void)noSigpipe;
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(toChild_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  void Start(const std::string& program, const std::vector<std::string>& args, const std::string& job) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind(kChildJobVariable, 0) != 0) env.push_back(*e);
    if (!job.empty()) env.push_back(std::string(kChildJobVariable) + "=" + job);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = args.empty() ? std::vector<std::string>{program} : args;
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }

 public:

  // The next line the child writes (without the line break); "" when it ended first.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(fromChild_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  // Closing the child's input tells a holding job to let go.
  void Release() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }
  // Exit status of a child that ends within `timeout`; -1 otherwise.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

}  // namespace drivertest
