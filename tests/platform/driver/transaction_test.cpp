// Transactions over several files of one thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "driver_test_support.h"
#include "platform/driver/file.h"
#include "platform/driver/transaction.h"

namespace {

using driver::Access;
using driver::File;
using driver::Transaction;
using drivertest::CreateAndOpen;
using drivertest::Item;
using drivertest::ItemDecl;
using drivertest::MakeItem;
using drivertest::TempFolder;

// (ID, NAME) of every record, in record order.
std::set<std::pair<int, std::string>> Contents(File& f) {
  std::set<std::pair<int, std::string>> out;
  // Next() fills the file's own record buffer, so a call overwrites whatever the caller had in it,
  // such as ra or rb.
  const auto* r = static_cast<const Item*>(f.buffer());
  f.SetOrder(0);
  while (f.Next()) out.insert({+r->ID, r->NAME.str()});
  return out;
}

// Two files of one layout, open for writing in the test's thread: a.tps starts with IDs 1 to 3 and
// b.tps with 11 to 13. Files are enlisted in a Transaction first, then it is started, written
// under and ended, and the contents show what held.
class DriverTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both files share one declaration and so one default name; they need different names before
    // they are created.
    a.setDiskName("a.tps");
    b.setDiskName("b.tps");
    ASSERT_TRUE(CreateAndOpen(a));
    ASSERT_TRUE(CreateAndOpen(b));
    for (int i = 1; i <= 3; ++i) {
      ra = MakeItem(i, "a");
      ASSERT_TRUE(a.Add());
      rb = MakeItem(10 + i, "b");
      ASSERT_TRUE(b.Add());
    }
  }

  // Writes to both files: an add, a change and a delete.
  void WriteBoth() {
    // From the starting records, a.tps goes from {1, 2, 3} to {2, 3, 4}, and b.tps gains 14 while
    // 11 is renamed. The count of a.tps stays 3, so only its contents tell whether the writes
    // held.
    ra = MakeItem(4, "new");
    ASSERT_TRUE(a.Add());
    // The add left ID 4 in the buffer. Key 1 looks up by ID, so the wanted value goes in first,
    // and the record found is the one deleted.
    ra.ID = 1;
    ASSERT_TRUE(a.GetByKey(1));
    ASSERT_TRUE(a.Delete());
    rb.ID = 11;
    ASSERT_TRUE(b.GetByKey(1));
    rb.NAME = "changed";
    ASSERT_TRUE(b.Change());
    rb = MakeItem(14, "new");
    ASSERT_TRUE(b.Add());
  }

  TempFolder folder;
  Item ra, rb;
  File a{ItemDecl(), &ra}, b{ItemDecl(), &rb};
};

TEST_F(DriverTransaction, RollbackLeavesBothFilesAsTheyWere) {
  const auto beforeA = Contents(a), beforeB = Contents(b);
  {
    Transaction t;
    ASSERT_TRUE(t.Enlist(a));
    ASSERT_TRUE(t.Enlist(b));
    ASSERT_TRUE(t.Start(std::chrono::seconds(2))) << t.status().fileText;
    WriteBoth();
    ASSERT_TRUE(t.Rollback()) << t.status().fileText;
  }
  EXPECT_EQ(Contents(a), beforeA);
  EXPECT_EQ(Contents(b), beforeB);
  {
    Transaction t;  // dropped without a commit: rolled back as well
    ASSERT_TRUE(t.Enlist(a) && t.Enlist(b));
    ASSERT_TRUE(t.Start(std::chrono::seconds(2)));
    WriteBoth();
  }
  EXPECT_EQ(Contents(a), beforeA);
  EXPECT_EQ(Contents(b), beforeB);
}

