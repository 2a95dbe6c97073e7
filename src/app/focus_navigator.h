// The keyboard focus navigator: the same keyboard movement between controls in every window.
//
// Enter in an entry, a spin box, a list or a check box moves on like Tab; on entries, buttons,
// check boxes, lists and (when their arrow navigation is on) text boxes the arrow keys move
// between controls, Up and Left back, Down and Right forward. It works through alerted keys:
// Init makes each control alert the keys the navigator handles, and TakeEvent turns an alerted
// key into a Tab or Shift+Tab keystroke put into the window's input, so the move follows the
// window's tab order and takes an edited entry on the way like a typed Tab.
//
// Keys it leaves to the control: Left and Right in an entry (the caret), Up and Down in a spin box
// (its value) and in a list (the highlighted row), Enter on a button (the window presses it).
//
// Use, all on the window's thread: construct it with the window before the window opens; call
// Init as the very last step of the window's set-up, after the window is open and after the
// window's own alerted keys (a browse's keys in slots 253..255 are replaced; its double click in
// slot 252 stays); call TakeEvent first for every event the window's Accept returns: when it
// answers 1 the event is handled and the window does nothing else with it; 0 means the window
// handles the event as usual. The window must outlive the navigator.
//
// The two lists may be filled between construction and Init: EXCLUDEDCONTROL names controls the
// navigator leaves alone; NEXTTABSTOPCONTROLQ holds explicit tab pairs (Tab on CT goes to NEXTCT,
// Shift+Tab on NEXTCT back to CT), which Init alerts in slots 249 and 250.
#pragma once

#include <memory>
#include <vector>

#include "platform/rt/types.h"
#include "platform/rt/window.h"

namespace app {

class FocusNavigator {
 public:
  struct ExcludedControlEntry {
    rt::USHORT CT = 0;
  };
  struct NextTabStopEntry {
    rt::LONG CT = 0;
    rt::LONG NEXTCT = 0;
  };

  explicit FocusNavigator(rt::Window& window);
  virtual ~FocusNavigator();
  FocusNavigator(const FocusNavigator&) = delete;
  FocusNavigator& operator=(const FocusNavigator&) = delete;

  // Writes the alert slots of every control from the window's first to its last. `flag` 0 (what
  // every window passes) also lets Left and Right leave a list.
  virtual void Init(rt::BYTE flag = 0);
  // 1 when it handled the window's current event (Window::Current), else 0.
  virtual rt::BYTE TakeEvent();
  // Puts the keystroke `code` into the window's input as if it had been typed.
  void PressKey(int code);

  std::unique_ptr<std::vector<ExcludedControlEntry>> EXCLUDEDCONTROL;
  std::unique_ptr<std::vector<NextTabStopEntry>> NEXTTABSTOPCONTROLQ;
  rt::BYTE INITED = 0;

 private:
  bool Excluded(int control) const;
  const NextTabStopEntry* PairFrom(int control) const;  // looked up by CT
  const NextTabStopEntry* PairTo(int control) const;    // looked up by NEXTCT

  rt::Window& window_;
};

}  // namespace app
