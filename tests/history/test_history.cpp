// Moving a billing month to history and back, through the two windows as the pharmacy uses them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/frame_test_support.h"
#include "dictionary/managers.h"
#include "history/history.h"
#include "history/history_test_support.h"
#include "platform/driver/transaction.h"
#include "platform/rt/window.h"

namespace {

using history_test::FourFiles;
using history_test::RxRow;
using history_test::Snapshot;
using view::scripted::WindowDriver;

// Prescriptions of March 2024 with their lines, and the neighbours a month test must leave.
std::vector<RxRow> StandardMonths() {
  // Each row gives CONTROL, number, month, year and lines; a line with nullptr takes its
  // prescription's month. For month "3" of "2024" that makes five prescriptions (1, 2, 3, 4, 7)
  // and twelve lines: 3 + 3 + 3 + 1 from the first four, 71 from prescription 7 and 81 from 8. The
  // counts expected in the tests rest on these rows.
  return {
      {1, 101, "3", "2024", {{nullptr, 11}, {nullptr, 12}, {nullptr, 13}}},
      {2, 102, "3", "2024", {{nullptr, 21}, {nullptr, 22}, {nullptr, 23}}},
      {3, 103, "3", "2024", {{nullptr, 31}, {nullptr, 32}, {nullptr, 33}}},
      {4, 104, "3", "2024", {{nullptr, 41}}},
      {5, 105, "03", "2024", {{nullptr, 51}}},          // "03" is not "3"
      {6, 106, "4", "2024", {{nullptr, 61}, {nullptr, 62}}},
      {7, 107, "3", "2024", {{nullptr, 71}, {"4", 72}}},  // one line of April stays
      {8, 108, "4", "2024", {{"3", 81}}},               // a line of March moves alone
      {9, 109, "3", "2023", {{nullptr, 91}}},
  };
}

// StartWith returns as soon as the button is pressed, with the run still going on its thread.
// Tests that must tick a step or answer a message use it directly; Move and BringBack also wait
// for the thread to end, so they suit runs that finish by themselves.
class HistoryWindows : public frame_test::FrameTest {
 protected:
  // Opens `procedure`'s window, enters the month and presses "&Aceptar".
  int StartWith(void (*procedure)(), const char* name, const char* mes, const char* ano) {
    const int t = Start(procedure);
    WindowDriver w = ui_.WaitProcedure(name);
    // Both windows carry this same caption, so only the procedure name passed to WaitProcedure
    // tells them apart.
    EXPECT_EQ(w.Caption(), "Exportación de Carga de Recetarios");
    w.Enter("?GLO:MES", mes).Enter("?GLO:ANO", ano).Press("?OKBUTTON");
    return t;
  }
  void Move(const char* mes, const char* ano) {
    ui_.WaitThreadEnd(StartWith(history::historico, "historico", mes, ano));
  }
  void BringBack(const char* mes, const char* ano) {
    ui_.WaitThreadEnd(StartWith(history::vuelta_histo, "vuelta_histo", mes, ano));
  }
};

TEST_F(HistoryWindows, AMonthMovedAndBroughtBackLeavesTheWorkingFilesAsTheyWere) {
  history_test::Write(StandardMonths());
  const FourFiles before = FourFiles::Take();

  Move("3", "2024");
  const FourFiles moved = FourFiles::Take();
  // History starts empty here, so the two halves of `before` must be exactly what each file holds
  // now. The snapshots hold whole records as bytes, so a field changed on the way fails the
  // comparison as much as a lost record does.
  EXPECT_EQ(moved.cabecera, history_test::Filter(before.cabecera, "3", "2024", false));
  EXPECT_EQ(moved.hcabecera, history_test::Filter(before.cabecera, "3", "2024", true));
  EXPECT_EQ(moved.detalle, history_test::Filter(before.detalle, "3", "2024", false));
  EXPECT_EQ(moved.hdetalle, history_test::Filter(before.detalle, "3", "2024", true));
  EXPECT_EQ(moved.hcabecera.size(), 5u);  // 1, 2, 3, 4 and 7
  EXPECT_EQ(moved.hdetalle.size(), 12u);  // their lines of March, and 8's
  // Keys are {CONTROL, 0, 0} for a prescription and {number, branch, troquel} for a line; the 3 in
  // the line keys is the branch history_test gives every record, not the month.
  EXPECT_TRUE(moved.cabecera.count({5, 0, 0}));
  EXPECT_TRUE(moved.hdetalle.count({108, 3, 81}));
  EXPECT_TRUE(moved.detalle.count({107, 3, 72}));

  BringBack("3", "2024");
  const FourFiles back = FourFiles::Take();
  // Snapshots are ordered by key, not by place in the file, so records added back in another order
  // still compare equal.
  EXPECT_EQ(back.cabecera, before.cabecera);
  EXPECT_EQ(back.detalle, before.detalle);
  EXPECT_TRUE(back.hcabecera.empty());
  EXPECT_TRUE(back.hdetalle.empty());
}

TEST_F(HistoryWindows, CancelAndAMonthWithoutRecordsMoveNothingAndSayNothing) {
  history_test::Write(StandardMonths());
  const FourFiles before = FourFiles::Take();
  const int t = Start(history::historico);
  ui_.WaitProcedure("historico").Press("?CANCELBUTTON");
  ui_.WaitThreadEnd(t);
  // No record in either pair of files is of this month, so both directions run through with
  // nothing to move.
  Move("11", "2030");
  BringBack("11", "2030");
  EXPECT_FALSE(ui_.DialogPending());
  const FourFiles after = FourFiles::Take();
  EXPECT_EQ(after.cabecera, before.cabecera);
  EXPECT_EQ(after.detalle, before.detalle);
  EXPECT_TRUE(after.hcabecera.empty());
  EXPECT_TRUE(after.hdetalle.empty());
}

TEST_F(HistoryWindows, ABrowseOpenedElsewhereDuringTheRunChangesNothingOfIt) {
  history_test::Write(StandardMonths());
  const FourFiles before = FourFiles::Take();
  // With the timers paused a step does not advance until Tick, which leaves time to change the
  // globals between its window opening and its work.
  rt::PauseTimers(true);
  const int t = StartWith(history::historico, "historico", "3", "2024");
  for (const char* step : {"EXPORTAR_DETALLE", "EXPORTAR_CABECERA"}) {
    WindowDriver w = ui_.WaitProcedure(step);
    // What the prescription browse does when its window opens on another thread.
    GLO::MES.Set(rt::String<20>("0"));
    // Both globals change before the tick. A step that read them again would look for month "0" of
    // year "0" and leave March where it is, so the checks below hold only if the run keeps the
    // month it was started with.
    GLO::ANO.Set(rt::String<20>("0"));
    w.Tick();
    w.WaitClosed();
  }
  ui_.WaitThreadEnd(t);
  rt::PauseTimers(false);
  const FourFiles moved = FourFiles::Take();
  EXPECT_EQ(moved.hcabecera, history_test::Filter(before.cabecera, "3", "2024", true));
  EXPECT_EQ(moved.hdetalle, history_test::Filter(before.detalle, "3", "2024", true));
}

TEST_F(HistoryWindows, CancelInTheFirstStepStillRunsTheSecondWhichKeepsEachPrescriptionWithItsLines) {
  history_test::Write(StandardMonths());
  const FourFiles before = FourFiles::Take();
  rt::PauseTimers(true);
  const int t = StartWith(history::historico, "historico", "3", "2024");
  WindowDriver lines = ui_.WaitProcedure("EXPORTAR_DETALLE");
  EXPECT_EQ(lines.Text("?PROGRESS:USERSTRING"), "Procesando Historico Medicamentos");
  lines.Press("?PROGRESS:CANCEL");
  WindowDriver prescriptions = ui_.WaitProcedure("EXPORTAR_CABECERA");
  EXPECT_EQ(prescriptions.Caption(), "Processing Records");
  EXPECT_EQ(prescriptions.Text("?PROGRESS:USERSTRING"), "Procesando Historico");
  prescriptions.Tick();
  // Every prescription of March has lines of March, and they all stayed: so do the five.
  view::scripted::MessageDriver m = ui_.WaitMessage();
  // The message counts 0 lines although all twelve stayed: the cancelled step adds nothing to the
  // count, and only the five prescriptions held back by the second step are reported.
  EXPECT_EQ(m.Text(), "No se pudo pasar todo a historico:\n5 recetas y 0 medicamentos quedaron en los archivos de trabajo.");
  m.Press(rt::Button::Ok);
  ui_.WaitThreadEnd(t);
  rt::PauseTimers(false);
  const FourFiles after = FourFiles::Take();
  EXPECT_EQ(after.detalle, before.detalle);
  EXPECT_EQ(after.cabecera, before.cabecera);
  EXPECT_TRUE(after.hdetalle.empty());
  EXPECT_TRUE(after.hcabecera.empty());
}

TEST_F(HistoryWindows, APrescriptionWhoseNumberStandsInHistoryStaysWithItsLinesAndIsReported) {
  history_test::Write(StandardMonths());
  // An older prescription with the same number and branch as 2, in history already.
  history_test::Write({{50, 102, "1", "2024", {{nullptr, 501}}}}, dictionary::FileId::HISTORICO_CABECERA,
                      dictionary::FileId::HISTORICO_DETALLE);
  // Taken after both writes, so `before` includes the older prescription 50 in history.
  const FourFiles before = FourFiles::Take();
  const int t = StartWith(history::historico, "historico", "3", "2024");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Error de grabación");
  EXPECT_EQ(m.Text(), "No se pudo pasar todo a historico:\n1 recetas y 3 medicamentos quedaron en los archivos de trabajo.");
  m.Press(rt::Button::Ok);
  ui_.WaitThreadEnd(t);
  const FourFiles moved = FourFiles::Take();
  EXPECT_EQ(moved.cabecera.at({2, 0, 0}), before.cabecera.at({2, 0, 0}));
  for (long troquel : {21, 22, 23}) {
    EXPECT_TRUE(moved.detalle.count({102, 3, troquel})) << troquel;
  }
  EXPECT_EQ(moved.hcabecera.size(), 5u);  // 1, 3, 4, 7 and the older 50
  EXPECT_FALSE(moved.hcabecera.count({2, 0, 0}));
}

TEST_F(HistoryWindows, AWayBackBlockedByATakenControlLeavesThePrescriptionWithItsLinesInHistory) {
  // The two prescriptions part ways: 6 has a free CONTROL and returns with its line, while 5 meets
  // the CONTROL already taken below and stays with both of its lines, hence 1 and 2 in the
  // message.
  history_test::Write({{5, 205, "3", "2024", {{nullptr, 1}, {nullptr, 2}}}, {6, 206, "3", "2024", {{nullptr, 3}}}},
                      dictionary::FileId::HISTORICO_CABECERA, dictionary::FileId::HISTORICO_DETALLE);
  history_test::Write({{5, 900, "4", "2024", {{nullptr, 9}}}});  // CONTROL 5 given again
  const int t = StartWith(history::vuelta_histo, "vuelta_histo", "3", "2024");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Text(), "No se pudo volver todo de historico:\n1 recetas y 2 medicamentos quedaron en los archivos historicos.");
  m.Press(rt::Button::Ok);
  ui_.WaitThreadEnd(t);
  const FourFiles after = FourFiles::Take();
  EXPECT_EQ(after.hcabecera.size(), 1u);
  EXPECT_EQ(after.hdetalle.size(), 2u);
  EXPECT_TRUE(after.cabecera.count({6, 0, 0}));
  EXPECT_TRUE(after.detalle.count({206, 3, 3}));
  EXPECT_FALSE(after.detalle.count({205, 3, 1}));
}

