// Focus and tab order of a window: which controls can hold the focus, the tab stops around a
// control, and focus moves that take the entry being left.
#include <algorithm>

#include "platform/rt/window_core.h"

namespace rt::detail {

// Climbs the parent links from c, so a control is never inside itself unless its parents form a
// ring. The guard ends such a climb after one step more than there are controls.
bool WindowCore::Inside(int c, int container) const {
  int p = Exists(c) ? C(c).parent : 0;
  for (int guard = 0; p != 0 && Exists(p) && guard <= static_cast<int>(controls.size()); ++guard) {
    if (p == container) return true;
    p = C(p).parent;
  }
  return false;
}

std::vector<int> WindowCore::TabsOf(int sheet) const {
  std::vector<int> tabs;
  for (int i = 1; i <= static_cast<int>(controls.size()); ++i)
    if (C(i).kind == ControlKind::Tab && C(i).parent == sheet) tabs.push_back(i);
  return tabs;
}

int WindowCore::SelectedTabControl(int sheet) const {
  const std::vector<int> tabs = TabsOf(sheet);
  const int index = Exists(sheet) ? C(sheet).selectedTab : 0;
  // selectedTab counts from 1. With 0 or an index past the last tab the result is 0, and Reachable
  // then refuses what lies on any tab of this sheet.
  if (index < 1 || index > static_cast<int>(tabs.size())) return 0;
  return tabs[static_cast<std::size_t>(index - 1)];
}

bool WindowCore::Reachable(int c) const {
  if (!Exists(c)) return false;
  const ControlState& s = C(c);
  if (!IsFocusable(s.kind) || s.hidden || s.disabled) return false;
  int p = s.parent;
  for (int guard = 0; p != 0 && guard <= static_cast<int>(controls.size()); ++guard) {
    if (!Exists(p)) return false;
    const ControlState& ps = C(p);
    if (ps.hidden || ps.disabled) return false;
    if (ps.kind == ControlKind::Toolbar || ps.kind == ControlKind::Menu || ps.kind == ControlKind::MenuBar)
      return false;
    // Only the selected tab's controls can be reached. The climb goes on above the tab, so a sheet
    // nested in another needs both tabs selected.
    if (ps.kind == ControlKind::Tab && ps.parent != 0 && SelectedTabControl(ps.parent) != p) return false;
    p = ps.parent;
  }
  return true;
}

int WindowCore::Next(int from) const {
  const int n = static_cast<int>(controls.size());
  for (int step = 1; step <= n; ++step) {
    // Wraps around: with 5 controls, from 5 and step 1 give 4 + 1 = 5, 5 % 5 = 0, so control 1.
    // The last step comes back to from itself.
    int i = ((from - 1 + step) % n + n) % n + 1;
    if (from <= 0) i = step;
    if (Reachable(i)) return i;
  }
  return 0;
}

int WindowCore::Prev(int from) const {
  const int n = static_cast<int>(controls.size());
  // Starting past the end makes control n the first one tried.
  if (from <= 0 || from > n) from = n + 1;
  for (int step = 1; step <= n; ++step) {
    const int i = ((from - 1 - step) % n + n) % n + 1;
    if (Reachable(i)) return i;
  }
  return 0;
}

void WindowCore::SetFocusQuiet(int c) {
  if (props.focus == c) return;
  ChangeProps([&](WindowProps& p) { p.focus = c; });
}

void WindowCore::FixFocus() {
  if (!IsOpen()) return;
  if (props.focus != 0 && Reachable(props.focus)) return;
  const int to = Next(props.focus);
  SetFocusQuiet(to);
  if (to != 0) ready.push_back(Event::Field(EventKind::Selected, to));
}

bool WindowCore::MoveFocus(int to) {
  const int from = props.focus;
  // The edit is taken before the focus changes, so a refusal keeps the focus and Accepted is
  // queued ahead of Selected.
  if (from != 0 && TakeEdit(from, false) == Take::Rejected) return false;
  if (to == from || to == 0) return true;
  SetFocusQuiet(to);
  ready.push_back(Event::Field(EventKind::Selected, to));
  return true;
}
}  // namespace rt::detail
