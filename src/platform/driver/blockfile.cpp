/*
 * Moves whole blocks with positioned reads and writes, so the descriptor's own offset plays no
 * part; the place in the file is kept as block numbers for the next forward read, the next
 * backward read and the last block read. Open has to succeed before positioning, reading or
 * writing, and a successful ReadBlock moves all three numbers together. Rewrite goes by the last
 * block read, not by the position. The bool operations leave their outcome in status_, cleared on
 * success and filled by Fail otherwise.
 */
#include "platform/driver/blockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/driver/sharelock.h"

namespace driver {

BlockFile::BlockFile(std::size_t blockSize)
    : blockSize_(blockSize), lock_(std::make_unique<detail::ShareLock>()) {
  // A zero size would make BlockCount divide by zero.
  if (blockSize == 0) throw std::logic_error("driver: a block file needs blocks of at least one byte");
}

BlockFile::~BlockFile() { Close(); }

bool BlockFile::setName(std::string name) {
  if (isOpen()) return Fail(kFileAlreadyOpen, name_ + " is open");
  name_ = std::move(name);
  status_ = {};
  return true;
}

// Always returns false, so a caller can record the error and leave in one statement.
bool BlockFile::Fail(int code, std::string text, int sysErr) {
  status_ = {code, sysErr, std::move(text)};
  if (sysErr != 0) status_.fileText += std::string(": ") + std::strerror(sysErr);
  return false;
}

bool BlockFile::Open(Access access, Share share) {
  if (isOpen()) return Fail(kFileAlreadyOpen, name_ + " is open already");
  const int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  const int fd = ::open(name_.c_str(), flags);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return Fail(kFileNotFound, name_ + " does not exist");
    return Fail(e == EACCES || e == EPERM || e == EROFS ? kAccessDenied : kFileSystemError,
                "cannot open " + name_, e);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return Fail(kFileSystemError, "cannot read " + name_, e);
  }
  // A directory can be opened read-only without error, so the type has to be checked separately.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(kFileSystemError, name_ + " is not a plain file");
  }
  int sysErr = 0;
  // Locking comes last, so the earlier failures have no lock to give back.
  const int lr = lock_->Acquire(name_, access, share, std::chrono::milliseconds(0),
                                        detail::DescriptorPolicy::Close, &sysErr);
  if (lr != 0) {
    ::close(fd);
    if (lr == kAccessDenied) return Fail(kAccessDenied, name_ + " is held by another opener");
    return Fail(lr, "cannot lock " + name_, sysErr);
  }
  // The members change only after every check has passed; a failed Open leaves the object closed.
  fd_ = fd;
  access_ = access;
  size_ = st.st_size;
  nextForward_ = 0;
  nextBackward_ = -1;
  blockNo_ = -1;
  block_.clear();
  status_ = {};
  return true;
}

void BlockFile::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // Released after the descriptor is closed, so the lock covers the whole time the file is open.
  lock_->Release();
  blockNo_ = -1;
  block_.clear();
}

namespace {
std::int64_t BlockCount(std::int64_t size, std::size_t blockSize) {
  const auto b = static_cast<std::int64_t>(blockSize);
  // Rounds up to count a short last block: 250 bytes in blocks of 100 give 349 / 100 = 3, and an
  // empty file gives 0.
  return (size + b - 1) / b;
}
}  // namespace

bool BlockFile::SetToStart() {
  if (!isOpen()) return Fail(kFileNotOpen, name_ + " is not open");
  // blockNo_ is left alone, so Rewrite still targets the block last read.
  nextForward_ = 0;
  nextBackward_ = -1;
  status_ = {};
  return true;
}

bool BlockFile::SetToEnd() {
  if (!isOpen()) return Fail(kFileNotOpen, name_ + " is not open");
  struct stat st {};
  // The file may have grown since Open; if fstat fails, the earlier size is used.
  if (::fstat(fd_, &st) == 0) size_ = st.st_size;
  nextForward_ = BlockCount(size_, blockSize_);
  nextBackward_ = nextForward_ - 1;
  status_ = {};
  return true;
}

// Reads into a local buffer, so a failure keeps the old block and position: when Next fails after
// block 2, Previous still reads block 1.
bool BlockFile::ReadBlock(std::int64_t number) {
  const auto offset = number * static_cast<std::int64_t>(blockSize_);
  std::string buf(blockSize_, '\0');
  std::size_t got = 0;
  // pread may deliver fewer bytes than asked; only a return of 0 means the end of the file.
  while (got < blockSize_) {
    const ssize_t n = ::pread(fd_, buf.data() + got, blockSize_ - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(kFileSystemError, "cannot read " + name_, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return Fail(kEndOfFile, "no further block in " + name_);
  buf.resize(got);
  block_ = std::move(buf);
  readLength_ = got;
  blockNo_ = number;
  nextForward_ = number + 1;
  nextBackward_ = number - 1;
  status_ = {};
  return true;
}

bool BlockFile::Next() {
  if (!isOpen()) return Fail(kFileNotOpen, name_ + " is not open");
  return ReadBlock(nextForward_);
}

bool BlockFile::Previous() {
  if (!isOpen()) return Fail(kFileNotOpen, name_ + " is not open");
  if (nextBackward_ < 0) return Fail(kEndOfFile, "no block before the first one in " + name_);
  return ReadBlock(nextBackward_);
}

bool BlockFile::Rewrite() {
  if (!isOpen()) return Fail(kFileNotOpen, name_ + " is not open");
  if (access_ == Access::ReadOnly) return Fail(kAccessDenied, name_ + " is open read-only");
  if (blockNo_ < 0) return Fail(kEndOfFile, "no block of " + name_ + " has been read");
  // A longer block could overwrite what follows or extend the file, and a shorter one would leave
  // old bytes behind.
  if (block_.size() != readLength_)
    throw std::logic_error("driver: a block's length changed between reading and writing it back");
  const auto offset = blockNo_ * static_cast<std::int64_t>(blockSize_);
  std::size_t put = 0;
  // Continues after partial writes; if a later write fails, the bytes already put stay in the
  // file.
  while (put < block_.size()) {
    const ssize_t n = ::pwrite(fd_, block_.data() + put, block_.size() - put, static_cast<off_t>(offset) + static_cast<off_t>(put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(kFileSystemError, "cannot write " + name_, errno);
    }
    put += static_cast<std::size_t>(n);
  }
  status_ = {};
  return true;
}

}  // namespace driver
