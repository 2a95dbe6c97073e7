// The controls' part of WindowView: one adapter per control (adapters.h) made in container
// order, updates handed to the adapters of the controls that changed, and each control's
// visibility and enabled state worked out through its containers.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>

#include "platform/view/qt/adapters.h"
#include "platform/view/qt/window_view.h"

namespace view::qt {

using rt::ControlKind;

// Control numbers start at 1 and the vector at 0, so control 1 is adapters_[0]. Numbers out of
// range give null, as does a slot not yet filled, so callers test the result.
ControlAdapter* WindowView::adapter(int c) const {
  if (c < 1 || c > static_cast<int>(adapters_.size())) return nullptr;
  return adapters_[static_cast<std::size_t>(c - 1)].get();
}

QWidget* WindowView::body() const { return body_; }
QMenuBar* WindowView::menuBar() const { return menuBar_; }
void WindowView::SetMenuBar(QMenuBar* bar) { menuBar_ = bar; }
void WindowView::SetToolBar(QToolBar* bar) { toolBar_ = bar; }

// Nothing checks the range here: c must lie between 1 and the size adapters_ already has.
void WindowView::CreateControl(int c) {
  adapters_[static_cast<std::size_t>(c - 1)] = ControlAdapter::Make(*this, snap_.controls[static_cast<std::size_t>(c - 1)]);
}

void WindowView::ApplyControl(int c, const rt::ControlState* old, const rt::ControlState& now) {
  if (ControlAdapter* a = adapter(c)) a->Apply(old, now);
}

void WindowView::ApplyRect(int c) {
  if (ControlAdapter* a = adapter(c)) a->Place(snap_.controls[static_cast<std::size_t>(c - 1)]);
}

// Matches text against what FlushEdits reported for this control, oldest first. A match drops that
// entry and those before it: after "a", "ab" and "abc" were sent, "ab" leaves only "abc". Text
// that was not sent clears the list.
bool WindowView::IsOwnEcho(int c, const std::string& text) {
  auto it = reported_.find(c);
  if (it == reported_.end()) return false;
  auto& sent = it->second;
  auto match = std::find(sent.begin(), sent.end(), text);
  if (match != sent.end()) {
    sent.erase(sent.begin(), match + 1);
    return true;
  }
  sent.clear();
  return false;
}

// Takes the control off the pending set, so the next FlushEdits does not report its text.
void WindowView::ForgetEdit(int c) { edited_.erase(c); }

// Goes through all controls, not just the changed ones, because a change to a container also
// alters what it holds.
void WindowView::RefreshStates() {
  if (!top_) return;
  const bool isHeld = held();
  // Equality means the widget is out of step: enabled while held, or disabled while released. The
  // frame is left out because its client is the MDI area, and disabling that would disable the
  // child windows too.
  if (client_ && !main_ && client_->isEnabled() == isHeld) {
    // Disabling the widget that has the focus would pass the focus to another window's widget
    // (an MDI sibling); the window gets it back when it is released.
    QWidget* focus = QApplication::focusWidget();
    if (isHeld && focus && client_->isAncestorOf(focus)) focus->clearFocus();
    client_->setEnabled(!isHeld);
  }
  if (menuBar_ && menuBar_->isEnabled() == isHeld) menuBar_->setEnabled(!isHeld);
  if (toolBar_ && toolBar_->isEnabled() == isHeld) toolBar_->setEnabled(!isHeld);
  for (int c = 1; c <= count(); ++c)
    if (ControlAdapter* a = adapter(c))
      a->ApplyShown(snap_.controls[static_cast<std::size_t>(c - 1)], EffectiveVisible(c), EffectiveEnabled(c));
  // Hiding a tab may have moved a sheet off the tab the model has selected.
  for (int c = 1; c <= count(); ++c) {
    const rt::ControlState& s = snap_.controls[static_cast<std::size_t>(c - 1)];
    const ControlAdapter* a = adapter(c);
    QTabWidget* sheet = a ? a->sheet() : nullptr;
    // The model counts tabs from 1 and Qt from 0: selectedTab 3 needs at least three pages and
    // becomes index 2.
    if (sheet && s.selectedTab >= 1 && s.selectedTab <= sheet->count() && sheet->currentIndex() != s.selectedTab - 1)
      sheet->setCurrentIndex(s.selectedTab - 1);
  }
}

// Turns the tab's position into its control number, counting hidden tabs too. With tabs 4, 7 and 9
// on the sheet and selectedTab 2, the result is 7.
int WindowView::SelectedTabControl(int sheet) const {
  const rt::ControlState* s = control(sheet);
  if (!s) return 0;
  int index = 0;
  for (int c = 1; c <= count(); ++c) {
    const rt::ControlState& t = snap_.controls[static_cast<std::size_t>(c - 1)];
    if (t.kind == ControlKind::Tab && t.parent == sheet && ++index == s->selectedTab) return c;
  }
  return 0;
}

int WindowView::Container(int c, rt::ControlKind kind) const {
  const rt::ControlState* s = control(c);
  // The guard ends the walk if the parent links form a loop. The search starts at the parent, so c
  // itself is not a candidate.
  for (int guard = 0; s && s->parent != 0 && guard <= count(); ++guard) {
    const rt::ControlState* p = control(s->parent);
    if (!p) return 0;
    if (p->kind == kind) return p->number;
    s = p;
  }
  return 0;
}

bool WindowView::EffectiveVisible(int c) const {
  const rt::ControlState* s = control(c);
  if (!s || s->hidden) return false;
  for (int guard = 0; s->parent != 0 && guard <= count(); ++guard) {
    const int p = s->parent;
    const rt::ControlState* ps = control(p);
    if (!ps) return true;
    if (ps->hidden) return false;
    // Only tabs above the control are tested against the selection, so a button on an unselected
    // tab is not visible, while the tab itself still is.
    if (ps->kind == ControlKind::Tab && SelectedTabControl(ps->parent) != p) return false;
    s = ps;
  }
  return true;
}

// Tab selection plays no part here: a control on an unselected tab can still count as enabled. A
// parent number with no control ends the walk as if at the top.
bool WindowView::EffectiveEnabled(int c) const {
  const rt::ControlState* s = control(c);
  if (!s || s->disabled) return false;
  for (int guard = 0; s->parent != 0 && guard <= count(); ++guard) {
    const rt::ControlState* ps = control(s->parent);
    if (!ps) return true;
    if (ps->disabled) return false;
    s = ps;
  }
  return true;
}

}  // namespace view::qt
