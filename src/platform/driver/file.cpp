#include "platform/driver/file.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "platform/driver/connection.h"
#include "platform/driver/joining.h"
#include "platform/driver/narrowing.h"
#include "platform/driver/schema.h"
#include "platform/driver/sharelock.h"
#include "platform/rt/text.h"

namespace driver {

using detail::Attachment;
using detail::Connection;
using detail::Quote;
using detail::Schema;
using detail::SqlValue;

namespace {

std::atomic<long long> recordWaitMs{10000};
std::atomic<unsigned> createSerial{0};

constexpr int kQuickScanPage = 64;

std::string AbsolutePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return name;
  std::string dir = buf;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string rel = name;
  while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
  return dir + "/" + rel;
}

std::string DirName(const std::string& abs) {
  const auto slash = abs.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return abs.substr(0, slash);
}

std::string BaseName(const std::string& abs) {
  const auto slash = abs.rfind('/');
  return slash == std::string::npos ? abs : abs.substr(slash + 1);
}

std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string_view s) { return rt::LowerAscii(s); }

// A statement that resets itself when it goes out of scope, so no read keeps a lock.
// A statement that binds every parameter before each run may keep its bindings (clear = false).
class Step {
 public:
  explicit Step(sqlite3_stmt* s, bool clear = true) : s_(s), clear_(clear) {}
  ~Step() {
    if (s_) {
      sqlite3_reset(s_);
      if (clear_) sqlite3_clear_bindings(s_);
    }
  }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
  bool clear_;
};

}  // namespace

// --- Impl ------------------------------------------------------------------------------------

struct File::Cursor::State {
  int order = 0;
  int rangeN = 0;
  std::vector<SqlValue> rangeValues;
  int mode = 0;
  std::vector<SqlValue> point;
  Position pointPos = 0;
  bool inclusive = false;
  Position lastPos = 0;
  std::int64_t lastRev = 0;
};

struct File::Impl {
  enum Mode { Unpositioned = 0, KeyValue = 1, Point = 2 };

  struct Row {
    Position pos = 0;
    std::int64_t rev = 0;
    std::uint64_t stamp = 0;  // the connection's stamp when the row was read
    std::string record;
    std::vector<SqlValue> key;
    std::string problem;  // why the row does not convert into a record; empty when it does
    // Read under a joining: the secondary record that came with it (sFound false: none), its
    // key values in the joining's key and why it does not convert (empty when it does).
    bool sFound = false;
    Position sPos = 0;
    std::int64_t sRev = 0;
    std::string sRecord;
    std::vector<SqlValue> sKey;
    std::string sProblem;
  };

  // Rows read and not yet handed out, in storage that the next fetch fills again: the record
  // bytes and key values keep their capacity, so reading on allocates nothing per record.
  class RowQueue {
   public:
    bool empty() const { return head_ == size_; }
    std::size_t size() const { return size_ - head_; }
    void clear() { head_ = size_ = 0; }
    // Valid until the next push.
    Row& front() { return rows_[head_]; }
    void pop_front() { ++head_; }
    Row& push() {
      if (size_ == rows_.size()) rows_.emplace_back();
      return rows_[size_++];
    }

   private:
    std::vector<Row> rows_;
    std::size_t head_ = 0, size_ = 0;
  };

  const FileDecl* decl;
  std::unique_ptr<const Schema> ownSchema;
  const Schema* schema;
  void* buffer;
  std::string diskName;
  std::string path;  // absolute, while open
  Access access = Access::ReadWrite;
  Share share = Share::DenyNone;
  std::thread::id owner;
  std::shared_ptr<Connection> conn;
  Attachment* att = nullptr;
  detail::ShareLock lock;
  Status status;
  int recoverSeconds = 0;
  bool quickScan = false;
  bool streaming = false;

  int order = 0;
  int rangeN = 0;
  std::vector<SqlValue> rangeValues;
  Mode mode = Unpositioned;
  std::vector<SqlValue> point;
  Position pointPos = 0;
  bool inclusive = false;
  Position lastPos = 0;
  std::int64_t lastRev = 0;
  std::uint64_t lastStamp = 0;  // the stamp the record last read was read under (0: unknown)
  int duplicateKey = 0;

  std::vector<std::string> bound;  // converted values bound by BindFields
  RowQueue ahead;
  RowQueue one;  // ReadOne's row
  bool aheadForward = true;
  bool aheadEnd = false;     // the rows read ahead end where the file (or its narrowed part) ends
  unsigned aheadNarrow = 0;  // the narrowing they were read under (0: none)
  const detail::Narrowing* narrow = nullptr;
  const detail::Joining* join = nullptr;
  unsigned aheadJoin = 0;                  // the joining the rows read ahead carry (0: none)
  std::uint64_t aheadSecondaryWrites = 0;  // the secondary's writes when they were read
  std::uint64_t writes = 0;                // writes begun by this instance
  Row joined;                              // what came with the record last handed out
  bool joinedReady = false;
  std::map<std::string, sqlite3_stmt*> stmts;
  // The record writes, run once per record of a batch job: kept at hand (they live in stmts).
  sqlite3_stmt* addStmt = nullptr;
  sqlite3_stmt* changeStmt = nullptr;
  sqlite3_stmt* deleteStmt = nullptr;
  std::vector<sqlite3_stmt*> dupStmts;  // per key (they live in stmts)
  std::vector<SqlValue> keyScratch;

  Impl(const FileDecl& d, void* b)
      : decl(&d),
        ownSchema(std::make_unique<Schema>(d)),
        schema(ownSchema.get()),
        buffer(b),
        diskName(d.diskName) {}

  bool open() const { return att != nullptr; }
  sqlite3* db() const { return conn->db(); }
  std::string T() const { return Quote(att->schema) + "." + schema->table(); }

  bool Ok() {
    status = Status{};
    return true;
  }
  bool Fail(int code, std::string text, int rc = 0) {
    status = Status{code, rc, std::move(text)};
    return false;
  }
  bool FailSql(int rc, const std::string& what, int code = -1) {
    conn->SetError(status, rc, code >= 0 ? code : detail::ErrorFromSqlite(rc), what);
    return false;
  }

  // Writes what is pending for this file's table, and for the table a joining reads with it,
  // before a statement reads or writes there (pending_writes.h).
  bool Settle() {
    if (!conn->WritePending(att, status)) return false;
    return join == nullptr || conn->WritePending(join->secondary->impl().att, status);
  }
  bool StreamingRead() { return !streaming || conn->BeforeStreamingRead(status); }

  // Open, and on the owning thread; a use from another thread is a programming error.
  bool Usable() {
    if (!open()) return Fail(kFileNotOpen, decl->label + " (" + diskName + ") is not open");
    if (std::this_thread::get_id() != owner)
      throw std::logic_error("driver: file " + decl->label + " used on a thread that did not open it");
    return true;
  }
  bool Writable() {
    if (!Usable()) return false;
    if (access == Access::ReadOnly) return Fail(kAccessDenied, diskName + " is open read-only");
    return true;
  }

