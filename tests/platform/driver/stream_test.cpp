// Streaming: batched writes, the moves between two files, a process killed in the middle of
// them, and several threads writing one file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "child_process.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"

namespace {

using driver::File;
using drivertest::Child;
using drivertest::CreateAndOpen;
using drivertest::Item;
using drivertest::ItemDecl;
using drivertest::MakeItem;
using drivertest::Raw;
using drivertest::TempFolder;

std::vector<int> Ids(File& f) {
  std::vector<int> ids;
  const auto* r = static_cast<const Item*>(f.buffer());
  f.SetOrder(1);
  while (f.Next()) ids.push_back(r->ID);
  EXPECT_EQ(f.errorCode(), driver::kEndOfFile) << f.fileErrorText();
  return ids;
}

void Fill(const std::string& disk, int n) {
  Item r;
  File f(ItemDecl(), &r);
  f.setDiskName(disk);
  ASSERT_TRUE(CreateAndOpen(f));
  ASSERT_TRUE(f.Stream());
  for (int i = 1; i <= n; ++i) {
    r = MakeItem(i, "n", "C", i);
    ASSERT_TRUE(f.Add()) << f.fileErrorText();
  }
  ASSERT_TRUE(f.Flush()) << f.fileErrorText();
}

TEST(DriverStream, MovingEveryRecordWhileReadingKeepsEachInOneFile) {
  TempFolder folder;
  Fill("a.tps", 5000);
  Item ra, rb;
  File a(ItemDecl(), &ra), b(ItemDecl(), &rb);
  a.setDiskName("a.tps");
  b.setDiskName("b.tps");
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(CreateAndOpen(b));
  a.Send("QUICKSCAN=on");
  ASSERT_TRUE(a.Stream() && b.Stream());
  a.SetOrder(1);
  int moved = 0;
  while (a.Next()) {
    if (ra.ID % 3 == 0) continue;  // left where it is
    rb = ra;
    ASSERT_TRUE(b.Add()) << b.fileErrorText();
    ASSERT_TRUE(a.Delete()) << a.fileErrorText();
    ++moved;
  }
  EXPECT_EQ(a.errorCode(), driver::kEndOfFile);
  ASSERT_TRUE(a.Flush() && b.Flush());
  a.Close();
  b.Close();
  ASSERT_TRUE(a.Open() && b.Open());
  const auto inA = Ids(a), inB = Ids(b);
  EXPECT_EQ(static_cast<int>(inB.size()), moved);
  std::set<int> all(inA.begin(), inA.end());
  for (int id : inB) EXPECT_TRUE(all.insert(id).second) << id << " is in both files";
  EXPECT_EQ(all.size(), 5000u);
  for (int id : inA) EXPECT_EQ(id % 3, 0);
}

// A process moving records in streaming mode is killed at random moments; each time, every
// record is in exactly one of the two files and both files pass SQLite's integrity check. The
// reader that comes first after the kill opens the files for writing, or only for reading, or
// had them open for reading all along: none may be refused for the journal the dead writer left.
TEST(DriverStream, KilledWhileMovingLeavesEveryRecordInExactlyOneFile) {
  TempFolder folder;
  constexpr int kRecords = 3000;
  Fill("a.tps", kRecords);
  Fill("b.tps", 0);
  std::mt19937 rng(20240601);
  enum class FirstReader { OpensForWriting, OpensReadOnly, ReadOnlyAllAlong };
  for (int round = 0; round < 21; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto reader = static_cast<FirstReader>(round % 3);
    Item ra, rb;
    File a(ItemDecl(), &ra), b(ItemDecl(), &rb);
    a.setDiskName("a.tps");
    b.setDiskName("b.tps");
    if (reader == FirstReader::ReadOnlyAllAlong) {
      ASSERT_TRUE(a.Open(driver::Access::ReadOnly)) << a.fileErrorText();
      ASSERT_TRUE(b.Open(driver::Access::ReadOnly)) << b.fileErrorText();
    }
    {
      Child mover("move a.tps b.tps");
      ASSERT_TRUE(mover.started());
      ASSERT_EQ(mover.ReadLine(), "ready");
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 400));
      mover.Kill();
    }
    if (reader != FirstReader::ReadOnlyAllAlong) {
      const auto access = reader == FirstReader::OpensForWriting ? driver::Access::ReadWrite
                                                                 : driver::Access::ReadOnly;
      ASSERT_TRUE(a.Open(access)) << a.fileErrorText();
      ASSERT_TRUE(b.Open(access)) << b.fileErrorText();
    }
    EXPECT_TRUE(a.VerifyKeys()) << a.fileErrorText();
    EXPECT_TRUE(b.VerifyKeys()) << b.fileErrorText();
    std::vector<int> seen(kRecords + 1, 0);
    for (int id : Ids(a)) ++seen[static_cast<std::size_t>(id)];
    for (int id : Ids(b)) ++seen[static_cast<std::size_t>(id)];
    int wrong = 0;
    for (int id = 1; id <= kRecords; ++id)
      if (seen[static_cast<std::size_t>(id)] != 1) ++wrong;
    ASSERT_EQ(wrong, 0) << "records missing or in both files";
    EXPECT_EQ(a.RecordCount() + b.RecordCount(), kRecords);
  }
}

