// Views: reading a data file in the order of one of its keys, through a filter expression and an
// optional inner join, forwards and backwards.
//
// A View reads its primary File (which must be open) in the order of one of the primary's keys.
// Optionally each primary record is joined to one record of a secondary File: the first record,
// in the secondary's key `joinKey`, whose leading components equal the primary's linking fields
// (the listing joins each medicine line to its prescription: Detalle.CONTROL = Cabecera.CONTROL
// on the key Por_Control of Cabecera). The join is inner: a primary record without a match is
// passed over. After a successful read both record buffers hold the records read.
//
// The filter is a text in the filter language (rt/filter.h). Its names resolve, lower-cased, to
// the fields of the view's files by prefix ("exp:mes", "id_:ano") and otherwise to the names
// bound in the calling thread's bind scopes ("glo:mes"), looked up again for every record: a
// bound value that changes between records applies to the records still to be read. Only records
// for which the filter is true are read.
//
// Conditions on text fields of the primary (SetConditions) narrow the view as the filter does, all
// of them together with the filter: they are what a query by example asks of a text column, in a
// form the driver can also hand to the engine, so that a view passing over most of a big file
// does so inside SQLite instead of record by record. The records read are exactly those meeting
// the conditions and the filter; how much of the work the engine does changes no result.
//
// Conditions on text fields of the secondary (SetJoinConditions) narrow the view the same way, by
// the joined record. When the join links integer fields and both files are open on the calling
// thread, the primary's reads carry it: each primary record comes with its joined record in the
// same statement (joining.h), and the conditions on the secondary go to the engine with it. The
// records read and the state the secondary is left in are those of joining record by record;
// under QUICKSCAN the joined record is as fresh as the primary's page (dropped, as the page is,
// when the primary moves or writes and when the secondary instance writes).
//
// A range fixes the first components of the order key to the values the primary buffer holds
// when the view is started (SetToStart, Open): a browse of one prescription's lines ranges
// Detalle's Por_Control on CONTROL.
//
// Set-up (SetOrder, SetFilter, SetRange, Join) happens while the view is closed; Open checks it
// (files open, every filter name known) and positions at the start. A View is used on the thread
// of its files. Errors are values (errors.h): 33 end of the view, 37 a file not open, 90 a filter
// that does not parse or names an unknown name (fileText says which), and the files' own codes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/driver/errors.h"
#include "platform/driver/file.h"
#include "platform/driver/joining.h"
#include "platform/driver/narrowing.h"
#include "platform/rt/filter.h"

namespace driver {

class View {
 public:
  explicit View(File& primary);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  File& primary() const { return *primary_; }

  // Key number of the primary (0: record order).
  void SetOrder(int key);
  int order() const { return order_; }
  // Parses `text`; false (90, the parse error in fileText) when it does not parse. An empty text
  // removes the filter.
  bool SetFilter(std::string_view text);
  const std::string& filterText() const { return filterText_; }
  // A condition on a STRING field of the primary. The field's text is taken as a record holds it,
  // trailing blanks removed, and folded to capitals first when `foldCase` (a-z, the accented
  // letters, š œ ž ÿ: Windows-1252); `value` (Windows-1252 bytes) is compared as given, so a
  // folded comparison wants a folded value. Equal: the text is the value, byte for byte; Begins:
  // the text starts with it; Contains: the value occurs in it (an empty value always does).
  struct TextCondition {
    enum class Op { Equal, Begins, Contains };
    int field = 0;
    Op op = Op::Equal;
    std::string value;
    bool foldCase = false;
  };
  // Replaces the conditions (an empty list removes them). False (90) when a condition names no
  // STRING field of the primary; the conditions are then none.
  bool SetConditions(std::vector<TextCondition> conditions);
  const std::vector<TextCondition>& conditions() const { return conditions_; }

  // Fixes the first `components` components of the order key (0: no range).
  void SetRange(int components);
  // Inner join: `links` pairs (primary field number, secondary field number); `joinKey` is a key
  // of the secondary whose first components are the secondary linking fields, in `links` order.
  // False (90) when the key does not fit.
  bool Join(File& secondary, int joinKey, std::vector<std::pair<int, int>> links);
  File* secondary() const { return secondary_; }
  // Conditions on text fields of the secondary (after Join, which removes them), as
  // SetConditions: the records read are those whose joined record meets them too; a join the
  // primary's reads carry hands them to the engine with the join.
  bool SetJoinConditions(std::vector<TextCondition> conditions);
  const std::vector<TextCondition>& joinConditions() const { return joinConditions_; }

  // Checks the set-up and positions at the start. The primary's order and range are set by the
  // view; other readers of the same File instance should not interleave with an open view.
  bool Open();
  void Close();
  bool isOpen() const { return open_; }

  // Back to the start: Next reads the first record of the view, Previous the last. Re-reads the
  // range values from the primary buffer.
  bool SetToStart();
  // Positions on the primary record at `position`: the next Next or Previous reads it (when it
  // still passes), else its neighbour in that direction.
  bool SetToRecord(Position position);
  bool Next();
  bool Previous();

  // Reads the first / last record of the view into the buffers (for progress limits). The
  // position afterwards is that record's; call SetToStart to read from the start again.
  bool First();
  bool Last();

  // Position of the primary record last read (0: none).
  Position position() const { return primary_->position(); }

  const Status& status() const { return status_; }
  int errorCode() const { return status_.code; }
  const char* errorText() const { return status_.text(); }

 private:
  struct Resolved {
    std::string name;  // lower case
    const File* file = nullptr;
    int field = 0;     // 0: a bound name
  };

  bool Read(bool forward);
  bool Passes(bool& error);
  static bool MeetsConditions(const std::vector<TextCondition>& conditions, const File& file);
  bool JoinSecondary(bool& found);
  bool Fail(int code, std::string text);
  bool FailFrom(const Status& s);

  File* primary_;
  File* secondary_ = nullptr;
  int joinKey_ = 0;
  std::vector<std::pair<int, int>> links_;
  int order_ = 0;
  int range_ = 0;
  std::string filterText_;
  rt::Filter filter_;
  bool hasFilter_ = false;
  std::vector<Resolved> names_;
  std::vector<TextCondition> conditions_;
  std::unique_ptr<detail::Narrowing> narrowing_;  // the conditions as SQL terms, while any
  std::vector<TextCondition> joinConditions_;
  detail::Narrowing joinTerms_;                   // joinConditions_ as SQL terms
  std::unique_ptr<detail::Joining> joining_;      // the join carried by the primary's reads, when it can be
  bool open_ = false;
  Status status_;
};

}  // namespace driver
