// Query by example: a form over some columns of a browse's list in which the user writes, per
// column, an operator and a value; the conditions together (all of them must hold) narrow the
// list. Named queries can be kept and brought back through the INI manager.
//
// Values are never written into the filter text. Each column has two names bound in a scope of
// the owning thread (rt/bind.h): "qbe<N>_f<i>", the record's value of the column as the query
// compares it (a text without trailing blanks, folded to capitals when the query folds case; a
// number; a date kept as digits in a text field read as its day number), and "qbe<N>_v<i>", the
// value the user gave, taken through the column's picture. Filter() then reads, for example,
// "qbe1_f3 >= qbe1_v3 and qbe1_c7": the two text operators (Begins, Contains) are bound
// predicates "qbe<N>_c<i>" of their own, as the filter language has no such operators. So a
// quote, an "or" or a parenthesis typed as a value only ever matches itself.
//
// Operators: "=", "<>", "<", "<=", ">", ">=", "Begins", "Contains" (any case). A row with a
// value but no operator means "="; a row with neither is no condition.
//
// Saved queries live under the query's name as INI section, one key "Query:<name>" each, the
// conditions written as "<column>|<operator>|<value>" rows separated by ";" with '%', '|', ';'
// and every byte outside printable ASCII percent-encoded. Names are letters, digits, blanks,
// '_' and '-' (at most 40), so a name can never break the INI file.
//
// Threads: a QueryManager must be constructed, used and destroyed on the thread of the browse
// it serves (its bound names are that thread's). It is meant as a member of the window
// procedure, which is built on its own thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/abc/browsemanager.h"
#include "platform/driver/file.h"
#include "platform/rt/bind.h"
#include "platform/rt/picture.h"

namespace abc {

class ErrorManager;
class IniManager;

enum class QueryOp { None, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Begins, Contains };

class QueryManager : public BrowseQuery {
 public:
  static constexpr std::size_t kMaxName = 40;
  static constexpr std::size_t kMaxValue = 60;

  QueryManager();
  ~QueryManager() override;
  QueryManager(const QueryManager&) = delete;
  QueryManager& operator=(const QueryManager&) = delete;

  // `file`: the file the browse lists (its record buffer holds the record a view reads);
  // `name`: INI section of the saved queries.
  void Init(driver::File& file, std::string name, IniManager& ini, ErrorManager& errors);
  // A column of the query form: field `field` of the file, its heading and picture.
  void AddItem(int field, std::string heading, std::string picture);
  // Texts compare in capitals (the default).
  void SetFoldCase(bool on) { foldCase_ = on; }

  bool QKSUPPORT = false;   // named queries offered
  std::string QKMENUICON;   // icons of the saved-query buttons
  std::string QKICON;

  // ---- BrowseQuery.
  // Runs the query form on the calling thread; true when the user confirmed it with "&OK".
  bool Ask() override;
  std::string Filter() const override;
  // The "=", Begins and Contains conditions of the text columns, as the filter states them.
  std::vector<driver::View::TextCondition> Conditions() const override;

  // ---- The conditions, also without the form.
  // Sets the condition of column `item` (1-based) from what a user would type (UTF-8). False,
  // with the reason in `error`, when the operator is unknown or the value does not fit the
  // column's picture; the condition is then unchanged.
  bool SetCondition(int item, std::string_view op, std::string_view value, std::string* error = nullptr);
  void Clear();
  bool Empty() const;
  int items() const { return static_cast<int>(items_.size()); }
  // False when the name is not allowed, or nothing was saved under it (Load) or the INI file
  // refused the write (Save).
  bool Save(std::string_view queryName);
  bool Load(std::string_view queryName);
  static bool ValidName(std::string_view queryName);

 private:
  struct Item {
    int field = 0;
    std::string heading;
    std::string picture;
    std::optional<rt::Picture> pic;
    enum class Kind { Text, Number, DigitsDate } kind = Kind::Text;
    QueryOp op = QueryOp::None;
    std::string typedOp;     // as the user wrote them (UTF-8), for the form and the INI file
    std::string typedValue;
    rt::Value value;         // the value compared (texts Windows-1252, folded when asked)
  };

  rt::Value RecordValue(const Item& item) const;
  bool Predicate(const Item& item) const;
  std::string Name(char what, std::size_t index) const;
  void BindItem(std::size_t index);
  std::string Serialize() const;

  driver::File* file_ = nullptr;
  std::string name_;
  IniManager* ini_ = nullptr;
  ErrorManager* errors_ = nullptr;
  bool foldCase_ = true;
  int instance_ = 0;
  std::vector<Item> items_;
  std::unique_ptr<rt::BindScope> scope_;
};

}  // namespace abc
