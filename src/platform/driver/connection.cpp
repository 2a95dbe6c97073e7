#include "platform/driver/connection.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "platform/driver/file.h"
#include "platform/driver/schema.h"

namespace driver::detail {
namespace {

thread_local std::weak_ptr<Connection> tlConnection;

// SQLite counts its memory under one process-wide mutex, around every allocation of every
// connection; nothing here reads the counts. Only possible before SQLite starts (it refuses
// quietly otherwise).
const bool kNoMemoryStatistics = [] {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  return true;
}();

std::atomic<unsigned> sessionSerial{0};

std::string HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "host";
  std::string h;
  for (char c : std::string_view(buf)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    h += ok ? c : '_';
  }
  return h.empty() ? "host" : h;
}

// The super-journal that the rollback journal `journal` names, "" when it names none (or does not
// exist). SQLite writes the name at the journal's end: the name, its length and checksum (4 bytes
// each, big-endian) and the 8-byte journal magic.
std::string SuperJournalOf(const std::string& journal) {
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string name;
  struct stat st {};
  unsigned char tail[16];
  if (fstat(fd, &st) == 0 && st.st_size >= 16 &&
      pread(fd, tail, sizeof tail, st.st_size - 16) == static_cast<ssize_t>(sizeof tail) &&
      std::memcmp(tail + 8, kMagic, sizeof kMagic) == 0) {
    const std::uint32_t len = (std::uint32_t{tail[0]} << 24) | (std::uint32_t{tail[1]} << 16) |
                              (std::uint32_t{tail[2]} << 8) | tail[3];
    if (len > 0 && len < 65536 && static_cast<off_t>(len) + 16 <= st.st_size) {
      name.resize(len);
      if (pread(fd, name.data(), len, st.st_size - 16 - static_cast<off_t>(len)) != static_cast<ssize_t>(len))
        name.clear();
    }
  }
  ::close(fd);
  return name;
}

// A super-journal is needed while a journal it lists still names it: that journal then belongs
// to a commit over several files that died half-way, and the super-journal's existence is what
// makes the next opener of that file roll it back (SQLite deletes the super-journal itself once
// the last of them is rolled back). One that no listed journal names is left from a commit that
// died before its files were touched, or after it finished: nothing depends on it.
bool SuperJournalNeeded(const std::string& path) {
  // The dead process may have spelt the folder otherwise (a symbolic link, another current
  // folder): the name alone, unique by host, process and a random part, decides.
  auto base = [](const std::string& p) {
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // unreadable: keep it
  const std::string list((std::istreambuf_iterator<char>(in)), {});
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\0', at);
    if (end == std::string::npos) end = list.size();
    const std::string journal = list.substr(at, end - at);
    if (!journal.empty() && base(SuperJournalOf(journal)) == base(path)) return true;
    at = end + 1;
  }
  return false;
}

// What a connection of this host whose process is gone left in the folder: its session file (an
// empty database, no longer needed), the session's own journal, and the super-journals of its
// multi-file commits that no journal still needs.
void RemoveStaleSessions(const std::string& folder, const std::string& host) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  const std::string prefix = ".brulvek-" + host + "-";
  const std::string suffix = ".session";
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-') continue;
    const auto session = name.find(suffix, prefix.size());
    if (session == std::string::npos) continue;
    const std::string tail = name.substr(session + suffix.size());
    const bool superJournal = tail.rfind("-mj", 0) == 0;
    if (!tail.empty() && tail != "-journal" && !superJournal) continue;
    if (pid == static_cast<long>(getpid())) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + name;
    if (superJournal && SuperJournalNeeded(path)) continue;
    unlink(path.c_str());
  }
}

// A file: URI for `path`, so that ATTACH can say mode=ro / mode=rw (rw never creates a file).
std::string FileUri(const std::string& path, bool readOnly) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  uri += readOnly ? "?mode=ro" : "?mode=rw";
  return uri;
}

}  // namespace

int ErrorFromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK: return kNoError;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kRecordHeld;
    case SQLITE_CONSTRAINT:
      return (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) ? kDuplicateKey
                                                                                    : kFileSystemError;
    case SQLITE_CORRUPT: return kKeysNeedRebuilding;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return kAccessDenied;
    case SQLITE_NOTADB: return kInvalidFileStructure;
    default: return kFileSystemError;
  }
}

std::shared_ptr<Connection> Connection::ForThisThread(const std::string& folder, Status& status) {
  if (auto existing = tlConnection.lock()) return existing;
  std::shared_ptr<Connection> c(new Connection());
  c->owner_ = std::this_thread::get_id();
  const std::string host = HostName();
  RemoveStaleSessions(folder, host);
  const std::string name = ".brulvek-" + host + "-" + std::to_string(getpid()) + "-" +
                           std::to_string(sessionSerial.fetch_add(1) + 1) + ".session";
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  std::string path = folder + "/" + name;
  int rc = sqlite3_open_v2(path.c_str(), &c->db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A folder we cannot write in holds no file we can write either; a session elsewhere serves
    // the readers.
    sqlite3_close_v2(c->db_);
    c->db_ = nullptr;
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    rc = sqlite3_open_v2(path.c_str(), &c->db_, flags, nullptr);
  }
  if (rc != SQLITE_OK) {
    status = {kFileSystemError, rc,
              std::string("cannot open the thread's database session: ") +
                  (c->db_ ? sqlite3_errmsg(c->db_) : sqlite3_errstr(rc))};
    sqlite3_close_v2(c->db_);
    c->db_ = nullptr;
    return nullptr;
  }
  c->sessionPath_ = path;
  sqlite3_extended_result_codes(c->db_, 1);
  c->RestoreBusyWait();
  tlConnection = c;
  return c;
}

Connection::~Connection() {
  if (db_ != nullptr) {
    if (!sqlite3_get_autocommit(db_)) {
      // A batch left open by a file that was never flushed: its writes belong to the records
      // already handled, so they are kept.
      Status ignored;
      if (txActive_ || !WriteAllPending(ignored))
        Exec("ROLLBACK");
      else
        Exec("COMMIT");
    }
    for (auto& a : attachments_) a->pending.reset();
    sqlite3_close_v2(db_);
  }
  if (!sessionPath_.empty()) {
    unlink(sessionPath_.c_str());
    unlink((sessionPath_ + "-journal").c_str());
  }
}

void Connection::RestoreBusyWait() {
  sqlite3_busy_timeout(db_, static_cast<int>(File::RecordWait().count()));
}

void Connection::SetBusyWait(std::chrono::milliseconds wait) {
  sqlite3_busy_timeout(db_, static_cast<int>(std::max<long long>(wait.count(), 0)));
}

int Connection::Exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

void Connection::SetError(Status& status, int rc, int code, const std::string& what) const {
  status.code = code;
  status.fileCode = rc;
  status.fileText = what;
  if (rc != SQLITE_OK) {
    const char* msg = sqlite3_errmsg(db_);
    status.fileText += what.empty() ? "" : ": ";
    status.fileText += msg ? msg : sqlite3_errstr(rc);
  }
}

