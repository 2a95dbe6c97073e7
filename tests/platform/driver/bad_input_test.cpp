// Disk files in a state the program did not leave them in: a folder that cannot be written, a
// file cut short, a file another SQLite program keeps locked, values another tool stored that do
// not fit their fields, and what killed programs leave in the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"

namespace {

using driver::Access;
using driver::File;
using drivertest::Child;
using drivertest::CreateAndOpen;
using drivertest::Item;
using drivertest::ItemDecl;
using drivertest::MakeItem;
using drivertest::Raw;
using drivertest::TempFolder;

constexpr const char* kShell = "/usr/bin/sqlite3";

// A file of `n` items, closed again.
void MakeItems(int n) {
  Item rec;
  File f(ItemDecl(), &rec);
  ASSERT_TRUE(CreateAndOpen(f)) << f.fileErrorText();
  ASSERT_TRUE(f.Stream());
  for (int i = 1; i <= n; ++i) {
    rec = MakeItem(i, ("name " + std::to_string(i)).c_str(), "C", i);
    ASSERT_TRUE(f.Add()) << f.fileErrorText();
  }
  ASSERT_TRUE(f.Flush());
}

// --- A folder that cannot be written ---------------------------------------------------------

TEST(DriverBadInput, AWritableFileInAFolderThatCannotBeWrittenOpensOnlyReadOnly) {
  TempFolder folder;
  MakeItems(3);
  // As root every permission holds: the opener then runs as another user, for whom the file is
  // writable and the folder is not.
  const bool root = geteuid() == 0;
  const long uid = root ? 65534 : -1;
  if (root) {
    ASSERT_EQ(::chown("items.tps", static_cast<uid_t>(uid), static_cast<gid_t>(uid)), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  } else {
    ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
  }
  const std::string before = drivertest::ReadAll("items.tps");
  {
    Child rw("open-as " + std::to_string(uid) + " items.tps rw");
    EXPECT_EQ(rw.ReadLine(), "failed " + std::to_string(driver::kAccessDenied));
    EXPECT_EQ(rw.Wait(), 1);
  }
  {
    Child ro("open-as " + std::to_string(uid) + " items.tps ro");
    EXPECT_EQ(ro.ReadLine(), "opened");
    EXPECT_EQ(ro.ReadLine(), "read-only");
    EXPECT_EQ(ro.Wait(), 0);
  }
  ::chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(drivertest::ReadAll("items.tps"), before);
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"items.tps"});
}

// --- A file cut short ------------------------------------------------------------------------

TEST(DriverBadInput, AFileCutShortIsAnInvalidFileAtOnceAndLeftAsItIs) {
  struct Cut {
    const char* what;
    long long (*length)(long long size);
  };
  const Cut cuts[] = {
      {"the last page lost", [](long long s) { return s - 4096; }},
      {"the end of the last page lost", [](long long s) { return s - 100; }},
      {"half lost", [](long long s) { return s / 2; }},
      {"only the first page left", [](long long) { return 4096LL; }},
      {"not even the header left", [](long long) { return 50LL; }},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    MakeItems(300);
    const auto size = static_cast<long long>(std::filesystem::file_size("items.tps"));
    std::filesystem::resize_file("items.tps", static_cast<std::uintmax_t>(c.length(size)));
    const std::string before = drivertest::ReadAll("items.tps");
    Item rec;
    File f(ItemDecl(), &rec);
    for (Access a : {Access::ReadWrite, Access::ReadOnly}) {
      EXPECT_FALSE(f.Open(a));
      EXPECT_EQ(f.errorCode(), driver::kInvalidFileStructure) << f.fileErrorText();
    }
    EXPECT_FALSE(f.RebuildKeys());
    EXPECT_EQ(f.errorCode(), driver::kInvalidFileStructure) << f.fileErrorText();
    EXPECT_EQ(drivertest::ReadAll("items.tps"), before);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"items.tps"});
  }
}

