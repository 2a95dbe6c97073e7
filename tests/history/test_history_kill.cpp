// A move to history and its way back killed (SIGKILL) at random points: afterwards every record
// of the month is in exactly one of its two files with all its fields, records of other months
// are untouched, every file passes SQLite's integrity check, and the move run again completes.
//
// The killed process is this test program started again with a job in its environment; the
// job runs the two steps of the move (or of the way back) through the process frame under the
// scripted presenter, with its real timer, as the history window would.
#include <algorithm>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_test_support.h"
#include "history/history_test_support.h"
#include "history/moves.h"
#include "support/spawn_self.h"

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

pid_t Spawn(const std::string& job) { return testsupport::SpawnSelf("HistoryKillChild.Run", kJobVariable, job); }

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
    int interrupted = 0;
    ASSERT_NO_FATAL_FAILURE(testsupport::KillAtRandomPoints(
        12345, kKillsPerDirection, [&] { RestoreFrom(tag); }, [&] { return Spawn(job); }, [] {},
        [&](int attempt) {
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
        },
        &interrupted));
    if (HasFailure()) return;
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
