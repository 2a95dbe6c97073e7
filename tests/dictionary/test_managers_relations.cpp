// Relations through the relation managers: open counting, cascades inside transactions.

#include <atomic>
#include <chrono>
#include <thread>

#include "managers_test_support.h"

namespace {

using namespace dictionary;
using dictionary_test::Val;
using managers_test::DataTest;
using managers_test::FillLine;
using managers_test::FillPrescription;
using managers_test::RawDb;
using managers_test::Rows;

// The helpers work on EXP and ID_, the buffers of the calling thread, so they belong inside a Run
// or Start body.
class Relations : public DataTest {
 protected:
  // On the calling procedure thread: prescription `number` with `lines` lines; its CONTROL.
  static int AddPrescription(int number, int lines, int pharmacy = 0) {
    // NewRecord comes first because it reserves the CONTROL number; the cancel test below reads
    // EXP.CONTROL straight after it.
    EXPECT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    FillPrescription(EXP, number, 1, lines);
    EXP.FARMACIA = static_cast<rt::SHORT>(pharmacy);
    EXPECT_EQ(Relate_Cabecera().AddRecord(), abc::kLevelDone);
    // The lines need this number as their link to the prescription, so it is taken from EXP before
    // the loop and handed to FillLine.
    const int control = EXP.CONTROL;
    for (int i = 0; i < lines; ++i) {
      // The last argument ends up in TROQUEL. Control_Duplicado is unique over N_RECETA, REGIO and
      // TROQUEL, so the values must differ within one prescription: three lines get 100, 101 and
      // 102.
      FillLine(ID_, control, number, 1, static_cast<unsigned>(100 + i));
      EXPECT_EQ(Relate_Detalle().AddRecord(), abc::kLevelDone);
    }
    return control;
  }
  // Reads prescription `control` into the buffer as a browse would before a delete or change.
  static void Load(int control) {
    EXP.CONTROL = control;
    // The key field is set first and Fetch looks the record up by it. A failed ASSERT leaves this
    // helper but not its caller, which then goes on with the buffer as it stands.
    ASSERT_EQ(Access_Cabecera().Fetch(CabeceraDecl().keyNumber("Por_Control")), abc::kLevelDone);
  }
};

struct Counts {
  int cabecera, detalle, datafarm;
  // Lets EXPECT_EQ compare whole vectors of snapshots at once.
  bool operator==(const Counts&) const = default;
};
// Must stay in the namespace of Counts, so that the test library finds it by argument lookup and
// prints a mismatch as {1,1,0}.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{" << c.cabecera << "," << c.detalle << "," << c.datafarm << "}";
}
// The counters belong to the managers of the calling thread, so this has to run on the thread that
// did the opening.
Counts Opened() {
  return {Access_Cabecera().opened(), Access_Detalle().opened(), Access_datafarm().opened()};
}

