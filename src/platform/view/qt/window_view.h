// One window of the model on the screen: its Qt widgets, kept in step with the window's state,
// and the input that belongs to it. Internal to the Qt presenter; GUI thread only.
//
// The view mirrors the window's last state (WindowSnapshot) and applies each update by
// comparing it with that mirror, so a property the model did not change never touches the
// widget (text the user is typing stays). Controls are placed at their declared places in the
// window's client area, in dialog units of the window's font; controls on tabs, in groups and
// in boxes are children of the client area too and are shown or hidden with their container.
//
// Edited text is reported lazily: the view remembers which controls the user edited and sends
// their text (rt::Input::Edit) right before any other input of the window, and when the window
// is left, so rt always takes the text before what followed it. Text the model sends back that
// equals a text we reported is our own echo and is not written over the widget.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rt/presenter.h"
#include "platform/view/qt/dlu.h"

class QAction;
class QLabel;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QTabWidget;
class QToolBar;
class QWidget;

namespace view::qt {

class ControlAdapter;
class QtPresenter;

class WindowView final : public QObject {
  Q_OBJECT

 public:
  WindowView(QtPresenter& presenter, const rt::WindowSnapshot& snapshot);
  ~WindowView() override;

  rt::WindowId id() const { return snap_.window.id; }
  const rt::WindowProps& props() const { return snap_.window; }
  std::uint64_t version() const { return snap_.version; }
  int count() const { return static_cast<int>(snap_.controls.size()); }
  const rt::ControlState* control(int c) const;
  bool held() const { return snap_.window.held; }
  bool applying() const { return applying_ > 0; }
  // The control the keyboard focus is on as far as rt has been told: the model's, or the one
  // the user moved to and we reported since.
  int knownFocus() const { return knownFocus_; }
  void SetKnownFocus(int c) { knownFocus_ = c; }

  QWidget* top() const;          // QMainWindow, QMdiSubWindow or the top-level widget
  QWidget* client() const;       // the area the controls are placed on
  QMdiArea* mdiArea() const;     // frames only
  QMdiSubWindow* subWindow() const;
  QMainWindow* mainWindow() const;
  QWidget* widget(int c) const;  // nullptr for tabs, menus, items, separators
  QWidget* focusTarget(int c) const;
  QAction* action(int c) const;
  bool InClient(const QWidget* w) const;
  bool IsActive() const;

  // Shows the window for the first time and gives it the focus.
  void Show();
  void Apply(const rt::WindowUpdate& update);
  void Resync(const rt::WindowSnapshot& snapshot);
  void Rejected(int c, const QString& reason);
  void Deliver(int c, int key);
  // Hides the window now and deletes its widgets from the event loop.
  void Dispose();

  // ---- input
  void MarkEdited(int c);
  void FlushEdits();
  void Activated(bool active);
  void Click(int c);
  // Alt+`qtKey` as the mnemonic of one of this window's own buttons, check boxes or prompts
  // (their "&" letter): the control it acts on, or 0 when none of them has it. Only MDI children
  // answer: their mnemonics and the frame menu's share one Qt window, where Qt would let the menu
  // take a letter both use; a window of its own leaves its mnemonics to Qt.
  int MnemonicControl(int qtKey) const;
  // Acts on that control as its mnemonic does: presses a button or check box, or puts the focus
  // on the control a prompt stands before. With several controls of the same letter, the focus
  // moves to the next of them instead, without pressing.
  void Mnemonic(int qtKey);
  // A right click at `global` on control `c`: a list with a popup menu shows it. True when taken.
  bool ContextClick(int c, const QPoint& global);

  // ---- For the control adapters (adapters.h).
  ControlAdapter* adapter(int c) const;
  QWidget* body() const;
  QMenuBar* menuBar() const;
  void SetMenuBar(QMenuBar* bar);
  void SetToolBar(QToolBar* bar);
  const Dlu& dlu() const { return dlu_; }
  const QFont& font() const { return font_; }
  bool disposed() const { return disposed_; }
  // The innermost container of `kind` that holds control `c`, 0 when none does.
  int Container(int c, rt::ControlKind kind) const;
  // True when `text`, sent by the model for control `c`, is the echo of a text we reported
  // (and forgets the reports up to it); false for the model's own text.
  bool IsOwnEcho(int c, const std::string& text);
  // The user's edit of `c` is overwritten by the model's text: nothing left to report.
  void ForgetEdit(int c);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTop();
  void CreateControl(int c);
  void ApplyWindow(const rt::WindowProps* old);
  void ApplyControl(int c, const rt::ControlState* old, const rt::ControlState& now);
  void ApplyRect(int c);
  void ApplyGeometry(bool opening);
  void ApplyShow();
  void ApplyFocus();
  void RefreshStates();
  void SetScreenText(int c, const std::string& text);
  QString ScreenText(int c) const;
  bool EffectiveVisible(int c) const;
  bool EffectiveEnabled(int c) const;
  int SelectedTabControl(int sheet) const;
  QSize NaturalClientSize() const;
  QPoint ParentOrigin() const;
  QRect CurrentPx() const;
  void ReportGeometry();
  void ReportShow();
  std::vector<int> MnemonicMatches(int qtKey) const;

  QtPresenter& presenter_;
  rt::WindowSnapshot snap_;
  std::vector<std::unique_ptr<ControlAdapter>> adapters_;  // control n is adapters_[n - 1]
  QFont font_;
  Dlu dlu_;

  QPointer<QWidget> top_;
  QPointer<QMainWindow> main_;
  QPointer<QMdiSubWindow> sub_;
  QPointer<QMdiArea> mdi_;
  QPointer<QWidget> body_;    // non-frames: menu bar, toolbar and client, top to bottom
  QPointer<QWidget> client_;
  QPointer<QMenuBar> menuBar_;
  QPointer<QToolBar> toolBar_;

  std::set<int> edited_;
  std::map<int, std::deque<std::string>> reported_;
  int applying_ = 0;
  int applyingGeometry_ = 0;
  bool shown_ = false;
  bool disposed_ = false;
  bool active_ = false;
  int knownFocus_ = 0;
  QRect lastPx_;
  rt::WindowShow lastShow_ = rt::WindowShow::Normal;
  QTimer geometryTimer_;
};

}  // namespace view::qt
