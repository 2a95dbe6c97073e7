// A move to history and its way back killed (SIGKILL) at random points: afterwards every record
// of the month is in exactly one of its two files with all its fields, records of other months
// are untouched, every file passes SQLite's integrity check, and the move run again completes.
//
// The killed process is this test program started again with a job in its environment; the
// job runs the two steps of the move (or of the way back) through the process frame under the
// scripted presenter, with its real timer, as the history window would.
#include <algorithm>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_test_support.h"
#include "history/history_test_support.h"
#include "history/moves.h"

extern char** environ;

namespace {

using history_test::FourFiles;
using history_test::RxRow;
using history_test::Snapshot;

constexpr const char* kJobVariable = "BRULVEK_HISTORY_KILL_JOB";
constexpr const char* kMes = "5";
constexpr const char* kAno = "2024";
constexpr int kKillsPerDirection = 20;

app::RunMonth TheMonth() { return app::RunMonth{kMes, kAno}; }

// The child's side: runs the job in the current folder and returns.
TEST(HistoryKillChild, Run) {
  const char* job = std::getenv(kJobVariable);
  if (job == nullptr) GTEST_SKIP() << "runs only as the killed child of HistoryKill";
  view::scripted::ScriptedPresenter ui(std::chrono::seconds(60));
  abc::GlobalIniManager().Init(".\\brulvek.INI");
  const bool toHistory = std::string(job) == "move";
  ui.WaitThreadEnd(ui.Start([toHistory] {
    if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();  // the main routine's part
    if (toHistory)
      history::MoveToHistory(TheMonth());
    else
      history::BringBackFromHistory(TheMonth());
  }));
}

pid_t Spawn(const std::string& job) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(kJobVariable, 0) != 0) env.push_back(*e);
  env.push_back(std::string(kJobVariable) + "=" + job);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=HistoryKillChild.Run";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

const std::vector<std::string>& DiskFiles() {
  static const std::vector<std::string> files = {
      dictionary::CabeceraDecl().diskName, dictionary::DetalleDecl().diskName,
      dictionary::HISTORICO_CABECERADecl().diskName, dictionary::HISTORICO_DETALLEDecl().diskName};
  return files;
}

void SaveAs(const std::string& tag) {
  for (const std::string& f : DiskFiles())
    std::filesystem::copy_file(f, tag + "-" + f, std::filesystem::copy_options::overwrite_existing);
}

void RestoreFrom(const std::string& tag) {
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind(".brulvek-", 0) == 0 ||
        entry.path().extension() == ".tps-journal" || entry.path().extension() == ".TPS-journal")
      std::filesystem::remove(entry.path());
  for (const std::string& f : DiskFiles())
    std::filesystem::copy_file(tag + "-" + f, f, std::filesystem::copy_options::overwrite_existing);
}

class HistoryKill : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    std::vector<RxRow> rows;
    rt::LONG control = 1;
    for (const char* mes : {"4", kMes, "6"})
      for (int i = 0; i < 200; ++i, ++control)
        rows.push_back({control, 1000 + control, mes, kAno,
                        {{nullptr, static_cast<rt::ULONG>(1)}, {nullptr, 2}, {nullptr, 3}}});
    history_test::Write(rows);
    // Empty history files, so the pristine state has all four.
    history_test::Write({}, dictionary::FileId::HISTORICO_CABECERA, dictionary::FileId::HISTORICO_DETALLE);
    original_ = FourFiles::Take();
    SaveAs("working");
  }

  void RunInProcess(bool toHistory) {
    Run([toHistory] {
      const history::MoveTally t =
          toHistory ? history::MoveToHistory(TheMonth()) : history::BringBackFromHistory(TheMonth());
      EXPECT_TRUE(t.clean());
    });
  }

  // Every record of the month in exactly one of its two files, unchanged; the others untouched.
  void ExpectWhole(const FourFiles& now, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(history_test::Union(history_test::Filter(now.cabecera, kMes, kAno, true), now.hcabecera),
              history_test::Filter(original_.cabecera, kMes, kAno, true));
    EXPECT_EQ(history_test::Union(history_test::Filter(now.detalle, kMes, kAno, true), now.hdetalle),
              history_test::Filter(original_.detalle, kMes, kAno, true));
    EXPECT_EQ(history_test::Filter(now.cabecera, kMes, kAno, false),
              history_test::Filter(original_.cabecera, kMes, kAno, false));
    EXPECT_EQ(history_test::Filter(now.detalle, kMes, kAno, false),
              history_test::Filter(original_.detalle, kMes, kAno, false));
  }

  // Kills `job` at random points, each time from the state saved under `tag`, checks the files
  // and completes the move in this process.
  void KillAtRandomPoints(const std::string& job, const std::string& tag) {
    // How long an undisturbed child takes, to spread the kills over its run.
    RestoreFrom(tag);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t whole = Spawn(job);
    ASSERT_GT(whole, 0);
    int status = 0;
    ASSERT_EQ(waitpid(whole, &status, 0), whole);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

    // A kill that comes after the child has finished says the run is quicker now than when it
    // was timed (the machine's load changes): the window of kill times shrinks, so that the
    // kills keep landing inside the run however busy the machine is.
    std::mt19937 random(12345);
    long high = full.count();
    int interrupted = 0;
    for (int attempt = 0; interrupted < kKillsPerDirection && attempt < 4 * kKillsPerDirection; ++attempt) {
      std::uniform_int_distribution<long> at(high / 5, high);
      RestoreFrom(tag);
      const pid_t pid = Spawn(job);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
      kill(pid, SIGKILL);
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      if (WIFSIGNALED(status))
        ++interrupted;
      else
        high = std::max(5L, high * 3 / 4);
      const std::string round = " attempt " + std::to_string(attempt);
      ExpectWhole(FourFiles::Take(), job + " killed," + round);
      RunInProcess(job == "move");
      const FourFiles done = FourFiles::Take();
      ExpectWhole(done, job + " run again," + round);
      if (job == "move") {
        EXPECT_EQ(done.hcabecera, history_test::Filter(original_.cabecera, kMes, kAno, true));
        EXPECT_EQ(done.hdetalle, history_test::Filter(original_.detalle, kMes, kAno, true));
      } else {
        EXPECT_EQ(done.cabecera, original_.cabecera);
        EXPECT_EQ(done.detalle, original_.detalle);
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GE(interrupted, kKillsPerDirection) << "kills that landed inside the run";
  }

  FourFiles original_;
};

TEST_F(HistoryKill, AMoveAndAWayBackKilledAtRandomPointsLoseNothing) {
  KillAtRandomPoints("move", "working");
  RestoreFrom("working");
  RunInProcess(true);
  SaveAs("moved");
  KillAtRandomPoints("back", "moved");
}

}  // namespace
