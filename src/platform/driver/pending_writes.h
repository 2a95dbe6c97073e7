// The records added to and deleted from one data file during a streaming batch, written to its
// table many to a statement.
//
// SQLite spends on every INSERT or DELETE statement as much again as on the row itself (a cursor
// opened and closed per index, the statement's start and end), so a batch job that writes one
// record per statement runs at half the engine's own speed. The pending writes keep the records
// added and the positions deleted and write up to kRows of them with one statement. What an Add
// or a Delete reports stays exact, record by record: an added record gets its position when it
// is added (the batch holds the file's write lock from its start, so no other writer can take
// one meanwhile), and the caller refuses a record that collides with the file or with a record
// added before it, and the delete of a record that is gone, as the statement would. Every
// statement on the file's table (a read, a change, a commit) writes them first, so nothing the
// driver reads can miss one; other connections see the batch only when it commits, as before.
//
// Internal to the driver; used only on the connection's thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/driver/errors.h"
#include "platform/driver/schema.h"

namespace driver::detail {

class PendingWrites {
 public:
  // `attachment` is the quoted schema name the file is attached as; `diskName` names the file in
  // messages. `schema` and `owner` (the instance whose close writes them) must outlive this.
  PendingWrites(sqlite3* db, const Schema& schema, std::string attachment, std::string diskName,
                const void* owner);
  ~PendingWrites();
  PendingWrites(const PendingWrites&) = delete;
  PendingWrites& operator=(const PendingWrites&) = delete;

  const void* owner() const { return owner_; }
  bool empty() const { return positions_.empty() && deletes_.empty(); }
  bool addsPending() const { return !positions_.empty(); }
  // A statement's worth is waiting: the caller writes them now.
  bool full() const { return positions_.size() >= rows_ || deletes_.size() >= rows_; }

  // --- Adds ---
  // Takes `record`'s values in the unique keys, for Queued and for the Add that follows.
  void Look(const void* record);
  // Whether a pending record has the looked-at record's value in the i-th unique key (in
  // registration order). A key that leaves out empty records does not hold an empty one; a NULL
  // component (a NaN REAL) never collides, as in SQLite's unique indexes.
  bool Queued(std::size_t i) const;
  // Keeps a copy of the looked-at `record` with the next position of the file and returns that
  // position. The first record of a batch reads where the file's positions stand: 0 and
  // `status` when that read fails.
  std::int64_t Add(const void* record, Status& status);

  // --- Deletes ---
  // Whether the record at `position` was deleted in this batch (written or not yet).
  bool Deleted(std::int64_t position) const { return deleted_.count(position) > 0; }
  // The record at `position` goes; the caller checked that it is in the table and not deleted.
  void Delete(std::int64_t position);

  // Writes every pending delete and then every pending record (a record may take the key value
  // of one deleted before it); nothing is pending afterwards, whatever the outcome. On failure
  // (a full disk, an I/O error) part of them may be written: the caller undoes the batch.
  bool Write(Status& status);
  // The batch ended (committed or undone): what is pending is dropped and the next batch reads
  // the file's positions again, as others may have added records between the two.
  void EndBatch();

 private:
  enum Kind { kInsertOne, kInsertFull, kDeleteOne, kDeleteFull, kDeleteRange };
  sqlite3_stmt* Statement(Kind kind, Status& status);
  bool Fail(int rc, Status& status, const std::string& what) const;
  // The key's value in a form equal exactly when SQLite's unique index finds the two equal;
  // false when the record is not in the key (empty or NULL).
  bool KeyImage(const void* record, int key, std::string& out);
  // Writes `n` pending rows: statements of kRows while as many are left, then one row each.
  // `bind(st, first, rows)` binds rows [first, first + rows); `step(st, rows)` runs and judges
  // the statement, and resets it.
  bool InStatements(std::size_t n, Kind one, Kind full,
                    const std::function<void(sqlite3_stmt*, std::size_t, std::size_t)>& bind,
                    const std::function<bool(sqlite3_stmt*, std::size_t)>& step, Status& status);
  bool WriteDeletes(Status& status);
  bool WriteAdds(Status& status);
  void Clear();

  sqlite3* db_;
  const Schema* schema_;
  std::string table_;  // attachment-qualified
  std::string attachment_;
  std::string diskName_;
  const void* owner_;
  std::size_t rows_;  // rows per full statement
  std::size_t recordSize_;
  std::string records_;  // the pending records' bytes, one after the other
  std::vector<std::int64_t> positions_;
  std::int64_t next_ = 0;  // the next record's position; 0: to be read
  std::vector<int> uniqueKeys_;
  std::vector<std::unordered_set<std::string>> queuedKeys_;  // per unique key
  std::vector<std::string> images_;  // the looked-at record's, per unique key
  std::vector<char> inKey_;          // ... and whether it is in that key
  std::vector<SqlValue> values_;
  std::vector<std::int64_t> deletes_;
  std::unordered_set<std::int64_t> deleted_;  // until the batch ends
  std::vector<std::vector<std::string>> scratch_;  // per row of a statement
  sqlite3_stmt* stmts_[5] = {};
  sqlite3_stmt* nextPos_ = nullptr;
};

}  // namespace driver::detail
