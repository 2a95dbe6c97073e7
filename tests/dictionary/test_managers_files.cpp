// The per-file managers on real data files: first use, numbering, field checks, writing, reading.

#include <atomic>
#include <barrier>
#include <chrono>
#include <set>
#include <thread>

#include "managers_test_support.h"
#include "platform/driver/transaction.h"

namespace {

using namespace dictionary;
using dictionary_test::Val;
using managers_test::DataTest;
using managers_test::FillLine;
using managers_test::FillPrescription;
using managers_test::Rows;

// Exercises the file managers on real data files in a fresh folder. The body of each procedure
// thread works on that thread's own record buffers, such as EXP and ID_, and leaves its results in
// captured locals, which the test thread compares once the thread has ended. Where a message box
// is expected, the test must call Start, then Answer, then Wait, since the manager call blocks
// until the box is answered; Run serves the cases without boxes. What reached the disk is then
// counted with raw SQL that bypasses the indexes.
class FileManagers : public DataTest {};

TEST_F(FileManagers, MissingFileIsCreatedAtFirstUseAndReadsAsEmpty) {
  std::string nameBefore, nameAfter;
  abc::Level read = abc::kLevelDone;
  Run([&] {
    // Asking for the manager does not touch the disk: the name is still the label of the file, and
    // the disk name appears only after the first use.
    nameBefore = Access_Cabecera().fileName();
    EXPECT_FALSE(managers_test::fs::exists("expfarmacia2.tps"));
    // The first read is what sets the manager up and creates the file. An empty file answers as
    // the end of the records, kLevelRefused, with no message.
    read = Access_Cabecera().Next();
    nameAfter = Access_Cabecera().fileName();
  });
  EXPECT_EQ(nameBefore, "Cabecera");
  EXPECT_EQ(nameAfter, "expfarmacia2.tps");
  EXPECT_EQ(read, abc::kLevelRefused);
  EXPECT_EQ(MessageCount(), 0u);
  EXPECT_TRUE(managers_test::fs::exists("expfarmacia2.tps"));
  // Rows gives -1 when the table is missing, so 0 shows that the table was created too, and is
  // empty.
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 0);
}

TEST_F(FileManagers, KeysAreRegisteredInDeclarationOrderWithAutoNumberingOnControlOnly) {
  std::vector<std::string> cabecera, detalle;
  std::vector<bool> autoInc;
  int primary = 0;
  Run([&] {
    Access_Cabecera().Use(abc::kUseSetUp);
    Access_Detalle().Use(abc::kUseSetUp);
    for (const auto& k : Access_Cabecera().keys()) {
      // Copied out inside the thread, because the key list belongs to that thread's manager.
      cabecera.push_back(k.description);
      autoInc.push_back(k.autoInc);
    }
    for (const auto& k : Access_Detalle().keys()) detalle.push_back(k.description);
    primary = Access_Detalle().primaryKey();
  });
  EXPECT_EQ(cabecera, (std::vector<std::string>{"exp:Por_Control", "exp:POR_NUMERO",
                                                "exp:POR_AFILIADO", "exp:POR_FECHEMIS",
                                                "exp:POR_FECHFAC", "exp:POR_FARMACIA",
                                                "exp:POR_MEDICO", "exp:POR_PLAN"}));
  EXPECT_EQ(autoInc, (std::vector<bool>{true, false, false, false, false, false, false, false}));
  EXPECT_EQ(detalle.front(), "Id_:Control_Duplicado");
  // Key numbers count from 1, so this is the first key registered, Id_:Control_Duplicado.
  EXPECT_EQ(primary, 1);
}