// --- A file another SQLite program keeps locked ----------------------------------------------

// The sqlite3 shell on `disk`, inside BEGIN EXCLUSIVE once "ready" was read.
class LockingShell {
 public:
  explicit LockingShell(const std::string& disk) : shell_({kShell, "-batch", disk}) {
    shell_.Send("BEGIN EXCLUSIVE;\nSELECT 'ready';\n");
  }
  Child& child() { return shell_; }
  void LetGo() {
    shell_.Send("ROLLBACK;\n.quit\n");
    shell_.Release();
    shell_.Wait();
  }

 private:
  Child shell_;
};

TEST(DriverBadInput, AFileLockedByAnotherSqliteProgramIsAFileInUse) {
  ASSERT_EQ(::access(kShell, X_OK), 0) << "the sqlite3 shell is missing: run scripts/install-deps";
  TempFolder folder;
  MakeItems(3);
  LockingShell shell("items.tps");
  ASSERT_EQ(shell.child().ReadLine(), "ready");
  // An open waits for a lock of SQLite's at least as long as a record operation would.
  const auto wait = File::RecordWait();
  File::SetRecordWait(std::chrono::milliseconds(300));
  Item rec;
  File f(ItemDecl(), &rec);
  f.Send("Recover=1");
  for (Access a : {Access::ReadWrite, Access::ReadOnly}) {
    EXPECT_FALSE(f.Open(a));
    EXPECT_EQ(f.errorCode(), driver::kAccessDenied) << f.fileErrorText();
    EXPECT_NE(f.fileErrorText().find("locked by another program"), std::string::npos) << f.fileErrorText();
  }
  File::SetRecordWait(wait);
  shell.LetGo();
  ASSERT_TRUE(f.Open()) << f.fileErrorText();
  EXPECT_EQ(f.RecordCount(), 3);
}

TEST(DriverBadInput, AnOpenWaitsAsRecoverSaysForAnotherSqliteProgramToLetGo) {
  ASSERT_EQ(::access(kShell, X_OK), 0) << "the sqlite3 shell is missing: run scripts/install-deps";
  TempFolder folder;
  MakeItems(3);
  LockingShell shell("items.tps");
  ASSERT_EQ(shell.child().ReadLine(), "ready");
  bool opened = false;
  std::int64_t count = -1;
  const auto wait = File::RecordWait();
  File::SetRecordWait(std::chrono::milliseconds(0));
  std::thread opener([&] {
    Item rec;
    File f(ItemDecl(), &rec);
    f.Send("Recover=30");
    opened = f.Open();
    count = f.RecordCount();
  });
  shell.LetGo();
  opener.join();
  File::SetRecordWait(wait);
  EXPECT_TRUE(opened);
  EXPECT_EQ(count, 3);
}

// --- Values another tool stored --------------------------------------------------------------

struct StoredValue {
  const char* field;
  const char* sql;     // the stored value, as SQL
  const char* shown;   // how the message shows it
};

