/*
 * Collects the records added to and the positions deleted from one table, then writes them in as
 * few statements as the engine's parameter limit allows. For an add, the caller runs Look, asks
 * Queued about each unique key, and calls Add, which relies on the key images Look left behind.
 * Write sends the deletes first and the adds second through prepared statements that are built on
 * first use and kept until destruction. Write empties the queues but keeps the next position and
 * the set of deleted positions; EndBatch forgets those too.
 */
#include "platform/driver/pending_writes.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/driver/connection.h"

namespace driver::detail {
namespace {

// Enough to spread the statement's own cost thin: more rows make the statement's text, prepared
// once per open file, longer for little gain.
constexpr std::size_t kMaxRows = 16;

// Copies raw bytes, so numbers go in with the machine's own layout; the images built this way are
// compared only in memory.
void Append(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }

}  // namespace

// table_ is declared before attachment_, so it is built while the parameter still holds its text;
// swapping those two members would leave it built from a moved-from string.
PendingWrites::PendingWrites(sqlite3* db, const Schema& schema, std::string attachment,
                             std::string diskName, const void* owner)
    : db_(db),
      schema_(&schema),
      table_(attachment + "." + schema.table()),
      attachment_(std::move(attachment)),
      diskName_(std::move(diskName)),
      owner_(owner),
      recordSize_(schema.decl().recordSize) {
  // Parameters one inserted row takes: its position, its fields and its key-form columns. The
  // revision is a literal 0 and takes none.
  const std::size_t perRow = 1 + schema.decl().fields.size() + schema.keyFormFields().size();
  const auto limit = static_cast<std::size_t>(std::max(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1), 1));
  // With 40 fields and 3 key-form columns a row takes 44 parameters: a limit of 1000 would allow
  // 22 rows, cut to 16, and a limit of 100 gives 2. At least one row is kept, however wide the
  // record.
  rows_ = std::clamp<std::size_t>(limit / perRow, 1, kMaxRows);
  for (std::size_t i = 0; i < schema.decl().keys.size(); ++i)
    if (schema.decl().keys[i].unique) uniqueKeys_.push_back(static_cast<int>(i + 1));
  queuedKeys_.resize(uniqueKeys_.size());
  images_.resize(uniqueKeys_.size());
  inKey_.resize(uniqueKeys_.size());
  scratch_.resize(rows_);
}

PendingWrites::~PendingWrites() {
  for (sqlite3_stmt* st : stmts_) sqlite3_finalize(st);
  sqlite3_finalize(nextPos_);
}

// Returns false in every case, so that a caller can report and leave in one return statement.
bool PendingWrites::Fail(int rc, Status& status, const std::string& what) const {
  status.code = ErrorFromSqlite(rc);
  status.fileCode = rc;
  const char* msg = sqlite3_errmsg(db_);
  status.fileText = what + ": " + (msg ? msg : sqlite3_errstr(rc));
  return false;
}

// Each component is written as a kind letter and its bytes, so two images are equal only when
// every component is.
bool PendingWrites::KeyImage(const void* record, int key, std::string& out) {
  const KeyDecl& kd = schema_->decl().keys[static_cast<std::size_t>(key - 1)];
  if (kd.excludeEmpty && schema_->KeyEmpty(record, key)) return false;
  out.clear();
  schema_->KeyValuesInto(record, key, values_);
  for (const SqlValue& v : values_) {
    switch (v.kind) {
      case SqlValue::Kind::Null: return false;
      case SqlValue::Kind::Integer:
        out += 'i';
        Append(out, &v.i, sizeof v.i);
        break;
      case SqlValue::Kind::Real: {
        const double d = v.d == 0 ? 0.0 : v.d;  // -0.0 equals 0.0
        out += 'r';
        Append(out, &d, sizeof d);
        break;
      }
      case SqlValue::Kind::Text:
      case SqlValue::Kind::Blob: {
        // The length goes before the bytes so that neighbours cannot run together: "ab","c" and
        // "a","bc" would otherwise give the same image.
        const auto n = static_cast<std::uint32_t>(v.s.size());
        out += v.kind == SqlValue::Kind::Text ? 't' : 'b';
        Append(out, &n, sizeof n);
        out += v.s;
        break;
      }
    }
  }
  return true;
}