Attachment* Connection::Attach(const std::string& path, bool readOnly, std::chrono::milliseconds wait,
                               Status& status) {
  for (auto& a : attachments_) {
    if (a->path != path) continue;
    if (a->readOnly && !readOnly) {
      status = {kAccessDenied, 0,
                path + " is open read-only on this thread; it cannot be opened for writing too"};
      return nullptr;
    }
    ++a->refs;
    return a.get();
  }
  if (txActive_) {
    status = {kTransactionActive, 0, "a file cannot be opened while a transaction is active"};
    return nullptr;
  }
  if (batchOpen_ && !CommitBatch(status)) return nullptr;
  auto a = std::make_unique<Attachment>();
  a->schema = "f" + std::to_string(nextSchema_++);
  a->path = path;
  a->readOnly = readOnly;
  a->refs = 1;
  // A file opened read-only is still attached for writing when we may write it: SQLite lets only
  // a writing connection play back the journal of a writer that died in the middle of a commit,
  // and refuses the file to every other one until then (SQLITE_READONLY_ROLLBACK). The driver
  // itself never writes through a read-only File (File::Impl::Writable, Transaction::Enlist).
  const bool engineReadOnly = readOnly && ::access(path.c_str(), W_OK) != 0;
  // ATTACH reads the file's schema: another program holding it locked is a file in use.
  SetBusyWait(wait);
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    const std::string uri = FileUri(path, engineReadOnly);
    sqlite3_bind_text(st, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, a->schema.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  RestoreBusyWait();
  if (rc != SQLITE_OK) {
    const int primary = rc & 0xFF;
    const int code = primary == SQLITE_ERROR && std::strstr(sqlite3_errmsg(db_), "too many")
                         ? kFileSystemError
                     : primary == SQLITE_CANTOPEN || primary == SQLITE_BUSY || primary == SQLITE_LOCKED
                         ? kAccessDenied
                     : primary == SQLITE_CORRUPT ? kInvalidFileStructure
                                                 : ErrorFromSqlite(rc);
    SetError(status, rc, code,
             primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? path + " is locked by another program"
                                                                 : "cannot attach " + path);
    sqlite3_finalize(st);
    return nullptr;
  }
  sqlite3_finalize(st);
  attachments_.push_back(std::move(a));
  return attachments_.back().get();
}

void Connection::DetachNow(Attachment* a) {
  a->pending.reset();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, "DETACH DATABASE ?1", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, a->schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
  attachments_.erase(std::remove_if(attachments_.begin(), attachments_.end(),
                                    [a](const auto& p) { return p.get() == a; }),
                     attachments_.end());
}

void Connection::DetachPending() {
  std::vector<Attachment*> idle;
  for (auto& a : attachments_)
    if (a->refs == 0) idle.push_back(a.get());
  for (Attachment* a : idle) DetachNow(a);
}

void Connection::Release(Attachment* a) {
  if (a == nullptr) return;
  if (--a->refs > 0) return;
  if (txActive_) return;  // detached when the transaction ends
  if (batchOpen_) {
    Status ignored;
    CommitBatch(ignored);
    if (batchOpen_) return;  // still locked; tried again when the connection ends or next time
  }
  DetachNow(a);
}

bool Connection::LockAll(std::vector<Attachment*> files,
                         std::chrono::steady_clock::time_point deadline, Status& status,
                         int failCode) {
  std::sort(files.begin(), files.end(),
            [](const Attachment* x, const Attachment* y) { return x->path < y->path; });
  files.erase(std::unique(files.begin(), files.end()), files.end());
  for (Attachment* a : files) {
    if (a->readOnly) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    sqlite3_busy_timeout(db_, static_cast<int>(std::max<long long>(left.count(), 0)));
    // A write statement that changes nothing still takes the file's write lock, and waits for it
    // through the busy handler because this connection holds no lock on the file yet.
    const int rc = Exec("UPDATE " + Quote(a->schema) + "." + Quote(kMetaTable) +
                        " SET value = value WHERE 0");
    if (rc != SQLITE_OK) {
      SetError(status, rc, (rc & 0xFF) == SQLITE_BUSY ? failCode : ErrorFromSqlite(rc),
               "cannot lock " + a->path);
      RestoreBusyWait();
      return false;
    }
  }
  RestoreBusyWait();
  return true;
}

bool Connection::BeforeWrite(Attachment* a, Status& status) {
  (void)a;
  if (txActive_ || batchOpen_) return true;
  std::vector<Attachment*> streaming;
  for (auto& x : attachments_)
    if (x->streams > 0) streaming.push_back(x.get());
  if (streaming.empty()) return true;
  int rc = Exec("BEGIN");
  if (rc != SQLITE_OK) {
    SetError(status, rc, ErrorFromSqlite(rc), "cannot begin the streaming batch");
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + File::RecordWait();
  if (!LockAll(streaming, deadline, status, kRecordHeld)) {
    Exec("ROLLBACK");
    return false;
  }
  batchOpen_ = true;
  ++stamp_;
  batchStart_ = std::chrono::steady_clock::now();
  batchWrites_ = 0;
  return true;
}

void Connection::AfterWrite() {
  if (batchOpen_) {
    ++batchWrites_;
    // An I/O error or a full disk may roll the whole batch back; then there is none any more.
    if (sqlite3_get_autocommit(db_)) {
      batchOpen_ = false;
      EndBatches();
    }
  }
}

bool Connection::BeforeStreamingRead(Status& status) {
  if (!batchOpen_ || txActive_) return true;
  if (batchWrites_ >= File::kStreamBatchWrites ||
      std::chrono::steady_clock::now() - batchStart_ >= File::kStreamBatchTime) {
    Status why;
    // When it cannot commit now (readers hold the files), the batch goes on and commits later;
    // a batch that is gone is the reader's failure, or its records would be lost unseen.
    if (!CommitBatch(why) && !batchOpen_) {
      status = why;
      return false;
    }
  }
  return true;
}

bool Connection::WritePending(Attachment* a, Status& status) {
  if (a == nullptr || a->pending == nullptr || a->pending->empty()) return true;
  if (a->pending->Write(status)) return true;
  LoseBatch();
  status.fileText += "; the batch of writes since the last commit is undone";
  return false;
}

bool Connection::WriteAllPending(Status& status) {
  for (auto& a : attachments_)
    if (!WritePending(a.get(), status)) return false;
  return true;
}

void Connection::EndBatches() {
  for (auto& a : attachments_)
    if (a->pending) a->pending->EndBatch();
}

void Connection::LoseBatch() {
  if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  batchOpen_ = false;
  EndBatches();
}

bool Connection::CommitBatch(Status& status) {
  if (!batchOpen_ || txActive_) return true;
  if (!WriteAllPending(status)) return false;
  const int rc = Exec("COMMIT");
  if (rc != SQLITE_OK) {
    if (sqlite3_get_autocommit(db_)) {  // rolled back by the engine
      batchOpen_ = false;
      EndBatches();
    }
    SetError(status, rc, ErrorFromSqlite(rc), "cannot commit the streaming batch");
    return false;
  }
  batchOpen_ = false;
  EndBatches();
  DetachPending();
  return true;
}

bool Connection::StreamOn(Attachment* a, Status& status) {
  // The next batch must hold this file's lock from its start: close the current one.
  if (batchOpen_ && !CommitBatch(status)) return false;
  ++a->streams;
  return true;
}

bool Connection::StreamOff(Attachment* a, Status& status) {
  if (a->streams > 0) --a->streams;
  return CommitBatch(status);
}

bool Connection::BeginTransaction(std::vector<Attachment*> files, std::chrono::milliseconds wait,
                                  Status& status) {
  if (txActive_) {
    status = {kTransactionActive, 0, "this thread already has a transaction"};
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  if (batchOpen_ && !CommitBatch(status)) return false;
  int rc = Exec("BEGIN");
  if (rc != SQLITE_OK) {
    SetError(status, rc, ErrorFromSqlite(rc), "cannot begin the transaction");
    return false;
  }
  if (!LockAll(std::move(files), deadline, status, kTransactionNotStarted)) {
    Exec("ROLLBACK");
    return false;
  }
  txActive_ = true;
  return true;
}

bool Connection::EndTransaction(bool commit, Status& status) {
  if (!txActive_) {
    status = {kNoTransactionActive, 0, "no transaction is active on this thread"};
    return false;
  }
  const int rc = Exec(commit ? "COMMIT" : "ROLLBACK");
  bool ok = true;
  if (rc != SQLITE_OK && !(!commit && sqlite3_get_autocommit(db_))) {
    // A commit that cannot finish (readers kept the files beyond the wait, the disk failed) is
    // undone as a whole, so the transaction stays all-or-nothing.
    SetError(status, rc, ErrorFromSqlite(rc),
             commit ? "cannot commit the transaction" : "cannot roll the transaction back");
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    ok = false;
  }
  txActive_ = false;
  DetachPending();
  return ok;
}

}  // namespace driver::detail