TEST(DriverBadInput, AStoredValueThatDoesNotFitItsFieldIsReportedNamingFileAndField) {
  const StoredValue cases[] = {
      {"FLAG", "300", "300"},
      {"FLAG", "-1", "-1"},
      {"CODE", "70000", "70000"},
      {"SMALL", "65536", "65536"},
      {"ID", "2147483648", "2147483648"},
      {"BIG", "4294967296", "4294967296"},
      {"BIG", "2.5", "2.5"},
      {"CODE", "'many'", "'many'"},
      {"PRICE", "100000.0", "100000"},
      {"PRICE", "-123456.78", "-123456.78"},
      {"PRICE", "'dear'", "'dear'"},
      {"QTY", "'lots'", "'lots'"},
      {"NAME", "'eleven char'", "'eleven char'"},
  };
  for (const StoredValue& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.sql);
    TempFolder folder;
    MakeItems(3);
    {
      Raw raw("items.tps");
      ASSERT_EQ(raw.Exec(std::string("UPDATE Item SET ") + c.field + " = " + c.sql + " WHERE ID = 2"), SQLITE_OK)
          << sqlite3_errmsg(raw.db());
    }
    Item rec;
    File f(ItemDecl(), &rec);
    ASSERT_TRUE(f.Open()) << f.fileErrorText();
    auto reported = [&] {
      EXPECT_EQ(f.errorCode(), driver::kInvalidData);
      EXPECT_STREQ(f.errorText(), "Invalid Data");
      const std::string& t = f.fileErrorText();
      EXPECT_NE(t.find("items.tps"), std::string::npos) << t;
      EXPECT_NE(t.find(std::string("it:") + c.field), std::string::npos) << t;
      EXPECT_NE(t.find(c.shown), std::string::npos) << t;
    };
    for (bool quickScan : {false, true}) {
      f.Send(quickScan ? "QUICKSCAN=on" : "QUICKSCAN=off");
      f.SetOrder(0);
      ASSERT_TRUE(f.Next());
      EXPECT_EQ(rec.ID, 1);
      const Item first = rec;
      EXPECT_FALSE(f.Next());
      reported();
      EXPECT_EQ(std::memcmp(&rec, &first, sizeof rec), 0) << "the buffer is left as it was";
      EXPECT_EQ(f.position(), 1) << "the record last read is still the first";
      ASSERT_TRUE(f.Next()) << "reading goes on past the bad record";
      EXPECT_EQ(rec.ID, 3);
      EXPECT_FALSE(f.Previous());
      reported();
      ASSERT_TRUE(f.Previous());
      EXPECT_EQ(rec.ID, 1);
    }
    EXPECT_FALSE(f.GetByPosition(2));
    reported();
    if (std::string(c.field) != "NAME") {
      rec = MakeItem(2, "name 2");
      EXPECT_FALSE(f.GetByKey(2));
      reported();
    }
  }
}

TEST(DriverBadInput, StoredAmountsAndNumbersThatFitReadAsTheirValues) {
  struct Fits {
    const char* field;
    const char* sql;
    double expected;  // the field's value as read
  };
  const Fits cases[] = {
      {"PRICE", "12", 12.0},           // a whole number stored as INTEGER
      {"PRICE", "0.1 + 0.2", 0.3},     // a sum that is not exactly 0.30 as a DOUBLE
      {"PRICE", "99999.99", 99999.99}, // the largest DECIMAL(7,2)
      {"PRICE", "1.005", 1.0},         // more places than the field: rounded to hundredths
      {"FLAG", "255.0", 255},
      {"CODE", "'-32768'", -32768},    // text that the column's affinity makes a number
      {"QTY", "7", 7.0},
  };
  for (const Fits& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.sql);
    TempFolder folder;
    MakeItems(1);
    {
      Raw raw("items.tps");
      ASSERT_EQ(raw.Exec(std::string("UPDATE Item SET ") + c.field + " = " + c.sql), SQLITE_OK);
    }
    Item rec;
    File f(ItemDecl(), &rec);
    ASSERT_TRUE(f.Open()) << f.fileErrorText();
    ASSERT_TRUE(f.GetByPosition(1)) << f.fileErrorText();
    const int field = ItemDecl().fieldNumber(c.field);
    EXPECT_DOUBLE_EQ(driver::ReadField(ItemDecl(), &rec, field).number, c.expected);
  }
}

// --- Records another tool wrote -------------------------------------------------------------

