// The scripted presenter: drives the program's windows in tests, as a user would, without a
// display.
//
// A test creates one ScriptedPresenter (it installs itself as rt's presenter and uninstalls
// itself when destroyed), starts a procedure on a thread with Start(), then waits for its window,
// reads what the window shows, types, presses keys and buttons, picks rows and answers dialogs.
// What it reads is what rt told the presenter (the same notifications the real screen gets): a
// window is there from its first Accept on (rt/window.h), not from its Open.
//
// Every action returns once the window's thread has handled it and waits again (for input or for
// a dialog's answer), so a test reads the consequences right after the call. Every wait is
// bounded by the presenter's timeout (5 s unless set) and fails by throwing ScriptError with a
// message that names what it waited for and what there was instead; GoogleTest reports it as the
// test's failure.
//
// Keys a control acts on by itself come back from rt (Presenter::DeliverKey: a key pressed with
// Key() that no slot alerts, or one the program put into the input with Window::PressKey), and
// the presenter acts them out as the screen's widgets do: in a list Up/Down move the highlighted
// row (Input::Row) and scroll the page where the highlight would leave it, like PgUp/PgDn/Home/
// End (Input::ScrollList); in a spin Up/Down step its value by its step within its range
// (Input::Edit, taken like typed text when the spin is left); printable keys typed into an
// entry, spin or text box append to its text and Backspace takes the last letter (Input::Edit);
// caret keys change nothing; Space presses a focused button or check box. Escape pressed on a
// dialog with Key() is its close box unless alerted, as on the screen.
//
// Destroying the presenter ends the run: pending dialogs are answered with Cancel (or their
// default), every open window gets CloseDown, dialogs that still come are answered at once, and
// every runtime thread (rt::Start, whoever started it) is waited for (bounded by the timeout);
// then rt gets no presenter again. Threads still running after that get a presenter that answers
// everything at once, and a line on stderr names what was left.
//
// Thread use: the test thread calls the driver functions; the procedure threads call the
// rt::Presenter overrides. All of it is thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rt/presenter.h"

namespace view::scripted {

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScriptedPresenter;

// An input that rt refused: the text did not fit the control's picture.
struct Rejection {
  rt::WindowId window = 0;
  int control = 0;
  std::string text;
  std::string reason;
};

// A key that rt left to the widget (see rt::Presenter::DeliverKey), recorded whether or not
// the presenter acted it out.
struct DeliveredKey {
  rt::WindowId window = 0;
  int control = 0;
  int key = 0;
};

// One window as the test sees it. Controls are named by their labels ("?GLO:MES", any case).
class WindowDriver {
 public:
  WindowDriver(ScriptedPresenter& ui, rt::WindowId id) : ui_(&ui), id_(id) {}

  rt::WindowId id() const { return id_; }

  // ---- Reading (what the screen shows now).
  rt::WindowSnapshot Snapshot() const;
  std::string Caption() const;
  std::string Procedure() const;
  bool IsOpen() const;
  bool IsHeld() const;
  int Number(std::string_view label) const;          // ScriptError when there is no such control
  rt::ControlState Control(std::string_view label) const;
  std::string Text(std::string_view label) const;
  bool Hidden(std::string_view label) const;
  bool Disabled(std::string_view label) const;
  bool Checked(std::string_view label) const;
  rt::Color Color(std::string_view label) const;
  int SelectedRow(std::string_view label) const;
  std::vector<rt::ListRow> Rows(std::string_view label) const;
  int SelectedTab(std::string_view label) const;
  std::string Focused() const;                       // label of the focused control, "" none
  std::optional<Rejection> LastRejection() const;    // of this window

  // ---- Acting (each returns when the window's thread has handled it).
  WindowDriver& Focus(std::string_view label);                        // click into a control
  WindowDriver& Type(std::string_view label, std::string_view text);  // focus and type, stay
  WindowDriver& Enter(std::string_view label, std::string_view text); // focus, type, press Tab
  WindowDriver& TypeAndAccept(std::string_view label, std::string_view text);  // focus, type, leave in place
  WindowDriver& Key(int code);  // into the focused control (acted out when rt hands it back)
  WindowDriver& Press(std::string_view label);   // button, check box, menu item, toolbar button
  WindowDriver& Choose(std::string_view itemLabel) { return Press(itemLabel); }
  WindowDriver& SelectRow(std::string_view list, int row);
  WindowDriver& DoubleClickRow(std::string_view list, int row);
  WindowDriver& Scroll(std::string_view list, rt::Input::Scroll how, int thumb = 0);
  // The screen shows `rows` whole rows of the list (rt::Input::ListRows): the list's Sized.
  // Nothing reports it by itself here, so a browse keeps its default page until a test says so.
  WindowDriver& ListRows(std::string_view list, int rows);
  // A double click on the divider at the right of column `column`'s heading (1-based).
  WindowDriver& DoubleClickHeading(std::string_view list, int column);
  // A right click on the list and the popup item whose text is `item` ('&' optional) chosen.
  // ScriptError when the list has no popup menu, no such item, or the item is disabled.
  WindowDriver& ChoosePopup(std::string_view list, std::string_view item);
  WindowDriver& ChooseTab(std::string_view sheet, int index);
  WindowDriver& CloseBox();
  WindowDriver& Move(rt::Rect rect);
  // ScriptError, naming why, on a held window: it can be neither minimised nor maximised.
  WindowDriver& Show(rt::WindowShow show);
  WindowDriver& Activate(bool active);
  // One timer event (rt::TickTimer), returning once the window has handled it. With
  // rt::PauseTimers(true) a test decides when timers fire. ScriptError when the window has no
  // timer or is held.
  WindowDriver& Tick();

