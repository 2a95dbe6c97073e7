/*
 * Translates Qt keys and mouse buttons into the program's key codes, and codes back into what a Qt
 * key event needs. Letters, digits and function keys are computed by offset; the rest come from
 * one table that both directions search, so a new entry serves both. A code of 0 means there is no
 * translation, and the input filter then leaves the event to the widget.
 */
#include "platform/view/qt/keymap.h"

#include "platform/rt/keys.h"

namespace view::qt {

namespace {

struct Pair {
  int qt;
  int vk;
};

// The order matters for the way back: the first entry with a code wins, so kEnter becomes
// Key_Return, not the keypad's Key_Enter.
constexpr Pair kKeys[] = {
    {Qt::Key_Backspace, rt::key::kBackspace}, {Qt::Key_Tab, rt::key::kTab},
    {Qt::Key_Return, rt::key::kEnter},        {Qt::Key_Enter, rt::key::kEnter},
    {Qt::Key_Shift, rt::key::kShiftKey},      {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},                        {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},                   {Qt::Key_Escape, rt::key::kEscape},
    {Qt::Key_Space, rt::key::kSpace},         {Qt::Key_PageUp, rt::key::kPageUp},
    {Qt::Key_PageDown, rt::key::kPageDown},   {Qt::Key_End, rt::key::kEnd},
    {Qt::Key_Home, rt::key::kHome},           {Qt::Key_Left, rt::key::kLeft},
    {Qt::Key_Up, rt::key::kUp},               {Qt::Key_Right, rt::key::kRight},
    {Qt::Key_Down, rt::key::kDown},           {Qt::Key_Insert, rt::key::kInsert},
    {Qt::Key_Delete, rt::key::kDelete},
};

// Key_C gives 'A' + 2 = 'C', and Key_F5 gives kF1 + 4. Letters have one code here whatever their
// case; Shift is added by the caller.
int BaseCode(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return rt::key::kF1 + (qtKey - Qt::Key_F1);
  for (const Pair& p : kKeys)
    if (p.qt == qtKey) return p.vk;
  return 0;
}

}  // namespace

int KeyCodeOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  // Stands before the next test, which turns away every other Ctrl chord.
  if (mods == Qt::ControlModifier && event.key() == kRecallQtKey) return rt::key::kRecall;
  // Such chords stay with Qt, for example Ctrl+C for copying in a text field.
  if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
  // Shift+Tab arrives as its own key.
  if (event.key() == Qt::Key_Backtab) return rt::key::kShiftTab;
  const int base = BaseCode(event.key());
  if (base == 0) return 0;
  return (mods & Qt::ShiftModifier) ? rt::key::WithShift(base) : base;
}

// The middle button and a double click of the right one have no code.
int MouseCodeOf(Qt::MouseButton button, bool doubleClick, Qt::KeyboardModifiers modifiers) {
  int code = 0;
  if (button == Qt::LeftButton) code = doubleClick ? rt::key::kMouseLeftDouble : rt::key::kMouseLeft;
  else if (button == Qt::RightButton && !doubleClick) code = rt::key::kMouseRight;
  if (code == 0) return 0;
  return (modifiers & Qt::ShiftModifier) ? rt::key::WithShift(code) : code;
}

// On false, `qtKey` is left as it was, but `modifiers` and `text` have been overwritten. `text`
// stays empty for keys that type nothing.
bool QtKeyOf(int code, int& qtKey, Qt::KeyboardModifiers& modifiers, QString& text) {
  modifiers = Qt::NoModifier;
  text.clear();
  if (code == rt::key::kRecall) {
    qtKey = kRecallQtKey;
    modifiers = Qt::ControlModifier;
    return true;
  }
  int base = code;
  if (rt::key::HasShift(code)) {
    modifiers |= Qt::ShiftModifier;
    base = code - rt::key::kShift;
  }
  // Qt knows Shift+Tab as Key_Backtab, the counterpart of the case in KeyCodeOf.
  if (base == rt::key::kTab && (modifiers & Qt::ShiftModifier)) {
    qtKey = Qt::Key_Backtab;
    return true;
  }
  const bool shift = modifiers & Qt::ShiftModifier;
  if (base >= 'A' && base <= 'Z') {
    qtKey = Qt::Key_A + (base - 'A');
    // Code 65 types 'a' (65 - 65 + 97), and with Shift 'A'.
    text = QChar(shift ? base : base - 'A' + 'a');
    return true;
  }
  if (base >= '0' && base <= '9') {
    qtKey = Qt::Key_0 + (base - '0');
    // What Shift and a digit type depends on the keyboard layout, so no text is given.
    if (!shift) text = QChar(base);
    return true;
  }
  // The same 24 keys, F1 to F24, that BaseCode accepts.
  if (base >= rt::key::kF1 && base < rt::key::kF1 + 24) {
    qtKey = Qt::Key_F1 + (base - rt::key::kF1);
    return true;
  }
  for (const Pair& p : kKeys) {
    if (p.vk == base) {
      qtKey = p.qt;
      if (base == rt::key::kEnter) text = QStringLiteral("\r");
      else if (base == rt::key::kSpace) text = QStringLiteral(" ");
      else if (base == rt::key::kTab) text = QStringLiteral("\t");
      return true;
    }
  }
  return false;
}

}  // namespace view::qt
