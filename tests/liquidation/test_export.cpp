// The liquidation of a month through its windows, as the pharmacy runs it: "C&omenzar", the
// month chooser, the two export steps, and the two liquidation files read back.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_test_support.h"
#include "dictionary/managers.h"
#include "liquidation/export.h"
#include "liquidation/liquidation.h"
#include "liquidation/liquidation_files.h"
#include "liquidation/liquidation_test_support.h"
#include "platform/driver/transaction.h"
#include "platform/rt/window.h"

namespace {

using liquidation_test::FileId;
using liquidation_test::Rows;
using liquidation_test::RxRow;
using view::scripted::MessageDriver;
using view::scripted::WindowDriver;

// July 2024 in branches 7 and 42 (prescription 500 in both), with neighbours of other months.
std::vector<RxRow> July() {
  // For month "7" of "2024" these rows give four headers (prescriptions 500 twice, 501 and 505)
  // and eight lines (11, 12, 13, 21, 22, 31, 41 and 71). The first test counts on both totals, so
  // a changed row means changed numbers there.
  return {
      {1, 500, 7, "7", "2024", {{11}, {12}, {13}}},
      {2, 500, 42, "7", "2024", {{21}, {22}}},
      {3, 501, 42, "7", "2024", {{31}, {32, "8"}}},  // one line of August stays out
      {4, 502, 7, "8", "2024", {{41, "7"}}},         // a line of July whose prescription is not
      {5, 503, 7, "07", "2024", {{51}}},             // "07" is not "7"
      {6, 504, 7, "7", "2023", {{61}}},
      {7, 505, 9, "7", "2024", {{71}}, 9},           // CANTIDAD_REMEDIOS out of 1..5, copied as it is
  };
}

// Every wait on another thread of the test is bounded.
bool Arrives(std::promise<void>& p) {
  // get_future may be called once per promise and throws on a second call, so each promise passes
  // through here a single time. A timeout gives false instead of hanging the test.
  return p.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

const std::string kCancelledText =
    "La exportación se canceló: no se generó la liquidación.\nLos archivos de liquidación quedaron vacíos.";

// The windows run on the thread that Start opens, while the test drives them from its own. thread_
// holds the latest run alone, so a run has to be finished, as a rule with End, before the next
// Begin replaces it.
class Liquidation : public frame_test::FrameTest {
 protected:
  // exportacion opened, "C&omenzar" pressed; answers the month chooser's window.
  WindowDriver Begin() {
    thread_ = Start(liquidation::exportacion);
    WindowDriver e = ui_.WaitProcedure("exportacion");
    EXPECT_EQ(e.Caption(), "Exportación de Archivos");
    e.Press("?OKBUTTON");
    WindowDriver chooser = ui_.WaitProcedure("listXmes2");
    EXPECT_EQ(chooser.Caption(), "Exportación de Carga de Recetarios");
    return chooser;
  }
  // Does not wait for the export. The caller goes on with whatever the case brings next: the step
  // windows, a message, or End.
  void Choose(const char* mes, const char* ano) {
    Begin().Enter("?GLO:MES", mes).Enter("?GLO:ANO", ano).Press("?OKBUTTON");
  }
  // A whole liquidation of the month, without a message.
  void Liquidate(const char* mes, const char* ano) {
    Choose(mes, ano);
    End();
    // The presenter's list grows over the whole test, so this helper fits only before the first
    // expected message; after one it would fail even for a quiet run.
    EXPECT_TRUE(ui_.MessagesShown().empty());
  }
  // The closing window that follows every started liquidation, left with "Salir"; then the
  // liquidation's thread ends.
  void End() {
    ui_.WaitProcedure("wincierre2").Press("?BUTTON3");
    ui_.WaitThreadEnd(thread_);
  }

  // Both liquidation files, read back.
  struct Liquid {
    Rows headers, lines;
    // The flags tell an empty file from one that is not there; both give empty rows.
    bool headersPresent = false, linesPresent = false;
  };
  static Liquid ReadLiquidation() {
    Liquid l;
    l.headers = liquidation_test::Read(FileId::A_Cabecera, &l.headersPresent);
    l.lines = liquidation_test::Read(FileId::A_DETALLE, &l.linesPresent);
    return l;
  }
  static void ExpectEmpty(const Liquid& l) {
    EXPECT_TRUE(l.headers.empty());
    EXPECT_TRUE(l.lines.empty());
  }
  // The expected rows are worked out from the working files at the moment of the call, with the
  // same month and year as text. They must therefore still hold what the export read.
  static void ExpectMonth(const Liquid& l, const char* mes, const char* ano) {
    EXPECT_EQ(l.headers, liquidation_test::ExpectedRows(liquidation_test::Read(FileId::Cabecera), mes, ano, false));
    EXPECT_EQ(l.lines, liquidation_test::ExpectedRows(liquidation_test::Read(FileId::Detalle), mes, ano, true));
  }

  // Column names of a liquidation file's table, from SQLite itself.
  static std::vector<std::string> Columns(const char* file, const char* table) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    // Opened read-only and without the create flag, so a file that does not exist fails here
    // instead of being made by the check.
    EXPECT_EQ(sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // For a table that does not exist this query gives no rows and no error, so a wrong name comes
    // back as an empty list.
    const std::string sql = std::string("SELECT name FROM pragma_table_info('") + table + "')";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    // The statement goes before the connection: sqlite3_close refuses to close while one is still
    // open. Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  int thread_ = 0;
};

TEST_F(Liquidation, TheFirstLiquidationCreatesBothFilesWithTheMonthCopiedFieldByField) {
  liquidation_test::Write(July());
  ASSERT_FALSE(std::filesystem::exists("Aexpfarm2.tps"));
  Liquidate("7", "2024");
  const Liquid l = ReadLiquidation();
  EXPECT_TRUE(l.headersPresent && l.linesPresent);
  ExpectMonth(l, "7", "2024");
  // Branches as text, both prescriptions 500 with their own branch.
  EXPECT_TRUE(l.headers.count({500, "7 ", 0}));
  // A branch number becomes text of two characters, filled up with a blank: 7 gives "7 " and 42
  // gives "42". Headers carry 0 in the place where lines have their number.
  EXPECT_TRUE(l.headers.count({500, "42", 0}));
  EXPECT_TRUE(l.headers.count({505, "9 ", 0}));
  EXPECT_EQ(l.headers.size(), 4u);
  // Lines judged by their own month: 502's line of July in, 501's line of August out.
  EXPECT_TRUE(l.lines.count({502, "7 ", 41}));
  EXPECT_FALSE(l.lines.count({501, "42", 32}));
  EXPECT_TRUE(l.lines.count({500, "42", 22}));
  EXPECT_EQ(l.lines.size(), 8u);
  for (const char* table : {"A_Cabecera", "A_DETALLE"}) {
    const auto columns = Columns(std::string(table) == "A_Cabecera" ? "Aexpfarm2.tps" : "Aidfarma.TPS", table);
    // Checked first because the absence of CONTROL below would also hold for an empty list.
    EXPECT_FALSE(columns.empty()) << table;
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "CONTROL"), 0) << table;
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "REGIO"), 1) << table;
  }
  // Reading them, also through an instance open for writing, leaves them whole.
  for (FileId id : {FileId::A_Cabecera, FileId::A_DETALLE}) {
    // The driver works on the caller's record buffer. It is declared before the File so that it
    // outlives it.
    std::vector<unsigned char> buffer(dictionary::Decl(id).recordSize);
    driver::File f(dictionary::Decl(id), buffer.data());
    ASSERT_TRUE(f.Open(driver::Access::ReadWrite, driver::Share::DenyNone));
    EXPECT_TRUE(f.Next());
    f.Close();
  }
  // Asked after the openings for writing above, so it also shows that such an opening does not
  // spoil the completeness mark.
  const liquidation::LiquidationState state = liquidation::CheckLiquidationFiles();
  EXPECT_TRUE(state.complete) << state.problem;
  EXPECT_EQ(state.month, "7");
  EXPECT_EQ(state.year, "2024");
  EXPECT_EQ(GLO::MES.Get().view(), "7");
}