  // ---- Waiting.
  void WaitClosed() const;
  // Until `what` holds for the window's snapshot; `description` names it in the failure.
  void WaitUntil(const std::function<bool(const rt::WindowSnapshot&)>& what,
                 std::string_view description) const;
  void WaitText(std::string_view label, std::string_view text) const;

 private:
  const rt::ControlState& Find(const rt::WindowSnapshot& s, std::string_view label) const;
  int Usable(std::string_view label, bool focusable) const;  // checks visible/enabled/not held
  int Editable(std::string_view label) const;                // and an editable, writable kind
  void Settle(const rt::InputTicket& ticket, std::string_view what) const;

  ScriptedPresenter* ui_;
  rt::WindowId id_;
};

namespace detail {
struct Pending;

// What every dialog driver holds: the presenter that answers the dialog, and the dialog.
class DialogDriverBase {
 public:
  explicit DialogDriverBase(ScriptedPresenter& ui, std::shared_ptr<Pending> p) : ui_(&ui), p_(std::move(p)) {}

 protected:
  ScriptedPresenter* ui_;
  std::shared_ptr<Pending> p_;
};
}  // namespace detail

class MessageDriver : private detail::DialogDriverBase {
 public:
  using DialogDriverBase::DialogDriverBase;
  std::string Caption() const;
  std::string Text() const;  // lines joined with '\n'
  rt::Icon Icon() const;
  rt::Buttons Buttons() const;
  rt::Button Default() const;
  rt::DialogOrigin Origin() const;
  // Presses `button` (ScriptError when the box has no such button) and returns when the program
  // has gone on to wait again.
  void Press(rt::Button button);
  void PressDefault() { Press(Default()); }
};

class DateDriver : private detail::DialogDriverBase {
 public:
  using DialogDriverBase::DialogDriverBase;
  std::string Title() const;
  long StartDay() const;
  void Choose(long dayNumber);
  void Cancel();
};

class FolderDriver : private detail::DialogDriverBase {
 public:
  using DialogDriverBase::DialogDriverBase;
  std::string Title() const;
  std::string StartFolder() const;
  std::vector<rt::FileFilter> Filters() const;
  // Answers `path`. Like a native dialog may, it first makes `path` the current folder of the
  // process (when it exists), so tests see that the caller's folder is restored.
  void Choose(const std::string& path);
  void Cancel();
};

// A save-file dialog.
class SaveFileDriver : private detail::DialogDriverBase {
 public:
  using DialogDriverBase::DialogDriverBase;
  std::string Title() const;
  std::string StartPath() const;
  std::string Suffix() const;
  std::vector<rt::FileFilter> Filters() const;
  // Answers `path`. Like a native dialog may, it first makes the path's folder the current
  // folder of the process (when it exists), so tests see that the caller's folder is kept.
  void Choose(const std::string& path);
  void Cancel();
};

class PrinterSetupDriver : private detail::DialogDriverBase {
 public:
  using DialogDriverBase::DialogDriverBase;
  void Ok();
  void Cancel();
};

// A print preview or a print job: the pages as they were when the program handed them over.
class PagesDriver : private detail::DialogDriverBase {
 public:
  using DialogDriverBase::DialogDriverBase;
  bool IsPreview() const;
  std::string Title() const;                 // preview title or print job name
  std::vector<std::string> Files() const;
  std::vector<std::string> Pages() const;    // the files' contents (SVG text)
  // Preview: print all pages from it and leave it. Print job: let it print.
  void Print();
  // Preview: leave it without printing. Print job: cancel it.
  void Close();
  // Preview: what the program asked for (zoom, current-page printing, the place it opens at).
  rt::PreviewRequest Request() const;
  // Preview: print the page shown, `page` (1-based), alone, and leave it.
  void PrintPage(int page);
  // Preview: leave it without printing, its window having been moved to `at` (reported back to
  // the program as where it was left).
  void CloseAt(const rt::PreviewPlace& at);
};

class ScriptedPresenter final : public rt::Presenter {
 public:
  explicit ScriptedPresenter(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~ScriptedPresenter() override;
  ScriptedPresenter(const ScriptedPresenter&) = delete;
  ScriptedPresenter& operator=(const ScriptedPresenter&) = delete;

  void SetTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds Timeout() const;

  // Starts `procedure` on a new rt thread (rt::Start). ScriptError when no thread could be
  // started.
  int Start(std::function<void()> procedure, std::size_t stack = 0);
  // Waits for thread `number` to end: any runtime thread, also one the program started itself or
  // has yet to start; ScriptError on time-out (and at once for 0 or the caller's own number).
  void WaitThreadEnd(int number);

  // The newest open window of that procedure / with that caption, waiting for it to be shown
  // (rt shows a window at its first Accept) and for its thread to wait again, so that what its
  // first events did (the OpenWindow handler) is on the screen.
  WindowDriver WaitProcedure(std::string_view procedure);
  WindowDriver WaitCaption(std::string_view caption);
  std::vector<WindowDriver> OpenWindows() const;
  std::string DescribeWindows() const;  // for failure messages

  // The oldest unanswered dialog of each kind, waiting for it to come.
  MessageDriver WaitMessage();
  DateDriver WaitDatePicker();
  FolderDriver WaitFolderChooser();
  SaveFileDriver WaitSaveFile();
  PrinterSetupDriver WaitPrinterSetup();
  PagesDriver WaitPreview();
  PagesDriver WaitPrint();
  // True when an unanswered dialog of any kind is up.
  bool DialogPending() const;

  std::vector<Rejection> Rejections() const;
  std::vector<DeliveredKey> DeliveredKeys() const;
  std::vector<rt::MessageRequest> MessagesShown() const;  // every message box so far, in order
  // Every file handed to the desktop's opener so far, in order (nothing is opened here).
  std::vector<std::string> OpenedDocuments() const;

  // ---- rt::Presenter (called by rt on procedure threads).
  void WindowOpened(const rt::WindowSnapshot& snapshot) override;
  void WindowUpdated(const rt::WindowUpdate& update) override;
  void WindowClosed(rt::WindowId id) override;
  void InputRejected(rt::WindowId id, int control, const std::string& text,
                     const std::string& reason) override;
  void DeliverKey(rt::WindowId id, int control, int key) override;
  rt::Button ShowMessage(const rt::MessageRequest& request) override;
  std::optional<long> PickDate(const rt::DateRequest& request) override;
  std::optional<std::string> ChooseFolder(const rt::FolderRequest& request) override;
  bool PrinterSetup(const rt::PrinterSetupRequest& request) override;
  rt::PreviewResult Preview(const rt::PreviewRequest& request) override;
  bool Print(const rt::PrintRequest& request) override;
  std::optional<std::string> ChooseSaveFile(const rt::SaveFileRequest& request) override;
  bool OpenDocument(const rt::OpenDocumentRequest& request) override;

 private:
  friend class WindowDriver;
  friend class MessageDriver;
  friend class DateDriver;
  friend class FolderDriver;
  friend class SaveFileDriver;
  friend class PrinterSetupDriver;
  friend class PagesDriver;

  struct Mirror {
    rt::WindowSnapshot snapshot;
    bool open = true;
    std::uint64_t order = 0;
  };

  // Waits until `found` (called under the lock) gives a value; ScriptError with `what` otherwise.
  template <class T>
  T WaitFor(const std::function<std::optional<T>()>& found, const std::string& what) const;
  std::shared_ptr<detail::Pending> WaitDialog(int kind, const std::string& what);
  void Block(const std::shared_ptr<detail::Pending>& p);
  void Answer(const std::shared_ptr<detail::Pending>& p, const std::function<void(detail::Pending&)>& set);
  void WaitDialogShown(const rt::InputTicket& ticket);
  std::string DescribeLocked() const;
  void Settled(rt::WindowId id, const std::string& what);  // ScriptError when it does not settle
  // Acting out the keys rt hands back (DeliverKey); called under m_, the result runs after it.
  std::function<void()> ActOut(const rt::WindowSnapshot& s, int control, int key);
  std::string EditBase(const rt::WindowSnapshot& s, int control) const;
  std::function<void()> EditAct(const rt::WindowSnapshot& s, int control, std::string text);
  static std::string StepSpin(const rt::ControlState& c, const std::string& text, int direction);
  static char PrintableOf(int key);
  std::optional<rt::WindowSnapshot> MirrorOf(rt::WindowId id) const;
  void AnswerAllCancelled();

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::chrono::milliseconds timeout_;
  std::map<rt::WindowId, Mirror> windows_;
  std::uint64_t openOrder_ = 0;
  std::deque<std::shared_ptr<detail::Pending>> dialogs_;
  std::vector<Rejection> rejections_;
  std::vector<DeliveredKey> keys_;
  std::vector<rt::MessageRequest> messages_;
  std::vector<std::string> opened_;
  std::vector<int> threads_;
  struct Acted {
    std::string text;        // the text last reported for the control by acting out a key
    std::uint64_t version;   // the window's version when it was reported
  };
  std::map<std::pair<rt::WindowId, int>, Acted> acted_;
  bool shuttingDown_ = false;
  rt::Presenter* previous_ = nullptr;
};

}  // namespace view::scripted
