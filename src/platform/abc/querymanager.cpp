/*
 * Turns the operator and value typed for each column into a typed condition, and gives the browse
 * a filter of bound names plus a list of text conditions. AddItem settles how a column is compared
 * and binds its names; SetCondition then parses every condition, whether it comes from the form or
 * from a saved query. The bound names are closures that read items_ when evaluated, so a new value
 * needs no new binding. Init must run before AddItem, which takes the column's type from the file.
 * Ask edits copies and leaves items_ unchanged unless the user confirms.
 */
#include "platform/abc/querymanager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cctype>
#include <cstdio>
#include <variant>

#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/abc/stepmanager.h"
#include "platform/driver/declaration.h"
#include "platform/rt/codepage.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/window.h"

namespace abc {

namespace {

// Shared by all threads, hence atomic. Each manager takes its own number, so two of them on one
// thread bind different names, such as qbe1_f1 and qbe2_f1.
std::atomic<int> nextInstance{1};

constexpr const char* kFormCaption = "Query by Example";
constexpr const char* kOperatorsHelp = "Operators:  =  <>  <  <=  >  >=  Begins  Contains";

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Works byte by byte, so the text must already be Windows-1252; in UTF-8 the bytes of one
// character would be folded apart from each other.
std::string Fold(std::string s) {
  for (char& c : s) c = static_cast<char>(FoldCp1252Byte(static_cast<unsigned char>(c)));
  return s;
}

// An empty text counts as "=", so SetCondition sorts out the wholly empty row before it calls
// this.
std::optional<QueryOp> ParseOp(std::string_view typed) {
  std::string t = Trim(typed);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t.empty() || t == "=") return QueryOp::Equal;
  if (t == "<>") return QueryOp::NotEqual;
  if (t == "<") return QueryOp::Less;
  if (t == "<=") return QueryOp::LessEqual;
  if (t == ">") return QueryOp::Greater;
  if (t == ">=") return QueryOp::GreaterEqual;
  if (t == "begins") return QueryOp::Begins;
  if (t == "contains") return QueryOp::Contains;
  return std::nullopt;
}

const char* OpText(QueryOp op) {
  switch (op) {
    case QueryOp::Equal: return "=";
    case QueryOp::NotEqual: return "<>";
    case QueryOp::Less: return "<";
    case QueryOp::LessEqual: return "<=";
    case QueryOp::Greater: return ">";
    case QueryOp::GreaterEqual: return ">=";
    default: return "";
  }
}

bool Escaped(unsigned char c) { return c < 0x20 || c >= 0x7F || c == '%' || c == '|' || c == ';'; }

// The row separators are escaped along with '%' itself, so Split can cut before Decode runs:
// "5;6%" becomes "5%3B6%25".
std::string Encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Escaped(c)) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A '%' that starts no readable code stays as it is: "%3B" gives ";", while "%zz" or a "%4" at the
// end comes back unchanged.
std::string Decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string hex(s.substr(i + 1, 2));
      char* end = nullptr;
      const long v = std::strtol(hex.c_str(), &end, 16);
      if (end != nullptr && *end == '\0' && hex.size() == 2) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Empty parts are kept, so there is always one part more than separators: "3||abc" gives "3", ""
// and "abc". Load needs this for a row whose operator was left empty.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

QueryManager::QueryManager()
    : instance_(nextInstance.fetch_add(1)), scope_(std::make_unique<rt::BindScope>()) {}

QueryManager::~QueryManager() = default;

void QueryManager::Init(driver::File& file, std::string name, IniManager& ini, ErrorManager& errors) {
  file_ = &file;
  name_ = std::move(name);
  ini_ = &ini;
  errors_ = &errors;
}

std::string QueryManager::Name(char what, std::size_t index) const {
  return "qbe" + std::to_string(instance_) + "_" + what + std::to_string(index + 1);
}

// The place in items_ is the column's number in the bound names and in saved rows, so adding a
// column before others makes saved queries point at different columns.
void QueryManager::AddItem(int field, std::string heading, std::string picture) {
  Item item;
  item.field = field;
  item.heading = std::move(heading);
  item.picture = std::move(picture);
  item.pic = rt::Picture::Parse(item.picture);
  if (file_ != nullptr) {
    const driver::FieldDecl& f = file_->decl().field(field);
    const bool text = f.type == driver::FieldType::String;
    // A text field with a date picture is compared as a number; as text, "9999" would come after
    // "80000".
    if (text && item.pic && item.pic->kind() == rt::Picture::Kind::Date)
      item.kind = Item::Kind::DigitsDate;
    else
      item.kind = text ? Item::Kind::Text : Item::Kind::Number;
  }
  items_.push_back(std::move(item));
  BindItem(items_.size() - 1);
}

