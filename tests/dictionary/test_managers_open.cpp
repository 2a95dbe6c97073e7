// Opening the disk files: locks, damaged keys, foreign files and the fatal end.

#include <sys/resource.h>

#include <barrier>
#include <csignal>
#include <fstream>
#include <iterator>

#include "managers_test_support.h"
#include "platform/rt/thread.h"

namespace {

using namespace dictionary;
using managers_test::DataTest;
using managers_test::FillLine;
using managers_test::RawDb;
using managers_test::Rows;

// Checks what the managers do when a data file cannot be opened normally: locked by another
// thread, missing an index, holding foreign content, or impossible to create. The test first
// brings the disk into that state, then a procedure thread opens the file through its manager
// while the test thread answers the boxes. Fatal messages go to the fixture's recorder, so the
// thread carries on and its result can be checked. The last test has no recorder and lets a forked
// child process end instead.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Plain text in place of a database: the file exists, so it is not created afresh, but its
// structure cannot be recognized.
void WriteGarbage(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "this is no data file of the program";
}

// Another station's driver instance, bound to the calling thread.
bool VerifyOnThisThread(FileId id) {
  MedicineLineRecord scratch[8];
  driver::File f(Decl(id), scratch);
  // Opened read-only, so that the check itself changes nothing. A failed open counts as not
  // verified.
  return f.Open(driver::Access::ReadOnly) && f.VerifyKeys();
}

class Opening : public DataTest {};

TEST_F(Opening, AFileLockedAgainstWritingIsOpenedReadOnlyAfterANotice) {
  std::barrier step(2);
  abc::Level open = abc::kLevelRefused, add = abc::kLevelDone;
  bool readOnly = false;
  const int holder = Start([&] {
    // The file must exist before it can be held, so the manager creates it and closes it, and the
    // driver then reopens it denying others write access.
    Access_Detalle().Use(abc::kUseOperate);  // creates the file
    Access_Detalle().Close();
    ASSERT_TRUE(Detalle().Open(driver::Access::ReadWrite, driver::Share::DenyWrite));
    step.arrive_and_wait();
    // The lock is kept until the user thread has finished its add; letting go earlier could allow
    // the write.
    step.arrive_and_wait();
  });
  const int user = Start([&] {
    step.arrive_and_wait();
    // Set-up alone, so that the lock setting is in place before the first open.
    Access_Detalle().Use(abc::kUseSetUp);
    Access_Detalle().SetLockRecover(1);
    open = Relate_Detalle().Open();
    readOnly = Detalle().readOnly();
    FillLine(ID_, 1, 1, 1, 1);
    add = Access_Detalle().AddRecord(true);
    step.arrive_and_wait();
  });
  EXPECT_EQ(Answer("Access Denied"),
            "Could not get write access to Id_farmacia.TPS so trying read-only.");
  // The read-only open counts as a success, and the refusal comes only with the first write, as a
  // second box.
  const std::string text = Answer("Record Insert Error");
  EXPECT_EQ(text.rfind("An error was experienced during the creation of a record.\n"
                       "File: Id_farmacia.TPS\nError: Access Denied",
                       0),
            0u)
      << text;
  Wait(user);
  Wait(holder);
  EXPECT_EQ(open, abc::kLevelDone);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(add, abc::kLevelRefused);
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 0);
}

TEST_F(Opening, DamagedKeysAreRebuiltAfterANoticeOrRefusedSilently) {
  Run([&] {
    FillLine(ID_, 1, 1, 1, 1);
    ASSERT_EQ(Access_Detalle().AddRecord(true), abc::kLevelDone);
  });
  // A missing index stands for damaged keys; the record itself is untouched. The temporary
  // connection closes at the end of the statement, before the thread opens the file.
  ASSERT_EQ(RawDb("Id_farmacia.TPS").Exec("DROP INDEX \"POR_TROQUEL\""), SQLITE_OK);
  abc::Level silent = abc::kLevelDone, loud = abc::kLevelRefused, read = abc::kLevelRefused;
  bool verified = false;
  const int t = Start([&] {
    Access_Detalle().Use(abc::kUseSetUp);
    // Without messages the manager neither asks nor rebuilds, so the next call finds the same
    // damage and can report it.
    silent = Access_Detalle().OpenFile(false);
    loud = Access_Detalle().OpenFile(true);
    ID_.clear();
    read = Access_Detalle().Next();
    verified = Detalle().VerifyKeys();
  });
  EXPECT_EQ(Answer("Invalid Key"), "Id_farmacia.TPS key file is invalid. Key must be rebuilt.");
  Wait(t);
  EXPECT_EQ(silent, abc::kLevelRefused);
  EXPECT_EQ(loud, abc::kLevelDone);
  EXPECT_EQ(read, abc::kLevelDone);
  EXPECT_TRUE(verified);
  EXPECT_EQ(MessageCount(), 1u);
}

