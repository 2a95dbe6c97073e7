// The presenter: whatever shows the windows to a user and reports what the user does. Two exist:
// view/qt (the real screen) and view/scripted (the test driver). rt decides every platform
// semantic (see rt/window.h); a presenter only shows state and reports raw facts.
//
// rt → presenter. The windows call the current presenter on their own procedure threads:
//  - notifications (WindowOpened, WindowUpdated, WindowClosed, InputRejected, DeliverKey) are
//    messages: the presenter copies what it needs and returns at once, never blocking and never
//    calling back into rt::Window; for one window they arrive in order, on that window's thread;
//  - the answering dialogs (ShowMessage ... Print) block the calling procedure thread until the
//    user answers; the presenter shows them on its own thread and must not wait for any
//    procedure thread meanwhile (other windows keep working).
// A window's updates carry its whole window state and the new state of every control that
// changed, with a version that grows by one per update; rt::Snapshot(id) gives a consistent copy
// at any time (under the window's lock) for a presenter that would rather redraw from it.
//
// presenter → rt. rt::Input reports the user's raw input. Its functions may be called from any
// thread (the GUI thread, a test thread) and never block: they queue the fact for the window's
// thread, which turns it into events inside Window::Accept. Input for a window that is held or
// closed is dropped. Alerted keys must not reach the widget: the presenter looks the key up in
// its copy of the focused control's and the window's alert slots, swallows it when found, and
// reports it with Input::Key. Tab, Shift+Tab and Enter are always swallowed and reported (rt
// moves the focus and presses buttons). A mouse click whose key (1 left, 2 right, 5 left double)
// is alerted on the control under it or on the window is swallowed and reported as that key;
// other clicks are reported as what they do (Focus, Click, Row, ChooseTab). The text of an edited
// control is reported with Input::Edit before any key, click, focus change or close that follows
// it, so that rt takes it first. What a report changes (the focus, a text formatted again, a
// check mark ...) comes back as WindowUpdated; the presenter shows what rt says, not what it
// guessed.
//
// Showing: a window reaches the presenter (WindowOpened) only when its set-up is done, not at
// Window::Open (rt/window.h); a window closed before that was never shown and gets no
// WindowClosed. A presenter ignores updates and closes of windows it does not know.
//
// Installing: SetPresenter is called once by main() (or by a test) before the first window
// opens, and again with nullptr after the last one closed. The presenter must outlive every
// call into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rt/control.h"
#include "platform/rt/event.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/window.h"

namespace rt {

struct WindowSnapshot {
  WindowProps window;                  // includes id, focus, held
  std::vector<ControlState> controls;  // control n is controls[n - 1]
  std::uint64_t version = 0;
};

struct WindowUpdate {
  WindowProps window;                  // the whole current window state (focus, held included)
  std::vector<ControlState> controls;  // only the controls that changed, in number order
  std::uint64_t version = 0;           // the snapshot this update brings the presenter to
};

// Who asks: the calling thread and its open window (0 when it has none), for parenting/holding.
struct DialogOrigin {
  int thread = 0;
  WindowId window = 0;
};

struct MessageRequest {
  DialogOrigin origin;
  std::string caption;
  std::string text;                    // lines separated by '\n' ('|' already turned into it)
  Icon icon = Icon::None;
  Buttons buttons = Button::Ok;        // never empty
  Button defaultButton = Button::Ok;   // always one of `buttons`
};

struct DateRequest {
  DialogOrigin origin;
  std::string title;
  long startDay = 0;                   // day number; 0: today
};

struct FolderRequest {
  DialogOrigin origin;
  std::string title;
  std::string startFolder;
  std::vector<FileFilter> filters;
};

struct PrinterSetupRequest {
  DialogOrigin origin;
};

// A save-file dialog: the user names a file to write (it need not exist; the dialog asks before
// an existing one is replaced). `startPath` is a folder or a proposed file; `suffix` ("xlsx") is
// added to a name typed without one.
struct SaveFileRequest {
  DialogOrigin origin;
  std::string title;
  std::string startPath;
  std::vector<FileFilter> filters;
  std::string suffix;
};

// A written file to be opened by the desktop's own opener (the program registered for its kind).
struct OpenDocumentRequest {
  DialogOrigin origin;
  std::string path;  // absolute
};

// A preview window's place on the screen, in pixels.
struct PreviewPlace {
  Rect rect;
  bool maximized = false;
  bool operator==(const PreviewPlace&) const = default;
};

struct PreviewRequest {
  DialogOrigin origin;
  std::string title;
  std::vector<std::string> pageFiles;  // SVG files, page order
  bool allowZoom = true;
  int zoom = 0;                        // percent at opening; 0: the page's width fits
  bool allowPrintCurrent = true;       // printing the page shown alone is offered
  std::optional<PreviewPlace> place{}; // where the window opens; none: the presenter's choice
  // When given, the presenter stores here where the window was when the user left it, before
  // Preview returns (the caller keeps it).
  std::shared_ptr<std::optional<PreviewPlace>> leftAt{};
};

struct PrintRequest {
  DialogOrigin origin;
  std::string jobName;
  std::vector<std::string> pageFiles;
  bool ask = true;                     // show the printer dialog first
};

class Presenter {
 public:
  virtual ~Presenter() = default;

