/*
 * Carries a file's open, close, change and delete over to its related files, so that linked
 * records follow their parent. Managers may point at each other in circles, so the walks for
 * opening, closing and enlisting carry a visited set. ChangeRecord and RemoveRecord open the tree,
 * start a transaction when useLogout_ is on, write the own record and run the cascade, then commit
 * or roll back. A change writes the parent first, a delete the children first. Relations are
 * gathered at first need by EnsureRelations, and the cascades borrow the related file's instance
 * under KeepPlace.
 */
#include "platform/abc/relationmanager.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/driver/transaction.h"

namespace abc {
namespace {

// One list per thread: a manager has to be initialised, killed and destroyed on the same thread,
// as each of these steps looks only in the list of the thread it runs on.
thread_local std::vector<RelationManager*> tlsRelations;

// Keeps a file manager's buffer and its file instance's reading state as they were, while the
// cascades read and write the related records through the same instance (a browse's view may be
// reading it meanwhile).
class KeepPlace {
 public:
  explicit KeepPlace(FileManager& fm)
      : fm_(fm),
        cursor_(fm.file().SaveCursor()),
        buffer_(static_cast<unsigned char*>(fm.buffer()),
                static_cast<unsigned char*>(fm.buffer()) + fm.bufferSize()) {}
  // Runs on every way out of a cascade. The instance gets the manager's own buffer back first,
  // then the buffer its old bytes, then the reading state; nested places on one file are restored
  // innermost first.
  ~KeepPlace() {
    fm_.file().setBuffer(fm_.buffer());
    std::memcpy(fm_.buffer(), buffer_.data(), buffer_.size());
    fm_.file().RestoreCursor(cursor_);
  }
  KeepPlace(const KeepPlace&) = delete;
  KeepPlace& operator=(const KeepPlace&) = delete;

