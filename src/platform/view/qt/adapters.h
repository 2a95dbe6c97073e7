// One adapter per control kind: it makes the kind's widget (or menu action, or tab), brings it to
// a new control state touching only what differs from the previous one, and reports the kind's
// own input. Internal to the Qt presenter; GUI thread only.
//
// WindowView owns one adapter per control and decides the order they are made in (containers
// before what they hold), which controls an update concerns, and whether a control is visible
// and enabled through its containers; an adapter applies such a verdict only when it differs
// from the one it applied last.
#pragma once

#include <QRect>
#include <QString>
#include <memory>
#include <optional>

#include "platform/rt/control.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPoint;
class QTabWidget;
class QToolBar;
class QWidget;

namespace view::qt {

class WindowView;

class ControlAdapter {
 public:
  // The adapter of `s.kind`, its widget made and hosted (client area, toolbar, menu or sheet).
  static std::unique_ptr<ControlAdapter> Make(WindowView& view, const rt::ControlState& s);
  virtual ~ControlAdapter() = default;
  ControlAdapter(const ControlAdapter&) = delete;
  ControlAdapter& operator=(const ControlAdapter&) = delete;

  int number() const { return number_; }
  // What is placed on the client area or in the toolbar; nullptr for menus, items, tabs.
  QWidget* widget() const { return widget_; }
  // Items, separators, a menu's menu action, a toolbar slot.
  QAction* action() const { return action_; }
  // The widget that takes the keyboard focus for the control.
  virtual QWidget* focusTarget() const { return widget_; }
  bool placed() const { return placed_; }
  // The containers a kind offers to the controls it holds; nullptr for the other kinds.
  virtual QMenu* menu() const { return nullptr; }
  virtual QMenuBar* bar() const { return nullptr; }
  virtual QToolBar* toolbar() const { return nullptr; }
  virtual QTabWidget* sheet() const { return nullptr; }
  virtual QLabel* label() const { return nullptr; }

  // Brings the widget from `old` (nullptr: just made) to `now`.
  void Apply(const rt::ControlState* old, const rt::ControlState& now);
  // Visible and enabled as the window's containers allow (`visible`, `enabled`); `s` is the
  // control's own state, which menus, tabs, bars and toolbars follow instead.
  virtual void ApplyShown(const rt::ControlState& s, bool visible, bool enabled);
  // Places a hosted widget at the control's rect in the window's dialog units.
  void Place(const rt::ControlState& s);
  // The text the user sees in an editable control; empty for the other kinds.
  virtual QString ScreenText() const { return {}; }
  // A right click at `global` on the control (lists show their popup menu): true when taken.
  virtual bool ContextClick(const QPoint& /*global*/) { return false; }

 protected:
  ControlAdapter(WindowView& view, int number) : view_(view), number_(number) {}
  // The kind's own part of Apply.
  virtual void ApplyOwn(const rt::ControlState* old, const rt::ControlState& now) = 0;
  // The width of a control declared without one, in pixels.
  virtual int NaturalWidth(const rt::ControlState& s) const;
  virtual void AdjustPlace(const rt::ControlState& /*s*/, QRect& /*px*/) {}
  // Puts `w` on the client area, or into the toolbar the control is declared in.
  void Host(QWidget* w, const rt::ControlState& s);
  // True when the model's text for an edited control is news, not the echo of what we reported.
  bool TextFromModel(const rt::ControlState* old, const rt::ControlState& now);
  // The widget's text colour, background and read-only look.
  void ApplyColors(const rt::ControlState& now);
  void SetShown(QWidget* w, bool visible, bool enabled);

  WindowView& view_;
  const int number_;
  QWidget* widget_ = nullptr;
  QAction* action_ = nullptr;
  bool placed_ = false;
  std::optional<bool> visible_;
  std::optional<bool> enabled_;
};

}  // namespace view::qt