TEST_F(FileManagers, FirstPrescriptionIsNumberedOneAndPrimedRecordStandsInTheFile) {
  std::vector<long long> controls;
  Run([&] {
    // Priming an auto-numbered file adds a record at once to reserve its number: 1 in an empty
    // file. autoIncDone stays true until AddRecord has completed that record.
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    EXPECT_EQ(Val(EXP.CONTROL), 1);
    EXPECT_TRUE(Access_Cabecera().autoIncDone());
    // Another thread sees the reserved record before the form is filled in.
    EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
    FillPrescription(EXP, 100);
    ASSERT_EQ(Access_Cabecera().AddRecord(true), abc::kLevelDone);
    EXPECT_FALSE(Access_Cabecera().autoIncDone());
  });
  managers_test::RawDb db("expfarmacia2.tps");
  // A single row shows that AddRecord filled the reserved record in, instead of adding a second
  // one beside it.
  EXPECT_EQ(db.Column("SELECT CONTROL FROM Cabecera NOT INDEXED"), std::vector<long long>{1});
  EXPECT_EQ(db.Scalar("SELECT N_RECETA FROM Cabecera NOT INDEXED"), 100);
  EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(FileManagers, NextNumberIsHighestPlusOneWithGapsKept) {
  Run([&] {
    driver::File& f = Cabecera();
    // Opens the file, creating it if needed, so that the driver can add to it directly below.
    Access_Cabecera().Use(abc::kUseOperate);
    // These records go through the driver with CONTROL given by hand, which leaves the gap 3 and
    // 4. Their numbers 10, 20 and 50 differ, so POR_NUMERO accepts them all.
    for (int control : {1, 2, 5}) {
      EXP.clear();
      FillPrescription(EXP, control * 10);
      EXP.CONTROL = control;
      ASSERT_TRUE(f.Add());
    }
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    // The highest number on file is 5, so the next is 6; the free 3 and 4 are not used.
    EXPECT_EQ(Val(EXP.CONTROL), 6);
    // Only CONTROL was given: the rest of the primed record is blank and zero.
    EXPECT_EQ(Val(EXP.N_RECETA), 0);
    EXPECT_TRUE(EXP.AFILIADO.empty());
  });
}

TEST_F(FileManagers, TwoThreadsNumberingAtOnceGetDistinctNumbers) {
  constexpr int kEach = 25;
  std::barrier start(2);
  std::atomic<int> failures{0};
  auto numberMany = [&](int base) {
    Access_Cabecera().Use(abc::kUseOperate);
    // Both threads have the file open before either goes on, so that their numbering really
    // overlaps.
    start.arrive_and_wait();
    for (int i = 0; i < kEach; ++i) {
      if (Access_Cabecera().NewRecord() != abc::kLevelDone) ++failures;
      // The bases keep the two ranges apart, 1000 to 1024 and 2000 to 2024, so two finished
      // prescriptions never share a number and branch.
      FillPrescription(EXP, base + i);
      if (Access_Cabecera().AddRecord(false) != abc::kLevelDone) ++failures;
    }
  };
  const int a = Start([&] { numberMany(1000); });
  const int b = Start([&] { numberMany(2000); });
  // A thread that loses the race three times in a row (a busy machine) asks the user, who tries
  // again; the numbers must still come out distinct.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A box may come from either thread, so the test polls for both. Waiting for one thread first
  // would leave a box of its own or of the other unanswered. After the deadline the loop gives up
  // and the plain waits take over.
  while ((rt::IsRunning(a) || rt::IsRunning(b)) && std::chrono::steady_clock::now() < deadline) {
    if (!ui_.DialogPending()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), "Auto Increment Error");
    // Yes starts another round of tries, so a lost race costs time but does not count as a
    // failure.
    m.Press(rt::Button::Yes);
  }
  Wait(a);
  Wait(b);
  EXPECT_EQ(failures.load(), 0);
  managers_test::RawDb db("expfarmacia2.tps");
  std::vector<long long> controls = db.Column("SELECT CONTROL FROM Cabecera NOT INDEXED");
  std::set<long long> distinct(controls.begin(), controls.end());
  // Fifty rows, fifty distinct numbers, lowest 1 and highest 50: together these leave room only
  // for 1 to 50 without a gap, so no number was lost to a retry.
  EXPECT_EQ(controls.size(), 2u * kEach);
  EXPECT_EQ(distinct.size(), 2u * kEach);
  EXPECT_EQ(*distinct.begin(), 1);
  EXPECT_EQ(*distinct.rbegin(), 2 * kEach);
}