TEST(DriverStream, TwoThreadsWriteOneFile) {
  TempFolder folder;
  Fill("items.tps", 0);
  // SQLite's locks are not fair: on a machine busy with syncs the writer that commits record by
  // record can keep the file's write lock taken nearly all the time, and the default 10 s wait
  // then runs out now and then. What is tested is that both threads' writes land, not how long
  // one waits for the other.
  struct LongWait {
    std::chrono::milliseconds before = File::RecordWait();
    LongWait() { File::SetRecordWait(std::chrono::seconds(120)); }
    ~LongWait() { File::SetRecordWait(before); }
  } longWait;
  auto writer = [](int first, bool stream) {
    Item r;
    File f(ItemDecl(), &r);
    ASSERT_TRUE(f.Open());
    if (stream) {
      ASSERT_TRUE(f.Stream());
    }
    for (int i = 0; i < 500; ++i) {
      r = MakeItem(first + i, "w", stream ? "S" : "P", i);
      ASSERT_TRUE(f.Add()) << f.fileErrorText();
      // A read between writes: a batch boundary when streaming.
      ASSERT_TRUE(f.GetByPosition(f.position())) << f.fileErrorText();
      if (i % 50 == 0) {
        r.NAME = "changed";
        ASSERT_TRUE(f.Change()) << f.fileErrorText();
      }
    }
    if (stream) {
      ASSERT_TRUE(f.Flush());
    }
  };
  std::thread t1(writer, 1, true), t2(writer, 1001, false);
  t1.join();
  t2.join();
  Item r;
  File f(ItemDecl(), &r);
  ASSERT_TRUE(f.Open());
  EXPECT_TRUE(f.VerifyKeys()) << f.fileErrorText();
  const auto ids = Ids(f);
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 1000u);
  int changed = 0;
  f.SetOrder(2);
  r.NAME = "changed";
  f.SetRange(1);
  while (f.Next()) ++changed;
  EXPECT_EQ(changed, 20);
}

TEST(DriverStream, ABatchCommitsAtABoundaryAndAtFlush) {
  TempFolder folder;
  Fill("items.tps", 0);
  Item r;
  File f(ItemDecl(), &r);
  ASSERT_TRUE(f.Open());
  ASSERT_TRUE(f.Stream());
  for (int i = 1; i <= 10; ++i) {
    r = MakeItem(i);
    ASSERT_TRUE(f.Add());
  }
  auto countElsewhere = [] {
    std::int64_t n = -1;
    std::thread([&] {
      Item o;
      File g(ItemDecl(), &o);
      if (g.Open(driver::Access::ReadOnly)) n = g.RecordCount();
    }).join();
    return n;
  };
  EXPECT_EQ(countElsewhere(), 0);  // the batch is not committed yet
  ASSERT_TRUE(f.StreamBoundary());
  EXPECT_EQ(countElsewhere(), 10);
  EXPECT_TRUE(f.streaming());
  r = MakeItem(11);
  ASSERT_TRUE(f.Add());
  EXPECT_EQ(countElsewhere(), 10);
  ASSERT_TRUE(f.Flush());
  EXPECT_EQ(countElsewhere(), 11);
  EXPECT_FALSE(f.streaming());
}