// The images stay until the next Look, so nothing may look at another record between this call and
// the Add it prepares.
void PendingWrites::Look(const void* record) {
  for (std::size_t i = 0; i < uniqueKeys_.size(); ++i) inKey_[i] = KeyImage(record, uniqueKeys_[i], images_[i]);
}

bool PendingWrites::Queued(std::size_t i) const { return inKey_[i] && queuedKeys_[i].count(images_[i]) > 0; }

std::int64_t PendingWrites::Add(const void* record, Status& status) {
  if (next_ == 0) {
    // AUTOINCREMENT's own rule: past every position the file ever gave, deleted ones included.
    if (nextPos_ == nullptr) {
      const std::string sql = "SELECT max(ifnull((SELECT seq FROM " + attachment_ +
                              ".sqlite_sequence WHERE name = ?1), 0), ifnull((SELECT max(" +
                              Quote(kPosColumn) + ") FROM " + table_ + "), 0))";
      const int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &nextPos_, nullptr);
      if (rc != SQLITE_OK) {
        Fail(rc, status, "cannot read the record positions of " + diskName_);
        sqlite3_finalize(nextPos_);
        nextPos_ = nullptr;
        return 0;
      }
    }
    // sqlite_sequence lists tables by their bare name, hence the label and not the quoted table_.
    // The text is bound without a copy, as the schema outlives this object.
    sqlite3_bind_text(nextPos_, 1, schema_->decl().label.c_str(), -1, SQLITE_STATIC);
    const int rc = sqlite3_step(nextPos_);
    const std::int64_t last = rc == SQLITE_ROW ? sqlite3_column_int64(nextPos_, 0) : 0;
    sqlite3_reset(nextPos_);
    // An aggregate without GROUP BY gives exactly one row, even for an empty table, so anything
    // else is an error.
    if (rc != SQLITE_ROW) {
      Fail(rc, status, "cannot read the record positions of " + diskName_);
      return 0;
    }
    next_ = last + 1;
  }
  Append(records_, record, recordSize_);
  positions_.push_back(next_);
  // Only keys that hold the record remember its image; a record left out of a key cannot collide
  // there.
  for (std::size_t i = 0; i < uniqueKeys_.size(); ++i)
    if (inKey_[i]) queuedKeys_[i].insert(images_[i]);
  return next_++;
}

void PendingWrites::Delete(std::int64_t position) {
  // Kept twice: the list is what the next Write deletes, while the set still answers Deleted after
  // that Write.
  deletes_.push_back(position);
  deleted_.insert(position);
}

// Prepares a statement of this kind once and hands out the same one afterwards. After a failure
// the slot is null again, so a later call tries anew.
sqlite3_stmt* PendingWrites::Statement(Kind kind, Status& status) {
  sqlite3_stmt*& st = stmts_[kind];
  if (st != nullptr) return st;
  const std::size_t rows = kind == kInsertFull || kind == kDeleteFull ? rows_ : 1;
  std::string sql;
  if (kind == kDeleteRange) {
    sql = "DELETE FROM " + table_ + " WHERE " + Quote(kPosColumn) + " BETWEEN ?1 AND ?2";
  } else if (kind == kDeleteOne || kind == kDeleteFull) {
    sql = "DELETE FROM " + table_ + " WHERE " + Quote(kPosColumn) + " IN (?";
    for (std::size_t i = 1; i < rows; ++i) sql += ",?";
    sql += ")";
  } else {
    const FileDecl& d = schema_->decl();
    // The column order must stay that of BindRecord: the fields in declaration order, then the
    // key-form columns.
    std::string cols = Quote(kPosColumn) + "," + Quote(kRevColumn), row = "(?,0";
    for (const FieldDecl& f : d.fields) {
      cols += "," + Quote(f.name);
      row += ",?";
    }
    for (int fn : schema_->keyFormFields()) {
      cols += "," + Quote(kKeyColumnPrefix + d.field(fn).name);
      row += ",?";
    }
    row += ")";
    // OR FAIL: the records were checked when they were added, and a statement that fails anyway
    // ends the batch, so no statement journal is needed for the rows before it.
    sql = "INSERT OR FAIL INTO " + table_ + " (" + cols + ") VALUES " + row;
    for (std::size_t i = 1; i < rows; ++i) sql += "," + row;
  }
  const int rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc, status, "cannot prepare the writing of records to " + diskName_);
    sqlite3_finalize(st);
    st = nullptr;
  }
  return st;
}