TEST_F(Liquidation, ANewLiquidationReplacesTheEarlierMonthWhole) {
  liquidation_test::Write(July());
  // August takes in one header (502) and one line (32 of prescription 501), enough to keep the "No
  // Records" notices away. Neither belongs to July, so a leftover would show as an extra row.
  Liquidate("8", "2024");
  Liquidate("7", "2024");
  ExpectMonth(ReadLiquidation(), "7", "2024");
  EXPECT_EQ(liquidation::CheckLiquidationFiles().month, "7");
}

TEST_F(Liquidation, CancelInTheChooserLeavesTheEarlierRunAndItsMarkAndKeepsTheChangedMonth) {
  liquidation_test::Write(July());
  Liquidate("7", "2024");
  const Liquid before = ReadLiquidation();
  Begin().Enter("?GLO:MES", "8").Press("?CANCELBUTTON");
  // The closing window comes even when the chooser was cancelled, so End is still needed here.
  End();
  const Liquid after = ReadLiquidation();
  EXPECT_EQ(after.headers, before.headers);
  EXPECT_EQ(after.lines, before.lines);
  EXPECT_TRUE(liquidation::CheckLiquidationFiles().complete);
  EXPECT_EQ(GLO::MES.Get().view(), "8");
  EXPECT_TRUE(ui_.MessagesShown().empty());
}

