// The browse manager: a list control of a window showing the records of one data file, a page
// at a time, in one of several sort orders, with the buttons that insert, change, delete or view
// the highlighted record through the window's update form.
//
// Reading. The list queue holds exactly the rows on screen (rowsPerPage(): as many as the list
// shows). It is filled from a driver::View by keyset reads only: every move starts from a row's
// record (its position, or its key values when it is gone) or from a key value (a locator's
// value, a step manager's value for the thumb), never from a count of the file or an offset, so
// paging costs the same on the last page of a large file as on the first. After every fill the
// highlighted row's record stands in the file's record buffer (so dependent lists, forms and the
// window's own buttons see "the highlighted record").
//
// Orders. AddKeyOrder adds a sort order on a key of the browse's file, optionally with a step
// manager (the scroll thumb) and a locator (SetOrderLocator), and optionally limited to the
// records linked to the record in another file's buffer (AddLinkRange: the lines of the
// prescription highlighted in another list). SelectSort chooses the order whenever the browse is
// reset; its default keeps the current one; a window overrides it (a tab per order).
//
// Rows. AddField pairs a queue field with a field of the file. The first fields, as many as the
// list declares columns, are shown, each formatted through its column's picture; the others are
// kept in the queue only.
//
// Events (TakeEvent, from the window manager's dispatch): on the list, a highlighted row
// (NewSelection), the keys and the scroll bar (ScrollUp, ScrollDown at the page's edges, PageUp,
// PageDown, ScrollTop for Home, ScrollBottom for End, ScrollDrag for the thumb through the step
// manager), the alerted record keys and the double click (a change), and keys for a locator
// without a control; the record buttons; the locator's entry; a changed tab of any sheet (the
// order may change). Record actions asked by a button or a key run after the window's own
// handling of the event (UpdateWindow), so that a window acts on its button first.
//
// Record actions (AskRecord): for a change, delete or view the highlighted row's record is loaded
// into the buffer; for an insert a new record is primed (cleared, the link fields of a linked
// list set, then the file manager's defaults and numbering). With ASKPROCEDURE set the window's
// update hook (WindowManager::RunUpdate) runs the form; the thread's record-navigation value is
// cleared before each run, and while a form leaves a navigation request there the browse moves
// to the asked record and runs the hook again. Then the list is refilled around the written
// record (RefillAtRecord), or at its place when nothing was written, the buttons are updated
// and the list gets the focus.
//
// One BrowseManager serves one list of one window, on that window's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/abc/levels.h"
#include "platform/abc/locator.h"
#include "platform/abc/stepmanager.h"
#include "platform/abc/toolbar.h"
#include "platform/abc/windowcomponent.h"
#include "platform/driver/file.h"
#include "platform/driver/view.h"
#include "platform/rt/control.h"
#include "platform/rt/keys.h"
#include "platform/rt/value.h"

namespace abc {

class RelationManager;
class WindowManager;

// One row of the list queue.
struct BrowseRow {
  std::vector<rt::Value> values;  // the queue fields, in AddField order (texts in Windows-1252)
  std::vector<rt::Value> key;     // the record's values of the order's key components
  driver::Position position = 0;  // the record's position in the file
  std::vector<unsigned char> record;  // the record buffer's bytes as the page read them
  bool mark = false;
};

// A query by example that narrows the list (the query form itself lives elsewhere).
class BrowseQuery {
 public:
  virtual ~BrowseQuery() = default;
  // Lets the user make or change the query; true when the list must be filtered anew.
  virtual bool Ask() = 0;
  // The query as a filter text of the view's filter language; "" for none.
  virtual std::string Filter() const = 0;
  // Conditions on text columns that every record the filter passes meets (none unless the query
  // has such); the view applies them as well, and hands them to the engine, so that a query on a
  // big file passes over the records it does not want without reading each of them.
  virtual std::vector<driver::View::TextCondition> Conditions() const { return {}; }
};

// An item of the list's popup menu.
struct BrowsePopupItem {
  std::string text;  // "&Insert" ...
  int request = 0;   // kRequestInsert ...; 0 for the items that are no record action
  bool enabled = true;
};

class BrowseManager : public WindowComponent, public ToolbarTarget {
 public:
  static constexpr int kDefaultRowsPerPage = 12;