bool PendingWrites::InStatements(std::size_t n, Kind one, Kind full,
                                 const std::function<void(sqlite3_stmt*, std::size_t, std::size_t)>& bind,
                                 const std::function<bool(sqlite3_stmt*, std::size_t)>& step, Status& status) {
  for (std::size_t first = 0; first < n;) {
    // With rows_ at 16, 35 rows go as 16, 16 and then three single ones, so no statement for odd
    // counts is ever prepared.
    const std::size_t rows = n - first >= rows_ ? rows_ : 1;
    sqlite3_stmt* st = Statement(rows == 1 ? one : full, status);
    if (st == nullptr) return false;
    bind(st, first, rows);
    if (!step(st, rows)) return false;
    first += rows;
  }
  return true;
}

bool PendingWrites::WriteDeletes(Status& status) {
  // A run of consecutive positions goes in one range (the records of a month entered one after
  // the other, deleted in the order they were added); the others in lists.
  std::sort(deletes_.begin(), deletes_.end());
  auto run = [&](sqlite3_stmt* st, std::size_t count) {
    const int rc = sqlite3_step(st);
    const auto changed = static_cast<std::size_t>(sqlite3_changes(db_));
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return Fail(rc, status, "cannot delete records of " + diskName_);
    // Each was there when it was deleted, and the batch's lock kept every other writer out.
    if (changed == count) return true;
    status = {kFileSystemError, 0, "records deleted from " + diskName_ + " vanished before the batch was written"};
    return false;
  };
  std::vector<std::int64_t> singles;
  // Positions 5, 6, 7, 9, 12, 13 give the ranges 5-7 and 12-13 and the single 9. The sort above is
  // what makes neighbours adjacent.
  for (std::size_t i = 0; i < deletes_.size();) {
    std::size_t j = i + 1;
    while (j < deletes_.size() && deletes_[j] == deletes_[j - 1] + 1) ++j;
    if (j - i == 1) {
      singles.push_back(deletes_[i]);
    } else {
      sqlite3_stmt* st = Statement(kDeleteRange, status);
      if (st == nullptr) return false;
      sqlite3_bind_int64(st, 1, deletes_[i]);
      sqlite3_bind_int64(st, 2, deletes_[j - 1]);
      if (!run(st, j - i)) return false;
    }
    i = j;
  }
  return InStatements(
      singles.size(), kDeleteOne, kDeleteFull,
      [&](sqlite3_stmt* st, std::size_t first, std::size_t rows) {
        for (std::size_t r = 0; r < rows; ++r) sqlite3_bind_int64(st, static_cast<int>(r + 1), singles[first + r]);
      },
      run, status);
}

bool PendingWrites::WriteAdds(Status& status) {
  return InStatements(
      positions_.size(), kInsertOne, kInsertFull,
      [&](sqlite3_stmt* st, std::size_t first, std::size_t rows) {
        int idx = 1;
        for (std::size_t r = 0; r < rows; ++r) {
          sqlite3_bind_int64(st, idx++, positions_[first + r]);
          // BindRecord returns the next free parameter, where the following row goes on. Each row
          // has its own scratch, because the texts bound for earlier rows must stay in place until
          // the statement has run.
          idx = schema_->BindRecord(st, idx, records_.data() + (first + r) * recordSize_, scratch_[r]);
        }
      },
      [&](sqlite3_stmt* st, std::size_t) {
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        return rc == SQLITE_DONE || Fail(rc, status, "cannot write the records added to " + diskName_);
      },
      status);
}

bool PendingWrites::Write(Status& status) {
  const bool ok = WriteDeletes(status) && WriteAdds(status);
  Clear();
  return ok;
}

// Leaves deleted_ and next_ alone: after a Write in mid-batch, positions go on from where they
// were and deleted records are still known.
void PendingWrites::Clear() {
  records_.clear();
  positions_.clear();
  for (auto& s : queuedKeys_) s.clear();
  deletes_.clear();
}

void PendingWrites::EndBatch() {
  Clear();
  deleted_.clear();
  next_ = 0;
}

}  // namespace driver::detail
