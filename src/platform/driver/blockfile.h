// The block-file driver: a plain disk file read and written in fixed-size blocks.
//
// Blocks are counted from the start of the file: block k holds the bytes k*blockSize ..
// (k+1)*blockSize-1, and the last block holds what is left (it may be short). The file can be
// read forwards and backwards; the block last read can be written back in place, exactly the
// bytes that were read, so the file's length never changes. Nothing here knows the format of
// the file's contents.
//
// Open takes the same access and share modes as the keyed files (file.h), enforced between
// BlockFile openers of this and other processes: Share::DenyWrite fails with 5 while another
// BlockFile holds the file open for writing, and keeps other BlockFile writers out while open.
//
// A BlockFile is one thread's instance: use it on one thread at a time. Errors are values
// (errors.h): 2 missing file, 5 denied, 33 no further block, 37 not open, 90 I/O failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/driver/errors.h"
#include "platform/driver/file.h"

namespace driver {
namespace detail {
class ShareLock;
}

class BlockFile {
 public:
  explicit BlockFile(std::size_t blockSize);
  ~BlockFile();  // closes
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // The file's name (a path, relative to the current folder at Open). Only while closed.
  bool setName(std::string name);
  const std::string& name() const { return name_; }
  std::size_t blockSize() const { return blockSize_; }

  bool Open(Access access = Access::ReadWrite, Share share = Share::DenyWrite);
  void Close();
  bool isOpen() const { return fd_ >= 0; }

  // Positions before the first block (Next reads block 0) or after the last one (Previous reads
  // the last, possibly short, block).
  bool SetToStart();
  bool SetToEnd();
  // Reads the block after / before the one last read (or from the place SetToStart/SetToEnd
  // gave) into block(). 33 when there is none in that direction.
  bool Next();
  bool Previous();

  // The block last read: block().size() is the number of bytes read (blockSize, or fewer for the
  // last block). The caller may change the bytes but not the size.
  std::string& block() { return block_; }
  const std::string& block() const { return block_; }
  // Number of the block last read (0-based), -1 when none.
  std::int64_t blockNumber() const { return blockNo_; }

  // Writes block() back over the block last read, in place. 5 on a read-only open, 33 when no
  // block was read; a block whose size was changed is a programming error (std::logic_error).
  bool Rewrite();

  std::int64_t fileSize() const { return size_; }

  const Status& status() const { return status_; }
  int errorCode() const { return status_.code; }
  const char* errorText() const { return status_.text(); }

 private:
  bool ReadBlock(std::int64_t number);
  bool Fail(int code, std::string text, int sysErr = 0);

  std::size_t blockSize_;
  std::string name_;
  int fd_ = -1;
  Access access_ = Access::ReadWrite;
  std::int64_t size_ = 0;
  std::int64_t nextForward_ = 0;    // block Next() reads
  std::int64_t nextBackward_ = -1;  // block Previous() reads
  std::int64_t blockNo_ = -1;       // block last read
  std::size_t readLength_ = 0;
  std::string block_;
  std::unique_ptr<detail::ShareLock> lock_;
  Status status_;
};

}  // namespace driver
