// Share modes between openers of one data file in other threads and other processes, lock
// recovery, and emptying a file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"

namespace {

using driver::Access;
using driver::File;
using driver::Share;
using drivertest::Child;
using drivertest::CreateAndOpen;
using drivertest::Item;
using drivertest::ItemDecl;
using drivertest::MakeItem;
using drivertest::TempFolder;

// Each test starts with items.tps closed and holding records 1 to 3, because the File that SetUp
// fills is local to it. The tests then open `items` against a child process or a thread and check
// both sides of a conflict: what the other opener denies, and what it is already doing.
class DriverSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    Item r;
    File f(ItemDecl(), &r);
    ASSERT_TRUE(CreateAndOpen(f));
    for (int i = 1; i <= 3; ++i) {
      r = MakeItem(i, "x");
      ASSERT_TRUE(f.Add());
    }
  }
  TempFolder folder;
  Item rec;
  File items{ItemDecl(), &rec};
};

TEST_F(DriverSharing, AFileHeldDenyingWriteByAnotherProcessIsReadableButNotWritable) {
  Child holder("hold items.tps rw write");
  // Waiting for this line keeps the opens below from racing the child's own.
  ASSERT_EQ(holder.ReadLine(), "ready");

  EXPECT_FALSE(items.Open(Access::ReadWrite, Share::DenyNone));
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);
  // Reading alone would be allowed; it is the deny that clashes, because the holder already has
  // write access.
  EXPECT_FALSE(items.Open(Access::ReadOnly, Share::DenyWrite));
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);

  // Recover= makes the open wait for the holder; it still holds, so the open fails as denied.
  EXPECT_EQ(items.Send("Recover=1"), "1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(items.Open());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "no wait";
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);

  ASSERT_TRUE(items.Open(Access::ReadOnly, Share::DenyNone)) << items.fileErrorText();
  EXPECT_EQ(items.RecordCount(), 3);
}

TEST_F(DriverSharing, RecoverWaitsForTheHolderToLetGo) {
  Child holder("hold items.tps rw write");
  ASSERT_EQ(holder.ReadLine(), "ready");
  EXPECT_FALSE(items.Open());
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);
  items.Send("Recover=20");
  // The holder lets go while the open waits for it.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Release();
  });
  // Kept and asserted only after the join: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the whole program.
  const bool opened = items.Open();
  release.join();
  ASSERT_TRUE(opened) << items.fileErrorText();
  rec = MakeItem(4);
  EXPECT_TRUE(items.Add());
}

TEST_F(DriverSharing, ALockOfAProcessThatDiedIsGoneAtOnce) {
  Child holder("hold items.tps rw write");
  ASSERT_EQ(holder.ReadLine(), "ready");
  holder.Kill();
  // No Recover= was sent, so this open does not ask to wait; DenyWrite would be refused if the
  // dead writer still counted.
  ASSERT_TRUE(items.Open(Access::ReadWrite, Share::DenyWrite)) << items.fileErrorText();
}

TEST_F(DriverSharing, EmptyingNeedsTheFileDenyingWriteAndNoOtherWriter) {
  // Another thread has the file open for writing.
  std::mutex m;
  std::condition_variable cv;
  bool opened = false, release = false;
  std::thread other([&] {
    Item r;
    File f(ItemDecl(), &r);
    // Not asserted here, since returning early would skip the notify and leave the main thread
    // waiting its full 30 s.
    const bool ok = f.Open();
    {
      std::lock_guard<std::mutex> lock(m);
      opened = true;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    EXPECT_TRUE(ok);
  });
  {
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers a notify that came before this wait; the time limit keeps a stuck
    // thread from hanging the test.
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return opened; });
  }
  EXPECT_FALSE(items.Open(Access::ReadWrite, Share::DenyWrite));
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);
  ASSERT_TRUE(items.Open(Access::ReadWrite, Share::DenyNone));
  // Being open for writing is not enough: under DenyNone the emptying is refused and the three
  // records stay.
  EXPECT_FALSE(items.Empty());
  EXPECT_EQ(items.errorCode(), driver::kExclusiveAccessRequired);
  EXPECT_EQ(items.RecordCount(), 3);
  items.Close();
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  // After the join the thread's File is destroyed, so its write access no longer stands against
  // DenyWrite.
  other.join();

  // Now alone: emptied while a reader reads on and a writer is kept out.
  ASSERT_TRUE(items.Open(Access::ReadWrite, Share::DenyWrite)) << items.fileErrorText();
  Item r2;
  File reader(ItemDecl(), &r2);
  ASSERT_TRUE(reader.Open(Access::ReadOnly, Share::DenyNone)) << reader.fileErrorText();
  File writer(ItemDecl(), &r2);
  EXPECT_FALSE(writer.Open(Access::ReadWrite, Share::DenyNone));
  EXPECT_EQ(writer.errorCode(), driver::kAccessDenied);
  ASSERT_TRUE(items.Empty()) << items.fileErrorText();
  EXPECT_EQ(items.RecordCount(), 0);
  // The reader was open before the emptying and must meet a plain end of file, not some other
  // error.
  reader.SetOrder(1);
  EXPECT_FALSE(reader.Next());
  EXPECT_EQ(reader.errorCode(), driver::kEndOfFile);
  items.Close();
  ASSERT_TRUE(writer.Open()) << writer.fileErrorText();
}

TEST_F(DriverSharing, AnotherProcessWritingKeepsTheEmptyingOut) {
  Child holder("hold items.tps rw none");
  ASSERT_EQ(holder.ReadLine(), "ready");
  // The holder denies nothing, yet its write access alone refuses DenyWrite, the mode in which
  // Empty() succeeds in the test above.
  EXPECT_FALSE(items.Open(Access::ReadWrite, Share::DenyWrite));
  EXPECT_EQ(items.errorCode(), driver::kAccessDenied);
  ASSERT_TRUE(items.Open(Access::ReadWrite, Share::DenyNone));
  holder.Release();
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
