// Events of a window: what Window::Accept hands to a window procedure's event loop.
//
// Field events name the control they concern (its number, 1..n); window events name control 0.
// An event is a plain value, copied freely between threads; the payload of a kit event is shared
// and read-only once posted.
#pragma once

#include <any>
#include <string_view>

namespace rt {

enum class EventKind {
  // Field events.
  Accepted,      // the control's value was taken: entry left after typing (the bound variable
                 // already holds the deformatted value), button pressed, check toggled, menu
                 // item chosen; also posted by programs. For a list, `value` is 0 for a
                 // double click on a row and n >= 1 for the n-th item of its popup menu chosen
  Selected,      // the control received the focus
  NewSelection,  // the highlighted row of a list or the selected tab of a sheet changed
  AlertKey,      // an alerted key was pressed: `key` says which; `control` is 0 for a key
                 // alerted on the window itself. The key's own action did not happen. A
                 // double click (kMouseLeftDouble) on the divider at the right of a list's
                 // column heading has `value` = that column (1-based); on a row, 0.
  PreAlertKey,   // reserved for programs that post it; the runtime does not generate it
  ScrollUp,      // list scrolling: one row up ...
  ScrollDown,
  PageUp,
  PageDown,
  ScrollTop,
  ScrollBottom,
  ScrollDrag,    // the thumb was dragged: `value` is its position, 0..100
  // Window events.
  OpenWindow,    // first event of a window, queued by Window::Open
  CloseWindow,   // the close box, or posted by the program: a request to close
  CloseDown,     // the program is ending: every open window receives it once
  Timer,         // the window's timer elapsed
  GainFocus,     // the window became the active window
  LoseFocus,     // the window stopped being the active window
  Completed,     // posted by the class library when a form's completion pass has finished
  Sized,         // the user changed the window's size; as a field event of a list: the number
                 // of whole rows the list shows on the screen is now `value` (Input::ListRows)
  Moved,         // the user moved the window
  Iconized,      // minimised
  Maximized,
  Restored,      // back to the normal state
  Kit,           // posted by a kit (mail sender ...) from any thread; `payload` carries its data
};

struct Event {
  EventKind kind = EventKind::Accepted;
  int control = 0;   // control number for field events, 0 for window events
  int key = 0;       // AlertKey: the key code (rt/keys.h)
  int value = 0;     // ScrollDrag: thumb position; Kit: the kit's own code; see Accepted,
                     // AlertKey and Sized above for lists
  std::any payload;  // Kit: the kit's data

  static Event Field(EventKind kind, int control) { return Event{kind, control, 0, 0, {}}; }
  static Event Window(EventKind kind) { return Event{kind, 0, 0, 0, {}}; }
  static Event Alert(int control, int key) { return Event{EventKind::AlertKey, control, key, 0, {}}; }
  static Event KitEvent(int code, std::any payload) {
    return Event{EventKind::Kit, 0, 0, code, std::move(payload)};
  }

  bool isFieldEvent() const { return control != 0; }
};

// The event's name as the platform spells it ("Accepted", "CloseWindow" ...), for traces and
// failure messages.
std::string_view EventName(EventKind kind);

}  // namespace rt
