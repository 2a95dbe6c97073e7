/*
 * Spreads a window's controls in proportion once the window is larger than its declared size. Init
 * takes that size, ApplyDefaultStrategies then records where the controls stand, and RepositionAll
 * does nothing until both have run. New places are computed from those records, not from the
 * current places, so repeated resizing builds up no rounding error.
 */
#include "platform/abc/resizemanager.h"

#include <algorithm>

namespace abc {

namespace {

bool Grows(rt::ControlKind kind) {
  switch (kind) {
    case rt::ControlKind::List:
    case rt::ControlKind::Sheet:
    case rt::ControlKind::Tab:
    case rt::ControlKind::Group:
    case rt::ControlKind::Text:
      return true;
    default:
      return false;
  }
}

bool Placed(const rt::Window& window, const rt::ControlState& s) {
  switch (s.kind) {
    case rt::ControlKind::MenuBar:
    case rt::ControlKind::Menu:
    case rt::ControlKind::Item:
    case rt::ControlKind::Separator:
    case rt::ControlKind::Toolbar:
      return false;
    default:
      return s.parent == 0 || window.Control(s.parent).kind != rt::ControlKind::Toolbar;
  }
}

// `v` scaled by now/then, rounded; unchanged when the window is not larger than declared.
int Scale(int v, int now, int then) {
  if (then <= 0 || now <= then) return v;
  // Adding half of `then` rounds to the nearest: 10 scaled from 200 to 300 gives (3000 + 100) /
  // 200 = 15. The long long keeps the product from overflowing int.
  return static_cast<int>((static_cast<long long>(v) * now + then / 2) / then);
}

}  // namespace

void ResizeManager::Init(rt::Window& window, int strategy, int minWidth, int minHeight) {
  window_ = &window;
  strategy_ = strategy;
  declared_ = window.Props().rect;
  window.SetMinSize(minWidth > 0 ? minWidth : declared_.width, minHeight > 0 ? minHeight : declared_.height);
  window.SetResizable(true);
}

void ResizeManager::ApplyDefaultStrategies() {
  if (!window_) return;
  places_.clear();
  for (int c = 1; c <= window_->Count(); ++c) places_.push_back(window_->Control(c).rect);
}

void ResizeManager::RepositionAll() {
  if (!window_ || places_.empty()) return;
  const rt::Rect now = window_->Props().rect;
  const int width = std::max(now.width, declared_.width);
  const int height = std::max(now.height, declared_.height);
  // Controls added after the places were recorded have no entry and are left alone.
  const int count = std::min(window_->Count(), static_cast<int>(places_.size()));
  for (int c = 1; c <= count; ++c) {
    const rt::ControlState& s = window_->Control(c);
    const rt::Rect& at = places_[static_cast<std::size_t>(c - 1)];
    // Places are in the window's client area for every control, inside containers too; menus
    // and what a toolbar holds have no place there.
    if (!Placed(*window_, s)) continue;
    rt::Rect r = at;
    r.x = Scale(at.x, width, declared_.width);
    r.y = Scale(at.y, height, declared_.height);
    if (Grows(s.kind)) {
      // The far edge is scaled, not the width, so controls that touch still touch after rounding.
      // From 200 to 300, x 5 and width 5 give 8 and 15 - 8 = 7.
      r.width = Scale(at.x + at.width, width, declared_.width) - r.x;
      r.height = Scale(at.y + at.height, height, declared_.height) - r.y;
    }
    if (!(r == s.rect)) window_->SetRect(c, r);
  }
}

}  // namespace abc
