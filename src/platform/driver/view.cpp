/*
 * Reads a primary file record by record, passing over records that fail the join, the text
 * conditions or the filter. The setters store the set-up, Open resolves the filter's names and
 * prepares the join, SetToStart applies order and range to the primary, and Read loops from there.
 * Conditions also become SQL terms that may let too many records through, so Passes tests each
 * candidate again in full and decides. The position lives in the primary File, so moving that file
 * moves the view.
 */
#include "platform/driver/view.h"

#include <stdexcept>

#include "platform/driver/joining.h"
#include "platform/driver/keyform.h"
#include "platform/driver/schema.h"
#include "platform/rt/bind.h"

namespace driver {

View::View(File& primary) : primary_(&primary) {}

View::~View() { Close(); }

void View::SetOrder(int key) {
  // Keys count from 1 and 0 is record order, so with three keys 0 to 3 are accepted and 4 throws.
  if (key < 0 || static_cast<std::size_t>(key) > primary_->decl().keys.size())
    throw std::logic_error("driver: view order " + std::to_string(key) + " is no key of " +
                           primary_->decl().label);
  order_ = key;
}

bool View::SetFilter(std::string_view text) {
  filterText_ = std::string(text);
  // Dropped before parsing, so a text that does not parse leaves the view unfiltered rather than
  // on its previous filter.
  hasFilter_ = false;
  bool blank = true;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = false;
  if (blank) {
    filter_ = rt::Filter();
    status_ = {};
    return true;
  }
  filter_ = rt::Filter::Parse(text);
  if (!filter_.ok()) return Fail(kFileSystemError, "filter \"" + filterText_ + "\": " + filter_.error());
  hasFilter_ = true;
  status_ = {};
  return true;
}

namespace {

using Op = View::TextCondition::Op;

// A LIKE pattern that every text meeting an Equal or Begins condition on `value` matches: the
// value's ASCII bytes (LIKE folds ASCII letters itself, which only widens it), any one character
// for a byte beyond ASCII (one Windows-1252 byte is one stored character), and anything for a '?'
// (what a stored character outside Windows-1252 reads as) and from a NUL on, then anything after.
std::string PrefixPattern(const std::string& value) {
  // The value a_?b becomes a\_%b%: the underscore is escaped to stand for itself, the question
  // mark turns into a wildcard, and the last % admits whatever follows. The backslash must stay
  // the character named in the ESCAPE clause of ConditionTerms.
  std::string out;
  for (unsigned char c : value) {
    if (c == 0) break;
    if (c == '%' || c == '_' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '?') {
      out += '%';
    } else if (c >= 0x80) {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '%';
  return out;
}

// The longest run of the value's ASCII bytes other than '?': every text containing the value
// contains it, as its stored form does.
std::string ContainedRun(const std::string& value) {
  // For ab?cde the run restarts after the question mark and cde wins. Between runs of equal length
  // the first stays. A value without a usable byte gives an empty string, which the caller must
  // not turn into a term.
  std::string best, run;
  for (unsigned char c : value) {
    if (c < 0x80 && c != '?') {
      run += static_cast<char>(c);
      if (run.size() > best.size()) best = run;
    } else {
      run.clear();
    }
  }
  return best;
}

// Whether every condition names a STRING field of `d`.
bool OnTextFields(const FileDecl& d, const std::vector<View::TextCondition>& conditions) {
  for (const View::TextCondition& c : conditions)
    if (c.field < 1 || static_cast<std::size_t>(c.field) > d.fields.size() ||
        d.field(c.field).type != FieldType::String)
      return false;
  return true;
}

// The conditions as SQL terms over the unqualified columns of `d`'s table, each no stronger than
// its condition.
void ConditionTerms(const FileDecl& d, const std::vector<View::TextCondition>& conditions,
                    detail::Narrowing& out) {
  detail::Narrowing* const n = &out;
  for (const View::TextCondition& c : conditions) {
    const std::string column = detail::Quote(d.field(c.field).name);
    std::string term;
    std::string param;
    if (c.op == Op::Contains) {
      param = ContainedRun(c.value);
      // Leaving the term out only widens what SQL returns; MeetsConditions still applies the
      // condition.
      if (param.empty()) continue;
      term = "instr(" + (c.foldCase ? "upper(" + column + ")" : column) + ", ?) > 0";
    } else {
      // Equal shares the pattern of Begins because the stored text may end in blanks that
      // MeetsConditions strips. Equal on AB gives AB%, which finds AB with trailing blanks but
      // also ABC, and MeetsConditions then drops ABC.
      param = PrefixPattern(c.value);
      // A bare % comes from an empty value or one that starts with a NUL, and would narrow
      // nothing.
      if (param == "%") continue;
      // As text: a value another tool stored as a BLOB reads as its bytes, and LIKE may be built
      // not to match a BLOB at all.
      term = "CAST(" + column + " AS TEXT) LIKE ? ESCAPE '\\'";
    }
    if (!n->sql.empty()) n->sql += " AND ";
    n->sql += term;
    // Each term has exactly one placeholder, so params must grow in step with sql to keep the
    // binding order.
    n->params.push_back(std::move(param));
  }
}

}  // namespace

bool View::SetConditions(std::vector<TextCondition> conditions) {
  // The old conditions and their SQL go first, so a refused list leaves none in force instead of a
  // mix of old and new.
  conditions_.clear();
  narrowing_.reset();
  const FileDecl& d = primary_->decl();
  if (!OnTextFields(d, conditions))
    return Fail(kFileSystemError, "a view condition names no text field of " + d.label);
  conditions_ = std::move(conditions);
  auto n = std::make_unique<detail::Narrowing>();
  ConditionTerms(d, conditions_, *n);
  // When no condition yields a term, narrowing_ stays null: Read then leaves the primary's reads
  // whole and the conditions are tested on the record buffer alone.
  if (!n->sql.empty()) {
    n->id = detail::NextNarrowingId();
    narrowing_ = std::move(n);
  }
  status_ = {};
  return true;
}

bool View::SetJoinConditions(std::vector<TextCondition> conditions) {
  joinConditions_.clear();
  joinTerms_ = {};
  if (secondary_ == nullptr) return Fail(kFileSystemError, "join conditions on a view without a join");
  const FileDecl& d = secondary_->decl();
  if (!OnTextFields(d, conditions))
    return Fail(kFileSystemError, "a view condition names no text field of " + d.label);
  joinConditions_ = std::move(conditions);
  // The terms are only stored here. Open copies them into joining_, so they reach the SQL at the
  // next Open, while Passes uses joinConditions_ directly.
  ConditionTerms(d, joinConditions_, joinTerms_);
  status_ = {};
  return true;
}

bool View::MeetsConditions(const std::vector<TextCondition>& conditions, const File& file) {
  for (const TextCondition& c : conditions) {
    rt::Value v = ReadField(file.decl(), file.buffer(), c.field);
    // Blanks are stripped from the record's text but not from the condition's value, so an Equal
    // value that itself ends in a blank matches no record.
    std::string& t = v.text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (c.foldCase)
      for (char& ch : t) ch = static_cast<char>(detail::FoldCp1252(static_cast<unsigned char>(ch)));
    bool ok = false;
    switch (c.op) {
      case Op::Equal: ok = t == c.value; break;
      // A text shorter than the value compares unequal, so AB does not begin with ABC.
      case Op::Begins: ok = t.compare(0, c.value.size(), c.value) == 0; break;
      case Op::Contains: ok = t.find(c.value) != std::string::npos; break;
    }
    if (!ok) return false;
  }
  return true;
}

// Takes effect at the next SetToStart, which also runs at the end of Open.
void View::SetRange(int components) { range_ = components; }

bool View::Join(File& secondary, int joinKey, std::vector<std::pair<int, int>> links) {
  const FileDecl& d = secondary.decl();
  if (joinKey < 1 || static_cast<std::size_t>(joinKey) > d.keys.size() || links.empty() ||
      links.size() > d.keys[static_cast<std::size_t>(joinKey - 1)].fields.size())
    return Fail(kFileSystemError, "the join key does not fit the linking fields");
  const KeyDecl& k = d.keys[static_cast<std::size_t>(joinKey - 1)];
  // The links must follow the key's component order. For a key on fields 3 and 5, links to 3 then
  // 5 fit, and so does 3 alone, but 5 then 3 is refused. Nothing is stored until every link has
  // passed, so a refused Join leaves the earlier one as it was.
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (k.fields[i] != links[i].second)
      return Fail(kFileSystemError, "key " + k.name + " of " + d.label +
                                        " does not start with the linking fields");
    if (links[i].first < 1 || static_cast<std::size_t>(links[i].first) > primary_->decl().fields.size())
      return Fail(kFileSystemError, "a linking field is no field of " + primary_->decl().label);
  }
  secondary_ = &secondary;
  joinKey_ = joinKey;
  links_ = std::move(links);
  // The prepared join and the join conditions hold field numbers and SQL of the previous
  // secondary, so they cannot outlive it.
  joining_.reset();
  joinConditions_.clear();
  joinTerms_ = {};
  status_ = {};
  return true;
}

bool View::Fail(int code, std::string text) {
  status_ = {code, 0, std::move(text)};
  return false;
}

bool View::FailFrom(const Status& s) {
  status_ = s;
  return false;
}

bool View::Open() {
  if (!primary_->isOpen()) return Fail(kFileNotOpen, primary_->diskName() + " is not open");
  if (secondary_ && !secondary_->isOpen())
    return Fail(kFileNotOpen, secondary_->diskName() + " is not open");
  names_.clear();
  if (hasFilter_) {
    for (const std::string& name : filter_.names()) {
      Resolved r;
      r.name = name;
      if (name.find(':') != std::string::npos) {
        // The primary is asked first, so a name both files know means the primary's field. Field
        // number 0 stands for not found.
        if (int f = primary_->decl().fieldNumber(name)) {
          r.file = primary_;
          r.field = f;
        } else if (secondary_ != nullptr) {
          if (int g = secondary_->decl().fieldNumber(name)) {
            r.file = secondary_;
            r.field = g;
          }
        }
      }
      // For a bound name only its existence is checked now; Passes looks up the value for each
      // record.
      if (r.field == 0 && !rt::LookupBound(name))
        return Fail(kFileSystemError, "filter \"" + filterText_ + "\": unknown name " + name);
      names_.push_back(std::move(r));
    }
  }
  joining_.reset();
  if (secondary_ != nullptr) {
    auto j = std::make_unique<detail::Joining>();
    j->secondary = secondary_;
    j->key = joinKey_;
    j->links = links_;
    j->sql = joinTerms_.sql;
    j->params = joinTerms_.params;
    // When the join cannot be carried, joining_ stays null and Read joins through JoinSecondary
    // instead.
    if (detail::CanJoinAhead(*primary_, *j)) {
      j->id = detail::NextNarrowingId();
      joining_ = std::move(j);
    }
  }
  open_ = true;
  return SetToStart();
}

void View::Close() {
  // The order, filter, conditions and join are kept, so the view can be opened again without
  // setting it up anew.
  open_ = false;
  joining_.reset();
}

bool View::SetToStart() {
  if (!open_) return Fail(kFileNotOpen, "the view is not open");
  // The order goes first because the range counts components of that order's key.
  primary_->SetOrder(order_);
  if (range_ > 0) primary_->SetRange(range_);
  status_ = {};
  return true;
}

bool View::SetToRecord(Position position) {
  // Order and range must be in place before the position is set within them.
  if (!SetToStart()) return false;
  if (!primary_->SetToRecord(position)) return FailFrom(primary_->status());
  return true;
}

bool View::JoinSecondary(bool& found) {
  found = false;
  File& s = *secondary_;
  // The linking values have to be in the secondary's buffer before SetRange, which fixes the
  // leading key components to what the buffer holds; Next then reads the first match. This
  // overwrites the secondary's buffer, order and range for every primary record.
  s.SetOrder(joinKey_);
  for (const auto& [pf, sf] : links_) {
    const rt::Value v = ReadField(primary_->decl(), primary_->buffer(), pf);
    // Returning true with found still false makes this an unmatched record that Read passes over,
    // not an error.
    if (!WriteField(s.decl(), s.buffer(), sf, v)) return true;  // a value no secondary can hold
  }
  s.SetRange(static_cast<int>(links_.size()));
  if (s.Next()) {
    found = true;
    return true;
  }
  if (s.errorCode() == kEndOfFile) return true;
  return FailFrom(s.status());
}

bool View::Passes(bool& error) {
  // A false result means two things: with error false the record is merely passed over, with error
  // true status_ is set and Read must stop.
  error = false;
  if (!MeetsConditions(conditions_, *primary_)) return false;
  if (secondary_ != nullptr && !MeetsConditions(joinConditions_, *secondary_)) return false;
  if (!hasFilter_) return true;
  const rt::FilterResult r = filter_.Evaluate([this](std::string_view lower) -> std::optional<rt::Value> {
    for (const Resolved& n : names_) {
      if (n.name != lower) continue;
      if (n.field > 0) return ReadField(n.file->decl(), n.file->buffer(), n.field);
      return rt::LookupBound(lower);
    }
    return rt::LookupBound(lower);
  });
  if (!r.ok()) {
    error = true;
    Fail(kFileSystemError, "filter \"" + filterText_ + "\": " + r.error);
    return false;
  }
  return r.value;
}

bool View::Read(bool forward) {
  if (!open_) return Fail(kFileNotOpen, "the view is not open");
  // The primary's reads narrowed by the conditions for this read only: others reading the same
  // File instance between the view's reads read it whole.
  struct Narrowed {
    // The guard clears the narrowing on every way out of Read, so it must be in place before
    // SetNarrowing is called. With a null file it does nothing.
    File* file;
    ~Narrowed() {
      if (file != nullptr) detail::SetNarrowing(*file, nullptr);
    }
  } narrowed{narrowing_ ? primary_ : nullptr};
  if (narrowing_) detail::SetNarrowing(*primary_, narrowing_.get());
  // The join carried by the primary's reads, likewise for this read only, and only while it
  // still can be (a secondary closed since Open is reported by the record-by-record join).
  const bool carried = joining_ && detail::CanJoinAhead(*primary_, *joining_);
  struct Joined {
    File* file;
    ~Joined() {
      if (file != nullptr) detail::SetJoining(*file, nullptr);
    }
  } joined{carried ? primary_ : nullptr};
  if (carried) detail::SetJoining(*primary_, joining_.get());
  // A rejected record moves on in the same direction. The loop ends with a record that passes, an
  // error, or the primary's own failure, whose status becomes the view's; running off the end
  // arrives that way too.
  for (;;) {
    const bool ok = forward ? primary_->Next() : primary_->Previous();
    if (!ok) return FailFrom(primary_->status());
    if (secondary_ != nullptr) {
      bool found = false;
      if (carried) {
        if (!detail::TakeJoined(*primary_, found)) return FailFrom(secondary_->status());
      } else if (!JoinSecondary(found)) {
        return false;
      }
      if (!found) continue;
    }
    bool error = false;
    if (Passes(error)) {
      status_ = {};
      return true;
    }
    if (error) return false;
  }
}

bool View::Next() { return Read(true); }
bool View::Previous() { return Read(false); }

// Read continues from the current position, so going back to the start first is what makes this
// the first record.
bool View::First() { return SetToStart() && Read(true); }
bool View::Last() { return SetToStart() && Read(false); }

}  // namespace driver