// The closures hold the index, not a reference to the item, because items_ may move its elements
// when it grows and Ask replaces the whole vector. They also hold this; scope_ is declared after
// items_ and so is destroyed before it.
void QueryManager::BindItem(std::size_t index) {
  scope_->Bind(Name('f', index), [this, index] { return RecordValue(items_[index]); });
  scope_->Bind(Name('v', index), [this, index] { return items_[index].value; });
  scope_->Bind(Name('c', index), [this, index] { return rt::Value::Number(Predicate(items_[index]) ? 1 : 0); });
}

rt::Value QueryManager::RecordValue(const Item& item) const {
  const rt::Value v = driver::ReadField(file_->decl(), file_->buffer(), item.field);
  switch (item.kind) {
    case Item::Kind::Text: {
      std::string t = TrimRight(v.isText() ? v.text : rt::NumberText(v.number));
      return rt::Value::Text(foldCase_ ? Fold(std::move(t)) : std::move(t));
    }
    case Item::Kind::DigitsDate: {
      // Text that is no number counts as 0, so a record without a readable date meets "<" with a
      // later day.
      const std::optional<double> n = rt::ParseNumberText(v.isText() ? v.text : rt::NumberText(v.number));
      return rt::Value::Number(n.value_or(0));
    }
    case Item::Kind::Number:
      break;
  }
  return v.isNumber() ? v : rt::Value::Number(rt::ParseNumberText(v.text).value_or(0));
}

// Bound for every column but true only for the two text operators. Both sides are brought to text,
// so on a number column Contains 12 holds for 3125.
bool QueryManager::Predicate(const Item& item) const {
  const rt::Value have = RecordValue(item);
  const std::string h = have.isText() ? have.text : rt::NumberText(have.number);
  const std::string w = item.value.isText() ? item.value.text : rt::NumberText(item.value.number);
  if (item.op == QueryOp::Begins) return h.compare(0, w.size(), w) == 0;
  if (item.op == QueryOp::Contains) return h.find(w) != std::string::npos;
  return false;
}

// Works in local variables and writes to the item only after the last check, so every return of
// false leaves the old condition whole.
bool QueryManager::SetCondition(int index, std::string_view op, std::string_view value, std::string* error) {
  if (index < 1 || index > items()) {
    if (error) *error = "No such column";
    return false;
  }
  Item& item = items_[static_cast<std::size_t>(index - 1)];
  const std::string typedOp = Trim(op);
  // Leading blanks are kept here because they count for Begins and Contains; the other operators
  // trim them below.
  const std::string typedValue = TrimRight(std::string(value));
  if (typedOp.empty() && Trim(typedValue).empty()) {
    item.op = QueryOp::None;
    item.typedOp.clear();
    item.typedValue.clear();
    item.value = rt::Value::Text("");
    return true;
  }
  const std::optional<QueryOp> parsed = ParseOp(typedOp);
  if (!parsed) {
    if (error) *error = "Unknown operator \"" + typedOp + "\" for " + item.heading + ".|" + kOperatorsHelp;
    return false;
  }
  if (rt::Utf8Length(typedValue) > kMaxValue) {
    if (error) *error = "The value for " + item.heading + " is too long.";
    return false;
  }
  rt::Value v;
  const bool textual = *parsed == QueryOp::Begins || *parsed == QueryOp::Contains;
  // Begins and Contains on a number column also keep the value as text, since Predicate compares
  // texts; "> 12" on the same column goes through the picture below. Dates kept as digits refuse
  // the two.
  if (item.kind == Item::Kind::Text || (textual && item.kind != Item::Kind::DigitsDate)) {
    std::string t = rt::Utf8ToCp1252(textual ? typedValue : Trim(typedValue));
    if (!textual) t = TrimRight(std::move(t));
    v = rt::Value::Text(foldCase_ ? Fold(std::move(t)) : std::move(t));
  } else if (textual) {
    if (error) *error = "Begins and Contains compare texts; " + item.heading + " is a date.";
    return false;
  } else {
    if (!item.pic) {
      if (error) *error = "The column " + item.heading + " cannot be queried.";
      return false;
    }
    auto taken = item.pic->Deformat(Trim(typedValue));
    if (const std::string* why = std::get_if<std::string>(&taken)) {
      if (error) *error = item.heading + ": " + *why;
      return false;
    }
    v = std::get<rt::Value>(taken);
    // The record's side of these columns is a number, so a picture that yields text has its text
    // read as one; 0 stands in when that fails.
    if (v.isText()) v = rt::Value::Number(rt::ParseNumberText(v.text).value_or(0));
  }
  item.op = *parsed;
  item.typedOp = typedOp;
  item.typedValue = typedValue;
  item.value = std::move(v);
  return true;
}