// In a streaming batch adds and deletes wait and go to the table many to a statement; each one
// must still report exactly what it reports written at once. The same random work runs on a
// file written at once and, through two instances, on one streaming: every result, error,
// colliding key and position must agree, and so must the files in the end.
TEST(DriverStream, WritesInABatchReportWhatTheyReportWrittenAtOnce) {
  TempFolder folder;
  Fill("plain.tps", 0);
  Fill("batched.tps", 0);
  Item rp, rp2, rb, rb2;
  File plain(ItemDecl(), &rp), plain2(ItemDecl(), &rp2), batched(ItemDecl(), &rb), batched2(ItemDecl(), &rb2);
  plain.setDiskName("plain.tps");
  plain2.setDiskName("plain.tps");
  batched.setDiskName("batched.tps");
  batched2.setDiskName("batched.tps");
  ASSERT_TRUE(plain.Open() && plain2.Open() && batched.Open() && batched2.Open());
  ASSERT_TRUE(batched.Stream() && batched2.Stream());
  batched.Send("QUICKSCAN=on");  // reads from a page, so that deletes gather between statements
  std::mt19937 rng(20261219);
  // Few distinct values, so that keys collide often: K_ID leaves out 0, K_CATCODE folds case.
  const char* const cats[] = {"", "ab", "AB", "cd", "\xe9t\xe9", "\xc9T\xc9"};
  auto randomItem = [&] {
    return MakeItem(static_cast<int>(rng() % 60), "n", cats[rng() % 6], static_cast<int>(rng() % 3));
  };
  std::vector<driver::Position> added;
  int refused = 0, deleted = 0;
  // `p` (written at once) and `q` (streaming) did the same.
  auto agree = [&](File& p, bool a, File& q, bool b, const char* what) {
    EXPECT_EQ(a, b) << what << ": " << p.fileErrorText() << " / " << q.fileErrorText();
    EXPECT_EQ(p.errorCode(), q.errorCode()) << what;
    if (p.errorCode() == driver::kDuplicateKey) {
      ++refused;
      EXPECT_EQ(p.duplicateKey(), q.duplicateKey()) << what;
    }
    // What a failure leaves as the position is the instance's own history.
    if (a) {
      EXPECT_EQ(p.position(), q.position()) << what;
    }
  };
  auto same = [&](bool a, bool b, File& other, const char* what) { agree(plain, a, other, b, what); };
  // Through either streaming instance; returns the one used.
  auto add = [&](const Item& item) -> File& {
    File& b = rng() % 2 ? batched : batched2;
    rp = item;
    *static_cast<Item*>(b.buffer()) = item;
    const bool okPlain = plain.Add(), okBatched = b.Add();
    same(okPlain, okBatched, b, "add");
    if (okPlain) added.push_back(plain.position());
    return b;
  };
  for (int step = 0; step < 4000 && !testing::Test::HasFailure(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned op = rng() % 12;
    if (op < 5 || added.empty()) {
      add(randomItem());
    } else if (op < 8) {
      // Read a record, delete it, try again, and give its key to a new record at once.
      const driver::Position pos = added[rng() % added.size()];
      const bool found = plain.GetByPosition(pos);
      same(found, batched.GetByPosition(pos), batched, "get");
      if (!found) continue;
      // A second instance read it too, and deletes it after the first did.
      agree(plain2, plain2.GetByPosition(pos), batched2, batched2.GetByPosition(pos), "second get");
      same(plain.Delete(), batched.Delete(), batched, "delete");
      ++deleted;
      same(plain.Delete(), batched.Delete(), batched, "delete again");
      if (rng() % 2) {
        EXPECT_EQ(plain.RecordCount(), batched.RecordCount());  // the delete is written
      }
      agree(plain2, plain2.Delete(), batched2, batched2.Delete(), "delete by the second instance");
      Item again = rp;
      again.NAME = "again";
      add(again);
    } else if (op == 8) {
      // A record added is deleted before anything else touches the file.
      File& b = add(randomItem());
      if (plain.errorCode() == 0) same(plain.Delete(), b.Delete(), b, "delete the added one");
    } else if (op == 9) {
      rp = randomItem();
      rb = rp;
      same(plain.GetByKey(3), batched.GetByKey(3), batched, "get by key");
      if (plain.errorCode() == 0) {
        EXPECT_EQ(rp.ID, rb.ID);
        rp.NAME = "changed";
        rb.NAME = "changed";
        same(plain.Change(), batched.Change(), batched, "change");
      }
    } else if (op == 10) {
      EXPECT_EQ(plain.RecordCount(), batched2.RecordCount());
    } else if (rng() % 2) {
      // A few records read one after the other in record order and most of them deleted: runs
      // of positions, and gaps where a record stays.
      const driver::Position from = added[rng() % added.size()];
      plain.SetOrder(0);
      batched.SetOrder(0);
      EXPECT_EQ(plain.SetToRecord(from), batched.SetToRecord(from));
      for (int k = 0; k < 5; ++k) {
        const bool more = plain.Next();
        same(more, batched.Next(), batched, "next");
        if (!more) break;
        EXPECT_EQ(rp.ID, rb.ID);
        if (rng() % 3 == 0) continue;
        same(plain.Delete(), batched.Delete(), batched, "delete in a run");
        ++deleted;
      }
    } else {
      ASSERT_TRUE(batched.StreamBoundary()) << batched.fileErrorText();
    }
  }
  ASSERT_TRUE(batched.Flush() && batched2.Flush()) << batched.fileErrorText();
  auto contents = [](File& f) {
    std::vector<std::string> rows;
    const auto* r = static_cast<const Item*>(f.buffer());
    f.SetOrder(0);
    while (f.Next())
      rows.push_back(std::to_string(f.position()) + ":" + std::to_string(r->ID) + ":" + r->NAME.str() + ":" +
                     r->CAT.str() + ":" + std::to_string(r->CODE));
    EXPECT_EQ(f.errorCode(), driver::kEndOfFile) << f.fileErrorText();
    return rows;
  };
  EXPECT_EQ(contents(plain), contents(batched));
  // The random work did meet the cases: collisions, deletes and keys given again.
  EXPECT_GT(added.size(), 200u);
  EXPECT_GT(refused, 200);
  EXPECT_GT(deleted, 200);
  EXPECT_TRUE(batched.VerifyKeys()) << batched.fileErrorText();
  plain.Close();
  plain2.Close();
  batched.Close();
  batched2.Close();
  EXPECT_EQ(Raw("plain.tps").Column("SELECT seq FROM sqlite_sequence"),
            Raw("batched.tps").Column("SELECT seq FROM sqlite_sequence"));
}

// Another program's trigger refuses one record, so the batch cannot be written: the failure is
// reported by the next operation that writes it (here a read of the file, a read of another
// streaming file at the batch's time bound, and the flush), and the whole batch is undone, its
// delete with its adds, as a batch is when it fails to commit.
TEST(DriverStream, ABatchThatCannotBeWrittenIsUndoneWholeAndSaysSo) {
  enum class Reporter { ReadOfTheFile, BoundaryReadOfAnotherFile, Flush };
  for (Reporter reporter : {Reporter::ReadOfTheFile, Reporter::BoundaryReadOfAnotherFile, Reporter::Flush}) {
    SCOPED_TRACE("reporter " + std::to_string(static_cast<int>(reporter)));
    TempFolder folder;
    Fill("items.tps", 10);
    Fill("other.tps", 3);
    ASSERT_EQ(Raw("items.tps").Exec("CREATE TRIGGER refuse BEFORE INSERT ON Item WHEN NEW.NAME = 'refused' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END"),
              SQLITE_OK);
    Item r, o;
    File f(ItemDecl(), &r), other(ItemDecl(), &o);
    other.setDiskName("other.tps");
    ASSERT_TRUE(f.Open() && other.Open());
    ASSERT_TRUE(f.Stream() && other.Stream());
    ASSERT_TRUE(f.GetByPosition(3));
    ASSERT_TRUE(f.Delete()) << f.fileErrorText();
    for (int i = 11; i <= 15; ++i) {
      r = MakeItem(i, i == 13 ? "refused" : "new");
      ASSERT_TRUE(f.Add()) << f.fileErrorText();  // checked, and waiting
    }
    bool reported = false;
    switch (reporter) {
      case Reporter::ReadOfTheFile:
        f.SetOrder(1);
        reported = !f.Next();
        break;
      case Reporter::BoundaryReadOfAnotherFile:
        std::this_thread::sleep_for(File::kStreamBatchTime + std::chrono::milliseconds(50));
        reported = !other.Next();
        break;
      case Reporter::Flush: reported = !f.Flush(); break;
    }
    File& failed = reporter == Reporter::BoundaryReadOfAnotherFile ? other : f;
    ASSERT_TRUE(reported);
    EXPECT_NE(failed.errorCode(), driver::kEndOfFile);
    EXPECT_NE(failed.fileErrorText().find("items.tps"), std::string::npos) << failed.fileErrorText();
    EXPECT_NE(failed.fileErrorText().find("refused by a trigger"), std::string::npos) << failed.fileErrorText();
    EXPECT_NE(failed.fileErrorText().find("undone"), std::string::npos) << failed.fileErrorText();
    f.Close();
    other.Close();
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(Ids(f), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    r = MakeItem(20, "later");
    EXPECT_TRUE(f.Add()) << f.fileErrorText();  // the file goes on working
  }
}

// A record read before the batch began may be deleted by another program before the batch takes
// the file's lock: deleting it then is refused as gone, and the batch goes on.
TEST(DriverStream, ADeleteFindsARecordAnotherProgramDeletedBeforeTheBatchBegan) {
  TempFolder folder;
  Fill("items.tps", 5);
  Item r;
  File f(ItemDecl(), &r);
  ASSERT_TRUE(f.Open() && f.Stream());
  ASSERT_TRUE(f.GetByPosition(2));
  ASSERT_EQ(Raw("items.tps").Exec("DELETE FROM Item WHERE brulvek_pos = 2"), SQLITE_OK);
  EXPECT_FALSE(f.Delete());
  EXPECT_EQ(f.errorCode(), driver::kRecordNotFound) << f.fileErrorText();
  ASSERT_TRUE(f.GetByPosition(3));
  EXPECT_TRUE(f.Delete()) << f.fileErrorText();
  ASSERT_TRUE(f.Flush()) << f.fileErrorText();
  EXPECT_EQ(Ids(f), (std::vector<int>{1, 4, 5}));
}

}  // namespace