TEST_F(Liquidation, CancelInTheFirstWindowRunsNothing) {
  thread_ = Start(liquidation::exportacion);
  ui_.WaitProcedure("exportacion").Press("?CANCELBUTTON");
  // A Cancel in the first window ends the thread without the closing window; End would wait for it
  // in vain.
  ui_.WaitThreadEnd(thread_);
  EXPECT_FALSE(std::filesystem::exists("Aexpfarm2.tps"));
  EXPECT_FALSE(liquidation::CheckLiquidationFiles().complete);
}

TEST_F(Liquidation, AMonthWithoutPrescriptionsGivesBothNoticesAndTwoEmptyCompleteFiles) {
  liquidation_test::Write(July());
  // Fills both files first, so that finding them empty later proves they were emptied and not just
  // created.
  Liquidate("7", "2024");
  Choose("11", "2030");
  // One notice for each step: finding no prescriptions does not keep the step for the lines from
  // running.
  Answer("No Records", rt::Button::Ok);
  Answer("No Records", rt::Button::Ok);
  End();
  const Liquid l = ReadLiquidation();
  EXPECT_TRUE(l.headersPresent && l.linesPresent);
  ExpectEmpty(l);
  // Complete means that the export ran to its end, not that it found something, so two empty files
  // can carry the mark for month 11.
  const liquidation::LiquidationState state = liquidation::CheckLiquidationFiles();
  EXPECT_TRUE(state.complete) << state.problem;
  EXPECT_EQ(state.month, "11");
}

