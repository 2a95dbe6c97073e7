// The jobs that the driver tests run in other processes (child_process.h). When the test program
// starts with a job in its environment, the job runs during static initialisation and the
// process ends without running any test.
//
//   hold <disk> <rw|ro> <none|write> [ms]   open the Item file, print "ready" (or "failed <code>"),
//                                           hold it until the input closes or ms pass
//   move <from> <to>                        open both Item files, stream, and move every record
//                                           (add to one, delete from the other) back and forth
//                                           until killed; prints "ready" once moving
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "driver_test_support.h"
#include "platform/driver/file.h"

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

int RunJob(const char* job) {
  std::istringstream args(job);
  std::string kind;
  args >> kind;
  int rc = 9;
  // A thread of its own, as a procedure thread of the program would be.
  std::thread t([&] {
    if (kind == "hold") rc = Hold(args);
    if (kind == "move") rc = Move(args);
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