 private:
  FileManager& fm_;
  driver::File::Cursor cursor_;
  std::vector<unsigned char> buffer_;
};

std::vector<unsigned char> CopyOf(const FileManager& fm) {
  const auto* p = static_cast<const unsigned char*>(fm.buffer());
  return std::vector<unsigned char>(p, p + fm.bufferSize());
}

}  // namespace

RelationManager::~RelationManager() {
  auto it = std::find(tlsRelations.begin(), tlsRelations.end(), this);
  if (it != tlsRelations.end()) tlsRelations.erase(it);
}

void RelationManager::Init(FileManager& me, bool useLogout) {
  me_ = &me;
  relations_.clear();
  useLogout_ = useLogout;
  logoutTimeout_ = std::chrono::milliseconds(2000);
  forcingOpen_ = false;
  killed_ = false;
  if (!registered_) {
    tlsRelations.push_back(this);
    registered_ = true;
  }
}

void RelationManager::Kill() {
  if (killed_) return;
  if (registered_) {
    auto it = std::find(tlsRelations.begin(), tlsRelations.end(), this);
    if (it != tlsRelations.end()) tlsRelations.erase(it);
    registered_ = false;
  }
  relations_.clear();
  killed_ = true;
}

std::vector<RelationManager*> RelationManager::ThreadManagers() { return tlsRelations; }

void RelationManager::AddRelations() {}

void RelationManager::EnsureRelations() {
  if (relationsDone_) return;
  // Set before the call: when A relates to B and B to A, a call that comes back here while
  // AddRelations runs ends at once.
  relationsDone_ = true;
  AddRelations();
}

void RelationManager::AddRelated(RelationManager& related, RelationAction updateMode,
                                 RelationAction deleteMode, int hisKey) {
  Relation r;
  r.file = &related;
  r.hisKey = hisKey;
  r.updateMode = updateMode;
  r.deleteMode = deleteMode;
  relations_.push_back(std::move(r));
}

void RelationManager::AddRelated(RelationManager& related) {
  Relation r;
  r.file = &related;
  relations_.push_back(std::move(r));
}

// Belongs to the relation added last. The order of calls must follow the components of the related
// file's key, because Children ranges on as many leading components as there are link fields: two
// calls, two components.
void RelationManager::AddLinkField(int ownField, int relatedField) {
  if (relations_.empty()) throw std::logic_error("AddLinkField before AddRelated");
  relations_.back().fields.emplace_back(ownField, relatedField);
}

// ---- Opening and closing ------------------------------------------------------------------------

Level RelationManager::Open() {
  const bool force = forcingOpen_;
  forcingOpen_ = false;
  Visited visited;
  return OpenFrom(visited, force, true);
}

Level RelationManager::OpenFrom(Visited& visited, bool force, bool root) {
  visited.insert(this);
  const Level level = root ? me_->Open() : me_->OpenLazily();
  if (level != kLevelDone) return level;
  // An unforced open asks only the root for its relations; further down the walk goes on just
  // where they were gathered before. A forced one gathers them at every level it reaches.
  if (root || force) EnsureRelations();
  if (!relationsDone_) return kLevelDone;
  for (Relation& r : relations_) {
    if (visited.count(r.file)) continue;
    // Only a success is counted, so CloseFrom closes what was really opened. A related file that
    // fails to open does not fail the whole: the answer is that of this manager's own file.
    if (r.file->OpenFrom(visited, force, false) == kLevelDone) ++r.opened;
  }
  return kLevelDone;
}

void RelationManager::Close() {
  Visited visited;
  CloseFrom(visited);
}

void RelationManager::CloseFrom(Visited& visited) {
  visited.insert(this);
  EnsureRelations();
  for (Relation& r : relations_) {
    // Skips a relation without an open to give back, and a manager this walk has reached already,
    // which would otherwise be closed twice.
    if (r.opened == 0 || visited.count(r.file)) continue;
    --r.opened;
    r.file->CloseFrom(visited);
  }
  me_->Close();
}

void RelationManager::SendQuickScan(bool on, QuickScanScope scope) {
  const std::string command = on ? "QUICKSCAN=on" : "QUICKSCAN=off";
  Visited visited;
  std::vector<RelationManager*> todo{this};
  while (!todo.empty()) {
    RelationManager* rm = todo.back();
    todo.pop_back();
    if (!visited.insert(rm).second) continue;
    if (rm->me_->hasFile() && (rm->me_->used() || rm->me_->opened() > 0)) rm->me_->Send(command);
    if (scope == QuickScanScope::OwnFile) break;
    for (const Relation& r : rm->relations_) todo.push_back(r.file);
  }
}

// ---- Transactions and cascades ------------------------------------------------------------------

Level RelationManager::ShowFailure(FileManager& fm, int number) {
  fm.errors().SetFile(fm.fileName());
  return fm.errors().Throw(number);
}

// Takes in this file and those its update or delete actions lead to, all before Start. A driver
// without transactions is no failure: noTransaction is set, the walk ends with kLevelDone, and the
// caller carries on without a frame.
Level RelationManager::Enlist(driver::Transaction& t, Visited& visited, bool forDelete,
                              bool& noTransaction) {
  visited.insert(this);
  if (me_->Use(kUseOperate) != kLevelDone) return kLevelRefused;
  if (!t.Enlist(me_->file())) {
    if (t.errorCode() == driver::kNotSupported) {
      noTransaction = true;
      return kLevelDone;
    }
    ErrorManager& errors = me_->errors();
    errors.SetErrors(t.status());
    errors.SetLast(kMsgTransactionCancelled);
    return ShowFailure(*me_, kMsgTransactionCancelled);
  }
  EnsureRelations();
  for (Relation& r : relations_) {
    const RelationAction mode = forDelete ? r.deleteMode : r.updateMode;
    if (r.hisKey == 0 || mode == RelationAction::None || visited.count(r.file)) continue;
    const Level level = r.file->Enlist(t, visited, forDelete, noTransaction);
    if (level != kLevelDone || noTransaction) return level;
  }
  return kLevelDone;
}

// Gathers the positions of all related records before the caller writes any, because a write that
// changes the key would shift the order being read. It moves the child's reading state, so callers
// hold a KeepPlace.
bool RelationManager::Children(const Relation& relation, const void* ownRecord,
                               std::vector<driver::Position>& out) {
  FileManager& child = relation.file->me();
  driver::File& f = child.file();
  const driver::FileDecl& childDecl = child.decl();
  // The link values go into a scratch record, which the reads then fill; the child's own buffer
  // is not touched.
  std::vector<unsigned char> scratch(child.bufferSize());
  for (int field = 1; field <= static_cast<int>(childDecl.fields.size()); ++field)
    driver::ClearField(childDecl, scratch.data(), field);
  for (const auto& [own, related] : relation.fields)
    driver::WriteField(childDecl, scratch.data(), related,
                       driver::ReadField(me_->decl(), ownRecord, own));
  f.setBuffer(scratch.data());
  f.SetOrder(relation.hisKey);
  f.SetRange(static_cast<int>(relation.fields.size()));
  while (f.Next()) out.push_back(f.position());
  const driver::Status status = f.status();
  f.setBuffer(child.buffer());
  if (status.code == driver::kEndOfFile) return true;
  ErrorManager& errors = child.errors();
  errors.SetErrors(status);
  errors.SetLast(kMsgRetrievalError);
  ShowFailure(child, kMsgRetrievalError);
  return false;
}

// Expects the record to be deleted in this manager's buffer and clears the way for it; removing
// the record itself is the caller's work.
Level RelationManager::CascadeDelete() {
  EnsureRelations();
  for (Relation& r : relations_) {
    if (r.hisKey == 0 || r.deleteMode == RelationAction::None) continue;
    FileManager& child = r.file->me();
    if (child.Use(kUseOperate) != kLevelDone) return kLevelRefused;
    KeepPlace keep(child);
    std::vector<driver::Position> kids;
    if (!Children(r, me_->buffer(), kids)) return kLevelRefused;
    for (driver::Position position : kids) {
      driver::File& f = child.file();
      if (!f.GetByPosition(position)) {
        child.errors().SetErrors(f.status());
        ShowFailure(child, kMsgDeleteError);
        return kLevelRefused;
      }
      if (r.deleteMode == RelationAction::Cascade) {
        // Goes down to the record's own children first. When that works through the same file, its
        // KeepPlace has put this record back by the time RemoveRecord acts on it.
        if (r.file->CascadeDelete() != kLevelDone) return kLevelRefused;
        if (child.RemoveRecord(false) != kLevelDone) {
          ShowFailure(child, kMsgDeleteError);
          return kLevelRefused;
        }
      } else {
        // This branch keeps the child and empties its link fields. Those may in turn be links to
        // its own children, so the old record is kept for CascadeUpdate to compare with.
        const std::vector<unsigned char> before = CopyOf(child);
        for (const auto& link : r.fields)
          driver::ClearField(child.decl(), child.buffer(), link.second);
        if (child.ChangeRecord(false) != kLevelDone) {
          if (child.lastError() != 0) ShowFailure(child, child.lastError());
          return kLevelRefused;
        }
        if (r.file->CascadeUpdate(before) != kLevelDone) return kLevelRefused;
      }
    }
  }
  return kLevelDone;
}

Level RelationManager::CascadeUpdate(const std::vector<unsigned char>& oldRecord) {
  EnsureRelations();
  const driver::FileDecl& ownDecl = me_->decl();
  for (Relation& r : relations_) {
    if (r.hisKey == 0 || r.updateMode == RelationAction::None) continue;
    bool changed = false;
    for (const auto& link : r.fields)
      if (!(driver::ReadField(ownDecl, oldRecord.data(), link.first) ==
            driver::ReadField(ownDecl, me_->buffer(), link.first)))
        changed = true;
    if (!changed) continue;
    FileManager& child = r.file->me();
    if (child.Use(kUseOperate) != kLevelDone) return kLevelRefused;
    KeepPlace keep(child);
    std::vector<driver::Position> kids;
    // The children still carry the old link values: when 7 became 9, they are looked up under 7
    // and then get 9, or a cleared field when the mode is not Cascade.
    if (!Children(r, oldRecord.data(), kids)) return kLevelRefused;
    for (driver::Position position : kids) {
      driver::File& f = child.file();
      if (!f.GetByPosition(position)) {
        child.errors().SetErrors(f.status());
        ShowFailure(child, kMsgUpdateError);
        return kLevelRefused;
      }
      const std::vector<unsigned char> before = CopyOf(child);
      for (const auto& [own, related] : r.fields) {
        if (r.updateMode == RelationAction::Cascade)
          driver::WriteField(child.decl(), child.buffer(), related,
                             driver::ReadField(ownDecl, me_->buffer(), own));
        else
          driver::ClearField(child.decl(), child.buffer(), related);
      }
      const Level level = child.ChangeRecord(false);
      if (level != kLevelDone) {
        if (level != kLevelCheckFailed) ShowFailure(child, child.lastError());
        return kLevelRefused;
      }
      // The changed link may be part of what the next level links by, so the change goes on down
      // with the child's record from before the write.
      if (r.file->CascadeUpdate(before) != kLevelDone) return kLevelRefused;
    }
  }
  return kLevelDone;
}

// ---- Writing ------------------------------------------------------------------------------------

Level RelationManager::ChangeRecord(bool fromRecallForm) {
  ForceOpen();
  const Level opened = Open();
  if (opened != kLevelDone) return opened;
  // Set up after the open succeeded and before the transaction is declared: each later return
  // closes the files, and the transaction object is gone by then.
  struct Closer {
    RelationManager* rm;
    ~Closer() { rm->Close(); }
  } closer{this};

  FileManager& fm = *me_;
  if (fm.Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  driver::File& f = fm.file();

  // The record as it stands in the file, for the children of its old link values. It is read
  // into a scratch record and the instance's reading state is put back, so the change below is
  // still checked against the version the user started from.
  std::vector<unsigned char> oldRecord = CopyOf(fm);
  EnsureRelations();
  const bool cascades = std::any_of(relations_.begin(), relations_.end(), [](const Relation& r) {
    return r.hisKey != 0 && r.updateMode != RelationAction::None;
  });
  if (cascades && f.position() != 0) {
    const driver::File::Cursor place = f.SaveCursor();
    f.setBuffer(oldRecord.data());
    // When the record cannot be read again, the new values stand in for the old ones, so the links
    // compare as unchanged.
    if (!f.GetByPosition(f.position())) oldRecord = CopyOf(fm);
    f.setBuffer(fm.buffer());
    f.RestoreCursor(place);
  }

  driver::Transaction t;
  bool framed = false;
  if (useLogout_) {
    Visited visited;
    bool noTransaction = false;
    const Level level = Enlist(t, visited, false, noTransaction);
    // Tested before the level, which is kLevelDone in this case. Clearing useLogout_ spares later
    // calls the attempt; the writes then stand one by one.
    if (noTransaction) {
      useLogout_ = false;
    } else if (level != kLevelDone) {
      return kLevelRefused;
    } else if (!t.Start(logoutTimeout_)) {
      fm.errors().SetErrors(t.status());
      fm.errors().SetLast(kMsgTransactionCancelled);
      ShowFailure(fm, kMsgTransactionCancelled);
      return kLevelRefused;
    } else {
      framed = true;
    }
  }

  const Level level = fm.ChangeRecord(false);
  if (level != kLevelDone) {
    // Ends the transaction before the messages below, which may wait for the user while others
    // need the files.
    if (framed) t.Rollback();
    if (level == kLevelCheckFailed) return kLevelCheckFailed;  // the check showed its message
    if (level == kLevelNotUsable) return kLevelNotUsable;
    if (fm.lastError() == kMsgRecordChanged) {
      ShowFailure(fm, fromRecallForm ? kMsgRecordChangedRecall : kMsgRecordChanged);
      return kLevelRefused;
    }
    ShowFailure(fm, kMsgUpdateError);
    return kLevelCheckFailed;
  }
  if (CascadeUpdate(oldRecord) != kLevelDone) {
    if (framed) t.Rollback();
    return kLevelRefused;
  }
  if (framed && !t.Commit()) {
    fm.errors().SetErrors(t.status());
    fm.errors().SetLast(kMsgUpdateError);
    ShowFailure(fm, kMsgUpdateError);
    return kLevelRefused;
  }
  return kLevelDone;
}

Level RelationManager::RemoveRecord(bool ask) {
  FileManager& fm = *me_;
  if (fm.Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  if (ask && fm.errors().Throw(kMsgConfirmDelete) != kLevelDone) return kLevelCancelled;
  // Taken before the open and the cascades, which may move the file; each attempt starts again
  // from this record. The question above is asked once, not per attempt.
  const driver::Position position = fm.file().position();
  for (;;) {
    Level level = kLevelDone;
    {
      // The inner block ends the attempt: files are closed and the transaction is gone before the
      // user is asked about another try.
      ForceOpen();
      level = Open();
      if (level != kLevelDone) return level;
      struct Closer {
        RelationManager* rm;
        ~Closer() { rm->Close(); }
      } closer{this};

      driver::Transaction t;
      bool framed = false;
      if (useLogout_) {
        Visited visited;
        bool noTransaction = false;
        level = Enlist(t, visited, true, noTransaction);
        if (noTransaction) {
          useLogout_ = false;
          level = kLevelDone;
        } else if (level == kLevelDone) {
          if (t.Start(logoutTimeout_)) {
            framed = true;
          } else {
            fm.errors().SetErrors(t.status());
            fm.errors().SetLast(kMsgTransactionCancelled);
            ShowFailure(fm, kMsgTransactionCancelled);
            level = kLevelRefused;
          }
        } else {
          level = kLevelRefused;
        }
      }
      if (level == kLevelDone) {
        driver::File& f = fm.file();
        // Reads the record afresh, so the cascade looks up children by the link values in the file
        // and not by edited ones in the buffer. The chain below stops at the first step that
        // fails.
        if (!f.GetByPosition(position)) {
          fm.errors().SetErrors(f.status());
          fm.errors().SetLast(kMsgDeleteError);
          ShowFailure(fm, kMsgDeleteError);
          level = kLevelRefused;
        } else if (CascadeDelete() != kLevelDone) {
          level = kLevelRefused;
        } else if (fm.RemoveRecord(false) != kLevelDone) {
          ShowFailure(fm, kMsgDeleteError);
          level = kLevelRefused;
        } else if (framed && !t.Commit()) {
          fm.errors().SetErrors(t.status());
          fm.errors().SetLast(kMsgDeleteError);
          ShowFailure(fm, kMsgDeleteError);
          level = kLevelRefused;
        }
        // A failed Commit may have ended the transaction already, hence the test of active.
        if (level != kLevelDone && framed && t.active()) t.Rollback();
      }
    }
    if (level == kLevelDone) return kLevelDone;
    if (fm.errors().Throw(kMsgDeleteRetry) != kLevelDone) return level;
  }
}

Level RelationManager::AddRecord() { return me_->AddRecord(true); }

Level RelationManager::CancelAutoInc() {
  FileManager& fm = *me_;
  const driver::Position reserved = fm.reservedPosition();
  if (reserved == 0) return kLevelDone;
  if (fm.Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  driver::File& f = fm.file();
  if (!f.GetByPosition(reserved)) {
    // Already gone (another station deleted it): nothing is left to give back.
    if (f.errorCode() != driver::kRecordNotFound) return kLevelRefused;
    fm.ClearAutoInc();
    return kLevelDone;
  }
  // RemoveRecord takes its position from the file, which the read above has set; nothing is asked
  // at the start, and related records are handled as in any delete.
  return RemoveRecord(false);
}

}  // namespace abc