  sqlite3_stmt* Prepare(const std::string& key, const std::function<std::string()>& sql) {
    auto it = stmts.find(key);
    if (it != stmts.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(db(), sql().c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
      FailSql(rc, "cannot prepare a statement on " + diskName);
      sqlite3_finalize(st);
      return nullptr;
    }
    stmts.emplace(key, st);
    return st;
  }

  void FinalizeAll() {
    for (auto& [k, st] : stmts) sqlite3_finalize(st);
    stmts.clear();
    addStmt = changeStmt = deleteStmt = nullptr;
    dupStmts.clear();
  }

  void DropAhead() {
    ahead.clear();
    aheadEnd = false;
  }

  // --- reading ---

  std::string KeyOrderBy(int key, bool forward) const {
    std::string out;
    for (const std::string& c : schema->keyColumns(key)) {
      if (!out.empty()) out += ", ";
      out += c + (forward ? "" : " DESC");
    }
    out += ", " + Quote(detail::kPosColumn) + (forward ? "" : " DESC");
    return out;
  }

  // WHERE terms common to every read in key `key`: the partial index's predicate and the range.
  std::string KeyBase(int key, int fixed) const {
    std::string w = schema->keyPredicate(key);
    const auto& cols = schema->keyColumns(key);
    for (int i = 0; i < fixed; ++i) {
      if (!w.empty()) w += " AND ";
      w += cols[static_cast<std::size_t>(i)] + " = ?";
    }
    return w;
  }

  // "(c_from, ..., c_n) op (?, ..., ?)"
  std::string Tuple(int key, int from, const char* op) const {
    const auto& cols = schema->keyColumns(key);
    std::string l, r;
    for (std::size_t i = static_cast<std::size_t>(from); i < cols.size(); ++i) {
      if (!l.empty()) {
        l += ", ";
        r += ", ";
      }
      l += cols[i];
      r += "?";
    }
    return "(" + l + ") " + op + " (" + r + ")";
  }

  // The select list of a read in key `key` (0: record order): the record's columns, then the
  // key's index values, so that the reading position is the index's own value.
  std::string Columns(int key) const {
    std::string cols = schema->selectColumns();
    if (key > 0)
      for (const std::string& c : schema->keyColumns(key)) cols += "," + c;
    return cols;
  }

  // The row limit is the statement's last parameter (BindLimit), so one statement serves every
  // page size.
  std::string Select(int key, const std::string& where, bool forward) const {
    std::string sql = "SELECT " + Columns(key) + " FROM " + T();
    if (key > 0) sql += " INDEXED BY " + Quote(decl->keys[static_cast<std::size_t>(key - 1)].name);
    if (!where.empty()) sql += " WHERE " + where;
    sql += " ORDER BY " + (key > 0 ? KeyOrderBy(key, forward)
                                   : Quote(detail::kPosColumn) + (forward ? "" : " DESC"));
    sql += " LIMIT ?";
    return join != nullptr ? JoinedSelect(sql) : sql;
  }

  // The statement-cache key part of a joining: what its SQL depends on, so that a view opened
  // again with the same join reuses its statements.
  std::string JoinKey() const {
    if (join == nullptr) return {};
    const Impl& s = join->secondary->impl();
    std::string k = "|j" + s.att->schema + "." + s.schema->table() + "." + std::to_string(join->key);
    for (const auto& [pf, sf] : join->links) k += ":" + std::to_string(pf) + "=" + std::to_string(sf);
    return k + "|" + join->sql;
  }

  // A read carrying the joining: each row of `inner` (in its order: it is the outer loop of a
  // LEFT JOIN, which SQLite never reorders, and a subquery with a LIMIT is not flattened) with
  // the secondary's columns of the joined record after it, NULL when there is none. Inside the
  // correlated pick the unqualified names are the secondary's.
  // The position of the secondary record joined to the primary row named `primaryRow` ("q", or
  // the primary's table).
  std::string JoinPick(const std::string& primaryRow) const {
    const Impl& s = join->secondary->impl();
    const int k = join->key;
    const auto& kcols = s.schema->keyColumns(k);
    std::string w = s.schema->keyPredicate(k);
    for (std::size_t i = 0; i < join->links.size(); ++i) {
      if (!w.empty()) w += " AND ";
      w += kcols[i] + " = " + primaryRow + "." + Quote(decl->field(join->links[i].first).name);
    }
    return "SELECT " + Quote(detail::kPosColumn) + " FROM " + s.T() + " INDEXED BY " +
           Quote(s.decl->keys[static_cast<std::size_t>(k - 1)].name) + " WHERE " + w + " ORDER BY " +
           s.KeyOrderBy(k, true) + " LIMIT 1";
  }

  std::string JoinedSelect(const std::string& inner) const {
    const Impl& s = join->secondary->impl();
    const auto& kcols = s.schema->keyColumns(join->key);
    const std::string pick = JoinPick("q");
    std::string cols = "s." + Quote(detail::kPosColumn) + ",s." + Quote(detail::kRevColumn);
    for (const FieldDecl& f : s.decl->fields) cols += ",s." + Quote(f.name);
    for (const std::string& c : kcols) cols += ",s." + c;
    return "SELECT q.*," + cols + " FROM (" + inner + ") AS q LEFT JOIN " + s.T() + " AS s ON s." +
           Quote(detail::kPosColumn) + " = (" + pick + ")";
  }

  static void BindLimit(sqlite3_stmt* st, int n) { sqlite3_bind_int(st, sqlite3_bind_parameter_count(st), n); }

  void ReadRow(sqlite3_stmt* st, Row& r) const {
    r.pos = sqlite3_column_int64(st, 0);
    r.rev = sqlite3_column_int64(st, 1);
    r.record.assign(static_cast<const char*>(buffer), decl->recordSize);
    r.problem.clear();
    if (!schema->RowToBuffer(st, 2, r.record.data(), r.problem))
      r.problem = diskName + ", record " + std::to_string(r.pos) + ": " + r.problem;
    const int own = 2 + static_cast<int>(decl->fields.size()) +
                    (order > 0 ? static_cast<int>(schema->keyColumns(order).size()) : 0);
    if (order > 0)
      schema->RowKeyValuesInto(st, 2 + static_cast<int>(decl->fields.size()), order, r.key);
    else
      r.key.clear();
    r.sFound = false;
    if (join == nullptr || sqlite3_column_count(st) <= own) return;
    if (sqlite3_column_type(st, own) == SQLITE_NULL) return;
    const Impl& s = join->secondary->impl();
    r.sFound = true;
    r.sPos = sqlite3_column_int64(st, own);
    r.sRev = sqlite3_column_int64(st, own + 1);
    r.sRecord.assign(static_cast<const char*>(s.buffer), s.decl->recordSize);
    r.sProblem.clear();
    if (!s.schema->RowToBuffer(st, own + 2, r.sRecord.data(), r.sProblem))
      r.sProblem = s.diskName + ", record " + std::to_string(r.sPos) + ": " + r.sProblem;
    s.schema->RowKeyValuesInto(st, own + 2 + static_cast<int>(s.decl->fields.size()), join->key, r.sKey);
  }

  // Runs a read statement and appends its rows; false on an engine error (status set).
  bool Collect(sqlite3_stmt* st, RowQueue& out) {
    if (!Settle()) return false;
    const std::uint64_t stamp = conn->stamp();
    Step guard(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      Row& r = out.push();
      ReadRow(st, r);
      r.stamp = stamp;
    }
    if (rc != SQLITE_DONE) return FailSql(rc, "cannot read " + diskName);
    return true;
  }

  // Reads the row into the buffer and moves there; a row that does not convert is reported
  // and leaves the buffer and the record last read as they were, while the reading position
  // passes it, so reading on in either direction goes past it.
  bool Apply(Row& r) {
    mode = Point;
    point.swap(r.key);  // the row's storage is refilled by the next fetch
    pointPos = r.pos;
    inclusive = false;
    if (!r.problem.empty()) return Fail(kInvalidData, r.problem);
    std::memcpy(buffer, r.record.data(), decl->recordSize);
    lastPos = r.pos;
    lastRev = r.rev;
    lastStamp = r.stamp;
    return Ok();
  }

  // The narrowing's terms before `where`, and the statement-cache key part that tells them apart.
  // A joining's terms come after them: the primary records whose joined record meets them.
  std::string Narrowed(const std::string& where) const {
    std::string terms = narrow == nullptr ? std::string() : narrow->sql;
    if (join != nullptr && !join->sql.empty()) terms += (terms.empty() ? "" : " AND ") + JoinedTerms();
    if (terms.empty()) return where;
    return where.empty() ? terms : terms + " AND " + where;
  }
  std::string NarrowKey() const { return narrow == nullptr ? std::string() : "|" + narrow->sql; }
  // "EXISTS (...)": the joined record of the row meets the joining's terms (unqualified names in
  // them are the secondary's).
  std::string JoinedTerms() const {
    const Impl& s = join->secondary->impl();
    return "EXISTS (SELECT 1 FROM " + s.T() + " AS x WHERE x." + Quote(detail::kPosColumn) + " = (" +
           JoinPick(T()) + ") AND " + join->sql + ")";
  }
  // Binds the narrowing's values; returns the index of the next parameter.
  int BindNarrowing(sqlite3_stmt* st) const {
    int idx = 1;
    if (narrow != nullptr)
      for (const std::string& v : narrow->params)
        sqlite3_bind_text64(st, idx++, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (join != nullptr && !join->sql.empty())
      for (const std::string& v : join->params)
        sqlite3_bind_text64(st, idx++, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
    return idx;
  }

  // Fetches up to `n` rows after (forward) or before the current point into `ahead`. A fetch of
  // more than one row that brings fewer has met the end in that direction: the page read ahead
  // then ends there too, and reading on in that direction ends without another statement (which,
  // narrowed, would scan again all that the first one passed over).
  bool Fetch(bool forward, int n) {
    DropAhead();
    aheadForward = forward;
    aheadNarrow = narrow == nullptr ? 0 : narrow->id;
    aheadJoin = join == nullptr ? 0 : join->id;
    aheadSecondaryWrites = join == nullptr ? 0 : join->secondary->impl().writes;
    const bool ok = FetchRows(forward, n);
    aheadEnd = ok && n > 1 && static_cast<int>(ahead.size()) < n;
    return ok;
  }

  bool FetchRows(bool forward, int n) {
    const std::string dir = (forward ? "f" : "b") + NarrowKey() + JoinKey();
    if (order == 0) {
      if (mode == Point) {
        const char* op = forward ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
        sqlite3_stmt* st = Prepare("p" + std::string(op) + dir, [&] {
          return Select(0, Narrowed(Quote(detail::kPosColumn) + " " + op + " ?"), forward);
        });
        if (!st) return false;
        const int idx = BindNarrowing(st);
        sqlite3_bind_int64(st, idx, pointPos);
        BindLimit(st, n);
        return Collect(st, ahead);
      }
      sqlite3_stmt* st = Prepare("pu" + dir, [&] { return Select(0, Narrowed(""), forward); });
      if (!st) return false;
      BindNarrowing(st);
      BindLimit(st, n);
      return Collect(st, ahead);
    }

    const int k = order;
    const int ncomp = static_cast<int>(schema->keyColumns(k).size());
    const int r = rangeN;
    Mode m = mode;
    // A position outside the range: before it reads from the range's start, after it nothing.
    if (r > 0 && m != Unpositioned) {
      const int c = schema->CompareKey(k, point, rangeValues, static_cast<std::size_t>(r));
      if (c != 0) {
        if ((c < 0) == forward)
          m = Unpositioned;
        else
          return true;
      }
    }
    auto bindRange = [&](sqlite3_stmt* st, int& idx) {
      for (int i = 0; i < r; ++i) detail::Bind(st, idx++, rangeValues[static_cast<std::size_t>(i)]);
    };
    auto andJoin = [](const std::string& a, const std::string& b) {
      if (a.empty()) return b;
      if (b.empty()) return a;
      return a + " AND " + b;
    };
    const std::string base = KeyBase(k, r);
    const std::string tag = "k" + std::to_string(k) + "r" + std::to_string(r) + dir;

    if (m == Unpositioned || (m == KeyValue && r >= ncomp)) {
      sqlite3_stmt* st = Prepare(tag + "u", [&] { return Select(k, Narrowed(base), forward); });
      if (!st) return false;
      int idx = BindNarrowing(st);
      bindRange(st, idx);
      BindLimit(st, n);
      return Collect(st, ahead);
    }
    if (m == KeyValue) {
      sqlite3_stmt* st = Prepare(tag + "v", [&] {
        return Select(k, Narrowed(andJoin(base, Tuple(k, r, forward ? ">=" : "<="))), forward);
      });
      if (!st) return false;
      int idx = BindNarrowing(st);
      bindRange(st, idx);
      for (int i = r; i < ncomp; ++i) detail::Bind(st, idx++, point[static_cast<std::size_t>(i)]);
      BindLimit(st, n);
      return Collect(st, ahead);
    }
    // Point: first the rest of the records with the same key value, then the following values.
    // (SQLite seeks a row value only on the index's own columns, not on the position behind them;
    // two seeks keep every read O(log n) however many duplicates a value has.)
    {
      const char* op = forward ? (inclusive ? ">=" : ">") : (inclusive ? "<=" : "<");
      sqlite3_stmt* st = Prepare(tag + "d" + op, [&] {
        return Select(k, Narrowed(andJoin(KeyBase(k, ncomp), Quote(detail::kPosColumn) + " " + op + " ?")), forward);
      });
      if (!st) return false;
      int idx = BindNarrowing(st);
      for (int i = 0; i < ncomp; ++i) detail::Bind(st, idx++, point[static_cast<std::size_t>(i)]);
      sqlite3_bind_int64(st, idx, pointPos);
      BindLimit(st, n);
      if (!Collect(st, ahead)) return false;
    }
    const int got = static_cast<int>(ahead.size());
    if (got >= n || r >= ncomp) return true;
    sqlite3_stmt* st = Prepare(tag + "t", [&] {
      return Select(k, Narrowed(andJoin(base, Tuple(k, r, forward ? ">" : "<"))), forward);
    });
    if (!st) return false;
    int idx = BindNarrowing(st);
    bindRange(st, idx);
    for (int i = r; i < ncomp; ++i) detail::Bind(st, idx++, point[static_cast<std::size_t>(i)]);
    BindLimit(st, n - got);
    return Collect(st, ahead);
  }

  bool Read(bool forward) {
    if (!Usable() || !StreamingRead()) return false;
    if (aheadNarrow != (narrow == nullptr ? 0 : narrow->id)) DropAhead();
    joinedReady = false;
    if (aheadJoin != (join == nullptr ? 0 : join->id) ||
        (join != nullptr && aheadSecondaryWrites != join->secondary->impl().writes))
      DropAhead();
    if (ahead.empty() || aheadForward != forward) {
      const bool atEnd = ahead.empty() && aheadEnd && aheadForward == forward;
      if (!atEnd && !Fetch(forward, quickScan ? kQuickScanPage : 1)) return false;
    }
    if (ahead.empty()) return Fail(kEndOfFile, "no further record in " + diskName);
    Row& r = ahead.front();
    ahead.pop_front();
    if (join != nullptr) {
      joined.sFound = r.sFound;
      joined.pos = r.sPos;
      joined.rev = r.sRev;
      joined.stamp = 0;  // read with another file: its delete looks again
      joined.record.swap(r.sRecord);
      joined.key.swap(r.sKey);
      joined.problem.swap(r.sProblem);
      joinedReady = true;
    }
    return Apply(r);
  }

  // Reads one row by a prepared statement with its parameters bound; 35 when none.
  bool ReadOne(sqlite3_stmt* st, const std::string& what) {
    one.clear();
    if (!Collect(st, one)) return false;
    if (one.empty()) return Fail(kRecordNotFound, what);
    if (!one.front().problem.empty()) return Fail(kInvalidData, one.front().problem);
    DropAhead();
    return Apply(one.front());
  }

  // The position of another record than `except` that has the buffer's value in unique key k; 0
  // when none.
  Position Probe(int k, Position except) {
    const KeyDecl& key = decl->keys[static_cast<std::size_t>(k - 1)];
    if (key.excludeEmpty && schema->KeyEmpty(buffer, k)) return 0;
    if (dupStmts.size() < decl->keys.size()) dupStmts.resize(decl->keys.size(), nullptr);
    sqlite3_stmt*& st = dupStmts[static_cast<std::size_t>(k - 1)];
    if (st == nullptr) st = Prepare("dup" + std::to_string(k), [&] {
      std::string w = KeyBase(k, static_cast<int>(key.fields.size()));
      w += (w.empty() ? "" : " AND ") + Quote(detail::kPosColumn) + " <> ?";
      return "SELECT " + Quote(detail::kPosColumn) + " FROM " + T() + " INDEXED BY " +
             Quote(key.name) + " WHERE " + w + " LIMIT 1";
    });
    if (!st) return 0;
    Step guard(st);
    schema->KeyValuesInto(buffer, k, keyScratch);
    int idx = 1;
    for (const SqlValue& v : keyScratch) detail::Bind(st, idx++, v);
    sqlite3_bind_int64(st, idx, except);
    return sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  }

  // The first unique key under which another record than `except` has the buffer's value.
  int FindDuplicate(Position except) {
    for (std::size_t i = 0; i < decl->keys.size(); ++i)
      if (decl->keys[i].unique && Probe(static_cast<int>(i + 1), except) != 0) return static_cast<int>(i + 1);
    return 0;
  }

  // The buffer became the record at `pos`: it is the record last read and the reading position.
  void Added(Position pos) {
    DropAhead();
    lastPos = pos;
    lastRev = 0;
    lastStamp = conn->stamp();
    mode = Point;
    point = order > 0 ? schema->KeyValues(buffer, order) : std::vector<SqlValue>{};
    pointPos = lastPos;
    inclusive = false;
  }

  // An add within a streaming batch: refused here when it collides with the file or with a
  // record added before it (as the insert would refuse it), otherwise kept pending with its
  // position.
  bool AddPending() {
    detail::PendingWrites& q = Pending();
    q.Look(buffer);
    duplicateKey = 0;
    for (std::size_t i = 0, u = 0; i < decl->keys.size() && duplicateKey == 0; ++i) {
      if (!decl->keys[i].unique) continue;
      if (q.Queued(u++)) {
        duplicateKey = static_cast<int>(i + 1);
        break;
      }
      const Position other = Probe(static_cast<int>(i + 1), 0);
      if (other != 0 && !q.Deleted(other)) duplicateKey = static_cast<int>(i + 1);
    }
    if (duplicateKey > 0)
      return Fail(kDuplicateKey, "duplicate value for key " + decl->keys[static_cast<std::size_t>(duplicateKey - 1)].name +
                                     " of " + diskName);
    const Position pos = q.Add(buffer, status);
    if (pos == 0) return false;
    conn->AfterWrite();
    if (q.full() && !conn->WritePending(att, status)) return false;
    Added(pos);
    return Ok();
  }

  // A delete within a streaming batch: refused here when the record is gone (as the statement
  // would find nothing), otherwise kept pending.
  bool DeletePending() {
    detail::PendingWrites& q = Pending();
    // The record last read may be one added just now: those are written first.
    if (q.addsPending() && !conn->WritePending(att, status)) return false;
    // Read in this batch, the record is there unless deleted in it, which the pending deletes
    // tell; read before, it may have gone meanwhile, so it is looked for.
    const bool readInBatch = lastStamp != 0 && lastStamp == conn->stamp();
    bool there = readInBatch && !q.Deleted(lastPos);
    if (!readInBatch && !q.Deleted(lastPos)) {
      sqlite3_stmt* st = Prepare("rev", [&] {
        return "SELECT " + Quote(detail::kRevColumn) + " FROM " + T() + " WHERE " + Quote(detail::kPosColumn) + " = ?";
      });
      if (!st) return false;
      Step guard(st);
      sqlite3_bind_int64(st, 1, lastPos);
      const int rc = sqlite3_step(st);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return FailSql(rc, "cannot delete a record of " + diskName);
      there = rc == SQLITE_ROW;
    }
    if (!there) return Fail(kRecordNotFound, "the record was deleted from " + diskName + " already");
    q.Delete(lastPos);
    conn->AfterWrite();
    if (q.full() && !conn->WritePending(att, status)) return false;
    lastPos = 0;
    lastRev = 0;
    return Ok();
  }

  detail::PendingWrites& Pending() {
    if (att->pending == nullptr)
      att->pending = std::make_unique<detail::PendingWrites>(db(), *schema, Quote(att->schema), diskName, this);
    return *att->pending;
  }

  bool FailDuplicate(int rc, Position except) {
    duplicateKey = FindDuplicate(except);
    const std::string key = duplicateKey > 0 ? decl->keys[static_cast<std::size_t>(duplicateKey - 1)].name
                                             : std::string("?");
    return Fail(kDuplicateKey, "duplicate value for key " + key + " of " + diskName, rc);
  }

  // Binds every field's column and then every key column, from parameter `first` on.
  // The values stay in the buffer and `bound` until the statement has run, so SQLite need not
  // copy them.
  void BindFields(sqlite3_stmt* st, int first) { schema->BindRecord(st, first, buffer, bound); }
  int BoundColumns() const { return static_cast<int>(decl->fields.size() + schema->keyFormFields().size()); }

  // The record at a position, with the index values of the current order.
  sqlite3_stmt* PositionStatement() {
    return Prepare("pos" + std::to_string(order), [&] {
      return "SELECT " + Columns(order) + " FROM " + T() + " WHERE " + Quote(detail::kPosColumn) + " = ?";
    });
  }

  void Reset() {
    order = 0;
    rangeN = 0;
    rangeValues.clear();
    mode = Unpositioned;
    point.clear();
    pointPos = 0;
    inclusive = false;
    lastPos = 0;
    lastRev = 0;
    lastStamp = 0;
    duplicateKey = 0;
    DropAhead();
  }

  void CloseNow() {
    if (!open()) return;
    if (att->pending != nullptr && att->pending->owner() == this) {
      Status ignored;  // a failure undoes the batch; the file closes all the same
      conn->WritePending(att, ignored);
      att->pending.reset();
    }
    if (streaming) {
      Status ignored;
      conn->StreamOff(att, ignored);
      streaming = false;
    }
    FinalizeAll();
    lock.Release();
    conn->Release(att);
    att = nullptr;
    conn.reset();
    path.clear();
    Reset();
  }
};

// --- File ------------------------------------------------------------------------------------

File::Cursor::Cursor() = default;
File::Cursor::~Cursor() = default;
File::Cursor::Cursor(const Cursor&) = default;
File::Cursor& File::Cursor::operator=(const Cursor&) = default;

File::File(const FileDecl& decl, void* buffer) : impl_(std::make_unique<Impl>(decl, buffer)) {}

File::~File() { Close(); }

const FileDecl& File::decl() const { return *impl_->decl; }
void* File::buffer() const { return impl_->buffer; }
void File::setBuffer(void* buffer) {
  impl_->buffer = buffer;
  impl_->DropAhead();
}
const std::string& File::diskName() const { return impl_->diskName; }
bool File::setDiskName(std::string name) {
  if (impl_->open()) return impl_->Fail(kFileAlreadyOpen, impl_->diskName + " is open");
  impl_->diskName = std::move(name);
  return impl_->Ok();
}
bool File::isOpen() const { return impl_->open(); }
bool File::readOnly() const { return impl_->access == Access::ReadOnly; }
Share File::share() const { return impl_->share; }
int File::order() const { return impl_->order; }
int File::range() const { return impl_->rangeN; }
Position File::position() const { return impl_->lastPos; }
int File::duplicateKey() const { return impl_->duplicateKey; }
bool File::streaming() const { return impl_->streaming; }
const Status& File::status() const { return impl_->status; }

void File::SetRecordWait(std::chrono::milliseconds wait) { recordWaitMs = wait.count(); }
std::chrono::milliseconds File::RecordWait() { return std::chrono::milliseconds(recordWaitMs.load()); }

bool File::Create() {
  Impl& m = *impl_;
  const std::string path = AbsolutePath(m.diskName);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return m.Fail(kFileExists, m.diskName + " exists already");
  // Built under a temporary name and linked into place, so the disk name shows a complete file
  // or none, and an existing file of that name is never replaced.
  const std::string temp = DirName(path) + "/." + BaseName(path) + ".new-" + std::to_string(getpid()) +
                           "-" + std::to_string(createSerial.fetch_add(1) + 1);
  unlink(temp.c_str());
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  auto failDb = [&](int code, const std::string& what) {
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    unlink(temp.c_str());
    unlink((temp + "-journal").c_str());
    return m.Fail(code, what + ": " + msg, rc);
  };
  if (rc != SQLITE_OK) return failDb((rc & 0xFF) == SQLITE_CANTOPEN ? kAccessDenied : kFileSystemError,
                                     "cannot create " + m.diskName);
  sqlite3_extended_result_codes(db, 1);
  rc = sqlite3_exec(db, "PRAGMA journal_mode=DELETE; BEGIN", nullptr, nullptr, nullptr);
  for (const std::string& sql : m.schema->CreateStatements()) {
    if (rc != SQLITE_OK) break;
    rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    sqlite3_stmt* ins = nullptr;
    rc = sqlite3_prepare_v2(db, ("INSERT INTO " + Quote(detail::kMetaTable) + " (name, value) VALUES (?1, ?2)").c_str(),
                            -1, &ins, nullptr);
    const std::pair<const char*, std::string> rows[] = {
        {"format", detail::kFormat}, {"label", m.decl->label}, {"signature", m.schema->signature()}};
    for (const auto& [k, v] : rows) {
      if (rc != SQLITE_OK) break;
      sqlite3_bind_text(ins, 1, k, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, v.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(ins) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return failDb(detail::ErrorFromSqlite(rc), "cannot create " + m.diskName);
  sqlite3_close_v2(db);
  db = nullptr;
  if (::link(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    if (e == EEXIST) {
      unlink(temp.c_str());
      return m.Fail(kFileExists, m.diskName + " exists already");
    }
    // A file system without hard links: rename, which cannot refuse an existing name, after
    // one more look.
    if ((e == EPERM || e == ENOTSUP || e == EOPNOTSUPP) && ::lstat(path.c_str(), &st) != 0 &&
        ::rename(temp.c_str(), path.c_str()) == 0)
      return m.Ok();
    unlink(temp.c_str());
    return m.Fail(e == EACCES ? kAccessDenied : kFileSystemError,
                  "cannot create " + m.diskName + ": " + std::strerror(e));
  }
  unlink(temp.c_str());
  return m.Ok();
}

bool File::Open(Access access, Share share) {
  Impl& m = *impl_;
  if (m.open()) return m.Fail(kFileAlreadyOpen, m.diskName + " is open already");
  const std::string path = AbsolutePath(m.diskName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return m.Fail(kFileNotFound, m.diskName + " does not exist");
    return m.Fail(errno == EACCES ? kAccessDenied : kFileSystemError,
                  "cannot reach " + m.diskName + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return m.Fail(kInvalidFileStructure, m.diskName + " is not a data file");
  if (::access(path.c_str(), access == Access::ReadWrite ? (R_OK | W_OK) : R_OK) != 0)
    return m.Fail(kAccessDenied, "no permission to " +
                                     std::string(access == Access::ReadWrite ? "write " : "read ") +
                                     m.diskName);
  // Every write makes a journal beside the file: without the folder, the file is read-only.
  if (access == Access::ReadWrite && ::access(DirName(path).c_str(), W_OK | X_OK) != 0)
    return m.Fail(kAccessDenied, "no permission to write in the folder of " + m.diskName);
  Status cs;
  auto conn = Connection::ForThisThread(DirName(path), cs);
  if (!conn) {
    m.status = cs;
    return false;
  }
  // Another program (any SQLite tool) that keeps the file locked is a file in use: waited for as
  // long as Recover= says, and never less than a record operation waits for another station's
  // commit, which looks the same.
  const auto lockWait = std::max<std::chrono::milliseconds>(std::chrono::seconds(m.recoverSeconds), RecordWait());
  Attachment* att = conn->Attach(path, access == Access::ReadOnly, lockWait, cs);
  if (att == nullptr) {
    m.status = cs;
    return false;
  }
  {
    // Checked within one read transaction, so that no writer changes the file between the looks
    // (its length among them).
    Status vs;
    const bool own = sqlite3_get_autocommit(conn->db()) != 0;
    conn->SetBusyWait(lockWait);
    if (own) conn->Exec("BEGIN");
    const int code = detail::CheckStructure(conn->db(), att->schema, *m.schema, m.diskName, true, vs);
    if (own && conn->Exec("COMMIT") != SQLITE_OK) conn->Exec("ROLLBACK");
    conn->RestoreBusyWait();
    if (code != 0) {
      conn->Release(att);
      m.status = vs;
      return false;
    }
  }
  if (access == Access::ReadWrite && att->refs == 1) {
    // Another tool may have switched the file to WAL, which commits attached files one by one.
    sqlite3_stmt* jm = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(conn->db(), ("PRAGMA " + Quote(att->schema) + ".journal_mode").c_str(), -1, &jm,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(jm) == SQLITE_ROW) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(jm, 0));
      mode = Lower(t ? t : "");
    }
    sqlite3_finalize(jm);
    if (mode == "wal" && conn->Exec("PRAGMA " + Quote(att->schema) + ".journal_mode=DELETE") != SQLITE_OK) {
      conn->Release(att);
      return m.Fail(kFileSystemError, m.diskName + " is in WAL mode and cannot be switched back");
    }
  }
  int sysErr = 0;
  const int lr = m.lock.Acquire(path, access, share, std::chrono::seconds(m.recoverSeconds),
                                detail::DescriptorPolicy::Keep, &sysErr);
  if (lr != 0) {
    conn->Release(att);
    if (lr == kAccessDenied)
      return m.Fail(kAccessDenied, m.diskName + (share == Share::DenyWrite
                                                     ? " is open for writing elsewhere"
                                                     : " is held by another station denying write"));
    return m.Fail(lr, "cannot lock " + m.diskName + ": " + std::strerror(sysErr));
  }
  m.conn = std::move(conn);
  m.att = att;
  m.path = path;
  m.access = access;
  m.share = share;
  m.owner = std::this_thread::get_id();
  m.streaming = false;
  m.Reset();
  return m.Ok();
}

void File::Close() { impl_->CloseNow(); }

namespace {

// Writes every record's key columns from its fields, within the caller's transaction on `db`
// (the data file as "main"). False with `status` set when a record does not convert (36) or the
// engine fails.
bool RewriteKeyColumns(sqlite3* db, const Schema& schema, const std::string& diskName, Status& status) {
  const FileDecl& decl = schema.decl();
  const std::string table = schema.table();
  std::string set;
  for (int fn : schema.keyFormFields()) {
    if (!set.empty()) set += ", ";
    set += Quote(detail::kKeyColumnPrefix + decl.field(fn).name) + " = ?";
  }
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  auto finish = [&](bool ok) {
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    return ok;
  };
  auto failSql = [&](int rc) {
    status = {detail::ErrorFromSqlite(rc), rc, "cannot rebuild the keys of " + diskName + ": " + sqlite3_errmsg(db)};
    return finish(false);
  };
  int rc = sqlite3_prepare_v2(db, ("SELECT " + schema.selectColumns() + " FROM " + table).c_str(), -1, &read, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db, ("UPDATE " + table + " SET " + set + " WHERE " + Quote(detail::kPosColumn) + " = ?").c_str(),
                            -1, &write, nullptr);
  if (rc != SQLITE_OK) return failSql(rc);
  // Read first, written afterwards: no statement changes the table it is reading.
  std::vector<std::pair<Position, std::vector<SqlValue>>> keys;
  std::string record(decl.recordSize, '\0');
  std::string problem;
  while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
    const Position pos = sqlite3_column_int64(read, 0);
    if (!schema.RowToBuffer(read, 2, record.data(), problem)) {
      status = {kInvalidData, 0, diskName + ", record " + std::to_string(pos) + ": " + problem};
      return finish(false);
    }
    std::vector<SqlValue> values;
    for (int fn : schema.keyFormFields()) values.push_back(schema.KeyFormValue(record.data(), fn));
    keys.emplace_back(pos, std::move(values));
  }
  if (rc != SQLITE_DONE) return failSql(rc);
  for (const auto& [pos, values] : keys) {
    int idx = 1;
    for (const SqlValue& v : values) detail::Bind(write, idx++, v);
    sqlite3_bind_int64(write, idx, pos);
    rc = sqlite3_step(write);
    sqlite3_reset(write);
    if (rc != SQLITE_DONE) return failSql(rc);
  }
  return finish(true);
}

}  // namespace

bool File::RebuildKeys() {
  Impl& m = *impl_;
  if (m.open()) return m.Fail(kFileAlreadyOpen, m.diskName + " must be closed to rebuild its keys");
  const std::string path = AbsolutePath(m.diskName);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return m.Fail(kFileNotFound, m.diskName + " does not exist");
  detail::ShareLock lock;
  int sysErr = 0;
  const int lr = lock.Acquire(path, Access::ReadWrite, Share::DenyWrite, std::chrono::seconds(m.recoverSeconds),
                              detail::DescriptorPolicy::Keep, &sysErr);
  if (lr != 0)
    return m.Fail(lr, lr == kAccessDenied ? m.diskName + " is open for writing elsewhere"
                                          : "cannot lock " + m.diskName + ": " + std::strerror(sysErr));
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto done = [&](bool ok) {
    sqlite3_close_v2(db);
    return ok;
  };
  if (rc != SQLITE_OK) {
    m.Fail(kFileSystemError, "cannot open " + m.diskName + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), rc);
    return done(false);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(RecordWait().count()));
  Status vs;
  if (detail::CheckStructure(db, "main", *m.schema, m.diskName, false, vs) != 0) {
    m.status = vs;
    return done(false);
  }
  rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (std::size_t k = 0; k < m.decl->keys.size() && rc == SQLITE_OK; ++k)
    rc = sqlite3_exec(db, ("DROP INDEX IF EXISTS " + Quote(m.decl->keys[k].name)).c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && !m.schema->keyFormFields().empty()) {
    // The key columns again from the fields, so that a record another tool added or changed
    // without them, or with others, sorts where its fields say.
    Status ks;
    if (!RewriteKeyColumns(db, *m.schema, m.diskName, ks)) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      m.status = ks;
      return done(false);
    }
  }
  for (std::size_t k = 0; k < m.decl->keys.size() && rc == SQLITE_OK; ++k) {
    const KeyDecl& key = m.decl->keys[k];
    rc = sqlite3_exec(db, m.schema->IndexSql(static_cast<int>(k + 1)).c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      const std::string msg = sqlite3_errmsg(db);
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      m.duplicateKey = (rc & 0xFF) == SQLITE_CONSTRAINT ? static_cast<int>(k + 1) : 0;
      m.Fail((rc & 0xFF) == SQLITE_CONSTRAINT ? kDuplicateKey : detail::ErrorFromSqlite(rc),
             "cannot rebuild key " + key.name + " of " + m.diskName + ": " + msg, rc);
      return done(false);
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    m.Fail(detail::ErrorFromSqlite(rc), "cannot rebuild the keys of " + m.diskName + ": " + sqlite3_errmsg(db), rc);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return done(false);
  }
  return done(m.Ok());
}

bool File::VerifyKeys() {
  Impl& m = *impl_;
  if (!m.Usable() || !m.Settle()) return false;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(m.db(), ("PRAGMA " + Quote(m.att->schema) + ".integrity_check").c_str(), -1, &st,
                              nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return m.FailSql(rc, "cannot check " + m.diskName);
  }
  std::string first;
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    first = t ? t : "";
  }
  const int rc2 = rc == SQLITE_ROW ? SQLITE_OK : rc;
  sqlite3_finalize(st);
  if (rc2 != SQLITE_OK && rc2 != SQLITE_DONE) return m.FailSql(rc2, "cannot check " + m.diskName);
  if (first != "ok") return m.Fail(kKeysNeedRebuilding, m.diskName + ": " + first);
  return m.Ok();
}

std::string File::Send(std::string_view command) {
  Impl& m = *impl_;
  const auto eq = command.find('=');
  if (eq == std::string_view::npos) {
    m.Fail(kNotSupported, "unknown driver string \"" + std::string(command) + "\"");
    return {};
  }
  const std::string name = Lower(Trim(command.substr(0, eq)));
  const std::string value = Lower(Trim(command.substr(eq + 1)));
  if (name == "recover") {
    int n = 0;
    bool digits = !value.empty() && value.size() <= 4;
    for (char c : value) {
      if (c < '0' || c > '9') digits = false;
      else n = n * 10 + (c - '0');
    }
    if (!digits || n > 3600) {
      m.Fail(kNotSupported, "Recover takes whole seconds from 0 to 3600");
      return {};
    }
    m.recoverSeconds = n;
    m.Ok();
    return std::to_string(n);
  }
  if (name == "quickscan") {
    if (value != "on" && value != "off") {
      m.Fail(kNotSupported, "QUICKSCAN takes on or off");
      return {};
    }
    m.quickScan = value == "on";
    m.DropAhead();
    m.Ok();
    return value;
  }
  m.Fail(kNotSupported, "unknown driver string \"" + std::string(command) + "\"");
  return {};
}

void File::SetOrder(int key) {
  Impl& m = *impl_;
  if (key < 0 || static_cast<std::size_t>(key) > m.decl->keys.size())
    throw std::logic_error("driver: " + m.decl->label + " has no key " + std::to_string(key));
  m.order = key;
  m.rangeN = 0;
  m.rangeValues.clear();
  m.mode = Impl::Unpositioned;
  m.point.clear();
  m.DropAhead();
}

void File::SetToStart() {
  impl_->mode = Impl::Unpositioned;
  impl_->point.clear();
  impl_->DropAhead();
}

void File::SetToKeyValue() {
  Impl& m = *impl_;
  m.DropAhead();
  if (m.order == 0) {
    m.mode = Impl::Unpositioned;
    return;
  }
  m.mode = Impl::KeyValue;
  m.point = m.schema->KeyValues(m.buffer, m.order);
}

bool File::SetToRecord(Position position) {
  Impl& m = *impl_;
  if (!m.Usable() || !m.Settle()) return false;
  sqlite3_stmt* st = m.PositionStatement();
  if (!st) return false;
  Step guard(st);
  sqlite3_bind_int64(st, 1, position);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return m.Fail(kRecordNotFound, "no record at position " + std::to_string(position));
  if (rc != SQLITE_ROW) return m.FailSql(rc, "cannot read " + m.diskName);
  m.DropAhead();
  m.mode = Impl::Point;
  m.point = m.order > 0 ? m.schema->RowKeyValues(st, 2 + static_cast<int>(m.decl->fields.size()), m.order)
                        : std::vector<SqlValue>{};
  m.pointPos = position;
  m.inclusive = true;
  return m.Ok();
}

void File::SetRange(int components) {
  Impl& m = *impl_;
  const std::size_t max = m.order > 0 ? m.schema->keyColumns(m.order).size() : 0;
  if (components < 0 || static_cast<std::size_t>(components) > max)
    throw std::logic_error("driver: range of " + std::to_string(components) + " components on order " +
                           std::to_string(m.order) + " of " + m.decl->label);
  m.rangeN = components;
  m.rangeValues.clear();
  if (components > 0) {
    auto all = m.schema->KeyValues(m.buffer, m.order);
    m.rangeValues.assign(all.begin(), all.begin() + components);
  }
  m.mode = Impl::Unpositioned;
  m.point.clear();
  m.DropAhead();
}

bool File::Next() { return impl_->Read(true); }
bool File::Previous() { return impl_->Read(false); }

bool File::GetByKey(int key) {
  Impl& m = *impl_;
  if (!m.Usable()) return false;
  if (key < 1 || static_cast<std::size_t>(key) > m.decl->keys.size())
    throw std::logic_error("driver: " + m.decl->label + " has no key " + std::to_string(key));
  if (!m.StreamingRead()) return false;
  const KeyDecl& kd = m.decl->keys[static_cast<std::size_t>(key - 1)];
  if (kd.excludeEmpty && m.schema->KeyEmpty(m.buffer, key))
    return m.Fail(kRecordNotFound, "an empty value is not in key " + kd.name);
  sqlite3_stmt* st = m.Prepare("get" + std::to_string(key), [&] {
    return m.Select(key, m.KeyBase(key, static_cast<int>(kd.fields.size())), true);
  });
  if (!st) return false;
  int idx = 1;
  for (const SqlValue& v : m.schema->KeyValues(m.buffer, key)) detail::Bind(st, idx++, v);
  Impl::BindLimit(st, 1);
  if (m.order != key) {
    m.order = key;
    m.rangeN = 0;
    m.rangeValues.clear();
  }
  // Rows are read in the key's order here, so the row's key tuple is that of `key`.
  return m.ReadOne(st, "no record with that value of key " + kd.name + " in " + m.diskName);
}

bool File::GetByPosition(Position position) {
  Impl& m = *impl_;
  if (!m.Usable() || !m.StreamingRead()) return false;
  sqlite3_stmt* st = m.PositionStatement();
  if (!st) return false;
  sqlite3_bind_int64(st, 1, position);
  return m.ReadOne(st, "no record at position " + std::to_string(position) + " in " + m.diskName);
}

std::int64_t File::RecordCount() {
  Impl& m = *impl_;
  if (!m.Usable() || !m.Settle()) return -1;
  sqlite3_stmt* st = m.Prepare("count", [&] { return "SELECT count(*) FROM " + m.T(); });
  if (!st) return -1;
  Step guard(st);
  const int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW) {
    m.FailSql(rc, "cannot count the records of " + m.diskName);
    return -1;
  }
  m.Ok();
  return sqlite3_column_int64(st, 0);
}

File::Cursor File::SaveCursor() const {
  const Impl& m = *impl_;
  auto s = std::make_shared<Cursor::State>();
  s->order = m.order;
  s->rangeN = m.rangeN;
  s->rangeValues = m.rangeValues;
  s->mode = m.mode;
  s->point = m.point;
  s->pointPos = m.pointPos;
  s->inclusive = m.inclusive;
  s->lastPos = m.lastPos;
  s->lastRev = m.lastRev;
  Cursor c;
  c.state_ = std::move(s);
  return c;
}

void File::RestoreCursor(const Cursor& cursor) {
  Impl& m = *impl_;
  m.DropAhead();
  if (!cursor.state_) {
    m.Reset();
    return;
  }
  const Cursor::State& s = *cursor.state_;
  m.order = s.order;
  m.rangeN = s.rangeN;
  m.rangeValues = s.rangeValues;
  m.mode = static_cast<Impl::Mode>(s.mode);
  m.point = s.point;
  m.pointPos = s.pointPos;
  m.inclusive = s.inclusive;
  m.lastPos = s.lastPos;
  m.lastStamp = 0;
  m.lastRev = s.lastRev;
}

bool File::Add() {
  Impl& m = *impl_;
  if (!m.Writable()) return false;
  m.duplicateKey = 0;
  ++m.writes;
  if (!m.conn->BeforeWrite(m.att, m.status)) return false;
  if (m.conn->Pending(m.att)) return m.AddPending();
  if (!m.Settle()) return false;
  const std::size_t nf = m.decl->fields.size();
  if (m.addStmt == nullptr) m.addStmt = m.Prepare("add", [&] {
    std::string cols = Quote(detail::kRevColumn), vals = "0";
    for (std::size_t i = 0; i < nf; ++i) {
      cols += "," + Quote(m.decl->fields[i].name);
      vals += ",?";
    }
    for (int fn : m.schema->keyFormFields()) {
      cols += "," + Quote(detail::kKeyColumnPrefix + m.decl->field(fn).name);
      vals += ",?";
    }
    // A single row's constraints are all checked before anything is written, so a refused row
    // leaves nothing to undo: OR FAIL spares the statement journal of every row in a batch.
    return "INSERT OR FAIL INTO " + m.T() + " (" + cols + ") VALUES (" + vals + ")";
  });
  sqlite3_stmt* st = m.addStmt;
  if (!st) return false;
  int rc;
  {
    Step guard(st, false);
    m.BindFields(st, 1);
    rc = sqlite3_step(st);
  }
  m.conn->AfterWrite();
  if (rc != SQLITE_DONE) {
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return m.FailDuplicate(rc, 0);
    return m.FailSql(rc, "cannot add a record to " + m.diskName);
  }
  m.Added(sqlite3_last_insert_rowid(m.db()));
  return m.Ok();
}

bool File::Change() {
  Impl& m = *impl_;
  if (!m.Writable()) return false;
  m.duplicateKey = 0;
  if (m.lastPos == 0) return m.Fail(kRecordNotFound, "no record of " + m.diskName + " has been read");
  ++m.writes;
  if (!m.conn->BeforeWrite(m.att, m.status) || !m.Settle()) return false;
  const std::size_t nf = m.decl->fields.size();
  if (m.changeStmt == nullptr) m.changeStmt = m.Prepare("change", [&] {
    std::string set = Quote(detail::kRevColumn) + " = " + Quote(detail::kRevColumn) + " + 1";
    for (std::size_t i = 0; i < nf; ++i) set += ", " + Quote(m.decl->fields[i].name) + " = ?";
    for (int fn : m.schema->keyFormFields())
      set += ", " + Quote(detail::kKeyColumnPrefix + m.decl->field(fn).name) + " = ?";
    return "UPDATE OR FAIL " + m.T() + " SET " + set + " WHERE " + Quote(detail::kPosColumn) + " = ? AND " +
           Quote(detail::kRevColumn) + " = ?";
  });
  sqlite3_stmt* st = m.changeStmt;
  if (!st) return false;
  int rc;
  int changed = 0;
  {
    Step guard(st, false);
    m.BindFields(st, 1);
    sqlite3_bind_int64(st, m.BoundColumns() + 1, m.lastPos);
    sqlite3_bind_int64(st, m.BoundColumns() + 2, m.lastRev);
    rc = sqlite3_step(st);
    changed = sqlite3_changes(m.db());
  }
  m.conn->AfterWrite();
  if (rc != SQLITE_DONE) {
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return m.FailDuplicate(rc, m.lastPos);
    return m.FailSql(rc, "cannot change a record of " + m.diskName);
  }
  if (changed == 0) {
    sqlite3_stmt* q = m.Prepare("rev", [&] {
      return "SELECT " + Quote(detail::kRevColumn) + " FROM " + m.T() + " WHERE " +
             Quote(detail::kPosColumn) + " = ?";
    });
    bool exists = true;
    if (q) {
      Step guard(q);
      sqlite3_bind_int64(q, 1, m.lastPos);
      exists = sqlite3_step(q) == SQLITE_ROW;
    }
    if (!exists) return m.Fail(kRecordNotFound, "the record was deleted from " + m.diskName + " meanwhile");
    return m.Fail(kRecordChanged, "the record was changed in " + m.diskName + " since it was read");
  }
  // The reading position stays where the record was read: a loop that changes the key of the
  // records it reads (a cascade giving lines a new CONTROL) goes on with the next one.
  m.DropAhead();
  ++m.lastRev;
  return m.Ok();
}

bool File::Delete() {
  Impl& m = *impl_;
  if (!m.Writable()) return false;
  if (m.lastPos == 0) return m.Fail(kRecordNotFound, "no record of " + m.diskName + " has been read");
  ++m.writes;
  if (!m.conn->BeforeWrite(m.att, m.status)) return false;
  if (m.conn->Pending(m.att)) return m.DeletePending();
  if (!m.Settle()) return false;
  if (m.deleteStmt == nullptr) m.deleteStmt = m.Prepare("delete", [&] {
    return "DELETE FROM " + m.T() + " WHERE " + Quote(detail::kPosColumn) + " = ?";
  });
  sqlite3_stmt* st = m.deleteStmt;
  if (!st) return false;
  int rc;
  int changed = 0;
  {
    Step guard(st, false);
    sqlite3_bind_int64(st, 1, m.lastPos);
    rc = sqlite3_step(st);
    changed = sqlite3_changes(m.db());
  }
  m.conn->AfterWrite();
  if (rc != SQLITE_DONE) return m.FailSql(rc, "cannot delete a record of " + m.diskName);
  if (changed == 0) return m.Fail(kRecordNotFound, "the record was deleted from " + m.diskName + " already");
  // The rows read ahead lie beyond the deleted one and stay valid.
  m.lastPos = 0;
  m.lastRev = 0;
  return m.Ok();
}

bool File::Empty() {
  Impl& m = *impl_;
  if (!m.Writable()) return false;
  if (m.share != Share::DenyWrite)
    return m.Fail(kExclusiveAccessRequired, m.diskName + " must be opened denying write to others to empty it");
  ++m.writes;
  if (!m.conn->BeforeWrite(m.att, m.status) || !m.Settle()) return false;
  const int rc = m.conn->Exec("DELETE FROM " + m.T());
  m.conn->NewStamp();
  m.conn->AfterWrite();
  if (rc != SQLITE_OK) return m.FailSql(rc, "cannot empty " + m.diskName);
  const int order = m.order;
  m.Reset();
  m.order = order;
  return m.Ok();
}

int File::FirstDuplicateKey() {
  Impl& m = *impl_;
  if (!m.Usable() || !m.Settle()) return 0;
  m.duplicateKey = m.FindDuplicate(m.lastPos);
  m.Ok();
  return m.duplicateKey;
}

bool File::Stream() {
  Impl& m = *impl_;
  if (!m.Usable()) return false;
  if (m.streaming) return m.Ok();
  if (!m.conn->StreamOn(m.att, m.status)) return false;
  m.streaming = true;
  return m.Ok();
}

bool File::Flush() {
  Impl& m = *impl_;
  if (!m.Usable()) return false;
  bool ok;
  if (m.streaming) {
    m.streaming = false;
    ok = m.conn->StreamOff(m.att, m.status);
  } else {
    ok = m.conn->CommitBatch(m.status);
  }
  return ok ? m.Ok() : false;
}

bool File::StreamBoundary() {
  Impl& m = *impl_;
  if (!m.Usable()) return false;
  return m.conn->CommitBatch(m.status) ? m.Ok() : false;
}

namespace detail {
void SetNarrowing(File& file, const Narrowing* narrowing) { file.impl().narrow = narrowing; }

bool CanJoinAhead(const File& primary, const Joining& joining) {
  const File::Impl& p = primary.impl();
  if (joining.secondary == nullptr || !p.open() || !joining.secondary->isOpen()) return false;
  const File::Impl& s = joining.secondary->impl();
  if (p.conn != s.conn || p.owner != std::this_thread::get_id() || joining.links.empty()) return false;
  const auto integer = [](FieldType t) { return t != FieldType::Real && t != FieldType::Decimal && t != FieldType::String; };
  for (const auto& [pf, sf] : joining.links)
    if (!integer(p.decl->field(pf).type) || !integer(s.decl->field(sf).type)) return false;
  return true;
}

void SetJoining(File& primary, const Joining* joining) {
  File::Impl& p = primary.impl();
  p.join = joining;
  p.joinedReady = false;
}

bool TakeJoined(File& primary, bool& found) {
  found = false;
  File::Impl& p = primary.impl();
  if (p.join == nullptr || !p.joinedReady)
    throw std::logic_error("driver: no joined record was read with " + p.decl->label);
  p.joinedReady = false;
  File& s = *p.join->secondary;
  File::Impl& m = s.impl();
  if (!m.Usable()) return false;
  // Where the record-by-record join leaves the secondary: ordered by the key, ranged on the
  // linking values written into its buffer (a value it cannot hold joins nothing).
  // A primary record that joins none leaves the secondary's status at the end of its range.
  const auto none = [&m] {
    m.Fail(kEndOfFile, "no further record in " + m.diskName);
    return true;
  };
  s.SetOrder(p.join->key);
  for (const auto& [pf, sf] : p.join->links)
    if (!WriteField(*m.decl, m.buffer, sf, ReadField(*p.decl, p.buffer, pf))) return none();
  s.SetRange(static_cast<int>(p.join->links.size()));
  if (!m.StreamingRead()) return false;
  if (!p.joined.sFound) return none();
  if (!m.Apply(p.joined)) return false;
  found = true;
  return true;
}
unsigned NextNarrowingId() {
  static std::atomic<unsigned> next{0};
  unsigned id = next.fetch_add(1) + 1;
  while (id == 0) id = next.fetch_add(1) + 1;  // 0 stands for none
  return id;
}
std::shared_ptr<Connection> ConnectionOf(const File& file) { return file.impl().conn; }
Attachment* AttachmentOf(const File& file) { return file.impl().att; }
std::thread::id OwnerOf(const File& file) {
  return file.isOpen() ? file.impl().owner : std::thread::id();
}
}  // namespace detail

}  // namespace driver