TEST_F(Opening, AForeignFileIsFatalAndLeftUntouched) {
  WriteGarbage("expfarmacia2.tps");
  const std::string before = Slurp("expfarmacia2.tps");
  abc::Level read = abc::kLevelDone;
  const int t = Start([&] {
    // The procedure noted here is the one the fatal report must name.
    abc::GlobalErrorManager().NoteProcedure("expfarmacia");
    read = Access_Cabecera().Next();
    abc::GlobalErrorManager().LeaveProcedure();
  });
  const std::string text = Answer("Invalid File");
  Wait(t);
  EXPECT_EQ(text.rfind("expfarmacia2.tps has an invalid File structure.\nError: 47 - Invalid File "
                       "Structure\nFileError: ",
                       0),
            0u)
      << text;
  const std::string suffix = "\n  Press OK to end this application";
  ASSERT_GE(text.size(), suffix.size());
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  // Reached only because the recorder returns instead of ending the program; the manager then
  // gives kLevelNotUsable.
  EXPECT_EQ(read, abc::kLevelNotUsable);
  const auto reports = fatal_.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, abc::kMsgInvalidFile);
  EXPECT_EQ(reports[0].procedure, "expfarmacia");
  EXPECT_EQ(Slurp("expfarmacia2.tps"), before);
}

TEST_F(Opening, AFileThatCannotBeCreatedIsFatal) {
  // The disk takes no byte more (a full disk, as far as the driver can tell).
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal would kill the test program at the first write over the limit. Ignored,
  // it turns the write into an ordinary error.
  std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops to zero. The hard limit is kept, so the old value can be set again
  // afterwards.
  rlimit none{0, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  const int t = Start([&] { Access_datafarm().Next(); });
  const std::string text = Answer("File Creation Error");
  Wait(t);
  // The limit holds for the whole process, so it is lifted as soon as the thread has ended.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(text.rfind("Error: (", 0), 0u) << text;
  EXPECT_NE(text.find(") creating datafarm.TPS.  Press OK to end this application"),
            std::string::npos)
      << text;
  EXPECT_EQ(fatal_.Reports().size(), 1u);
  EXPECT_FALSE(managers_test::fs::exists("datafarm.TPS"));
}

// Without a handler of the program, a fatal message ends the process at once; whatever the
// data files held stays intact.
TEST(OpeningDeath, FatalMessageEndsTheProgramWithTheDataFilesIntact) {
  // The child is forked from this state: the same folder, no thread of the program running.
  GTEST_FLAG_SET(death_test_style, "fast");
  managers_test::DataFolder folder;
  // Each line is written on a thread of its own that is joined before going on, so none should be
  // running when the child is forked.
  auto addLine = [](unsigned troquel) {
    const int t = rt::Start([troquel] {
      DictionaryInit();
      FillLine(ID_, 1, 1, 1, troquel);
      Access_Detalle().AddRecord(true);
    });
    rt::Join(t, std::chrono::seconds(10));
  };
  addLine(1);
  WriteGarbage("expfarmacia2.tps");
  EXPECT_EXIT(
      {
        const int t = rt::Start([] {
          DictionaryInit();
          FillLine(ID_, 1, 1, 1, 2);
          Access_Detalle().AddRecord(true);
          Relate_Detalle().Open();  // Cabecera comes with it, and is fatal at its first use
          // The process must end inside this call with code 3. Were it to return, the child would
          // print the line below and leave with code 0, and the test would fail.
          Access_Cabecera().Next();
          std::fprintf(stderr, "still running\n");
        });
        rt::Join(t, std::chrono::seconds(10));
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "fatal error 26 \\(Invalid File\\)");
  EXPECT_EQ(Rows("Id_farmacia.TPS", "Detalle"), 2);
  bool verified = false;
  const int t = rt::Start([&] { verified = VerifyOnThisThread(FileId::Detalle); });
  ASSERT_TRUE(rt::Join(t, std::chrono::seconds(10)));
  EXPECT_TRUE(verified);
}

}  // namespace