TEST_F(HistoryWindows, LinesThatCannotLeaveTheirFileStayWholeAndKeepTheirPrescriptions) {
  history_test::Write(StandardMonths());
  const FourFiles before = FourFiles::Take();
  // Another station keeps Detalle locked for writing while the lines are moved: no line can be
  // deleted from it, so every add to history is taken back.
  const auto previousWait = driver::File::RecordWait();
  // A short wait lets each blocked delete give up quickly; the setting is static, so the previous
  // value is put back at the end of the test.
  driver::File::SetRecordWait(std::chrono::milliseconds(50));
  std::promise<void> locked, release;
  std::thread station([&] {
    dictionary::MedicineLineRecord buffer;
    driver::File detalle(dictionary::DetalleDecl(), &buffer);
    ASSERT_TRUE(detalle.Open());
    driver::Transaction t;
    ASSERT_TRUE(t.Enlist(detalle));
    ASSERT_TRUE(t.Start(std::chrono::seconds(2)));
    locked.set_value();
    release.get_future().wait();
    t.Rollback();
    detalle.Close();
  });
  // The run may start only once the station's transaction holds the file, otherwise some lines
  // could move before the lock is there.
  locked.get_future().wait();
  const int t = StartWith(history::historico, "historico", "3", "2024");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  // All twelve lines of March stay, and since each of the five prescriptions has at least one of
  // them, the prescriptions stay too.
  EXPECT_EQ(m.Text(), "No se pudo pasar todo a historico:\n5 recetas y 12 medicamentos quedaron en los archivos de trabajo.");
  // The lock is let go only after the message has appeared, so it covers the whole move. The
  // station rolls back and closes its file before the snapshots are taken.
  release.set_value();
  station.join();
  m.Press(rt::Button::Ok);
  ui_.WaitThreadEnd(t);
  const FourFiles after = FourFiles::Take();
  EXPECT_EQ(after.detalle, before.detalle);
  EXPECT_EQ(after.cabecera, before.cabecera);
  EXPECT_TRUE(after.hdetalle.empty());
  EXPECT_TRUE(after.hcabecera.empty());
  driver::File::SetRecordWait(previousWait);
}

TEST_F(HistoryWindows, ANewPrescriptionAfterAMoveIsNumberedAboveHistory) {
  // After the move only CONTROL 1 is left in the working file, with 2 and 3 in history. Numbering
  // from the working file alone would give 2, which a later way back would find taken; counting
  // history as well gives 4.
  history_test::Write({{1, 301, "4", "2024", {{nullptr, 1}}}, {2, 302, "3", "2024", {{nullptr, 2}}},
                       {3, 303, "3", "2024", {{nullptr, 3}}}});
  Move("3", "2024");
  rt::LONG control = 0;
  // A failed ASSERT inside the lambda leaves only the lambda, so `control` would still be 0 and
  // the check after it would fail as well.
  Run([&] {
    auto& rm = dictionary::Relate_Cabecera();
    rm.Open();
    ASSERT_EQ(dictionary::Access_Cabecera().NewRecord(), abc::kLevelDone);
    // Copied out before CancelAutoInc, as the new record is given up and not saved.
    control = dictionary::EXP.CONTROL;
    rm.CancelAutoInc();
    rm.Close();
  });
  EXPECT_EQ(control, 4);
}

}  // namespace
