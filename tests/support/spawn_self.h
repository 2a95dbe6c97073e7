// Starting this very test program again as a child process that runs one test, for tests that
// kill a job part-way and check what it left on disk. The child's job is named by an environment
// variable, so the child test knows it is the child and what to do.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Starts /proc/self/exe with `--gtest_filter=<test>` and the environment of this process, in
// which `variable` is set to `job` (whatever it held before is dropped). The child's standard
// output goes to /dev/null. Answers the child's process id, -1 when it could not be started.
inline pid_t SpawnSelf(const std::string& test, const std::string& variable, const std::string& job) {
  std::vector<std::string> env;
  const std::string assignment = variable + "=";
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(assignment, 0) != 0) env.push_back(*e);
  env.push_back(assignment + job);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=" + test;
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Kills a job at random points of its run until `kills` kills have landed inside it (at most
// 4 * kills attempts). `restore()` puts the files back before every child; `spawn()` starts one
// (a process id, or -1). One undisturbed run first, which must end well, times the job, and
// `whole()` looks at what it left. Each kill then comes at a random time between a fifth of that
// time and all of it, and `killed(attempt)` looks at what the killed child left. A child that
// finished before its kill says the job runs quicker now than when it was timed (the machine's
// load changes): the window shrinks, so that the kills keep landing inside the run. Stops at the
// first failure of the test. `*interrupted` counts the kills that landed inside the run. Call
// through ASSERT_NO_FATAL_FAILURE.
template <class Restore, class Spawn, class Whole, class Killed>
void KillAtRandomPoints(std::uint32_t seed, int kills, Restore restore, Spawn spawn, Whole whole, Killed killed,
                        int* interrupted) {
  *interrupted = 0;
  restore();
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t undisturbed = spawn();
  ASSERT_GT(undisturbed, 0);
  int status = 0;
  ASSERT_EQ(waitpid(undisturbed, &status, 0), undisturbed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  whole();

  std::mt19937 random(seed);
  long high = full.count();
  for (int attempt = 0; *interrupted < kills && attempt < 4 * kills; ++attempt) {
    std::uniform_int_distribution<long> at(high / 5, high);
    restore();
    const pid_t pid = spawn();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status))
      ++*interrupted;
    else
      high = std::max(5L, high * 3 / 4);
    killed(attempt);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace testsupport
