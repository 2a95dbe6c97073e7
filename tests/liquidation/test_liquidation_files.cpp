// The completeness mark of the two liquidation files: what the closing window and the e-mail
// rely on to refuse files whose export did not finish.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "liquidation/liquidation_files.h"
#include "support/temp_folder.h"

namespace {

using liquidation::CheckLiquidationFiles;
using liquidation::LiquidationState;

// Exercises the completeness mark on real files: a test writes the two export files into the
// fixture's temporary folder, marks them with a month and year, then alters or removes something
// and reads the state CheckLiquidationFiles gives back. The files are named relative to the
// current folder, so the fixture's folder_ has to be in place before they are written.
void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class LiquidationMark : public ::testing::Test {
 protected:
  // Truncates and rewrites both files to the same known bytes, so a second call undoes whatever an
  // earlier change did to them.
  void WriteBoth() {
    WriteFile(liquidation::kCabeceraFileName, "prescriptions of the month");
    WriteFile(liquidation::kDetalleFileName, "their lines");
  }
  testsupport::TempFolder folder_;
};

TEST_F(LiquidationMark, PathsAreTheTwoFilesOfTheCurrentFolderInOrder) {
  const auto paths = liquidation::LiquidationFilePaths();
  EXPECT_EQ(paths[0], (std::filesystem::current_path() / "Aexpfarm2.tps").string());
  EXPECT_EQ(paths[1], (std::filesystem::current_path() / "Aidfarma.TPS").string());
}

TEST_F(LiquidationMark, CompleteAfterTheMarkAndUntilAFileChanges) {
  WriteBoth();
  ASSERT_TRUE(liquidation::MarkLiquidationComplete("7", "2024"));
  LiquidationState s = CheckLiquidationFiles();
  EXPECT_TRUE(s.complete) << s.problem;
  EXPECT_EQ(s.month, "7");
  EXPECT_EQ(s.year, "2024");
  EXPECT_TRUE(s.problem.empty());
  // Only the mark is left beside the files: no temporary name.
  EXPECT_EQ(folder_.Entries(), (std::vector<std::string>{".Aliquidacion.completa", "Aexpfarm2.tps", "Aidfarma.TPS"}));
}

// Every way the files can stop being the marked month, and the file the message names.
TEST_F(LiquidationMark, AnyChangeAfterTheMarkMakesThemIncomplete) {
  struct Case {
    const char* what;
    void (*change)();
    const char* named;  // file the message names, "" none
  };
  // The first change keeps the length, "their lines" and "their linez" both being 11 bytes, so
  // comparing sizes alone would miss it; the content has to count.
  const Case cases[] = {
      {"same size, other bytes", [] { WriteFile(liquidation::kDetalleFileName, "their linez"); }, "Aidfarma.TPS"},
      {"grown", [] { WriteFile(liquidation::kCabeceraFileName, "prescriptions of the month!"); }, "Aexpfarm2.tps"},
      {"emptied", [] { WriteFile(liquidation::kCabeceraFileName, ""); }, "Aexpfarm2.tps"},
      {"removed", [] { std::filesystem::remove(liquidation::kDetalleFileName); }, "Aidfarma.TPS"},
      {"mark cut short", [] {
         std::string text;
         {
           std::ifstream in(liquidation::kMarkFileName, std::ios::binary);
           text.assign(std::istreambuf_iterator<char>(in), {});
         }
         // Drops the last four bytes. The mark must be at least that long: on a shorter one the
         // unsigned subtraction wraps and substr returns the text uncut.
         WriteFile(liquidation::kMarkFileName, text.substr(0, text.size() - 4));
       }, ""},
      {"mark removed", [] { ASSERT_TRUE(liquidation::MarkLiquidationIncomplete()); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Files and mark are made anew on each pass, because the previous change may have removed one
    // of them. The check before the change shows that the change alone causes the refusal.
    WriteBoth();
    ASSERT_TRUE(liquidation::MarkLiquidationComplete("12", "2025"));
    ASSERT_TRUE(CheckLiquidationFiles().complete);
    c.change();
    const LiquidationState s = CheckLiquidationFiles();
    EXPECT_FALSE(s.complete);
    EXPECT_TRUE(s.month.empty());
    EXPECT_NE(s.problem.find("Genere la liquidación"), std::string::npos) << s.problem;
    // An empty name starts with the terminating zero, so the two mark cases skip this check:
    // neither data file was touched there.
    if (*c.named) {
      EXPECT_NE(s.problem.find(c.named), std::string::npos) << s.problem;
    }
  }
}

TEST_F(LiquidationMark, NoMarkSaysWhetherAnExportWasLeftUnfinishedOrNeverMade) {
  LiquidationState s = CheckLiquidationFiles();
  EXPECT_FALSE(s.complete);
  EXPECT_EQ(s.problem, "Todavía no se generó ninguna liquidación.|Genere la liquidación antes de enviarla.");
  // The folder still has no mark; the presence of the files alone turns the answer from never
  // generated to an export that did not finish.
  WriteBoth();
  s = CheckLiquidationFiles();
  EXPECT_FALSE(s.complete);
  EXPECT_EQ(s.problem,
            "Los archivos de la liquidación no están completos: la última exportación no terminó.|"
            "Genere la liquidación de nuevo antes de enviarla.");
}

TEST_F(LiquidationMark, MarkingIncompleteTwiceOrWithoutAMarkSucceedsAndClearsALeftoverTemporary) {
  WriteFile(std::string(liquidation::kMarkFileName) + ".tmp", "half a mark");
  EXPECT_TRUE(liquidation::MarkLiquidationIncomplete());
  EXPECT_TRUE(liquidation::MarkLiquidationIncomplete());
  EXPECT_EQ(folder_.Entries(), std::vector<std::string>{});
}

TEST_F(LiquidationMark, CannotMarkMissingFilesOrAMonthOfSeveralLines) {
  WriteFile(liquidation::kCabeceraFileName, "only one");
  EXPECT_FALSE(liquidation::MarkLiquidationComplete("7", "2024"));
  WriteBoth();
  // Both files exist now, so the line break in the month is the one reason left to refuse.
  EXPECT_FALSE(liquidation::MarkLiquidationComplete("7\nano 1999", "2024"));
  EXPECT_FALSE(CheckLiquidationFiles().complete);
  // A month with an inner blank is kept as it is.
  ASSERT_TRUE(liquidation::MarkLiquidationComplete("1 2", "2024"));
  EXPECT_EQ(CheckLiquidationFiles().month, "1 2");
}

}  // namespace
