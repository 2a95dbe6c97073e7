// Transactions over several open data files of one thread.
//
// All files a thread opens share its database connection (file.h), so a transaction is one
// SQLite transaction: the writes of every file made between Start and Commit become visible to
// other stations together, or not at all after Rollback or a crash. Start takes the write locks of
// the enlisted files, waiting at most the given time for other stations to finish their writes;
// writes to files of the thread that were not enlisted join the transaction all the same.
//
// Usage, on one thread:
//   driver::Transaction t;
//   if (!t.Enlist(cabecera) || !t.Enlist(detalle)) ...   // 80: this file cannot take part
//   if (!t.Start(std::chrono::seconds(2))) ...            // 48: still locked after 2 seconds
//   ... writes through the files ...
//   ok ? t.Commit() : t.Rollback();
// A started transaction that is destroyed without Commit rolls back. One transaction at a time
// per thread (56 for a second Start). A streaming batch open at Start is committed first; while
// the transaction runs, streaming boundaries do not commit and no file can be opened on the
// thread (56); a file closed meanwhile leaves the connection when the transaction ends.
//
// A Transaction belongs to the thread that created it; using it elsewhere throws
// std::logic_error (a programming error).
#pragma once

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/driver/errors.h"

namespace driver {

class File;
namespace detail {
class Connection;
}

class Transaction {
 public:
  Transaction();
  ~Transaction();  // rolls back when started and not finished
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Adds an open, read-write file of this thread. 80 when the file is closed, read-only or open
  // on another thread, 56 after Start. Enlisting a file twice does nothing.
  bool Enlist(File& file);
  // Starts the transaction and takes the enlisted files' write locks, waiting at most `wait`
  // for other stations. 48 when they stay locked (nothing is held afterwards), 56 when this
  // thread already has a transaction, 80 when no file is enlisted.
  bool Start(std::chrono::milliseconds wait);
  // A commit that cannot finish (readers keep the files beyond the record wait, the disk fails)
  // is rolled back as a whole; the status says why.
  bool Commit();    // 91 when not started
  bool Rollback();  // 91 when not started
  bool active() const { return active_; }

  const Status& status() const { return status_; }
  int errorCode() const { return status_.code; }
  const char* errorText() const { return status_.text(); }

 private:
  bool Finish(bool commit);

  std::thread::id owner_;
  std::shared_ptr<detail::Connection> conn_;
  std::vector<File*> files_;
  bool active_ = false;
  Status status_;
};

}  // namespace driver