// Another station numbers a prescription at the same moment: it has taken number 1 but not yet
// committed when this thread reads the highest number, and commits while this thread's add waits
// for the file. The add fails as a duplicate of Por_Control and the number is worked out again.
TEST_F(FileManagers, ANumberTakenMeanwhileByAnotherStationIsWorkedOutAgain) {
  Run([] { Access_Cabecera().Use(abc::kUseOperate); });  // the file exists
  // Met once by each thread, after the station's add and before its commit. The user thus starts
  // numbering while record 1 exists but cannot yet be seen.
  std::barrier step(2);
  abc::Level level = abc::kLevelRefused;
  int number = 0;
  const int station = Start([&] {
    driver::File& f = Cabecera();
    ASSERT_TRUE(f.Open());
    // The add has to stand inside a transaction, or it would be visible at once and the user would
    // simply read 1 as the highest number.
    driver::Transaction t;
    ASSERT_TRUE(t.Enlist(f));
    ASSERT_TRUE(t.Start(std::chrono::seconds(2)));
    EXP.clear();
    FillPrescription(EXP, 1);
    EXP.CONTROL = 1;
    ASSERT_TRUE(f.Add());
    step.arrive_and_wait();
    // Long enough for the other thread to read and reach its add on any machine; should it come
    // later it simply reads 1 and numbers 2 at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(t.Commit());
  });
  const int user = Start([&] {
    step.arrive_and_wait();
    level = Access_Cabecera().NewRecord();
    number = EXP.CONTROL;
  });
  Wait(station);
  Wait(user);
  EXPECT_EQ(level, abc::kLevelDone);
  EXPECT_EQ(number, 2);
  // The second attempt falls within the three tries made without asking, so the user sees nothing
  // of the collision.
  EXPECT_EQ(MessageCount(), 0u);
  managers_test::RawDb db("expfarmacia2.tps");
  EXPECT_EQ(db.Column("SELECT CONTROL FROM Cabecera NOT INDEXED ORDER BY CONTROL"),
            (std::vector<long long>{1, 2}));
}

// Numbering whose add fails every time (the primed buffer duplicates another key): three tries,
// then "Auto Increment Error" naming the duplicated key; Yes tries again, No gives up.
TEST_F(FileManagers, NumberingThatKeepsFailingAsksAfterThreeTries) {
  abc::Level silent = abc::kLevelDone, asked = abc::kLevelDone;
  int lastError = 0;
  const int t = Start([&] {
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    FillPrescription(EXP, 7, 3);
    ASSERT_EQ(Access_Cabecera().AddRecord(true), abc::kLevelDone);
    // The buffer still holds prescription 7 of branch 3.
    silent = Access_Cabecera().ReserveNumber(false);
    lastError = Access_Cabecera().lastError();
    // Keeping the buffer is what makes the add fail again. A normal priming would blank
    // prescription 7 of branch 3 and so remove the duplicate.
    asked = Access_Cabecera().NewRecord(/*keepBuffer=*/true);
  });
  const std::string text = Answer("Auto Increment Error", rt::Button::Yes);
  // Only the start and the end of the text are compared, because the driver adds its own detail
  // between them. rfind with position 0 tests for a prefix.
  EXPECT_EQ(text.rfind("Attempts to automatically number this record have failed.\n"
                       "File: expfarmacia2.tps\nKey: exp:POR_NUMERO\nError: Creates Duplicate Key",
                       0),
            0u)
      << text;
  const std::string tail = ".\nTry Again?";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Yes led to three more failed tries and the very same box; No now ends the call with
  // kLevelRefused.
  EXPECT_EQ(Answer("Auto Increment Error", rt::Button::No), text);
  Wait(t);
  EXPECT_EQ(silent, abc::kLevelRefused);
  EXPECT_EQ(lastError, abc::kMsgAutoIncrementError);
  EXPECT_EQ(asked, abc::kLevelRefused);
  EXPECT_EQ(MessageCount(), 2u);
  // Only prescription 7 itself remains: the failed tries left no reserved record behind.
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera"), 1);
}

TEST_F(FileManagers, NewLineHasQuantityOneAndOtherFilesOnlyBlanks) {
  Run([&] {
    // Leftovers from earlier work. Priming must blank them first and then set the quantity, so 9
    // becomes 1 and 77 becomes 0.
    ID_.CANTIDAD = 9;
    ID_.TROQUEL = 77;
    ASSERT_EQ(Access_Detalle().NewRecord(), abc::kLevelDone);
    EXPECT_EQ(Val(ID_.CANTIDAD), 1);
    EXPECT_EQ(Val(ID_.TROQUEL), 0u);
    HD.CANTIDAD = 0;
    ASSERT_EQ(Access_HISTORICO_DETALLE().NewRecord(), abc::kLevelDone);
    EXPECT_EQ(Val(HD.CANTIDAD), 1);
    DAT.NUMERO = 4;
    DAT.NOMBRE = "x";
    ASSERT_EQ(Access_datafarm().NewRecord(), abc::kLevelDone);
    EXPECT_EQ(Val(DAT.NUMERO), 0);
    EXPECT_TRUE(DAT.NOMBRE.empty());
    // Nothing was added: only auto-numbered files add at priming.
    EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 0);
  });
}

