// Column auto-size of lists: a double click on the divider at the right of a column heading
// makes that column exactly as wide as its longest text (heading or shown cell).
//
// The screen reports such a double click as an alerted-key event of the list with the key
// rt::key::kMouseLeftDouble and `value` set to the 1-based column whose right divider was hit
// (0 when the double click was not on a divider: a row, which the browse takes as a change).
// OnEvent takes only the divider double clicks of the lists added here and leaves every other
// event alone.
//
// Widths are in dialog units, as rt::ListColumn keeps them: a character is taken as 4 dialog units
// (the average character width of the window's font), plus a margin of 8 for the cell padding and
// the divider.
//
// One object serves one window and is used on that window's thread only.
#pragma once

#include <vector>

#include "platform/rt/event.h"
#include "platform/rt/window.h"

namespace abc {

class AutoSizeListBox {
 public:
  static constexpr int kUnitsPerCharacter = 4;
  static constexpr int kMargin = 8;
  // The alert slot that carries the double click on a list that has not alerted it otherwise
  // (below the slots the focus navigator and the browse write).
  static constexpr int kDoubleClickSlot = 248;

  AutoSizeListBox() = default;
  AutoSizeListBox(const AutoSizeListBox&) = delete;
  AutoSizeListBox& operator=(const AutoSizeListBox&) = delete;

  // The window whose lists are sized; forgets lists added before.
  void Init(rt::Window& window);
  // A list control of that window whose columns the user may fit by double click; the list
  // alerts the double click from now on, if it did not already.
  void AddList(int control);
  // True when `event` was a divider double click on one of the lists and that column was fitted.
  bool OnEvent(const rt::Event& event);
  // Forgets the window and the lists (the window is going away).
  void Kill();

  // The width that fits column `column` (1-based) of `list` as the list shows it now; 0 when the
  // list has no such column.
  static int FitWidth(const rt::ControlState& list, int column);

 private:
  rt::Window* window_ = nullptr;
  std::vector<int> lists_;
};

}  // namespace abc
