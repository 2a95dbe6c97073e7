// Locators: how what the user types moves or narrows a browse's list, for one sort order.
//
// A locator belongs to one sort order of a browse (BrowseManager::SetOrderLocator) and works on
// that order's free key element: the first key component that no range fixes. What the user types
// reaches it in one of two ways:
//  - its control, an entry bound to the free element's field: when the entry is accepted, the
//    browse hands the locator the field's value (TakeAccepted);
//  - without a control, keys typed while the list has the focus (TakeKey): letters, digits and
//    the blank add to the locator's text, Backspace takes the last character away. The browse
//    alerts those keys on its list while such a locator's order is the active one.
// Each take answers what the browse is to do: nothing, a jump (Locator, TextLocator: move the
// list to the first record whose free element is at or after value()), or a new filter
// (FilterLocator: show only the records that Check lets through).
//
// Kinds:
//  - Locator, the plain one: each key typed on the list jumps to the first record at or after
//    that one character; its control, when it has one, jumps to the accepted value.
//  - TextLocator: the accepted entry's value, or the text typed on the list so far, jumps.
//  - FilterLocator: the text (at most kMaxFilter characters) keeps the records whose free
//    element begins with it, or, with FLOATRIGHT, contains it anywhere; an empty text keeps
//    every record. Case counts only when the locator was not told to ignore it.
//
// Texts are Windows-1252 bytes here, as record fields hold them; shown() gives the screen's UTF-8.
// A locator is used on its browse's thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/rt/value.h"

namespace abc {

class Locator {
 public:
  enum class Action { None, Jump, Filter };
  // What Check makes of a record: keep it, pass over it, or stop reading in this direction (the
  // records that pass lie together in the order, and this one is past them).
  enum class Test { Take, Skip, Stop };

  virtual ~Locator() = default;

  // `control`: the entry the user types the value into (0: none, keys on the list); `field`: the
  // free element's field number in the browse's file; `noCase`: compare without regard to case.
  virtual void Init(int control, int field, bool noCase);
  // Forgets what was typed.
  virtual void Kill();

  int control() const { return control_; }
  int field() const { return field_; }
  bool noCase() const { return noCase_; }

  // True when the locator takes keys typed on the list (it has no control).
  virtual bool TakesListKeys() const { return control_ == 0; }
  virtual Action TakeKey(int key);
  // The control was accepted; `value` is what its field holds now.
  virtual Action TakeAccepted(const rt::Value& value);

  // Jumps: the value to seek at or after.
  const rt::Value& value() const { return value_; }

  // Filters.
  virtual bool Filters() const { return false; }
  // `freeElement`: the record's free element; `textOrder`: the order sorts it as text (so that
  // the records beginning with one text lie together).
  virtual Test Check(const rt::Value& freeElement, bool textOrder) const;
  // Where the records that a filter keeps begin in a text order; nullopt when they do not lie
  // together (no filter, FLOATRIGHT, or a number).
  virtual std::optional<std::string> Prefix(bool textOrder) const;
  // Takes back the last key or accepted text (a filter that left no record).
  virtual void Undo() {}

  // The locator's text as the screen shows it (UTF-8); "" when there is none.
  virtual std::string shown() const;

  // The Windows-1252 character a key typed on the list stands for, or nullopt.
  static std::optional<char> CharacterOf(int key);

 protected:
  int control_ = 0;
  int field_ = 0;
  bool noCase_ = true;
  rt::Value value_ = rt::Value::Text("");
};

class TextLocator : public Locator {
 public:
  Action TakeKey(int key) override;
  Action TakeAccepted(const rt::Value& value) override;
  void Kill() override;

 private:
  std::string typed_;
};

class FilterLocator : public Locator {
 public:
  static constexpr std::size_t kMaxFilter = 40;

  // Contains anywhere instead of begins with.
  bool FLOATRIGHT = false;
  // Only the free element is compared (the only way this browse filters).
  bool USEFREEELEMENTONLY = true;
  // A text that would leave the list empty is refused: the list keeps the previous text's rows.
  bool DISABLEONEMPTYRESULT = true;

  Action TakeKey(int key) override;
  Action TakeAccepted(const rt::Value& value) override;
  void Kill() override;
  bool Filters() const override { return !text_.empty(); }
  Test Check(const rt::Value& freeElement, bool textOrder) const override;
  std::optional<std::string> Prefix(bool textOrder) const override;
  void Undo() override { text_ = previous_; }
  std::string shown() const override;

  const std::string& text() const { return text_; }  // Windows-1252

 private:
  std::string text_;
  std::string previous_;
};

}  // namespace abc