void QueryManager::Clear() {
  for (Item& item : items_) {
    item.op = QueryOp::None;
    item.typedOp.clear();
    item.typedValue.clear();
    item.value = rt::Value::Text("");
  }
}

bool QueryManager::Empty() const {
  for (const Item& item : items_)
    if (item.op != QueryOp::None) return false;
  return true;
}

// Gives an empty text when no condition is set. With "=" on column 1 and Contains on column 2 it
// reads "qbe1_f1 = qbe1_v1 and qbe1_c2", and it stays the same when only a value changes.
std::string QueryManager::Filter() const {
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    if (item.op == QueryOp::None) continue;
    if (!out.empty()) out += " and ";
    if (item.op == QueryOp::Begins || item.op == QueryOp::Contains)
      out += Name('c', i);
    else
      out += Name('f', i) + " " + OpText(item.op) + " " + Name('v', i);
  }
  return out;
}

std::vector<driver::View::TextCondition> QueryManager::Conditions() const {
  using Op = driver::View::TextCondition::Op;
  std::vector<driver::View::TextCondition> out;
  for (const Item& item : items_) {
    // A text column's record value is its text without trailing blanks, folded as the query
    // folds, and two texts compare byte by byte (the value has no trailing blanks either): the
    // view's conditions say the same. The other columns and operators stay the filter's alone.
    if (item.kind != Item::Kind::Text || !item.value.isText()) continue;
    Op op;
    switch (item.op) {
      case QueryOp::Equal: op = Op::Equal; break;
      case QueryOp::Begins: op = Op::Begins; break;
      case QueryOp::Contains: op = Op::Contains; break;
      default: continue;
    }
    out.push_back({item.field, op, item.value.text, foldCase_});
  }
  return out;
}

// ---- Saved queries ------------------------------------------------------------------------------

bool QueryManager::ValidName(std::string_view queryName) {
  const std::string t = Trim(queryName);
  if (t.empty() || t.size() > kMaxName) return false;
  for (unsigned char c : t)
    if (!(std::isalnum(c) || c == ' ' || c == '_' || c == '-')) return false;
  return true;
}

// Columns without condition are left out: ">=" with "5;6" on column 2 alone gives "2|>=|5%3B6". A
// query without conditions gives an empty text, which Load accepts as one that clears everything.
std::string QueryManager::Serialize() const {
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    if (item.op == QueryOp::None) continue;
    if (!out.empty()) out += ';';
    out += std::to_string(i + 1) + "|" + Encode(item.typedOp) + "|" + Encode(item.typedValue);
  }
  return out;
}

bool QueryManager::Save(std::string_view queryName) {
  if (ini_ == nullptr || !ValidName(queryName)) return false;
  return ini_->Update(name_, "Query:" + Trim(queryName), Serialize());
}

bool QueryManager::Load(std::string_view queryName) {
  if (ini_ == nullptr || !ValidName(queryName)) return false;
  const std::optional<std::string> saved = ini_->Fetch(name_, "Query:" + Trim(queryName));
  if (!saved) return false;
  // Old conditions go only once the saved text is found, so a failed Load changes nothing, and a
  // successful one never mixes two queries.
  Clear();
  if (saved->empty()) return true;
  for (const std::string& row : Split(*saved, ';')) {
    const std::vector<std::string> parts = Split(row, '|');
    if (parts.size() != 3) continue;
    const int index = std::atoi(parts[0].c_str());
    // A row the file no longer fits (edited by hand, or another version's columns) is left out.
    SetCondition(index, Decode(parts[1]), Decode(parts[2]));
  }
  return true;
}

// ---- The form -----------------------------------------------------------------------------------

