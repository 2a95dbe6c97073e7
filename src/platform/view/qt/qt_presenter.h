// The Qt screen: shows the runtime's windows as Qt Widgets and reports what the user does.
//
// QtPresenter implements rt::Presenter (rt/presenter.h). It is created on the GUI thread (the
// thread that owns the QApplication) and lives there; rt calls its notifications on procedure
// threads, and they are passed to the GUI thread as queued calls, in order per window. The
// answering dialogs block the calling procedure thread only: the GUI thread shows the dialog
// without a modal loop and fulfils the caller's answer when the user closes it, so every other
// window stays usable. Nothing on the GUI thread ever waits for a procedure thread.
//
// Window kinds: the application frame is a QMainWindow (menu bar, toolbar, MDI area with its
// wallpaper tiled, status bar that shows the help line of the hovered menu item); MDI children
// are sub-windows of the frame's MDI area (top-level windows when no frame is open), and one
// without a place of its own opens over the window of its thread it was opened from; dialogs are
// top-level windows above the window they were opened from; a splash has no caption, only a thin
// edge. Of the windows of their own shown in a row, the last one shown gets the activation (a
// window manager answers activation requests late, in its own order). Message boxes and the
// date picker stand centred over the window that asked. One application font, the windows'
// Arial 9 (Liberation Sans), is used in windows, menus, popups and message boxes, and the style
// draws the keyboard focus on every control that has it (style.h). Printing renders a page per
// turn of the event loop.
// A window the model holds is shown disabled (for the frame: its menu bar and toolbar, never its
// MDI area, where other threads' windows go on working) and refuses to be minimised, maximised or
// restored (the request is undone). No Qt modality is used. A resizable window cannot be made
// smaller than its least size (WindowProps::minWidth/minHeight); the wait cursor shows over a
// window while its WindowProps::cursor says so; the program's icon (rt::SetApplicationIcon) is
// the application's icon, else the frame's icon is.
//
// Input: typed text, keys, clicks, focus moves, list rows and scrolling, tab choices, the close
// box, moves and resizes, activation go to rt::Input; so do the rows each list has room for
// (Input::ListRows, whenever that number changes), a double click on a list heading's divider
// (Input::Key with the column, when the list or window alerts the double click; the column
// widths stay the model's) and the item chosen from a list's popup menu, which a right click
// shows when the list has one (Input::PopupChoice). Alerted keys and mouse buttons (from the
// mirrored alert slots of the window and of the control concerned), Tab, Shift+Tab and Enter are
// swallowed before any widget sees them and reported; rt decides what they do.
//
// Test and start-up hooks below are for the GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/presenter.h"

class QAction;
class QMainWindow;
class QMdiSubWindow;
class QPrinter;
class QWidget;

namespace view::qt {

class WindowView;
class InputFilter;

class QtPresenter final : public QObject, public rt::Presenter {
  Q_OBJECT

 public:
  // GUI thread, with a QApplication in place.
  QtPresenter();
  ~QtPresenter() override;

  // ---- rt::Presenter (any thread).
  void WindowOpened(const rt::WindowSnapshot& snapshot) override;
  void WindowUpdated(const rt::WindowUpdate& update) override;
  void WindowClosed(rt::WindowId id) override;
  void InputRejected(rt::WindowId id, int control, const std::string& text,
                     const std::string& reason) override;
  void DeliverKey(rt::WindowId id, int control, int key) override;
  // The program's icon (rt::SetApplicationIcon) becomes the application's (QApplication's
  // window icon, through the artwork map); also picked up when a window opens.
  void ApplicationIconChanged(const std::string& icon) override;
  rt::Button ShowMessage(const rt::MessageRequest& request) override;
  std::optional<long> PickDate(const rt::DateRequest& request) override;
  std::optional<std::string> ChooseFolder(const rt::FolderRequest& request) override;
  bool PrinterSetup(const rt::PrinterSetupRequest& request) override;
  rt::PreviewResult Preview(const rt::PreviewRequest& request) override;
  bool Print(const rt::PrintRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const rt::SaveFileRequest& request) override;
  // Through QDesktopServices on the GUI thread: the desktop's opener, no command line.
  bool OpenDocument(const rt::OpenDocumentRequest& request) override;

  // Ends the presenter's service (any thread): dialogs still up are answered as cancelled, and
  // every later call is answered at once (dialogs as cancelled, notifications ignored) without
  // touching Qt, so a procedure thread that outlives the GUI never blocks on it.
  void Shutdown();
  bool IsShutDown() const { return shutDown_.load(); }

  // Deletes every window's widgets now (GUI thread; before the QApplication goes away).
  void DestroyWindows();

  // ---- GUI thread: what is on the screen, for tests and the application frame.
  QWidget* WindowWidget(rt::WindowId id) const;        // frame, MDI sub-window or top-level
  QWidget* ControlWidget(rt::WindowId id, int control) const;
  QAction* ControlAction(rt::WindowId id, int control) const;  // menus, items, separators
  QMainWindow* FrameWindow() const;                    // the open frame, or nullptr
  std::vector<rt::WindowId> Windows() const;           // in opening order
  // Printing goes to this PDF file instead of the chosen printer (empty: the printer).
  void SetPrintToFile(const QString& pdfPath);

  // ---- Used by the window views (GUI thread).
  WindowView* View(rt::WindowId id) const;
  WindowView* FrameView() const;
  QWidget* DialogParent(rt::WindowId origin) const;
  // The window of its own (no MDI child) shown most recently, 0 none.
  rt::WindowId LastShown() const { return lastShown_; }
  QPrinter& Printer();
  void SubWindowActivated(QMdiSubWindow* sub);
  // Keeps a dialog of ours to be deleted with the windows if it is still up then.
  void Track(QWidget* dialog);

 private:
  template <class T>
  T Ask(T cancelled, std::function<void(std::function<void(T)>)> show);
  void Post(std::function<void()> task);
  void Opened(const rt::WindowSnapshot& snapshot);
  void Updated(const rt::WindowUpdate& update);
  void Closed(rt::WindowId id);
  void FocusChanged(QWidget* old, QWidget* now);
  void ApplyApplicationIcon(const std::string& icon);

  std::map<rt::WindowId, std::unique_ptr<WindowView>> views_;
  std::vector<rt::WindowId> order_;
  std::unique_ptr<InputFilter> filter_;
  std::unique_ptr<QPrinter> printer_;
  QString printToFile_;
  std::vector<QPointer<QWidget>> dialogs_;
  std::string applicationIcon_;  // the program's icon as last applied
  rt::WindowId lastShown_ = 0;

  std::atomic<bool> shutDown_{false};
  std::mutex pendingMutex_;
  std::uint64_t nextPending_ = 1;
  std::map<std::uint64_t, std::function<void()>> pending_;  // cancels a dialog that is up
};

}  // namespace view::qt