// One range check with its edges. The bad values lie just outside the range and the good ones are
// its ends: for 1 .. 99 they are 0, 100, 1 and 99. fieldName looks the field up in the
// declaration, while shownName is the prefixed name expected in the message.
struct RangeCase {
  FileId file;
  const char* fieldName;
  double bad1, bad2, good1, good2;
  const char* shownName;
  const char* range;
};

// Writes through the field declaration, so one table of cases can serve records of different
// types. It must run on the procedure thread whose manager will check the value. The assertion
// leaves only this function, not its caller.
void SetNumber(FileId file, const char* field, double v) {
  const driver::FileDecl& d = Decl(file);
  ASSERT_TRUE(driver::WriteField(d, Buffer(file), d.fieldNumber(field), rt::Value::Number(v)));
}

abc::FileManager& Manager(FileId file) { return *AccessOf(file); }

TEST_F(FileManagers, FieldChecksWithAndWithoutMessages) {
  const RangeCase cases[] = {
      {FileId::Cabecera, "REGIO", 0, 100, 1, 99, "exp:REGIO", "1 .. 99"},
      {FileId::Cabecera, "CANTIDAD_REMEDIOS", 0, 6, 1, 5, "exp:CANTIDAD_REMEDIOS", "1 .. 5"},
      {FileId::HISTORICO_CABECERA, "REGIO", 0, 100, 1, 99, "HC:REGIO", "1 .. 99"},
      {FileId::HISTORICO_CABECERA, "CANTIDAD_REMEDIOS", 0, 6, 1, 5, "HC:CANTIDAD_REMEDIOS",
       "1 .. 5"},
      {FileId::A_Cabecera, "CANTIDAD_REMEDIOS", 0, 6, 1, 5, "exp1:CANTIDAD_REMEDIOS", "1 .. 5"},
      {FileId::Detalle, "CANTIDAD", 0, 8, 1, 7, "Id_:CANTIDAD", "1 .. 7"},
      {FileId::HISTORICO_DETALLE, "CANTIDAD", 0, 8, 1, 7, "HD:CANTIDAD", "1 .. 7"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.shownName);
    std::vector<abc::Level> silent, notified;
    const int t = Start([&] {
      abc::FileManager& fm = Manager(c.file);
      const int field = Decl(c.file).fieldNumber(c.fieldName);
      // The first pass must show no box for any of the four values; a box here would upset the
      // count checked after the loop.
      for (double v : {c.bad1, c.bad2, c.good1, c.good2}) {
        SetNumber(c.file, c.fieldName, v);
        silent.push_back(fm.ValidateFieldSilent(field));
      }
      // The same values again, this time with messages. The thread stops at 0 and at the value
      // above the range, which gives the two boxes answered below; the good values pass without
      // one.
      for (double v : {c.bad1, c.bad2, c.good1, c.good2}) {
        SetNumber(c.file, c.fieldName, v);
        notified.push_back(fm.ValidateFieldNotify(field));
      }
    });
    const std::string expected =
        std::string("The value of ") + c.shownName + " must be in range " + c.range + ".";
    EXPECT_EQ(Answer("Range Error"), expected);
    EXPECT_EQ(Answer("Range Error"), expected);
    Wait(t);
    EXPECT_EQ(silent, (std::vector<abc::Level>{abc::kLevelRefused, abc::kLevelRefused,
                                                abc::kLevelDone, abc::kLevelDone}));
    EXPECT_EQ(notified, silent);
  }
  // Checks that do not exist: REGIO of the liquidation copy, any field of datafarm.
  EXPECT_EQ(MessageCount(), 14u);
  // Neither check finds anything to refuse, so the total stays at the 14 boxes of the loop: seven
  // cases with two bad values each.
  Run([&] {
    EXP1.REGIO = "00";
    EXPECT_EQ(Access_A_Cabecera().ValidateFieldNotify(A_CabeceraDecl().fieldNumber("REGIO")),
              abc::kLevelDone);
    EXPECT_EQ(Access_datafarm().CheckRecord(), abc::kLevelDone);
  });
  EXPECT_EQ(MessageCount(), 14u);
}

