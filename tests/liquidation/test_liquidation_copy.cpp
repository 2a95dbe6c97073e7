// The copy of the liquidation files into a folder: whole and byte for byte, or not at all.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "liquidation/liquidation_copy.h"
#include "liquidation/liquidation_files.h"
#include "support/smtp_server.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using liquidation::CopyLiquidationFiles;
using liquidation::CopyResult;

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // before the caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // A directory is listed in no fixed order; sorting lets the tests compare whole lists, which
  // also reveals leftovers under other names.
  std::sort(out.begin(), out.end());
  return out;
}

class LiquidationCopy : public ::testing::Test {
 protected:
  // The destination stands beside the data folder, not inside it. Its name is built from folder_,
  // which therefore has to be declared first.
  LiquidationCopy() : destination_(folder_.path().string() + "-destino") {
    // Both patterns run through all 256 byte values in every 256 bytes, zeros and line ends
    // included, so a copy that treats them as text would show. The sizes are 76,800 and 23,040
    // bytes.
    for (int b = 0; b < 256 * 300; ++b) cabecera_ += static_cast<char>(b * 7);
    for (int b = 0; b < 256 * 90; ++b) detalle_ += static_cast<char>(b ^ 0x33);
    WriteBytes(liquidation::kCabeceraFileName, cabecera_);
    WriteBytes(liquidation::kDetalleFileName, detalle_);
    // The copy is refused without this mark. The contents are no database, and the completeness
    // check accepts them all the same.
    EXPECT_TRUE(liquidation::MarkLiquidationComplete("7", "2024"));
    fs::create_directory(destination_);
  }
  ~LiquidationCopy() override {
    std::error_code ec;
    // The read-only test takes the write permission away, and without it the folder's contents
    // could not be removed. The error codes keep the destructor from throwing.
    fs::permissions(destination_, fs::perms::owner_all, ec);
    fs::remove_all(destination_, ec);
  }

  testsupport::TempFolder folder_;
  fs::path destination_;
  std::string cabecera_, detalle_;
};

TEST_F(LiquidationCopy, BothFilesArriveByteForByteAndReplaceAnOlderCopy) {
  WriteBytes(destination_ / "Aexpfarm2.tps", "older month");
  WriteBytes(destination_ / "Aidfarma.TPS", "older month");
  const CopyResult r = CopyLiquidationFiles(destination_.string());
  ASSERT_TRUE(r.ok) << r.problem;
  // Compared inside EXPECT_TRUE so that a failure does not print thousands of raw bytes.
  EXPECT_TRUE(testsupport::ReadWholeFile(destination_ / "Aexpfarm2.tps") == cabecera_);
  EXPECT_TRUE(testsupport::ReadWholeFile(destination_ / "Aidfarma.TPS") == detalle_);
  // The exact list also shows that the mark is not copied along and that no temporary file
  // remains.
  EXPECT_EQ(Entries(destination_), (std::vector<std::string>{"Aexpfarm2.tps", "Aidfarma.TPS"}));
  // The copy is for others to read; the source is left as it was.
  EXPECT_EQ(fs::status(destination_ / "Aidfarma.TPS").permissions() & fs::perms::others_read, fs::perms::others_read);
  EXPECT_TRUE(liquidation::CheckLiquidationFiles().complete);
}

TEST_F(LiquidationCopy, AFolderThatCannotReceiveThemIsRefusedBeforeAnythingIsWritten) {
  WriteBytes(folder_.path() / "un-archivo", "x");
  // The text in says is the part of the message that tells which check refused the folder. The
  // data folder appears as ".", by its path and with a slash at the end, so comparing plain text
  // would not be enough.
  const struct {
    std::string destination;
    const char* says;
  } cases[] = {
      {"", "Elija la carpeta"},
      {"   ", "Elija la carpeta"},
      {".", "carpeta de los datos"},
      {folder_.path().string(), "carpeta de los datos"},
      {folder_.path().string() + "/", "carpeta de los datos"},
      {(destination_ / "no-existe").string(), "no existe"},
      {(folder_.path() / "un-archivo").string(), "no es una carpeta"},
  };
  for (const auto& c : cases) {
    const CopyResult r = CopyLiquidationFiles(c.destination);
    EXPECT_FALSE(r.ok) << c.destination;
    EXPECT_NE(r.problem.find(c.says), std::string::npos) << c.destination << ": " << r.problem;
  }
  EXPECT_TRUE(Entries(destination_).empty());
  // Matters most for the cases where the destination is the data folder itself: opening the target
  // for writing would have emptied the source.
  EXPECT_TRUE(testsupport::ReadWholeFile(liquidation::kCabeceraFileName) == cabecera_);
}

TEST_F(LiquidationCopy, FilesOfAnUnfinishedExportAreNotCopied) {
  ASSERT_TRUE(liquidation::MarkLiquidationIncomplete());
  const CopyResult r = CopyLiquidationFiles(destination_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.problem.find("no están completos"), std::string::npos) << r.problem;
  EXPECT_TRUE(Entries(destination_).empty());
}

// A folder the program may not write into (a write-protected stick). Root writes anywhere, so a
// root run makes the copy as an ordinary user.
TEST_F(LiquidationCopy, AReadOnlyFolderIsReportedAndKeepsWhatItHeld) {
  WriteBytes(destination_ / "Aidfarma.TPS", "older month");
  fs::permissions(destination_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const bool root = geteuid() == 0;
  if (root) {
    // The ordinary user must be able to enter the data folder and read it; otherwise the copy
    // would fail for a reason other than the one tested.
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // Changes the effective user alone, which leaves the way back to root open. If it fails the
    // test stops, since root could write and the copy would succeed.
    ASSERT_EQ(seteuid(65534), 0);
  }
  const CopyResult r = CopyLiquidationFiles(destination_.string());
  if (root) {
    // Back to root before the checks, because the destructor has to change and remove folders that
    // root owns.
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.problem.find("Aidfarma.TPS"), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find(std::strerror(EACCES)), std::string::npos) << r.problem;
  EXPECT_EQ(Entries(destination_), std::vector<std::string>{"Aidfarma.TPS"});
  EXPECT_EQ(testsupport::ReadWholeFile(destination_ / "Aidfarma.TPS"), "older month");
}

// Aexpfarm2.tps cannot take its place (a folder of that name is in the way) after Aidfarma.TPS
// was written: the lines do not stay behind without their prescriptions.
TEST_F(LiquidationCopy, WhenTheSecondFileFailsTheFirstDoesNotStayBehind) {
  fs::create_directory(destination_ / "Aexpfarm2.tps");
  // A file inside keeps the folder from being removed as an empty one to make room.
  WriteBytes(destination_ / "Aexpfarm2.tps" / "dentro", "x");
  const CopyResult r = CopyLiquidationFiles(destination_.string());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.problem.find("Aexpfarm2.tps"), std::string::npos) << r.problem;
  // Just the obstacle is left: Aidfarma.TPS has been taken away again, and nothing lies there
  // under a temporary name.
  EXPECT_EQ(Entries(destination_), std::vector<std::string>{"Aexpfarm2.tps"});
}

}  // namespace
