// The jobs that the driver tests run in other processes (child_process.h). When the test program
// starts with a job in its environment, the job runs during static initialisation and the
// process ends without running any test.
//
//   hold <disk> <rw|ro> <none|write> [ms]   open the Item file, print "ready" (or "failed <code>"),
//                                           hold it until the input closes or ms pass
//   move <from> <to>                        open both Item files, stream, and move every record
//                                           (add to one, delete from the other) back and forth
//                                           until killed; prints "ready" once moving
//   open-as <uid> <disk> <rw|ro>            as user <uid> (-1: as it is), open the Item file and
//                                           print "opened" and then "read-only" or "read-write",
//                                           or "failed <code>"
//   commit-stop <open|delete> <a> <b>       add a record to both Item files in one transaction
//                                           and stop inside its commit, printing "ready", when
//                                           SQLite opens (open) or deletes (delete) the commit's
//                                           super-journal, until killed
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"
#include "platform/driver/transaction.h"

namespace drivertest {
namespace {

void Say(const std::string& s) {
  const std::string line = s + "\n";
  (void)!write(1, line.data(), line.size());
}

int Hold(std::istringstream& args) {
  std::string disk, access, share;
  long ms = 60000;
  args >> disk >> access >> share;
  args >> ms;
  Item rec;
  driver::File f(ItemDecl(), &rec);
  f.setDiskName(disk);
  const bool ok = f.Open(access == "ro" ? driver::Access::ReadOnly : driver::Access::ReadWrite,
                         share == "write" ? driver::Share::DenyWrite : driver::Share::DenyNone);
  if (!ok) {
    Say("failed " + std::to_string(f.errorCode()));
    return 1;
  }
  Say("ready");
  pollfd p{0, POLLIN, 0};
  poll(&p, 1, static_cast<int>(ms));
  f.Close();
  return 0;
}

int Move(std::istringstream& args) {
  std::string a, b;
  args >> a >> b;
  Item ra, rb;
  driver::File fa(ItemDecl(), &ra), fb(ItemDecl(), &rb);
  fa.setDiskName(a);
  fb.setDiskName(b);
  if (!fa.Open() || !fb.Open()) return 2;
  fa.Stream();
  fb.Stream();
  Say("ready");
  driver::File* from = &fa;
  driver::File* to = &fb;
  for (;;) {
    from->SetOrder(1);
    while (from->Next()) {
      std::memcpy(to->buffer(), from->buffer(), sizeof(Item));
      if (!to->Add()) return 3;
      if (!from->Delete()) return 4;
    }
    if (from->errorCode() != driver::kEndOfFile) return 5;
    std::swap(from, to);
  }
}

int OpenAs(std::istringstream& args) {
  long uid = -1;
  std::string disk, access;
  args >> uid >> disk >> access;
  if (uid >= 0 && (setgid(static_cast<gid_t>(uid)) != 0 || setuid(static_cast<uid_t>(uid)) != 0)) {
    Say("failed setuid");
    return 2;
  }
  Item rec;
  driver::File f(ItemDecl(), &rec);
  f.setDiskName(disk);
  if (!f.Open(access == "ro" ? driver::Access::ReadOnly : driver::Access::ReadWrite)) {
    Say("failed " + std::to_string(f.errorCode()));
    return 1;
  }
  Say("opened");
  Say(f.readOnly() ? "read-only" : "read-write");
  return 0;
}

// A VFS over the default one that stops the process at one step of a commit over several files:
// when the super-journal is opened (its files' journals do not name it yet) or deleted (the
// moment the commit takes effect; the journals name it).
struct CommitStop {
  static inline sqlite3_vfs* real = nullptr;
  static inline sqlite3_vfs shim{};
  static inline bool atOpen = true;

  [[noreturn]] static void Stop() {
    Say("ready");
    for (;;) pause();
  }
  static bool SuperJournal(const char* name) { return name != nullptr && std::strstr(name, "-mj") != nullptr; }
  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = real->xOpen(real, name, file, flags, outFlags);
    if (atOpen && SuperJournal(name)) Stop();
    return rc;
  }
  static int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    if (!atOpen && SuperJournal(name)) Stop();
    return real->xDelete(real, name, syncDir);
  }
  static void Install(bool stopAtOpen) {
    real = sqlite3_vfs_find(nullptr);
    shim = *real;
    shim.zName = "commit-stop";
    shim.xOpen = Open;
    shim.xDelete = Delete;
    atOpen = stopAtOpen;
    sqlite3_vfs_register(&shim, 1);
  }
};

int CommitStopJob(std::istringstream& args) {
  std::string when, a, b;
  args >> when >> a >> b;
  Item ra, rb;
  driver::File fa(ItemDecl(), &ra), fb(ItemDecl(), &rb);
  fa.setDiskName(a);
  fb.setDiskName(b);
  CommitStop::Install(when == "open");  // before the thread's connection opens
  if (!fa.Open() || !fb.Open()) return 2;
  driver::Transaction t;
  if (!t.Enlist(fa) || !t.Enlist(fb) || !t.Start(std::chrono::seconds(5))) return 3;
  ra = MakeItem(1000, "new");
  rb = MakeItem(1000, "new");
  if (!fa.Add() || !fb.Add()) return 4;
  t.Commit();
  return 5;  // the commit was to stop the process
}

int RunJob(const char* job) {
  std::istringstream args(job);
  std::string kind;
  args >> kind;
  int rc = 9;
  // A thread of its own, as a procedure thread of the program would be.
  std::thread t([&] {
    if (kind == "hold") rc = Hold(args);
    if (kind == "move") rc = Move(args);
    if (kind == "open-as") rc = OpenAs(args);
    if (kind == "commit-stop") rc = CommitStopJob(args);
  });
  t.join();
  return rc;
}

const bool ranJob = [] {
  if (const char* job = std::getenv(kChildJobVariable)) {
    const int rc = RunJob(job);
    std::fflush(stdout);
    _exit(rc);
  }
  return false;
}();

}  // namespace
}  // namespace drivertest