TEST_F(FileManagers, RecordCheckReportsOnlyTheFirstBadFieldAndLeavesBufferAndFile) {
  abc::Level add = abc::kLevelDone, change = abc::kLevelDone;
  PrescriptionRecord before;
  bool bufferKept = false;
  const int t = Start([&] {
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    // Both fields are out of range, yet only the branch is reported: the check stops at the first
    // bad field.
    FillPrescription(EXP, 5, /*branch=*/0, /*lines=*/0);
    before = EXP;
    add = Access_Cabecera().AddRecord(true);
    // Compares the whole record byte by byte, so a change to any field by the refused add would
    // show.
    bufferKept = std::memcmp(&before, &EXP, sizeof EXP) == 0;
    // A prescription with six lines cannot be written either.
    FillPrescription(EXP, 5, 1, 6);
    change = Access_Cabecera().ChangeRecord(true);
  });
  EXPECT_EQ(Answer("Range Error"), "The value of exp:REGIO must be in range 1 .. 99.");
  EXPECT_EQ(Answer("Range Error"),
            "The value of exp:CANTIDAD_REMEDIOS must be in range 1 .. 5.");
  Wait(t);
  EXPECT_EQ(add, abc::kLevelRefused);
  // A refused check gives a different level on each path: kLevelRefused from AddRecord,
  // kLevelCheckFailed from ChangeRecord.
  EXPECT_EQ(change, abc::kLevelCheckFailed);
  EXPECT_TRUE(bufferKept);
  EXPECT_EQ(MessageCount(), 2u);
  // Only the reserved record stands in the file, with nothing of the refused writes.
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera", "N_RECETA = 0"), 1);
}

TEST_F(FileManagers, DuplicateKeysNameTheRegisteredKey) {
  std::vector<abc::Level> levels;
  int lastError = 0;
  const int t = Start([&] {
    // The four adds keep control 1, number 100 and troquel 555 and vary only the branch. Branch 2
    // is accepted, so the branch is part of what Control_Duplicado compares.
    FillLine(ID_, 1, 100, 1, 555);
    levels.push_back(Access_Detalle().AddRecord(true));
    FillLine(ID_, 1, 100, 1, 555);
    levels.push_back(Access_Detalle().AddRecord(true));  // same prescription and troquel
    FillLine(ID_, 1, 100, 2, 555);
    levels.push_back(Access_Detalle().AddRecord(true));  // same troquel, other branch
    FillLine(ID_, 1, 100, 1, 555);
    levels.push_back(Access_Detalle().AddRecord(false));  // silent
    lastError = Access_Detalle().lastError();

    // Prescriptions: the same number and branch twice is refused through the reserved record.
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    // Number 7 is taken in branch 3, free in branch 4, and refused when it comes back in branch 3.
    FillPrescription(EXP, 7, 3);
    levels.push_back(Access_Cabecera().AddRecord(true));
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    FillPrescription(EXP, 7, 4);
    levels.push_back(Access_Cabecera().AddRecord(true));
    ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
    FillPrescription(EXP, 7, 3);
    levels.push_back(Access_Cabecera().AddRecord(true));
  });
  EXPECT_EQ(Answer("Duplicate Key Error"),
            "Adding this record creates a duplicate entry for the key: Id_:Control_Duplicado");
  EXPECT_EQ(Answer("Duplicate Key Error"),
            "Adding this record creates a duplicate entry for the key: exp:POR_NUMERO");
  Wait(t);
  using abc::kLevelDone;
  using abc::kLevelRefused;
  // In order: line added, duplicate refused with a box, other branch added, duplicate refused
  // silently, then prescriptions 7/3 and 7/4 written and the second 7/3 refused with a box.
  EXPECT_EQ(levels, (std::vector<abc::Level>{kLevelDone, kLevelRefused, kLevelDone, kLevelRefused,
                                              kLevelDone, kLevelDone, kLevelRefused}));
  EXPECT_EQ(lastError, abc::kMsgDuplicateKey);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 2);
  // The refused third prescription has its reserved record in the file, but number 7 never reached
  // it, so only two rows match.
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera", "N_RECETA = 7"), 2);
}

