// The application-wide event filter of the Qt presenter: keys and mouse buttons that the model
// takes for itself never reach a widget.
//
// For every key press and mouse press in one of our windows it finds the window and the control
// concerned (the focused control for keys, the one under the mouse for buttons) and, when the
// key is alerted there or on the window, when it is Tab, Shift+Tab or Enter (outside multi-line
// texts), or when it scrolls a list's page, swallows it and reports it through rt::Input. Alt and
// the mnemonic letter of a control in an MDI child act on that control before the frame's menu
// bar can take the letter (WindowView::Mnemonic). Other keys go on to the widget untouched. Keys
// the program presses (Presenter::DeliverKey) pass under a BypassScope. GUI thread only.
#pragma once

#include <QObject>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace view::qt {

class QtPresenter;
class WindowView;

// Property names on our widgets: the window id on a window's top widget, the control number on
// a control's widget.
inline constexpr const char* kWindowProperty = "brulvekWindow";
inline constexpr const char* kControlProperty = "brulvekControl";

class InputFilter final : public QObject {
 public:
  explicit InputFilter(QtPresenter& presenter) : presenter_(presenter) {}

  struct Target {
    WindowView* view = nullptr;
    int control = 0;  // 0: the window itself
  };
  // The window and control `object` belongs to; no view for widgets that are not ours (menus,
  // our dialogs, other top-level windows).
  Target Locate(const QObject* object) const;

  class BypassScope {
   public:
    BypassScope();
    ~BypassScope();
    BypassScope(const BypassScope&) = delete;
    BypassScope& operator=(const BypassScope&) = delete;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OnShortcutOverride(QObject* watched, QKeyEvent* event);
  bool OnKey(QObject* watched, QKeyEvent* event);
  bool OnMouse(QObject* watched, QMouseEvent* event, bool doubleClick);
  bool OnWheel(QObject* watched, QWheelEvent* event);

  QtPresenter& presenter_;
};

}  // namespace view::qt
