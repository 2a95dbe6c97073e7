// The view manager: one driver::View over the primary file of a relation manager, with the
// class library's messages around opening and reading it.
//
// Set-up (Init, AddKeyOrder, SetStandardFilter) happens while the view is closed; Open applies
// it. A view that cannot be opened (a filter that names an unknown field, a file that is not
// open) is reported with "View Open Error" and stays closed: its reads then fail, so whoever
// reads it ends as after a read error. Kill closes the view; Destruct kills it once if nobody
// did. A ViewManager belongs to the thread of its view, like the view's files.
#pragma once

#include <string>
#include <string_view>

#include "platform/abc/levels.h"
#include "platform/driver/view.h"

namespace abc {

class RelationManager;

// What one read of the view found.
enum class ViewRead {
  Record,  // a record is in the buffers
  End,     // no further record
  Error,   // reading failed (the view's status says why)
};

class ViewManager {
 public:
  ViewManager() = default;
  virtual ~ViewManager();
  ViewManager(const ViewManager&) = delete;
  ViewManager& operator=(const ViewManager&) = delete;

  // `view` must be over `primary`'s file and outlive this manager.
  void Init(driver::View& view, RelationManager& primary);
  // The view reads in the ascending order of the primary's key `key` (registration number).
  void AddKeyOrder(int key);
  // Only records for which `filter` is true are read (the text is parsed when the view opens).
  void SetStandardFilter(std::string filter);

  // Opens the view with its order and filter and positions at its start. Failure: "View Open
  // Error" with the view's error text, and kLevelRefused.
  virtual Level Open();
  virtual void Close();
  // Back to the start of the view (the next Next reads its first record).
  Level Reset();
  ViewRead Next();

  // Closes the view and marks the manager killed; a second Kill does nothing.
  virtual void Kill();
  // Kills the manager unless it was killed already.
  void Destruct();
  bool killed() const { return killed_; }

  driver::View& view() const { return *view_; }
  RelationManager& primary() const { return *primary_; }
  bool isOpen() const { return view_ != nullptr && view_->isOpen(); }

 private:
  driver::View* view_ = nullptr;
  RelationManager* primary_ = nullptr;
  std::string filter_;
  int key_ = 0;
  bool killed_ = false;
};

}  // namespace abc
