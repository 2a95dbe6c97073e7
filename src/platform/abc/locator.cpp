/*
 * Turns what the user types into either a value to seek or a text to filter by, and tells the
 * browse through the returned Action which of the two to act on. Each take stores its new state
 * before it answers, so the browse reads value(), or calls Check and Prefix, only afterwards. The
 * jumping kinds work through value_; the filter leaves value_ alone and keeps its current and its
 * previous text, which gives Undo exactly one step back.
 */
#include "platform/abc/locator.h"

#include <cmath>
#include <cstdio>

#include "platform/abc/stepmanager.h"
#include "platform/rt/codepage.h"
#include "platform/rt/keys.h"

namespace abc {

namespace {

// A value as the text a locator compares: a text as it stands, a number in plain digits.
std::string TextOf(const rt::Value& v) {
  if (v.isText()) return v.text;
  char buf[64];
  // Whole numbers get "%.0f" because "%.10g" would turn 12345678901 into "1.23456789e+10", which
  // no typed digits would match.
  if (std::floor(v.number) == v.number && std::fabs(v.number) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v.number);
  else
    std::snprintf(buf, sizeof buf, "%.10g", v.number);
  return buf;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// ---- Locator ---------------------------------------------------------------------------------

void Locator::Init(int control, int field, bool noCase) {
  control_ = control;
  field_ = field;
  noCase_ = noCase;
  value_ = rt::Value::Text("");
}

void Locator::Kill() { value_ = rt::Value::Text(""); }

// Letter keys arrive as capitals whatever was typed, so Shift alone decides the case: 'A' gives
// 'a', Shift with 'A' gives 'A'. Keypad code 97 gives '1'. A shifted digit gives nothing.
std::optional<char> Locator::CharacterOf(int key) {
  const bool shift = rt::key::HasShift(key);
  const int k = shift ? key - rt::key::kShift : key;
  if (k >= 'A' && k <= 'Z') return static_cast<char>(shift ? k : k + ('a' - 'A'));
  if (!shift && k >= '0' && k <= '9') return static_cast<char>(k);
  if (!shift && k >= 96 && k <= 105) return static_cast<char>('0' + (k - 96));  // keypad digits
  if (k == rt::key::kSpace) return ' ';
  return std::nullopt;
}

Locator::Action Locator::TakeKey(int key) {
  if (!TakesListKeys()) return Action::None;
  const std::optional<char> c = CharacterOf(key);
  // A blank is refused here, though CharacterOf accepts it and the other kinds take it as part of
  // their text.
  if (!c || *c == ' ') return Action::None;
  value_ = rt::Value::Text(std::string(1, *c));
  return Action::Jump;
}

Locator::Action Locator::TakeAccepted(const rt::Value& value) {
  value_ = value;
  return Action::Jump;
}

Locator::Test Locator::Check(const rt::Value&, bool) const { return Test::Take; }

std::optional<std::string> Locator::Prefix(bool) const { return std::nullopt; }

std::string Locator::shown() const { return rt::Cp1252ToUtf8(TrimRight(TextOf(value_))); }

// ---- TextLocator -----------------------------------------------------------------------------

Locator::Action TextLocator::TakeKey(int key) {
  if (!TakesListKeys()) return Action::None;
  if (key == rt::key::kBackspace) {
    if (typed_.empty()) return Action::None;
    typed_.pop_back();
  } else {
    const std::optional<char> c = CharacterOf(key);
    if (!c) return Action::None;
    typed_ += *c;
  }
  // Deleting the last character still jumps, now with an empty text.
  value_ = rt::Value::Text(typed_);
  return Action::Jump;
}

Locator::Action TextLocator::TakeAccepted(const rt::Value& value) {
  typed_ = TextOf(value);
  value_ = value;
  return Action::Jump;
}

void TextLocator::Kill() {
  typed_.clear();
  Locator::Kill();
}

// ---- FilterLocator ---------------------------------------------------------------------------

Locator::Action FilterLocator::TakeKey(int key) {
  if (!TakesListKeys()) return Action::None;
  // The change is made on a copy, so a refused key leaves both text_ and previous_ as they were
  // and Undo keeps its meaning.
  std::string next = text_;
  if (key == rt::key::kBackspace) {
    if (next.empty()) return Action::None;
    next.pop_back();
  } else {
    const std::optional<char> c = CharacterOf(key);
    if (!c || next.size() >= kMaxFilter) return Action::None;
    next += *c;
  }
  previous_ = text_;
  text_ = std::move(next);
  return Action::Filter;
}

Locator::Action FilterLocator::TakeAccepted(const rt::Value& value) {
  // Padding blanks from the field are cut, otherwise "AB   " would demand those blanks in every
  // record.
  std::string next = TrimRight(TextOf(value));
  if (next.size() > kMaxFilter) next.resize(kMaxFilter);
  // Accepting the same text again must not overwrite previous_, or Undo would have nothing to go
  // back to.
  if (next == text_) return Action::None;
  previous_ = text_;
  text_ = std::move(next);
  return Action::Filter;
}

void FilterLocator::Kill() {
  text_.clear();
  previous_.clear();
  Locator::Kill();
}

// Compares folded text first and exact case second. A record that fails only on case is skipped,
// never a Stop: with "Ab" wanted, "AB1" fails but "Ab2" may still follow among the same folded
// prefix. Stop relies on the read having begun at the records Prefix points to.
Locator::Test FilterLocator::Check(const rt::Value& freeElement, bool textOrder) const {
  if (text_.empty()) return Test::Take;
  std::string have = TextOf(freeElement);
  // A record's text is blank-padded to its field: "AB" begins with "AB ".
  if (have.size() < text_.size()) have.resize(text_.size(), ' ');
  const std::string foldedHave = FoldCp1252(have);
  const std::string foldedWant = FoldCp1252(text_);
  if (FLOATRIGHT) {
    if (foldedHave.find(foldedWant) == std::string::npos) return Test::Skip;
    return noCase_ || have.find(text_) != std::string::npos ? Test::Take : Test::Skip;
  }
  if (foldedHave.compare(0, foldedWant.size(), foldedWant) != 0)
    // The no-case keys keep the records that begin with one text together: the first one that
    // does not is past them all.
    return textOrder && freeElement.isText() ? Test::Stop : Test::Skip;
  return noCase_ || have.compare(0, text_.size(), text_) == 0 ? Test::Take : Test::Skip;
}

std::optional<std::string> FilterLocator::Prefix(bool textOrder) const {
  if (text_.empty() || FLOATRIGHT || !textOrder) return std::nullopt;
  return text_;
}

// Trailing blanks stay visible here, unlike in the base version, because a typed blank is part of
// the filter.
std::string FilterLocator::shown() const { return rt::Cp1252ToUtf8(text_); }

}  // namespace abc