  // Notifications (messages; see the header comment).
  virtual void WindowOpened(const WindowSnapshot& snapshot) = 0;
  virtual void WindowUpdated(const WindowUpdate& update) = 0;
  virtual void WindowClosed(WindowId id) = 0;
  // An edited control's text did not fit its picture: beep and show `reason`; the control keeps
  // the text and the focus.
  virtual void InputRejected(WindowId id, int control, const std::string& text,
                             const std::string& reason) = 0;
  // A key that rt leaves to the control's own handling (caret movement, typing, a line break in
  // a text box, spin arrows, list rows) reached rt, put into the input by Window::PressKey or
  // reported with Input::Key: perform it on the widget as if the user had pressed it there (a
  // list reports the row it moves to with Input::Row, or Input::ScrollList where its page would
  // scroll; an entry reports its new text with Input::Edit). Called on the window's thread
  // while it handles that key: a presenter may report what the key did with rt::Input at once.
  virtual void DeliverKey(WindowId id, int control, int key) = 0;
  // The program's icon changed (rt::SetApplicationIcon), on the thread that changed it.
  virtual void ApplicationIconChanged(const std::string& /*icon*/) {}

  // Answering dialogs (block the calling procedure thread; see the header comment).
  virtual Button ShowMessage(const MessageRequest& request) = 0;
  virtual std::optional<long> PickDate(const DateRequest& request) = 0;
  virtual std::optional<std::string> ChooseFolder(const FolderRequest& request) = 0;
  virtual bool PrinterSetup(const PrinterSetupRequest& request) = 0;
  virtual PreviewResult Preview(const PreviewRequest& request) = 0;
  virtual bool Print(const PrintRequest& request) = 0;
  // Answering, like ChooseFolder: the chosen path, or nullopt when cancelled (also the answer of
  // a presenter that has no such dialog). The caller keeps its current folder (see ChooseFolder
  // in rt/messagebox.h).
  virtual std::optional<std::string> ChooseSaveFile(const SaveFileRequest& /*request*/) { return std::nullopt; }
  // A message: hands the file to the desktop's opener and returns at once, never running a
  // command built from the path. False when this presenter has no opener.
  virtual bool OpenDocument(const OpenDocumentRequest& /*request*/) { return false; }
};

// The current presenter, nullptr when none. SetPresenter returns the one it replaces.
Presenter* SetPresenter(Presenter* presenter);
Presenter* CurrentPresenter();

// A consistent copy of an open window's state; nullopt when the window is not open. Any thread.
std::optional<WindowSnapshot> Snapshot(WindowId id);

// Raw input from the presenter. Any thread, never blocks. Each call answers a ticket that
// WaitHandled can wait on; `queued` is false when the input was dropped (window closed or held).
struct InputTicket {
  bool queued = false;
  std::uint64_t queue = 0;  // the window thread's queue
  std::uint64_t seq = 0;    // position of the fact in that queue; 0 for a Mark
  std::uint64_t idle = 0;   // Mark: how many times the thread had started waiting
};

struct Input {
  enum class Scroll { Up, Down, PageUp, PageDown, Top, Bottom, Drag };