TEST(DriverBadInput, KeyColumnsAnotherToolLeftBehindAreRefusedOrRebuiltFromTheFields) {
  TempFolder folder;
  MakeItems(3);  // "name 1" .. "name 3"
  {
    Raw raw("items.tps");
    // An add that leaves the key columns out is refused; a change that forgets them leaves them
    // stale until the keys are rebuilt.
    EXPECT_EQ(raw.Exec("INSERT INTO Item (ID, NAME) VALUES (9, 'x')") & 0xFF, SQLITE_CONSTRAINT);
    ASSERT_EQ(raw.Exec("UPDATE Item SET NAME = 'Zulu' WHERE ID = 1"), SQLITE_OK);
  }
  Item rec;
  File f(ItemDecl(), &rec);
  ASSERT_TRUE(f.RebuildKeys()) << f.fileErrorText();
  ASSERT_TRUE(f.Open()) << f.fileErrorText();
  EXPECT_TRUE(f.VerifyKeys()) << f.fileErrorText();
  f.SetOrder(2);
  std::vector<int> ids;
  while (f.Next()) ids.push_back(rec.ID);
  EXPECT_EQ(ids, (std::vector<int>{2, 3, 1}));
  rec = MakeItem(0, "zULU");
  ASSERT_TRUE(f.GetByKey(2)) << f.fileErrorText();
  EXPECT_EQ(rec.ID, 1);
  f.Close();

  // A value that does not fit stops the rebuild before anything changed.
  {
    Raw raw("items.tps");
    ASSERT_EQ(raw.Exec("UPDATE Item SET FLAG = 256 WHERE ID = 2"), SQLITE_OK);
  }
  const std::string before = drivertest::ReadAll("items.tps");
  EXPECT_FALSE(f.RebuildKeys());
  EXPECT_EQ(f.errorCode(), driver::kInvalidData) << f.fileErrorText();
  EXPECT_NE(f.fileErrorText().find("it:FLAG"), std::string::npos) << f.fileErrorText();
  EXPECT_EQ(drivertest::ReadAll("items.tps"), before);
}

// --- What killed programs leave in the folder ------------------------------------------------

std::string HostName() {
  char buf[256] = {};
  gethostname(buf, sizeof buf - 1);
  std::string h;
  for (char c : std::string(buf)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    h += ok ? c : '_';
  }
  return h;
}

// The pid of a process that was killed.
long DeadPid() {
  Child c("hold items.tps ro none 30000");
  EXPECT_EQ(c.ReadLine(), "ready");
  const long pid = c.pid();
  c.Kill();
  return pid;
}

std::vector<std::string> SuperJournals(const TempFolder& folder) {
  std::vector<std::string> out;
  for (const std::string& e : folder.Entries())
    if (e.find("-mj") != std::string::npos) out.push_back(e);
  return out;
}

std::int64_t CountOnOwnThread(const std::string& disk) {
  std::int64_t n = -1;
  std::thread t([&] {
    Item rec;
    File f(ItemDecl(), &rec);
    f.setDiskName(disk);
    if (f.Open()) n = f.RecordCount();
  });
  t.join();
  return n;
}

TEST(DriverBadInput, AProgramKilledInTheMiddleOfACommitOverTwoFilesLeavesNothingBehind) {
  struct Stop {
    const char* what;
    const char* when;
    bool journalsNameIt;  // the super-journal is still needed until both files are rolled back
  };
  const Stop stops[] = {
      {"before its journals name the super-journal", "open", false},
      {"as the commit takes effect", "delete", true},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    TempFolder folder;
    for (const char* disk : {"a.tps", "b.tps"}) {
      Item rec;
      File f(ItemDecl(), &rec);
      f.setDiskName(disk);
      ASSERT_TRUE(f.Create());
      ASSERT_TRUE(f.Open());
      rec = MakeItem(1, "old");
      ASSERT_TRUE(f.Add());
    }
    {
      Child c(std::string("commit-stop ") + s.when + " a.tps b.tps");
      ASSERT_EQ(c.ReadLine(), "ready") << "the job ended with " << c.Wait();
      c.Kill();
    }
    ASSERT_EQ(SuperJournals(folder).size(), 1u) << "the killed program left its super-journal";
    // Each file's next opener rolls the unfinished commit back; the super-journal goes as soon
    // as no journal needs it.
    EXPECT_EQ(CountOnOwnThread("a.tps"), 1);
    EXPECT_EQ(SuperJournals(folder).size(), s.journalsNameIt ? 1u : 0u);
    EXPECT_EQ(CountOnOwnThread("b.tps"), 1);
    // A journal of a commit stopped before its first sync was never hot (SQLite ignores it);
    // the next write to its file replaces it and takes it away.
    for (const char* disk : {"a.tps", "b.tps"}) {
      std::thread writer([disk] {
        Item rec;
        File f(ItemDecl(), &rec);
        f.setDiskName(disk);
        ASSERT_TRUE(f.Open()) << f.fileErrorText();
        rec = MakeItem(2, "later");
        EXPECT_TRUE(f.Add()) << f.fileErrorText();
      });
      writer.join();
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"a.tps", "b.tps"}));
  }
}