TEST_F(Liquidation, ACancelDuringTheExportLeavesBothFilesEmptyAndSaysSo) {
  liquidation_test::Write(July());
  Liquidate("7", "2024");
  // A Cancel in either step, after some records were copied.
  for (const char* step : {"Exportar", "export_remedios"}) {
    SCOPED_TRACE(step);
    // Paused before the export starts; with running timers a step could finish before the test
    // reaches its Cancel button. From here a step advances by Tick.
    rt::PauseTimers(true);
    Choose("7", "2024");
    WindowDriver prescriptions = ui_.WaitProcedure("Exportar");
    EXPECT_EQ(prescriptions.Caption(), "Processing Records");
    EXPECT_EQ(prescriptions.Text("?PROGRESS:USERSTRING"), "Precesando Exportación");
    if (std::string(step) == "Exportar") {
      prescriptions.Press("?PROGRESS:CANCEL");
    } else {
      // One tick is enough to take the prescriptions to their end, after which the window for the
      // lines opens.
      prescriptions.Tick();
      WindowDriver lines = ui_.WaitProcedure("export_remedios");
      EXPECT_EQ(lines.Text("?PROGRESS:USERSTRING"), "Procesando Exportación");
      lines.Press("?PROGRESS:CANCEL");
    }
    MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Text(), kCancelledText);
    m.Press(rt::Button::Ok);
    End();
    rt::PauseTimers(false);
    const Liquid l = ReadLiquidation();
    EXPECT_TRUE(l.headersPresent && l.linesPresent);
    ExpectEmpty(l);
    EXPECT_FALSE(liquidation::CheckLiquidationFiles().complete);
  }
  // One message for each Cancel, nothing else.
  const auto shown = ui_.MessagesShown();
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(Liquidation, AFileHeldByAnotherProgramIsNamedAndNothingIsExported) {
  liquidation_test::Write(July());
  Liquidate("8", "2024");
  const Liquid before = ReadLiquidation();
  for (FileId held : {FileId::A_Cabecera, FileId::A_DETALLE}) {
    std::promise<void> opened, release;
    std::thread station([&] {
      std::vector<unsigned char> buffer(dictionary::Decl(held).recordSize);
      driver::File f(dictionary::Decl(held), buffer.data());
      // Denies nothing to others, and still stops the emptying: being open elsewhere is enough.
      ASSERT_TRUE(f.Open(driver::Access::ReadWrite, driver::Share::DenyNone));
      opened.set_value();
      Arrives(release);
      f.Close();
    });
    ASSERT_TRUE(Arrives(opened));
    Choose("7", "2024");
    MessageDriver m = ui_.WaitMessage();
    const std::string name = held == FileId::A_Cabecera ? "Aexpfarm2.tps" : "Aidfarma.TPS";
    EXPECT_EQ(m.Text(), "El archivo de liquidación " + (std::filesystem::current_path() / name).string() +
                            " está abierto en otro programa y no se puede vaciar.\n"
                            "No se exportó nada: cierre ese programa y genere la liquidación de nuevo.");
    m.Press(rt::Button::Ok);
    End();
    // Released after End, so the file stays held through the whole attempt. The join comes before
    // the next round because the thread uses this round's variables by reference.
    release.set_value();
    station.join();
    // When A_DETALLE is the held one, A_Cabecera must be whole too. Both files therefore have to
    // be tested before either is emptied.
    const Liquid after = ReadLiquidation();
    EXPECT_EQ(after.headers, before.headers);
    EXPECT_EQ(after.lines, before.lines);
    // Nothing was touched, so the earlier liquidation is still whole.
    EXPECT_EQ(liquidation::CheckLiquidationFiles().month, "8");
  }
}

TEST_F(Liquidation, AMonthChangedElsewhereDuringTheExportChangesNothingOfIt) {
  liquidation_test::Write(July());
  rt::PauseTimers(true);
  Choose("7", "2024");
  for (const char* step : {"Exportar", "export_remedios"}) {
    // The change falls while the step's window is open and before its tick. From the first round
    // on the globals hold "0", so the second step already starts with them changed and must use
    // the month the run began with.
    WindowDriver w = ui_.WaitProcedure(step);
    // What the prescription browse does when its window opens on another thread.
    std::thread browse([] {
      GLO::MES.Set(rt::String<20>("0"));
      GLO::ANO.Set(rt::String<20>("0"));
    });
    browse.join();
    w.Tick();
    // The first window needs no such wait, as the next round waits for the window that follows it.
    if (std::string(step) == "export_remedios") w.WaitClosed();
  }
  End();
  rt::PauseTimers(false);
  ExpectMonth(ReadLiquidation(), "7", "2024");
  EXPECT_EQ(liquidation::CheckLiquidationFiles().month, "7");
}