bool QueryManager::Ask() {
  const std::size_t n = items_.size();
  // The entries below are bound to the elements of these vectors, so the vectors keep their size
  // until the window is closed; a resize would move the texts away from the fields.
  std::vector<std::string> ops(n), values(n);
  std::string queryName;
  for (std::size_t i = 0; i < n; ++i) {
    ops[i] = items_[i].typedOp;
    values[i] = items_[i].typedValue;
  }

  rt::Window w(rt::WindowKind::Dialog, "QueryForm", kFormCaption);
  const int rowHeight = 14;
  w.SetWindowRect({0, 0, 300, static_cast<int>(n) * rowHeight + 80});
  std::vector<int> opControls(n), valueControls(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int y = 8 + static_cast<int>(i) * rowHeight;
    const std::string k = std::to_string(i + 1);
    w.Prompt("?QBE:PROMPT" + k, items_[i].heading).At({8, y + 1, 80, 10});
    opControls[i] = w.Entry("?QBE:OP" + k, "@s12", rt::Bind(ops[i])).At({92, y, 50, 12});
    valueControls[i] = w.Entry("?QBE:VALUE" + k, "@s60", rt::Bind(values[i])).At({146, y, 146, 12});
  }
  const int bottom = 8 + static_cast<int>(n) * rowHeight;
  w.Prompt("?QBE:HELP", kOperatorsHelp).At({8, bottom + 2, 284, 10});
  int nameControl = 0, saveControl = 0, loadControl = 0;
  if (QKSUPPORT) {
    w.Prompt("?QBE:NAME:PROMPT", "Query name:").At({8, bottom + 19, 60, 10});
    nameControl = w.Entry("?QBE:NAME", "@s40", rt::Bind(queryName)).At({70, bottom + 18, 110, 12});
    saveControl = w.Button("?QBE:SAVE", "&Save").Icon(QKMENUICON).At({184, bottom + 17, 50, 14});
    loadControl = w.Button("?QBE:LOAD", "&Load").Icon(QKICON).At({238, bottom + 17, 50, 14});
  }
  const int ok = w.Button("?QBE:OK", "&OK").Default().At({128, bottom + 40, 50, 16});
  const int clear = w.Button("?QBE:CLEAR", "C&lear").At({184, bottom + 40, 50, 16});
  const int cancel = w.Button("?QBE:CANCEL", "&Cancel").At({240, bottom + 40, 50, 16});
  if (n > 0) w.SetFirstField(opControls[0]);
  w.Open();

  // Takes every row into a copy; on a bad row tells why and puts the focus there.
  auto take = [&](std::vector<Item>& into) -> bool {
    // SetCondition works on items_, so the real conditions are set aside and put back on both ways
    // out; only the copy in `into` shows the result.
    std::vector<Item> saved = items_;
    for (std::size_t i = 0; i < n; ++i) {
      std::string why;
      if (!SetCondition(static_cast<int>(i + 1), ops[i], values[i], &why)) {
        items_ = std::move(saved);
        rt::Message(why, kFormCaption, rt::Icon::Exclamation);
        // An empty or known operator means the value was at fault, so ">" with an unreadable
        // number goes to the value field and "like" to the operator field.
        w.Select(Trim(ops[i]).empty() || ParseOp(ops[i]) ? valueControls[i] : opControls[i]);
        return false;
      }
    }
    into = items_;
    items_ = std::move(saved);
    return true;
  };
  auto show = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      ops[i] = items_[i].typedOp;
      values[i] = items_[i].typedValue;
    }
    w.Display();
  };

  bool confirmed = false;
  rt::Event e;
  while (w.Accept(e)) {
    if (e.control == 0 && (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown)) break;
    if (e.kind != rt::EventKind::Accepted) continue;
    if (e.control == cancel) break;
    if (e.control == clear) {
      std::fill(ops.begin(), ops.end(), std::string());
      std::fill(values.begin(), values.end(), std::string());
      w.Display();
    } else if (e.control == ok) {
      w.Update();
      std::vector<Item> taken;
      if (take(taken)) {
        items_ = std::move(taken);
        confirmed = true;
        break;
      }
    } else if (e.control == saveControl && saveControl != 0) {
      w.Update();
      std::vector<Item> taken;
      if (!ValidName(queryName)) {
        rt::Message("A query name is letters, digits, blanks, '_' and '-', at most 40.", kFormCaption,
                    rt::Icon::Exclamation);
        w.Select(nameControl);
      } else if (take(taken)) {
        // Save writes what items_ holds, so the form's conditions stand there for the call and the
        // old ones return after it. Saving a query does not apply it.
        std::vector<Item> before = std::move(items_);
        items_ = std::move(taken);
        const bool saved = Save(queryName);
        items_ = std::move(before);
        if (!saved) rt::Message("The query could not be saved.", kFormCaption, rt::Icon::Exclamation);
      }
    } else if (e.control == loadControl && loadControl != 0) {
      w.Update();
      // Load fills items_, show copies the result into the fields, and the old conditions come
      // back at the end of the branch whether it worked or not. The loaded query counts once OK
      // takes it.
      std::vector<Item> before = items_;
      if (Load(queryName)) {
        show();
      } else {
        rt::Message("No query is saved under that name.", kFormCaption, rt::Icon::Exclamation);
        w.Select(nameControl);
      }
      items_ = std::move(before);
    }
  }
  w.Close();
  return confirmed;
}

}  // namespace abc
