// The relation manager: one data file together with the files related to it.
//
// A RelationManager owns nothing but its list of relations; its file manager ("me") and the
// related relation managers belong to the thread's dictionary. It opens and closes its file with
// the related files (counting every open, so that each close counts down exactly what its open
// counted), and writes changes and deletes with the relations' actions applied, inside one
// transaction over every file the actions touch: the parent and all its cascaded children are
// written together or not at all.
//
// Relations are declared on both sides. The parent side carries the child's key on the linking
// fields, the linking-field pairs (own field, related field) and the actions on a change of the
// parent's linking fields and on a delete of the parent; the child side is a plain reference
// back, which only makes the files open together. Relations are added by the derived class's
// AddRelations, run once, the first time they are needed (open, close, change or delete).
//
// Levels as in filemanager.h. A RelationManager belongs to one thread, like its file manager.
#pragma once

#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "platform/abc/filemanager.h"
#include "platform/abc/levels.h"

namespace driver {
class Transaction;
}

namespace abc {

// Actions of a relation. None and Cascade are what this program's relations use; Clear blanks
// the children's linking fields. (A restricting relation has no place in this program and is not
// offered.)
enum class RelationAction { None = 0, Clear = 1, Cascade = 3 };

// How far SendQuickScan reaches.
enum class QuickScanScope {
  OwnFile,      // this manager's file only
  WithRelated,  // and every related file, through the relations, each once
};

class RelationManager {
 public:
  struct Relation {
    RelationManager* file = nullptr;             // the related relation manager
    std::vector<std::pair<int, int>> fields;     // (own field, related field) numbers
    int hisKey = 0;                              // related file's key on the links; 0 child side
    RelationAction updateMode = RelationAction::None;
    RelationAction deleteMode = RelationAction::None;
    int opened = 0;  // opens of the related file counted through this relation
  };

  RelationManager() = default;
  virtual ~RelationManager();
  RelationManager(const RelationManager&) = delete;
  RelationManager& operator=(const RelationManager&) = delete;

  // ---- Life.
  // `me` is the file manager of this manager's own file; `useLogout` frames changes and deletes
  // in a transaction. Relations empty and not yet added; start wait 2 seconds.
  void Init(FileManager& me, bool useLogout);
  // Drops the relations and marks the manager killed; a second Kill does nothing.
  virtual void Kill();
  // Adds the relations (AddRelated, AddLinkField); run once through EnsureRelations. The base
  // adds none.
  virtual void AddRelations();
  // Forgets that the relations were added (they will be added at the next need).
  void ClearRelationsDone() { relationsDone_ = false; }
  bool relationsDone() const { return relationsDone_; }
  void EnsureRelations();

  // ---- Declaring relations (from AddRelations).
  // Parent side: the related file is the child, found by its key `hisKey` on the links.
  void AddRelated(RelationManager& related, RelationAction updateMode, RelationAction deleteMode,
                  int hisKey);
  // Child side: a reference back to the parent, without key, links or actions.
  void AddRelated(RelationManager& related);
  // A linking-field pair of the relation added last.
  void AddLinkField(int ownField, int relatedField);

  // ---- Opening and closing.
  // Counts an open of the own file and opens it on the disk now (failures reported by the file
  // manager); then counts an open of each related file through the relations (opened on the disk
  // at their first use), going on through the related managers' own relations where those are
  // added already, or everywhere after ForceOpen. Each manager is visited once per call.
  Level Open();
  // The next Open also adds and follows the related managers' relations.
  void ForceOpen() { forcingOpen_ = true; }
  // Counts down the own open and, through the relations, what the opens counted.
  void Close();

  // "QUICKSCAN=on|off" to the own file when it is open, and by `scope` to the related files.
  void SendQuickScan(bool on, QuickScanScope scope = QuickScanScope::WithRelated);

  // ---- Writing.
  // Writes the changed record of the buffer (the file manager's change, checks included) and
  // applies the update actions to the children of the old link values, in one transaction.
  // `fromRecallForm`: a form with a recall key asks, so a change by another station is reported
  // with message 8 instead of 7. 0 done; 5 changed by another station or a transaction failure
  // ("Transaction cancelled"); 1 any other failure of the write (a failed check included).
  Level ChangeRecord(bool fromRecallForm = false);
  // Deletes the record last read and applies the delete actions (children deleted first), in one
  // transaction; asks "Confirm Delete" first when `ask` (No: 4). A failure rolls everything back,
  // shows its message and asks "Record Delete Error" whether to try again.
  Level RemoveRecord(bool ask);
  // Adds the buffer through the file manager with messages, without a transaction.
  Level AddRecord();
  // Gives back the record that priming numbered and added (a cancelled insert): deletes it, with
  // its cascades (lines already added to it go too), without asking. 0 also when none stands.
  // The buffer then holds the deleted record.
  Level CancelAutoInc();

  // ---- Settings.
  FileManager& me() const { return *me_; }
  const std::vector<Relation>& relations() const { return relations_; }
  bool useLogout() const { return useLogout_; }
  void SetUseLogout(bool on) { useLogout_ = on; }
  bool useLogoutOnInsert() const { return false; }
  std::chrono::milliseconds logoutTimeout() const { return logoutTimeout_; }
  void SetLogoutTimeout(std::chrono::milliseconds wait) { logoutTimeout_ = wait; }
  bool forcingOpen() const { return forcingOpen_; }
  bool killed() const { return killed_; }

  // Every RelationManager Init'ed and not yet killed on the calling thread, in Init order.
  static std::vector<RelationManager*> ThreadManagers();

 private:
  using Visited = std::set<const RelationManager*>;
  Level OpenFrom(Visited& visited, bool force, bool root);
  void CloseFrom(Visited& visited);
  // Enlists this file and, through relations whose action (on update or delete) is not None,
  // the related files, recursively. 0, or 5 after message 27; 80 from the driver turns
  // transactions off for this manager (reported through `noTransaction`).
  Level Enlist(driver::Transaction& t, Visited& visited, bool forDelete, bool& noTransaction);
  // Applies the delete actions of this manager's relations to the children of the record in
  // its buffer. 0, or 5 after showing the failure's message.
  Level CascadeDelete();
  // Applies the update actions to the children of `oldRecord`'s links, which now carry the
  // buffer's values. 0, or 5 after showing the failure's message.
  Level CascadeUpdate(const std::vector<unsigned char>& oldRecord);
  // Positions of the related file's records whose link fields equal `values` (own side), read
  // by `relation.hisKey`. False (message shown) when reading fails.
  bool Children(const Relation& relation, const void* ownRecord,
                std::vector<driver::Position>& out);
  Level ShowFailure(FileManager& fm, int number);

  FileManager* me_ = nullptr;
  std::vector<Relation> relations_;
  bool relationsDone_ = false;
  bool useLogout_ = true;
  std::chrono::milliseconds logoutTimeout_{2000};
  bool forcingOpen_ = false;
  bool registered_ = false;
  bool killed_ = false;
};

}  // namespace abc
