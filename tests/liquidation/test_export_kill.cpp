// A liquidation killed (SIGKILL) at random points of its export: afterwards the working files
// hold exactly what they held before, both liquidation files open and pass SQLite's integrity
// check, they are marked complete only when they hold a whole month (the earlier one, when the
// kill came before anything was touched), and a new liquidation produces the whole month.
//
// The killed process is this test program started again with a job in its environment; the
// job runs the emptying, both export steps and the mark through the process frame under the
// scripted presenter, with its real timer, as the month chooser would.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frame_test_support.h"
#include "liquidation/export.h"
#include "liquidation/liquidation_files.h"
#include "liquidation/liquidation_test_support.h"
#include "support/spawn_self.h"

namespace {

using liquidation_test::FileId;
using liquidation_test::Rows;
using liquidation_test::RxRow;

constexpr const char* kJobVariable = "BRULVEK_LIQUIDATION_KILL_JOB";
constexpr const char* kMes = "5";
constexpr const char* kEarlierMes = "4";
constexpr const char* kAno = "2024";
constexpr int kKills = 20;

// The child's side: one liquidation of the month in the current folder.
TEST(LiquidationKillChild, Run) {
  if (std::getenv(kJobVariable) == nullptr) GTEST_SKIP() << "runs only as the killed child of LiquidationKill";
  view::scripted::ScriptedPresenter ui(std::chrono::seconds(60));
  abc::GlobalIniManager().Init(".\\brulvek.INI");
  ui.WaitThreadEnd(ui.Start([] {
    if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();  // the main routine's part
    liquidation::GenerateLiquidation(app::RunMonth{kMes, kAno});
  }));
}

pid_t Spawn() { return testsupport::SpawnSelf("LiquidationKillChild.Run", kJobVariable, "export"); }

// The four files and the mark, as a set saved aside and put back.
const std::vector<std::string>& SavedFiles() {
  static const std::vector<std::string> files = {
      dictionary::CabeceraDecl().diskName, dictionary::DetalleDecl().diskName, liquidation::kCabeceraFileName,
      liquidation::kDetalleFileName, liquidation::kMarkFileName};
  return files;
}

void Save() {
  std::filesystem::create_directory("saved");
  for (const std::string& f : SavedFiles())
    std::filesystem::copy_file(f, "saved/" + f, std::filesystem::copy_options::overwrite_existing);
}

void Restore() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && (name.rfind(".brulvek-", 0) == 0 || name.find("-journal") != std::string::npos ||
                                    name.rfind(liquidation::kMarkFileName, 0) == 0))
      std::filesystem::remove(entry.path());
  }
  for (const std::string& f : SavedFiles())
    std::filesystem::copy_file("saved/" + f, f, std::filesystem::copy_options::overwrite_existing);
}

class LiquidationKill : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    std::vector<RxRow> rows;
    rt::LONG control = 1;
    for (const char* mes : {kEarlierMes, kMes, "6"})
      for (int i = 0; i < 200; ++i, ++control)
        rows.push_back({control, 1000 + control, static_cast<rt::BYTE>(1 + control % 60), mes, kAno, {{1}, {2}, {3}}});
    liquidation_test::Write(rows);
    headers_ = liquidation_test::Read(FileId::Cabecera);
    lines_ = liquidation_test::Read(FileId::Detalle);
    // The earlier month's liquidation stands when each export starts.
    Liquidate(kEarlierMes);
    ASSERT_EQ(liquidation::CheckLiquidationFiles().month, kEarlierMes);
    Save();
  }

  void Liquidate(const char* mes) {
    Run([mes] {
      EXPECT_EQ(liquidation::GenerateLiquidation(app::RunMonth{mes, kAno}), liquidation::LiquidationEnd::Complete);
    });
  }

  // The liquidation files hold `mes` whole.
  void ExpectLiquidationOf(const char* mes, const std::string& where) {
    SCOPED_TRACE(where);
    bool present = false;
    EXPECT_EQ(liquidation_test::Read(FileId::A_Cabecera, &present),
              liquidation_test::ExpectedRows(headers_, mes, kAno, false));
    EXPECT_TRUE(present);
    EXPECT_EQ(liquidation_test::Read(FileId::A_DETALLE, &present), liquidation_test::ExpectedRows(lines_, mes, kAno, true));
    EXPECT_TRUE(present);
  }

  // After a kill: working files untouched, liquidation files sound, and complete only when whole.
  // Answers whether the kill left an unfinished liquidation.
  bool ExpectSound(const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(liquidation_test::Read(FileId::Cabecera), headers_);
    EXPECT_EQ(liquidation_test::Read(FileId::Detalle), lines_);
    bool present = false;
    liquidation_test::Read(FileId::A_Cabecera, &present);  // opens it and checks its integrity
    EXPECT_TRUE(present);
    liquidation_test::Read(FileId::A_DETALLE, &present);
    EXPECT_TRUE(present);
    const liquidation::LiquidationState state = liquidation::CheckLiquidationFiles();
    if (!state.complete) return true;
    EXPECT_TRUE(state.month == kMes || state.month == kEarlierMes) << state.month;
    ExpectLiquidationOf(state.month.c_str(), where + ", marked complete for " + state.month);
    return false;
  }

  Rows headers_, lines_;
};

TEST_F(LiquidationKill, AnExportKilledAtRandomPointsLeavesNothingHalfDoneMarkedComplete) {
  int interrupted = 0, unfinished = 0;
  ASSERT_NO_FATAL_FAILURE(testsupport::KillAtRandomPoints(
      4242, kKills, Restore, Spawn,
      [&] {
        ExpectLiquidationOf(kMes, "undisturbed child");
        EXPECT_EQ(liquidation::CheckLiquidationFiles().month, kMes);
      },
      [&](int attempt) {
        const std::string round = "attempt " + std::to_string(attempt);
        if (ExpectSound("killed, " + round)) ++unfinished;
        Liquidate(kMes);
        ExpectLiquidationOf(kMes, "run again, " + round);
        EXPECT_EQ(liquidation::CheckLiquidationFiles().month, kMes);
      },
      &interrupted));
  if (HasFailure()) return;
  EXPECT_GE(interrupted, kKills) << "kills that landed inside the run";
  EXPECT_GT(unfinished, 0) << "no kill landed between the emptying and the mark";
}

}  // namespace
