// Share modes between openers of one disk file, in this and in other processes.
//
// Each opener that writes or denies writing holds open-file-description locks (Linux OFD locks)
// on two bytes far beyond any data, one meaning "open for writing", one "denying write". OFD
// locks belong to one open of the file, so they separate threads of one process as well as
// processes, and the kernel drops them when their holder dies: a dead station never leaves a
// share lock behind. They do not meet SQLite's own locks (other bytes).
//
// Closing any descriptor of a file drops every POSIX lock the process holds on it, SQLite's
// included. Descriptors of keyed files are therefore never closed: a released ShareLock gives its
// descriptor back to a per-file pool for the next opener (DescriptorPolicy::Keep). Block files
// have no SQLite beside them and close theirs (DescriptorPolicy::Close).
//
// Internal to the driver. A ShareLock is used by one thread at a time.
#pragma once

#include <chrono>
#include <string>

#include "platform/driver/file.h"

namespace driver::detail {

enum class DescriptorPolicy { Keep, Close };

class ShareLock {
 public:
  ShareLock() = default;
  ~ShareLock();
  ShareLock(const ShareLock&) = delete;
  ShareLock& operator=(const ShareLock&) = delete;

  // Takes the locks of (access, share) on `path`, retrying until `wait` has passed while another
  // opener's mode conflicts. Results: 0 taken; kAccessDenied conflict; kFileNotFound;
  // kFileSystemError (errno in `sysError`). A read-only, deny-none opener needs no locks: 0.
  int Acquire(const std::string& path, Access access, Share share, std::chrono::milliseconds wait,
              DescriptorPolicy policy, int* sysError = nullptr);
  void Release();
  bool held() const { return fd_ >= 0; }
  // The descriptor while held (-1 for an opener that needs no locks).
  int fd() const { return fd_; }

 private:
  int TryLock(Access access, Share share);
  void ReturnDescriptor();

  int fd_ = -1;
  unsigned long long dev_ = 0, ino_ = 0;
  DescriptorPolicy policy_ = DescriptorPolicy::Keep;
};

}  // namespace driver::detail