  // The user changed the screen text of an entry, spin or text box (no event yet).
  static InputTicket Edit(WindowId id, int control, std::string text);
  // Edit and leave: the text is taken at once (Accepted when it fits), the focus stays.
  static InputTicket Typed(WindowId id, int control, std::string text);
  // A key (rt/keys.h) pressed while `control` has the focus (0: whatever rt has focused).
  // `value` qualifies a mouse key: for kMouseLeftDouble on a list, the 1-based column whose
  // heading divider was double-clicked (0: a row). An alerted key's AlertKey carries it; a
  // divider double click that is not alerted does nothing.
  static InputTicket Key(WindowId id, int control, int key, int value = 0);
  // The user put the focus on `control` (clicked into it).
  static InputTicket Focus(WindowId id, int control);
  // A click on a button, check box, menu item or toolbar button.
  static InputTicket Click(WindowId id, int control);
  // A list row highlighted (1-based), by click or by the arrow keys.
  static InputTicket Row(WindowId id, int list, int row);
  // A list scrolled; `thumb` (0..100) for Drag.
  static InputTicket ScrollList(WindowId id, int list, Scroll how, int thumb = 0);
  // The list shows `rows` whole rows now (at its first showing and whenever its size or font
  // changes; rows >= 1). Becomes the list's field event Sized with Event::value = rows, queued
  // like a posted event: also for a held window, which gets it when it is released.
  static InputTicket ListRows(WindowId id, int list, int rows);
  // Item `item` (1-based) of the list's popup menu (ControlState::popup) chosen: the list's
  // Accepted with Event::value = item, when that item exists and is enabled.
  static InputTicket PopupChoice(WindowId id, int list, int item);
  // A tab of a sheet chosen (1-based index among the sheet's tabs).
  static InputTicket ChooseTab(WindowId id, int sheet, int index);
  // The window's close box.
  static InputTicket CloseBox(WindowId id);
  // The window was moved or resized to `rect` (dialog units).
  static InputTicket Geometry(WindowId id, Rect rect);
  static InputTicket Show(WindowId id, WindowShow show);
  // The window became (true) or stopped being (false) the active window.
  static InputTicket Activated(WindowId id, bool active);

  // One Timer event for the open window `id` (rt::TickTimer); not queued when the window has no
  // timer. Unlike the other reports it also waits for a held window, until it is released.
  static InputTicket Timer(WindowId id);

  // A ticket for "whatever the calling thread does next": WaitHandled on it returns once that
  // thread, after this call, has started waiting again (for input or a dialog's answer) or has
  // ended. A presenter takes one inside an answering dialog, to wait for the program to go on
  // after the answer.
  static InputTicket Mark();

  // Waits at most `timeout` until the window's thread has handled the input of `ticket` and is
  // waiting again (for input in Accept, or for the answer of a dialog), or has ended. True then;
  // false on time-out. For tests and the scripted presenter; a GUI never waits.
  static bool WaitHandled(const InputTicket& ticket, std::chrono::milliseconds timeout);

  // Waits at most `timeout` until the thread of window `id` has nothing left to do for it: it
  // waits (in Accept, or for a dialog's answer) and no input or event is queued for the window;
  // also true once the window is closed or its thread has ended. False on time-out.
  static bool WaitIdle(WindowId id, std::chrono::milliseconds timeout);

  // True while the thread of `ticket` is inside an answering dialog: from the moment rt calls the
  // presenter's dialog function until that function has returned.
  static bool InDialog(const InputTicket& ticket);
};

}  // namespace rt