// Takes a snapshot after each open and each close; the three pairs cover a plain open from the
// line side, an open from the header side and a forced open from the line side.
TEST_F(Relations, OpenCountsTheRelatedFilesAndCloseCountsThemDown) {
  std::vector<Counts> seen;
  bool detalleOnDisk = true;
  Run([&] {
    Relate_Detalle().Open();
    seen.push_back(Opened());  // Detalle and, through its relation, Cabecera
    Relate_Detalle().Close();
    seen.push_back(Opened());
    Relate_Cabecera().Open();
    seen.push_back(Opened());  // Cabecera, Detalle and datafarm
    detalleOnDisk = Access_Detalle().used();  // related files open at their first use
    Relate_Cabecera().Close();
    seen.push_back(Opened());
    // ForceOpen has to precede Open: the same Open gave {1,1,0} above and now gives {1,1,1}.
    Relate_Detalle().ForceOpen();
    Relate_Detalle().Open();
    seen.push_back(Opened());  // forced: Cabecera goes on to datafarm
    Relate_Detalle().Close();
    seen.push_back(Opened());
    EXPECT_FALSE(Access_Cabecera().used());
    EXPECT_FALSE(Access_Detalle().used());
  });
  EXPECT_EQ(seen, (std::vector<Counts>{{1, 1, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1},
                                       {0, 0, 0}}));
  // At that moment Detalle was counted as open ({1,1,1}) but not yet in use, so the count and the
  // disk state must not be taken for the same thing.
  EXPECT_FALSE(detalleOnDisk);
  EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(Relations, DeletingAPrescriptionDeletesItsLinesOnly) {
  abc::Level level = abc::kLevelRefused;
  Run([&] {
    // The pharmacy both prescriptions refer to; its row must survive, which shows that the delete
    // does not climb to the parent.
    DAT.NUMERO = 9;
    ASSERT_EQ(Relate_datafarm().AddRecord(), abc::kLevelDone);
    const int keep = AddPrescription(1, 2, 9);
    const int gone = AddPrescription(2, 3, 9);
    Relate_Cabecera().Open();
    Load(gone);
    // With false no confirmation is asked; the last test of this group passes true and has to
    // answer one.
    level = Relate_Cabecera().RemoveRecord(false);
    Relate_Cabecera().Close();
    EXPECT_NE(keep, gone);
  });
  EXPECT_EQ(level, abc::kLevelDone);
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 2);
  // The row count alone could hide a delete of the wrong lines, so this checks that the two left
  // are not those of prescription 2.
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle", "N_RECETA = 2"), 0);
  EXPECT_EQ(Rows("datafarm.TPS", "datafarm"), 1);
  EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(Relations, DeletingAPharmacyOrAHistoryHeaderCascadesAsDeclared) {
  Run([&] {
    DAT.NUMERO = 9;
    ASSERT_EQ(Relate_datafarm().AddRecord(), abc::kLevelDone);
    AddPrescription(1, 1, 9);
    DAT.NUMERO = 9;
    // Key 1 of datafarm is por_numero, so NUMERO is set just before the fetch.
    ASSERT_EQ(Access_datafarm().Fetch(1), abc::kLevelDone);
    // Removing the pharmacy succeeds while a prescription still names it, and the counts at the
    // end show that prescription and its line still there.
    EXPECT_EQ(Relate_datafarm().RemoveRecord(false), abc::kLevelDone);

    ASSERT_EQ(Access_HISTORICO_CABECERA().NewRecord(), abc::kLevelDone);
    FillPrescription(HC, 5);
    ASSERT_EQ(Relate_HISTORICO_CABECERA().AddRecord(), abc::kLevelDone);
    for (unsigned t : {1u, 2u}) {
      FillLine(HD, HC.CONTROL, 5, 1, t);
      ASSERT_EQ(Relate_HISTORICO_DETALLE().AddRecord(), abc::kLevelDone);
    }
    // A change of the history header touches no line, even of its CONTROL.
    HC.CONTROL = 77;
    ASSERT_EQ(Relate_HISTORICO_CABECERA().ChangeRecord(), abc::kLevelDone);
    EXPECT_EQ(Rows("HDETALLE.TPS", "HISTORICO_DETALLE", "CONTROL = 1"), 2);
    // The lines still carry CONTROL 1, so the header must return to 1 before the delete for the
    // cascade to reach them.
    HC.CONTROL = 1;
    ASSERT_EQ(Relate_HISTORICO_CABECERA().ChangeRecord(), abc::kLevelDone);
    EXPECT_EQ(Relate_HISTORICO_CABECERA().RemoveRecord(false), abc::kLevelDone);
  });
  EXPECT_EQ(Rows("datafarm.TPS", "datafarm"), 0);
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 1);
  EXPECT_EQ(Rows("HCABECERA2.tps", "HISTORICO_CABECERA"), 0);
  EXPECT_EQ(Rows("HDETALLE.TPS", "HISTORICO_DETALLE"), 0);
  EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(Relations, ChangingTheControlGivesTheLinesTheNewValue) {
  Run([&] {
    // In the empty file this prescription gets CONTROL 1 and the next one 2; the second is there
    // to show that its line is left alone.
    const int control = AddPrescription(1, 3);
    AddPrescription(2, 1);
    Load(control);
    EXP.CONTROL = 50;
    EXP.AFILIADO = "changed";
    EXPECT_EQ(Relate_Cabecera().ChangeRecord(), abc::kLevelDone);
    // The buffer of the lines is the caller's: the cascade leaves it as it was.
    EXPECT_EQ(Val(ID_.N_RECETA), 2);
  });
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle", "CONTROL = 50"), 3);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle", "CONTROL = 2"), 1);
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera", "CONTROL = 50 AND AFILIADO = 'changed'"), 1);
}