TEST_F(FileManagers, ReadingByKeyAndInOrder) {
  std::vector<abc::Level> levels;
  std::vector<int> order;
  Run([&] {
    // Added out of order on purpose: 30, 10 and 20 receive the controls 1, 2 and 3, so reading by
    // number and reading by control give different sequences.
    for (int n : {30, 10, 20}) {
      ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
      FillPrescription(EXP, n);
      ASSERT_EQ(Access_Cabecera().AddRecord(true), abc::kLevelDone);
    }
    driver::File& f = Cabecera();
    // Next follows the order set on the driver file, so this must come before the loop.
    f.SetOrder(CabeceraDecl().keyNumber("POR_NUMERO"));
    while (Access_Cabecera().Next() == abc::kLevelDone) order.push_back(EXP.N_RECETA);
    levels.push_back(Access_Cabecera().Next());  // still at the end
    EXP.clear();
    // Fetch looks up the key values standing in the buffer, so both parts of POR_NUMERO, number
    // and branch, have to be filled in first.
    EXP.N_RECETA = 20;
    EXP.REGIO = 1;
    levels.push_back(Access_Cabecera().Fetch(CabeceraDecl().keyNumber("POR_NUMERO")));
    // Prescription 20 was the third one added, so its control is 3, the last entry expected in the
    // list.
    order.push_back(EXP.CONTROL);
    // No prescription has number 21. The miss is reported by the level alone, without a message.
    EXP.N_RECETA = 21;
    levels.push_back(Access_Cabecera().Fetch(CabeceraDecl().keyNumber("POR_NUMERO")));
  });
  EXPECT_EQ(order, (std::vector<int>{10, 20, 30, 3}));
  EXPECT_EQ(levels,
            (std::vector<abc::Level>{abc::kLevelRefused, abc::kLevelDone, abc::kLevelRefused}));
  EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(FileManagers, ARecordHeldByAnotherStationStopsTheRead) {
  Run([&] {
    FillLine(ID_, 1, 1, 1, 1);
    ASSERT_EQ(Access_Detalle().AddRecord(true), abc::kLevelDone);
  });
  // The wait is a static setting shared by every driver file in the process, so the old value is
  // kept and put back at the end. 200 ms makes each blocked read give up quickly.
  const auto wait = driver::File::RecordWait();
  driver::File::SetRecordWait(std::chrono::milliseconds(200));
  managers_test::RawDb station("Id_farmacia.TPS");
  // Used for two meetings: the first says that the file is open, the second that the lock is held.
  // Locking earlier would stop the open instead of the read.
  std::barrier opened(2);
  std::vector<abc::Level> levels;
  const int t = Start([&] {
    Relate_Detalle().Open();
    opened.arrive_and_wait();
    opened.arrive_and_wait();  // the other station now holds the file
    // Both calls meet the same lock, but TryNext only returns the level while Next also shows the
    // box. That is why one message is expected for two refusals.
    levels.push_back(Access_Detalle().TryNext());
    levels.push_back(Access_Detalle().Next());
    Relate_Detalle().Close();
  });
  opened.arrive_and_wait();
  EXPECT_EQ(station.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  opened.arrive_and_wait();
  EXPECT_EQ(Answer("Record not read"),
            "A record held by another station was encountered reading from the Id_farmacia.TPS "
            "file.");
  Wait(t);
  // Released only after the thread has ended, so that both reads ran against the held file.
  station.Exec("ROLLBACK");
  driver::File::SetRecordWait(wait);
  EXPECT_EQ(levels, (std::vector<abc::Level>{abc::kLevelRefused, abc::kLevelRefused}));
  EXPECT_EQ(MessageCount(), 1u);
}

TEST_F(FileManagers, ChangeOfARecordAnotherStationChangedIsRefusedAndReadAgain) {
  struct Case {
    // Passed on to ChangeRecord, where it selects the longer message that tells the user how to
    // recall the changes.
    bool fromRecallForm;
    const char* text;
  };
  const Case cases[] = {
      {false, "This record was changed by another station."},
      {true,
       "This record was changed by another station. Those changes will now be displayed. Use the "
       "Ditto Button or Ctrl+H to recall your changes."},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromRecallForm);
    // The cases use 10 and 20. Station B turns 10 into 11 and 20 into 21, so neither case collides
    // with the other.
    number += 10;
    std::barrier step(2);
    abc::Level change = abc::kLevelDone;
    int seen = 0;
    // Station A reads the record, station B changes it, then A tries to write its own change.
    const int a = Start([&] {
      ASSERT_EQ(Access_Cabecera().NewRecord(), abc::kLevelDone);
      FillPrescription(EXP, number);
      ASSERT_EQ(Access_Cabecera().AddRecord(true), abc::kLevelDone);
      EXP.N_RECETA = number;
      EXP.REGIO = 1;
      // Key 2 is POR_NUMERO, the second one registered. This read gives station A the version that
      // its later change is compared with.
      ASSERT_EQ(Access_Cabecera().Fetch(2), abc::kLevelDone);
      // The first meeting lets B start once A has read its copy; the second holds A back until B
      // has written.
      step.arrive_and_wait();
      step.arrive_and_wait();
      EXP.AFILIADO = "mine";
      change = Relate_Cabecera().ChangeRecord(c.fromRecallForm);
      seen = EXP.N_RECETA;
    });
    const int b = Start([&] {
      step.arrive_and_wait();
      EXP.N_RECETA = number;
      EXP.REGIO = 1;
      ASSERT_EQ(Access_Cabecera().Fetch(2), abc::kLevelDone);
      EXP.N_RECETA = number + 1;
      EXPECT_EQ(Relate_Cabecera().ChangeRecord(), abc::kLevelDone);
      step.arrive_and_wait();
    });
    // B shows no box and can be waited for at once; A is still blocked in its own until the answer
    // below.
    Wait(b);
    EXPECT_EQ(Answer("Record Was Not Updated"), c.text);
    Wait(a);
    EXPECT_EQ(change, abc::kLevelRefused);
    EXPECT_EQ(seen, number + 1);  // the other station's version is in the buffer now
  }
  EXPECT_EQ(Rows("expfarmacia2.tps", "Cabecera", "AFILIADO = 'mine'"), 0);
}

TEST_F(FileManagers, RemoveAsksFirstWhenTold) {
  std::vector<abc::Level> levels;
  const int t = Start([&] {
    FillLine(ID_, 1, 100, 1, 1);
    ASSERT_EQ(Access_Detalle().AddRecord(true), abc::kLevelDone);
    // Answered with No: the level is kLevelCancelled and the record stays, which is what lets the
    // next call delete it.
    levels.push_back(Access_Detalle().RemoveRecord(true));
    levels.push_back(Access_Detalle().RemoveRecord(true));
    levels.push_back(Access_Detalle().RemoveRecord(false));  // gone already
    // An error number, not a level; the cast only lets it travel in the same list.
    levels.push_back(static_cast<abc::Level>(Access_Detalle().lastError()));
  });
  EXPECT_EQ(Answer("Confirm Delete", rt::Button::No),
            "Are you sure you want to delete the highlighted record?");
  Answer("Confirm Delete", rt::Button::Yes);
  Wait(t);
  EXPECT_EQ(levels, (std::vector<abc::Level>{abc::kLevelCancelled, abc::kLevelDone,
                                              abc::kLevelRefused,
                                              static_cast<abc::Level>(abc::kMsgDeleteError)}));
  EXPECT_EQ(MessageCount(), 2u);  // the failed remove is left to the caller to report
}

TEST_F(FileManagers, FailedChangeNamesTheDiskFileAndTheDriverError) {
  abc::Level level = abc::kLevelDone;
  const int t = Start([&] {
    // The second add leaves troquel 2 as the current record, so the change below applies to that
    // one.
    for (unsigned troquel : {1u, 2u}) {
      FillLine(ID_, 1, 1, 1, troquel);
      ASSERT_EQ(Access_Detalle().AddRecord(true), abc::kLevelDone);
    }
    ID_.TROQUEL = 1;  // the record last read is troquel 2: now a duplicate of the first line
    level = Access_Detalle().ChangeRecord(true);
  });
  const std::string text = Answer("Record was not updated");
  // The driver's detail stands between the two checked pieces, so they are looked for separately.
  EXPECT_EQ(text.rfind("An error (Creates Duplicate Key", 0), 0u) << text;
  EXPECT_NE(text.find(") was experienced when making changes to the Id_farmacia.TPS file."),
            std::string::npos)
      << text;
  Wait(t);
  EXPECT_EQ(level, abc::kLevelRefused);
}

}  // namespace