// A rollback journal whose end names `super`, as SQLite leaves it during a commit over several
// files.
void WriteJournalNaming(const std::string& path, const std::string& super) {
  std::string bytes(512, '\0');
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>((v >> s) & 0xFF);
  };
  be32(0x40000);  // the page number SQLite writes before the name
  bytes += super;
  be32(static_cast<std::uint32_t>(super.size()));
  be32(0);
  const unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  bytes.append(reinterpret_cast<const char*>(magic), sizeof magic);
  drivertest::WriteAll(path, bytes);
}

TEST(DriverBadInput, TheNextOpenerRemovesWhatKilledProgramsLeftUnlessAJournalStillNeedsIt) {
  TempFolder folder;
  MakeItems(1);
  File spare(ItemDecl(), nullptr);
  spare.setDiskName("other.tps");
  ASSERT_TRUE(spare.Create());
  const std::string dir = folder.path().string();
  const std::string host = HostName();
  const long dead = DeadPid();
  Child alive("hold items.tps ro none 30000");
  ASSERT_EQ(alive.ReadLine(), "ready");

  auto session = [&](long pid, int n) {
    return ".brulvek-" + host + "-" + std::to_string(pid) + "-" + std::to_string(n) + ".session";
  };
  // A dead program's session with its journal and a super-journal whose journals are all gone
  // (it died before they named it, or after they were done).
  const std::string s1 = session(dead, 1);
  drivertest::WriteAll(s1, "");
  drivertest::WriteAll(s1 + "-journal", "");
  drivertest::WriteAll(s1 + "-mj01A2B39C4",
                       dir + "/items.tps-journal" + std::string(1, '\0') + dir + "/gone.tps-journal" +
                           std::string(1, '\0'));
  // A dead program's super-journal that a journal still names: that file's next opener must
  // still roll it back.
  const std::string s2 = session(dead, 2);
  drivertest::WriteAll(s2 + "-mj0FFFFF9EE", dir + "/hot.tps-journal" + std::string(1, '\0'));
  WriteJournalNaming("hot.tps-journal", dir + "/" + s2 + "-mj0FFFFF9EE");
  // A live program's super-journal, in the middle of its commit.
  const std::string s3 = session(alive.pid(), 1);
  drivertest::WriteAll(s3 + "-mj0000009AA", dir + "/items.tps-journal" + std::string(1, '\0'));

  std::thread opener([&] {
    Item rec;
    File f(ItemDecl(), &rec);
    f.setDiskName("other.tps");
    ASSERT_TRUE(f.Open()) << f.fileErrorText();
    f.Close();
  });
  opener.join();
  alive.Release();
  EXPECT_EQ(alive.Wait(), 0);
  std::vector<std::string> kept = {s2 + "-mj0FFFFF9EE", s3 + "-mj0000009AA", "hot.tps-journal",
                                   "items.tps", "other.tps"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(folder.Entries(), kept);
}

}  // namespace