TEST_F(Relations, AFailingLineRollsTheWholeDeleteBack) {
  int control = 0;
  Run([&] {
    control = AddPrescription(1, 3);
    Relate_Cabecera().Close();
  });
  // One line cannot be deleted: the disk file refuses it.
  {
    RawDb db("Id_farmacia.TPS");
    // The lines have TROQUEL 100, 101 and 102, so the cascade meets one row that SQLite refuses to
    // delete while the others could go.
    ASSERT_EQ(db.Exec("CREATE TRIGGER keep_line BEFORE DELETE ON Detalle WHEN old.TROQUEL = 101 "
                      "BEGIN SELECT RAISE(ABORT, 'line is kept'); END"),
              SQLITE_OK);
  }
  abc::Level level = abc::kLevelDone;
  // RemoveRecord blocks on its message boxes, so the procedure is started without waiting and this
  // thread answers them.
  const int t = Start([&] {
    Load(control);
    level = Relate_Cabecera().RemoveRecord(false);
  });
  const std::string text = Answer("Record was not deleted");
  EXPECT_NE(text.find("deleting a record from the Id_farmacia.TPS file."), std::string::npos)
      << text;
  // Yes makes the manager try again; the trigger still stands, so the same pair of messages comes
  // once more and No ends it.
  EXPECT_EQ(Answer("Record Delete Error", rt::Button::Yes),
            "An error was experienced deleting this record. Do you want to try to delete it "
            "again?");
  Answer("Record was not deleted");
  Answer("Record Delete Error", rt::Button::No);
  Wait(t);
  EXPECT_EQ(level, abc::kLevelRefused);
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
  // All three lines are back, also any that had been deleted before the refused one.
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle", "CONTROL = " + std::to_string(control)), 3);
}

TEST_F(Relations, AHeldLineFileCancelsTheTransactionAfterTwoSeconds) {
  int control = 0;
  Run([&] { control = AddPrescription(1, 3); });
  std::atomic<bool> held{false}, release{false};
  // Another station writes to the lines' file and does not finish.
  std::thread station([&] {
    RawDb db("Id_farmacia.TPS");
    // BEGIN IMMEDIATE takes the SQLite write lock at once, without having to change a row.
    ASSERT_EQ(db.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    db.Exec("ROLLBACK");
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  abc::Level level = abc::kLevelDone;
  // Started before the procedure, so the measured time covers the whole wait for the lock.
  const auto started = std::chrono::steady_clock::now();
  const int t = Start([&] {
    Relate_Cabecera().Open();
    Load(control);
    level = Relate_Cabecera().RemoveRecord(false);
    Relate_Cabecera().Close();
  });
  // Has to be longer than the two seconds the transaction itself waits, or Answer could give up
  // before the message appears.
  ui_.SetTimeout(std::chrono::seconds(10));
  const std::string text = Answer("Transaction cancelled");
  const auto waited = std::chrono::steady_clock::now() - started;
  // rfind with position 0 tests that the text starts with these words. The message names the
  // header's file, although the locked one is the lines' file.
  EXPECT_EQ(text.rfind("Error: (Transaction Not Started", 0), 0u) << text;
  EXPECT_NE(text.find("attempting to frame the transaction on expfarmacia2.tps."),
            std::string::npos)
      << text;
  Answer("Record Delete Error", rt::Button::No);
  Wait(t);
  // Released after the procedure has ended, so the lock is held during the entire attempt.
  release = true;
  station.join();
  // A little under two seconds, to leave room for timer inaccuracy.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_EQ(level, abc::kLevelRefused);
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 3);
}

TEST_F(Relations, APlainDeleteLeavesTheLines) {
  Run([&] {
    const int control = AddPrescription(1, 2);
    Load(control);
    // The access manager handles its own file alone; the cascade belongs to Relate_Cabecera.
    EXPECT_EQ(Access_Cabecera().RemoveRecord(false), abc::kLevelDone);
  });
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 0);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 2);
}

TEST_F(Relations, ACancelledInsertGivesBackItsNumberAndLines) {
  bool stillReserved = true;
  Run([&] {
    AddPrescription(1, 1);
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    const int control = EXP.CONTROL;
    for (unsigned t : {1u, 2u}) {
      // These lines are stored under the reserved number while their prescription is not yet
      // added, so cancelling has to remove them too.
      FillLine(ID_, control, 2, 1, t);
      ASSERT_EQ(Relate_Detalle().AddRecord(), abc::kLevelDone);
    }
    // The form read another prescription meanwhile.
    Load(1);
    // EXP now holds prescription 1, so the number to give back cannot come from the buffer. The
    // counts below show that prescription 1 and its line survive.
    EXPECT_EQ(Relate_Cabecera().CancelAutoInc(), abc::kLevelDone);
    stillReserved = Access_Cabecera().autoIncDone();
    EXPECT_EQ(Relate_Cabecera().CancelAutoInc(), abc::kLevelDone);  // nothing left to give back
  });
  EXPECT_FALSE(stillReserved);
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 1);
  EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(Relations, DeleteWithConfirmationAnsweredNoDeletesNothing) {
  abc::Level level = abc::kLevelDone;
  const int t = Start([&] {
    Load(AddPrescription(1, 1));
    level = Relate_Cabecera().RemoveRecord(true);
  });
  Answer("Confirm Delete", rt::Button::No);
  Wait(t);
  // Declining gives kLevelCancelled, distinct from the kLevelRefused of a delete that failed.
  EXPECT_EQ(level, abc::kLevelCancelled);
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 1);
}

}  // namespace