TEST_F(DriverTransaction, CommitShowsAllWritesToOtherThreadsAtOnce) {
  Transaction t;
  ASSERT_TRUE(t.Enlist(a) && t.Enlist(b));
  ASSERT_TRUE(t.Start(std::chrono::seconds(2)));
  WriteBoth();
  std::size_t seenInside = 0;
  // A thread of its own, because a thread with an active transaction is refused when it opens
  // another file (kTransactionActive).
  std::thread([&] {
    Item r;
    File other(ItemDecl(), &r);
    other.setDiskName("b.tps");
    ASSERT_TRUE(other.Open(Access::ReadOnly));
    seenInside = Contents(other).size();
  }).join();
  EXPECT_EQ(seenInside, 3u);  // nothing of the transaction yet
  ASSERT_TRUE(t.Commit()) << t.status().fileText;
  std::set<std::pair<int, std::string>> after;
  std::thread([&] {
    Item r;
    File other(ItemDecl(), &r);
    other.setDiskName("b.tps");
    ASSERT_TRUE(other.Open(Access::ReadOnly));
    after = Contents(other);
  }).join();
  EXPECT_EQ(after, (std::set<std::pair<int, std::string>>{{11, "changed"}, {12, "b"}, {13, "b"}, {14, "new"}}));
  EXPECT_EQ(Contents(a), (std::set<std::pair<int, std::string>>{{2, "a"}, {3, "a"}, {4, "new"}}));
}

TEST_F(DriverTransaction, StartWaitsAtMostItsTimeForAnotherThreadsTransaction) {
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  // Stage 1 means this thread holds b.tps with an uncommitted add, stage 2 that it may commit; `m`
  // guards the value.
  std::thread other([&] {
    Item r;
    File f(ItemDecl(), &r);
    f.setDiskName("b.tps");
    ASSERT_TRUE(f.Open());
    Transaction t;
    ASSERT_TRUE(t.Enlist(f));
    ASSERT_TRUE(t.Start(std::chrono::seconds(2)));
    r = MakeItem(99, "other");
    ASSERT_TRUE(f.Add());
    std::unique_lock<std::mutex> lock(m);
    stage = 1;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return stage == 2; });
    EXPECT_TRUE(t.Commit());
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return stage == 1; });
  }
  {
    Transaction t;
    ASSERT_TRUE(t.Enlist(a) && t.Enlist(b));
    // Only b.tps is held, yet one busy file fails the whole start; 300 ms runs out long before the
    // other thread stops waiting at 30 s.
    EXPECT_FALSE(t.Start(std::chrono::milliseconds(300)));
    EXPECT_EQ(t.errorCode(), driver::kTransactionNotStarted);
    EXPECT_FALSE(t.active());
  }
  // Nothing is held after the failed start: a plain write to the other file goes through.
  ra = MakeItem(50, "free");
  EXPECT_TRUE(a.Add()) << a.fileErrorText();
  {
    std::lock_guard<std::mutex> lock(m);
    stage = 2;
  }
  cv.notify_all();
  other.join();
  Transaction t;
  ASSERT_TRUE(t.Enlist(a) && t.Enlist(b));
  EXPECT_TRUE(t.Start(std::chrono::seconds(2))) << t.status().fileText;
  EXPECT_TRUE(t.Commit());
}

TEST_F(DriverTransaction, WhatCannotTakePart) {
  Item r;
  File ro(ItemDecl(), &r);
  ro.setDiskName("a.tps");
  ASSERT_TRUE(ro.Open(Access::ReadOnly));
  File closed(ItemDecl(), &r);
  Transaction t;
  // A file open only for reading and one not open at all are both refused with kNotSupported; `t`
  // stays usable and takes file a below.
  EXPECT_FALSE(t.Enlist(ro));
  EXPECT_EQ(t.errorCode(), driver::kNotSupported);
  EXPECT_FALSE(t.Enlist(closed));
  EXPECT_EQ(t.errorCode(), driver::kNotSupported);
  EXPECT_FALSE(t.Commit());
  EXPECT_EQ(t.errorCode(), driver::kNoTransactionActive);
  ASSERT_TRUE(t.Enlist(a));
  ASSERT_TRUE(t.Start(std::chrono::seconds(2)));
  Transaction second;
  ASSERT_TRUE(second.Enlist(b));
  // A thread has one active transaction at a time, and the clash shows at Start, not at Enlist,
  // even though b is in no other transaction.
  EXPECT_FALSE(second.Start(std::chrono::seconds(1)));
  EXPECT_EQ(second.errorCode(), driver::kTransactionActive);
  File late(ItemDecl(), &r);
  late.setDiskName("late.tps");
  ASSERT_TRUE(late.Create());
  // Creating the file works inside the transaction, but opening it does not; the same Open goes
  // through after the commit.
  EXPECT_FALSE(late.Open());
  EXPECT_EQ(late.errorCode(), driver::kTransactionActive);
  EXPECT_TRUE(t.Commit());
  EXPECT_TRUE(late.Open()) << late.fileErrorText();
}

}  // namespace