  // Keys of the record actions and the slots of the list that alert them. The focus navigator
  // later writes its own keys over slots 253 to 255 of a list and leaves slot 252 alone.
  static constexpr int kSlotView = 251;
  static constexpr int kSlotDoubleClick = 252;
  static constexpr int kSlotInsert = 253;
  static constexpr int kSlotChange = 254;
  static constexpr int kSlotDelete = 255;
  static constexpr int kInsertKey = rt::key::kInsert;
  static constexpr int kChangeKey = rt::key::kF1 + 1;  // F2
  static constexpr int kDeleteKey = rt::key::kDelete;
  static constexpr int kViewKey = rt::key::kF1 + 2;    // F3
  // Slots of the keys a locator without control takes on the list.
  static constexpr int kFirstLocatorSlot = 100;

  BrowseManager();
  ~BrowseManager() override;
  BrowseManager(const BrowseManager&) = delete;
  BrowseManager& operator=(const BrowseManager&) = delete;

  // ---- Set-up (after the window manager's Init).
  // `list`: the list control; `view`: a closed view over `file`'s file instance (the browse sets
  // its order and range); `file`: the relation manager of the listed file; `window`: the window,
  // with which the browse registers itself (WindowManager::AddItem: not to be added again). Call
  // it once per browse.
  void Init(int list, driver::View& view, RelationManager& file, WindowManager& window);
  // The browse's record buttons and other controls (0: none). Fields as the window sets them.
  int INSERTCONTROL = 0;
  int CHANGECONTROL = 0;
  int DELETECONTROL = 0;
  int VIEWCONTROL = 0;
  int SELECTCONTROL = 0;
  int QUERYCONTROL = 0;
  int TOOLCONTROL = 0;
  bool HIDESELECT = false;   // the select button shows only when the window selects
  bool QUERYSHARED = false;  // the query applies to every order (it always does here)
  bool USEPOPUP = true;      // the list has a popup menu
  bool EDITVIAPOPUP = true;  // record actions in the popup and by key
  int ASKPROCEDURE = 0;      // non-zero: record actions run the window's update hook

  // A queue field from field `field` of the browse's file (1-based), in order.
  void AddField(int field);
  void AddListField(int field) { AddField(field); }
  // A sort order on key `key` of the file (1-based); answers the order's number (1-based).
  int AddKeyOrder(int key, StepManager* step = nullptr);
  // The locator of the order added last.
  void SetOrderLocator(Locator& locator);
  // The order added last holds only the records linked to `parent`'s record buffer: the key's
  // first components up to `field` (a field of the browse's file) are fixed to the parent's
  // values of the relation between `parent` and `file`.
  void AddLinkRange(int field, RelationManager& file, RelationManager& parent);
  // A query by example over the list; `foldCase`: its texts compare in capitals.
  void AttachQuery(BrowseQuery& query, bool foldCase = true);
  // The browse becomes a target of `toolbar` (the window's when none is given).
  void AttachToolbar(ToolbarManager& toolbar);
  void AttachToolbar();

  // Rows the list shows at a time (the screen reports it; until then the default).
  void SetRowsPerPage(int rows);
  int rowsPerPage() const { return rowsPerPage_; }

  // ---- Orders.
  // Chooses the order when the browse is reset; answers what ApplySortOrder answers. The
  // default applies the current order (1 before any).
  virtual int SelectSort(bool force);
  // Makes `order` the browse's order; when it changes (or with `force`) the list is refilled
  // around the highlighted record. Answers 1 when the order changed, else 0.
  int ApplySortOrder(int order, bool force = false);
  int order() const { return order_; }
  int orders() const { return static_cast<int>(orders_.size()); }

  // ---- Record actions.
  // Sets the popup menu and the list's alerted keys for the record actions (from SetAlerts).
  virtual void SetupActions();
  const std::vector<BrowsePopupItem>& PopupMenu() const { return popup_; }
  // Runs `request` (kRequestInsert, kRequestChange, kRequestDelete, kRequestView) on the
  // highlighted record or a new one; answers the last form's response (cancelled when none ran).
  virtual int AskRecord(int request);
  // Primes a new record for an insert; 0, or the file manager's level when it failed.
  virtual Level PrimeRecord();
  // Refills the list with the record at `position` highlighted in the place the highlight had
  // (or, when the record is gone or no longer listed, its neighbour).
  void RefillAtRecord(driver::Position position);
  // Enables change, delete and view while the list has rows; the select button by the window's
  // request.
  virtual void UpdateButtons();

  // ---- Moving (what the list's keys and scroll bar do).
  void ScrollUp();
  void ScrollDown();
  void PageUp();
  void PageDown();
  void ScrollTop();
  void ScrollBottom();
  void ScrollDrag(int thumb);  // 0..100
  // Highlights row `row` (1-based) of the page.
  void SelectRow(int row);

  // Scroll-thumb limits (read from the first and last records when the order's step manager
  // asks so) and the thumb for the highlighted row. Runs after every fill.
  virtual void RefreshThumbLimits();

