// The data files as stock SQLite tools see them: Debian's sqlite3 shell queries, checks, vacuums,
// dumps and reloads files the program wrote, and the program opens what the shell made.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"
#include "platform/rt/codepage.h"

namespace {

using dictionary::MedicineLineExportRecord;
using dictionary::PrescriptionExportRecord;
using driver::Access;
using driver::File;
using drivertest::CreateAndOpen;
using drivertest::Item;
using drivertest::ItemDecl;
using drivertest::MakeItem;
using drivertest::TempFolder;

constexpr const char* kShell = "/usr/bin/sqlite3";

// Runs the shell on `db` with `input` and gives its output (standard error included).
std::string Shell(const std::string& db, const std::string& input) {
  drivertest::WriteAll("shell-input.sql", input);
  const std::string cmd = std::string(kShell) + " -batch '" + db + "' < shell-input.sql 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "<popen failed>";
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  unlink("shell-input.sql");
  return out;
}

// The two liquidation files of two months, written by the program.
class OutsideTools : public ::testing::Test {
 protected:
  TempFolder folder;

  void SetUp() override {
    ASSERT_EQ(::access(kShell, X_OK), 0) << "the sqlite3 shell is missing: run scripts/install-deps";
    PrescriptionExportRecord p;
    MedicineLineExportRecord l;
    File cab(dictionary::A_CabeceraDecl(), &p), det(dictionary::A_DETALLEDecl(), &l);
    ASSERT_TRUE(CreateAndOpen(cab)) << cab.fileErrorText();
    ASSERT_TRUE(CreateAndOpen(det)) << det.fileErrorText();
    struct Row {
      int receta;
      const char* regio;
      const char* afiliado;
      const char* mes;
      long long total;  // hundredths
    };
    const Row rows[] = {
        {101, "7", "\xD1u 44", "3", 123457},      // "Ñu 44"
        {102, "7", "nube 12", "3", 10},
        {103, "12", "\xF1" "and\xFA 3", "3", 99999999},  // "ñandú 3"
        {104, "7", "ABC", "4", 500},
    };
    for (const Row& r : rows) {
      p.clear();
      p.N_RECETA = r.receta;
      p.REGIO = r.regio;
      p.AFILIADO = r.afiliado;
      p.MES = r.mes;
      p.ANO = "2024";
      p.CANTIDAD_REMEDIOS = 1;
      p.IMPORT_TOTAL.setHundredths(r.total);
      ASSERT_TRUE(cab.Add()) << cab.fileErrorText();
      l = {};
      l.N_RECETA = r.receta;
      l.REGIO = r.regio;
      l.MES = r.mes;
      l.ANO = "2024";
      l.TROQUEL = 5000 + static_cast<rt::ULONG>(r.receta);
      l.NOMBRE_P = "Producto";
      l.CANTIDAD = 1;
      l.AC_BRULVEK.setHundredths(r.total / 10);
      ASSERT_TRUE(det.Add()) << det.fileErrorText();
    }
  }
};

TEST_F(OutsideTools, TheShellSelectsAMonthOrdersJoinsAndSumsTheLiquidationFiles) {
  EXPECT_EQ(Shell("Aexpfarm2.tps",
                  "SELECT N_RECETA, REGIO, AFILIADO, IMPORT_TOTAL FROM A_Cabecera "
                  "WHERE MES='3' AND ANO='2024' ORDER BY AFILIADO;"),
            "102|7|nube 12|0.1\n" + rt::Cp1252ToUtf8("101|7|\xD1u 44|1234.57\n103|12|\xF1" "and\xFA 3|999999.99\n"));
  EXPECT_EQ(Shell("Aexpfarm2.tps", "SELECT count(*), SUM(IMPORT_TOTAL) FROM A_Cabecera WHERE REGIO='7';"),
            "3|1239.67\n");
  EXPECT_EQ(Shell("Aexpfarm2.tps",
                  "ATTACH 'Aidfarma.TPS' AS l;"
                  "SELECT c.N_RECETA, d.TROQUEL, d.AC_BRULVEK FROM A_Cabecera c JOIN l.A_DETALLE d "
                  "ON d.REGIO = c.REGIO AND d.N_RECETA = c.N_RECETA WHERE d.MES='3' AND d.ANO='2024' "
                  "ORDER BY c.N_RECETA;"),
            "101|5101|123.45\n102|5102|0.01\n103|5103|99999.99\n");
  EXPECT_EQ(Shell("Aidfarma.TPS", "SELECT typeof(REGIO), typeof(AC_BRULVEK) FROM A_DETALLE LIMIT 1;"),
            "text|real\n");
}

TEST_F(OutsideTools, TheShellChecksVacuumsDumpsAndReloadsAndTheProgramOpensTheResult) {
  for (const char* disk : {"Aexpfarm2.tps", "Aidfarma.TPS"}) {
    SCOPED_TRACE(disk);
    EXPECT_EQ(Shell(disk, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Shell(disk, "SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%COLLATE%';"), "0\n");
    EXPECT_EQ(Shell(disk, "VACUUM; PRAGMA integrity_check;"), "ok\n");
  }
  const std::string dump = Shell("Aexpfarm2.tps", ".dump");
  ASSERT_NE(dump.find("CREATE TABLE"), std::string::npos) << dump;
  drivertest::WriteAll("dump.sql", dump);
  EXPECT_EQ(Shell("reloaded.tps", ".read dump.sql\nPRAGMA integrity_check;"), "ok\n");

  // The program reads the reloaded file as it reads the original, record for record.
  PrescriptionExportRecord a, b;
  File original(dictionary::A_CabeceraDecl(), &a), reloaded(dictionary::A_CabeceraDecl(), &b);
  reloaded.setDiskName("reloaded.tps");
  ASSERT_TRUE(original.Open(Access::ReadOnly)) << original.fileErrorText();
  ASSERT_TRUE(reloaded.Open()) << reloaded.fileErrorText();
  EXPECT_TRUE(reloaded.VerifyKeys()) << reloaded.fileErrorText();
  const int afiliado = dictionary::A_CabeceraDecl().keyNumber("POR_AFILIADO");
  original.SetOrder(afiliado);
  reloaded.SetOrder(afiliado);
  int n = 0;
  while (original.Next()) {
    ASSERT_TRUE(reloaded.Next()) << reloaded.fileErrorText();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(original.position(), reloaded.position());
    ++n;
  }
  EXPECT_EQ(n, 4);
  EXPECT_FALSE(reloaded.Next());
  // And goes on numbering positions after the reloaded ones.
  b.N_RECETA = 200;
  ASSERT_TRUE(reloaded.Add()) << reloaded.fileErrorText();
  EXPECT_EQ(reloaded.position(), 5);
}

// --- Key order ---------------------------------------------------------------------------------

class KeyOrder : public ::testing::TestWithParam<bool> {};

TEST_P(KeyOrder, IsTheWindows1252OrderWithBuiltInSqliteOnly) {
  const bool noCase = GetParam();
  TempFolder folder;
  driver::FileDecl decl = ItemDecl();
  decl.keys[1].noCase = noCase;  // K_NAME
  Item rec;
  File f(decl, &rec);
  ASSERT_TRUE(CreateAndOpen(f)) << f.fileErrorText();
  // "ñandú", "Ñu", "nube"; and texts that differ from "ab" only past its end, below and above
  // the blank that pads it.
  const char* names[] = {"\xF1" "and\xFA", "\xD1u", "nube", "ab", "ab\x01", "ab  \x01", "ab c", "AB"};
  for (int i = 0; i < 8; ++i) {
    rec = MakeItem(i + 1, names[i]);
    ASSERT_TRUE(f.Add()) << f.fileErrorText();
  }
  f.SetOrder(2);
  std::vector<int> ids;
  while (f.Next()) ids.push_back(rec.ID);
  // No case: NUBE (N) < ÑANDÚ (0xD1 'A') < ÑU (0xD1 'U'); with case the capitals come first and
  // ñ (0xF1) after Ñ (0xD1). "ab\x01" and "ab  \x01" sort before "ab" (0x01 < the padding
  // blank), "ab c" after it.
  const std::vector<int> expected = noCase ? std::vector<int>{5, 6, 4, 8, 7, 3, 1, 2}
                                           : std::vector<int>{8, 5, 6, 4, 7, 3, 2, 1};
  EXPECT_EQ(ids, expected);
  f.Close();
  // The shell orders the index by the built-in binary order alike.
  std::string shown;
  for (int id : expected) shown += std::to_string(id) + "\n";
  EXPECT_EQ(Shell("items.tps", "SELECT ID FROM Item INDEXED BY K_NAME WHERE NAME <> '' "
                               "ORDER BY brulvek_key_NAME, brulvek_pos;"),
            shown);
  EXPECT_EQ(Shell("items.tps", "PRAGMA integrity_check;"), "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyOrder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoCase" : "Case"; });

}  // namespace