TEST_F(Liquidation, TheFirstRecordThatCannotBeWrittenEndsTheExportWithOneMessage) {
  liquidation_test::Write(July());
  Liquidate("8", "2024");
  // Another station keeps the prescriptions' liquidation file locked once it has been emptied.
  const auto previousWait = driver::File::RecordWait();
  // Shortens the wait for a locked record to 50 milliseconds, so the blocked write gives up soon.
  driver::File::SetRecordWait(std::chrono::milliseconds(50));
  rt::PauseTimers(true);
  Choose("7", "2024");
  // Once this window is up the emptying is over. A station that opened the file earlier would stop
  // the run there, with the message about another program.
  WindowDriver w = ui_.WaitProcedure("Exportar");
  std::promise<void> locked, release;
  std::thread station([&] {
    dictionary::PrescriptionExportRecord buffer;
    driver::File f(dictionary::A_CabeceraDecl(), &buffer);
    ASSERT_TRUE(f.Open());
    driver::Transaction t;
    ASSERT_TRUE(t.Enlist(f));
    // The station writes no record: the started transaction by itself keeps the file locked until
    // Rollback. The file is enlisted before the start.
    ASSERT_TRUE(t.Start(std::chrono::seconds(2)));
    locked.set_value();
    Arrives(release);
    t.Rollback();
    f.Close();
  });
  ASSERT_TRUE(Arrives(locked));
  // The tick blocks in the message box: press it from here while the tick waits.
  std::thread tick([&] { w.Tick(); });
  MessageDriver failed = ui_.WaitMessage();
  EXPECT_EQ(failed.Caption(), "Error de grabación");
  EXPECT_EQ(failed.Text(), "A Ocurrido un error y no se puede grabar, compruebe  que el disco este vacío");
  EXPECT_EQ(failed.Icon(), rt::Icon::None);
  // The station lets go before OK is pressed, because the files must end up empty and a file open
  // elsewhere cannot be emptied.
  release.set_value();
  station.join();
  failed.Press(rt::Button::Ok);
  // The tick returns once its own message is answered; the message about the whole export comes
  // outside it and is still open at this point.
  tick.join();
  MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Text(), "La exportación no terminó: no se generó la liquidación.\nLos archivos de liquidación quedaron vacíos.");
  m.Press(rt::Button::Ok);
  End();
  rt::PauseTimers(false);
  // The wait belongs to the driver and not to one file, so it would carry over into later tests.
  driver::File::SetRecordWait(previousWait);
  ExpectEmpty(ReadLiquidation());
  EXPECT_FALSE(liquidation::CheckLiquidationFiles().complete);
  // One message for the record and one for the export. Going on after the failure would have added
  // messages, as July has four prescriptions to write.
  EXPECT_EQ(ui_.MessagesShown().size(), 2u);
}

TEST_F(Liquidation, ABranchThatDoesNotFitItsTextStopsTheExportNamingThePrescription) {
  // Branch 7 fits the two characters of the text, 150 needs three. The message has to name 601,
  // and the fitting prescription 600 must not stay in the file either.
  liquidation_test::Write({{1, 600, 7, "7", "2024", {{1}}}, {2, 601, 150, "7", "2024", {{2}}}});
  Choose("7", "2024");
  MessageDriver failed = ui_.WaitMessage();
  EXPECT_EQ(failed.Caption(), "Error de grabación");
  EXPECT_EQ(failed.Text(), "La receta 601 tiene en REGIO un valor que no cabe en el archivo de liquidación Aexpfarm2.tps.");
  failed.Press(rt::Button::Ok);
  Answer("Exportación de Archivos", rt::Button::Ok);
  End();
  ExpectEmpty(ReadLiquidation());
  EXPECT_FALSE(liquidation::CheckLiquidationFiles().complete);
}

}  // namespace