  // Lets `reorder` put the loaded rows in another order (an export kit's sort), then shows them
  // in that order with the highlight kept on its record. `reorder` may only permute the rows:
  // never add, drop or change one. The next fill reads the list in its key order again.
  void ReorderRows(const std::function<void(std::vector<BrowseRow>&)>& reorder);

  // ---- Looking at it.
  const std::vector<BrowseRow>& Rows() const { return rows_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int SelectedRow() const { return selected_; }  // 1-based; 0 when the list is empty
  const BrowseRow* Selected() const;
  int list() const { return list_; }
  driver::View& view() const { return *view_; }
  RelationManager& relation() const { return *file_; }
  WindowManager& windowManager() const { return *window_; }
  Locator* locator() const;
  StepManager* stepManager() const;
  // The read failure that ended the last fill early, 0 when none (driver error codes).
  int lastError() const { return lastError_; }

  // ---- WindowComponent.
  // SetupActions, then the first page when none was read yet.
  void SetAlerts() override;
  Level TakeEvent() override;
  // Refills around the highlighted record in the order SelectSort chooses.
  void Reset(bool force) override;
  // A linked list whose parent record changed.
  bool ResetRequired() override;
  // Loads the highlighted row's record into the buffer (an empty list clears the buffer).
  void Update() override;
  // Runs a record action asked during the event; fills the list the first time; follows a
  // changed parent record; shows the locator's text.
  void UpdateWindow() override;
  void Kill() override;

  // ---- ToolbarTarget: navigation buttons move the highlight, insert asks for a new record.
  bool TakeToolbar(int request) override;

 private:
  struct Order {
    int key = 0;
    StepManager* step = nullptr;
    Locator* locator = nullptr;
    int range = 0;                                // key components fixed by the link range
    RelationManager* parent = nullptr;
    std::vector<std::pair<int, int>> links;       // (parent field, own field)
  };
  struct Field {
    int number = 0;
  };

  Order& Current();
  const driver::FileDecl& Decl() const;
  void* Buffer() const;
  bool Ready();                     // the file open and the view opened in the current order
  void OpenView();
  void CopyLinks();                 // the parent's link values into the buffer
  std::vector<rt::Value> ParentLinks() const;
  int FreeField() const;            // the free element's field number, 0 when none
  bool TextOrder() const;           // the free element is a text
  // Positioning (each also fixes the range from the parent's values).
  bool SeekStart();
  bool SeekEnd();
  bool SeekRow(const BrowseRow& row);
  bool SeekValue(const rt::Value& value);
  // Up to `n` rows from the current place in one direction; `skip`: a position not to take (the
  // anchor a move starts from); `readAhead`: with the driver's read-ahead.
  // readEnded_ tells afterwards whether the read stopped at the end of what the list shows (rather
  // than at `n` rows or on an error).
  std::vector<BrowseRow> Read(bool forward, int n, driver::Position skip = 0, bool readAhead = true);
  BrowseRow RowFromBuffer() const;
  // Fills.
  void FillFirst();
  void FillLast();
  void FillAround(const BrowseRow& anchor, int index);
  void Jump(const rt::Value& value);
  void Publish();
  void ShowRows();
  void TakeLocator(Locator::Action action);
  void AlertLocatorKeys();
  void Act(int request);  // a record action asked by the user
  bool Move(int vcrRequest);

  int list_ = 0;
  driver::View* view_ = nullptr;
  RelationManager* file_ = nullptr;
  WindowManager* window_ = nullptr;
  BrowseQuery* query_ = nullptr;
  bool queryFoldCase_ = true;
  std::vector<Field> fields_;
  std::vector<Order> orders_;
  int order_ = 0;
  bool viewOpen_ = false;
  int rowsPerPage_ = kDefaultRowsPerPage;
  std::vector<BrowseRow> rows_;
  int selected_ = 0;
  bool filled_ = false;
  bool limitsStale_ = true;
  bool readEnded_ = false;
  // The first and the last record the list can show, when the fill just made met them: a page
  // read from the start that ends before it is full holds both, so the scroll thumb's limits need
  // no reads of their own (which, under a query passing over most of a big file, cost a scan each).
  std::optional<std::vector<rt::Value>> pageLow_, pageHigh_;
  int pending_ = 0;                          // a record action to run after the event
  std::vector<rt::Value> lastLinks_;          // the parent's link values of the last fill
  std::vector<BrowsePopupItem> popup_;
  bool locatorKeysAlerted_ = false;
  std::string shownLocator_;
  int lastError_ = 0;
  bool killed_ = false;
};

}  // namespace abc
