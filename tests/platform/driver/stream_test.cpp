// Streaming: batched writes, the moves between two files, a process killed in the middle of
// them, and several threads writing one file.
#include <gtest/gtest.h>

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

}  // namespace
