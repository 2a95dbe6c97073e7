/*
 * Maps an event kind to a fixed spelling for printing, through one switch that lists the
 * enumerators of EventKind one by one.
 */
#include "platform/rt/event.h"

namespace rt {

// The view points at a string literal, so it stays valid for the life of the program and the
// caller owns nothing. A new enumerator needs its own case here.
std::string_view EventName(EventKind kind) {
  switch (kind) {
    case EventKind::Accepted: return "Accepted";
    case EventKind::Selected: return "Selected";
    case EventKind::NewSelection: return "NewSelection";
    case EventKind::AlertKey: return "AlertKey";
    case EventKind::PreAlertKey: return "PreAlertKey";
    case EventKind::ScrollUp: return "ScrollUp";
    case EventKind::ScrollDown: return "ScrollDown";
    case EventKind::PageUp: return "PageUp";
    case EventKind::PageDown: return "PageDown";
    case EventKind::ScrollTop: return "ScrollTop";
    case EventKind::ScrollBottom: return "ScrollBottom";
    case EventKind::ScrollDrag: return "ScrollDrag";
    case EventKind::OpenWindow: return "OpenWindow";
    case EventKind::CloseWindow: return "CloseWindow";
    case EventKind::CloseDown: return "CloseDown";
    case EventKind::Timer: return "Timer";
    case EventKind::GainFocus: return "GainFocus";
    case EventKind::LoseFocus: return "LoseFocus";
    case EventKind::Completed: return "Completed";
    case EventKind::Sized: return "Sized";
    case EventKind::Moved: return "Moved";
    case EventKind::Iconized: return "Iconized";
    case EventKind::Maximized: return "Maximized";
    case EventKind::Restored: return "Restored";
    case EventKind::Kit: return "Kit";
  }
  // Reached by a value outside the cases above, for instance an int cast to EventKind.
  return "?";
}

}  // namespace rt
