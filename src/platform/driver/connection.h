// The database connection of one thread, shared by every file that thread opens.
//
// The main database of the connection is a small empty session file beside the data files
// (".brulvek-<host>-<pid>-<n>.session", removed when the connection closes); each open data file
// is ATTACHed to it. A new connection removes what connections of dead processes of this host
// left in the folder: their session files and those of their super-journals ("...session-mj...")
// that no journal still needs. SQLite commits a transaction over several attached files atomically through
// a super-journal named after the main database, and only when the main database is a real file
// on lasting storage: hence the session file, in the data folder and not in memory or /tmp.
//
// Write context. Outside a Transaction and without streaming every statement commits by itself.
// While a file of the thread streams, writes go into one batch transaction that takes the write
// locks of all streaming files at its start (in path order, so two threads never wait on each
// other in a circle) and commits at boundaries (File::Stream). A started Transaction takes the
// locks of its enlisted files the same way and suspends the boundaries.
//
// Internal to the driver; used only on the owning thread.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/driver/pending_writes.h"
#include "platform/driver/errors.h"

namespace driver {
class File;
}

namespace driver::detail {

struct Attachment {
  std::string schema;  // "f1", "f2" ...
  std::string path;    // absolute
  bool readOnly = false;
  int refs = 0;
  int streams = 0;     // files of this attachment in streaming mode
  // The adds and deletes of the open batch not yet written (pending_writes.h); nullptr when there
  // were none since the file that made them closed.
  std::unique_ptr<PendingWrites> pending;
};

class Connection {
 public:
  // The calling thread's connection, created when it has none (its session file in `folder`).
  static std::shared_ptr<Connection> ForThisThread(const std::string& folder, Status& status);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }
  std::thread::id owner() const { return owner_; }

  // Attaches `path` (shared with other files of this thread on the same path), waiting up to
  // `wait` while another program keeps the file locked (then kAccessDenied). On failure the
  // status says why and nullptr is returned.
  Attachment* Attach(const std::string& path, bool readOnly, std::chrono::milliseconds wait,
                     Status& status);
  // One user fewer; the database is detached when none is left (after a Transaction ends, when
  // one is running).
  void Release(Attachment* a);

  // Call before a write statement on `a`: opens the streaming batch when the thread streams.
  bool BeforeWrite(Attachment* a, Status& status);
  // Call after a write statement (successful or not), and after a write kept pending.
  void AfterWrite();
  // True when adds to and deletes from `a` are kept pending: a streaming batch is open
  // (BeforeWrite) and `a` streams, so the batch holds its write lock.
  bool Pending(const Attachment* a) const {
    return batchOpen_ && !txActive_ && a->streams > 0 && !a->readOnly;
  }
  // Writes `a`'s pending writes (call before any other statement on its table). A write that
  // fails undoes the whole batch, the writes to every file since the last commit: false, with
  // `status` saying so.
  bool WritePending(Attachment* a, Status& status);
  // Call at the start of a read of a streaming file: commits the batch at a boundary. False
  // when the batch could not be written and is undone (status says why); a commit that has
  // to wait for readers is left for a later boundary and is no failure.
  bool BeforeStreamingRead(Status& status);
  // Changes whenever a batch opens, and at every emptying of a file: a record read while the
  // stamp stays the same is still in its file (the batch's lock keeps other writers out, and
  // deletes on this thread are kept pending, see PendingWrites::Deleted). 0 outside a batch.
  std::uint64_t stamp() const { return batchOpen_ && !txActive_ ? stamp_ : 0; }
  void NewStamp() { ++stamp_; }
  bool StreamOn(Attachment* a, Status& status);
  bool StreamOff(Attachment* a, Status& status);
  // Commits the open batch (if any, and no Transaction runs).
  bool CommitBatch(Status& status);

  bool transactionActive() const { return txActive_; }
  bool BeginTransaction(std::vector<Attachment*> files, std::chrono::milliseconds wait,
                        Status& status);
  bool EndTransaction(bool commit, Status& status);

  // Runs a statement without results; SQLite's result code.
  int Exec(const std::string& sql);
  // The wait for another connection's locks that record operations use.
  void RestoreBusyWait();
  // Another wait for the statements until RestoreBusyWait.
  void SetBusyWait(std::chrono::milliseconds wait);

  // Fills `status` from SQLite's last error on this connection.
  void SetError(Status& status, int rc, int code, const std::string& what) const;

 private:
  Connection() = default;
  bool LockAll(std::vector<Attachment*> files, std::chrono::steady_clock::time_point deadline,
               Status& status, int failCode);
  void DetachNow(Attachment* a);
  void DetachPending();
  bool WriteAllPending(Status& status);
  // The batch failed to write: it is rolled back as a whole.
  void LoseBatch();
  void EndBatches();

  sqlite3* db_ = nullptr;
  std::string sessionPath_;
  std::thread::id owner_;
  std::vector<std::unique_ptr<Attachment>> attachments_;
  int nextSchema_ = 1;
  bool batchOpen_ = false;
  std::uint64_t stamp_ = 0;
  std::chrono::steady_clock::time_point batchStart_;
  int batchWrites_ = 0;
  bool txActive_ = false;
};

// Maps a SQLite result code to the driver's error code.
int ErrorFromSqlite(int rc);

// What an open File stands on (nullptr / empty id while it is closed).
std::shared_ptr<Connection> ConnectionOf(const File& file);
Attachment* AttachmentOf(const File& file);
std::thread::id OwnerOf(const File& file);

}  // namespace driver::detail
