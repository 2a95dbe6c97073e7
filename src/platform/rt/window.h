// Windows: a declaration plus its state, the event loop of a window procedure, focus, alerted
// keys, timers and modality. No pixels: a presenter (rt/presenter.h) shows the window.
//
// Threads. A Window belongs to the thread that constructs it; every member function below must
// be called on that thread, except where a function says "any thread". The presenter's input
// (rt::Input, rt/presenter.h) reaches the window through its thread's queue and is turned into
// events on the window's own thread, inside Accept(), because accepting an entry writes into the
// record buffers of that thread.
//
// Modality. A thread's windows nest: a window opened while another window of the same thread is
// open holds that outer window until it closes. A held window gets no input events and no timer
// events (the presenter shows it disabled); events posted to it wait until it is released.
// Windows of other threads are never held by it.
//
// Input semantics (what Accept makes of the presenter's raw input):
//  - A key pressed in the focused control is looked up in that control's alert slots, then in the
//    window's: when found it becomes an AlertKey event (control 0 for a window slot) and nothing
//    else happens. Otherwise Tab / Shift+Tab move the focus to the next / previous tab stop;
//    Enter presses a focused button, else the window's default button, else takes the focused
//    entry; any other key is handed back to the presenter (Presenter::DeliverKey) for the
//    control's own action: caret moves, typing, spin arrows, list rows.
//  - Leaving an edited entry, spin or text (by Tab, by clicking elsewhere, by Enter) takes it:
//    the typed text is deformatted through the control's picture and written to its variable,
//    the control shows the value formatted again, and an Accepted event follows. When the text
//    does not fit the picture (or, in a spin with a range, does not read as a number inside the
//    range, whatever the picture), the text stays as typed, the variable is unchanged, no Accepted
//    event is generated, the focus stays on the control and the presenter is told
//    (Presenter::InputRejected: it beeps and shows the reason).
//  - A click on a button or check box first moves the focus to it (taking the entry being left);
//    when that entry refuses its text the focus stays there but the click still counts, so a
//    Cancel button always works. A button or menu item click gives Accepted; a check box click
//    flips its variable between its true and false values and gives Accepted; a list row chosen
//    updates the highlighted row (and the list's variable, the row number, when bound) and gives
//    NewSelection; a double click on a list that has not alerted it gives Accepted; a tab chosen
//    gives NewSelection of the sheet (and moves the focus into it when the focus was on a page
//    that is no longer shown).
//  - Hiding or disabling the focused control (or its container) moves the focus to the next tab
//    stop. Select() on a control that cannot hold the focus (a prompt) selects the tab stop after
//    it.
//  - A list's popup item chosen (Input::PopupChoice) gives the list's Accepted with the item's
//    number in Event::value; the presenter's report of the rows a list shows (Input::ListRows)
//    gives the list's Sized with that number, also for a held window once it is released.
//  - The close box gives CloseWindow; geometry changes give Moved / Sized / Maximized /
//    Iconized / Restored; activation gives GainFocus / LoseFocus.
//  - A focus change, by the user or by Select(), gives Selected for the control that got it; a
//    Select() by the program overrides the Selected events not yet handed out (see Select).
//  - A held window takes no input at all: it can be neither minimised nor maximised, nor moved
//    by the user (Input::Show and Input::Geometry for it are dropped like any other input).
//
// Showing: a window appears on the screen only when its set-up is done (see Open()).
//
// Tab order: declaration order over the visible, enabled, focusable controls (rt/control.h
// IsFocusable), skipping controls inside a hidden or disabled container and inside tabs of a
// sheet other than its selected tab; it wraps around.
//
// Close-down: closing the application frame (WindowKind::Frame) posts CloseDown to every other
// open window of every thread; CloseDownAll() does the same on request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/binding.h"
#include "platform/rt/control.h"
#include "platform/rt/event.h"
#include "platform/rt/value.h"

namespace rt {

// Identifies a window for the life of the process; never reused. 0 is no window.
using WindowId = std::uint64_t;

enum class WindowKind {
  Frame,     // the application frame: menu, toolbar, MDI area, wallpaper
  MdiChild,  // a window inside the frame's MDI area
  Dialog,    // a window of its own
  Splash,    // a window without caption or border
};

enum class WindowShow { Normal, Maximized, Minimized };

// The mouse pointer over a window: Wait while the window is busy and takes its time.
enum class Cursor { Normal, Wait };

struct WindowProps {
  WindowId id = 0;
  WindowKind kind = WindowKind::Dialog;
  std::string procedure;      // the procedure that opened it: "cargames", "expfarmacia:Ficha1"
  std::string caption;        // UTF-8
  std::string icon;           // "logo.ico"
  std::string wallpaper;      // frames: the picture behind the MDI area ("LOGO2.gif")
  Font font;
  Rect rect;                  // dialog units; 0 width/height: natural size
  WindowShow show = WindowShow::Normal;
  bool resizable = false;
  int minWidth = 0;           // dialog units; the user cannot make the window smaller (0: no limit)
  int minHeight = 0;
  Cursor cursor = Cursor::Normal;
  int timer = 0;              // hundredths of a second between timer events; 0 off
  AlertSlots alerts;          // keys alerted on the window itself
  int firstField = 0;         // control focused when the window opens (0: first tab stop)
  int focus = 0;              // the control that has the focus, 0 none
  int ownerThread = 0;        // rt::ThreadNumber() of the owner (0 for a thread rt did not start)
  WindowId over = 0;          // the window of the same thread that this one holds, 0 none
  bool held = false;          // an inner window of the same thread is open
  bool open = false;
  int response = 0;           // the window's answer, kept for the procedure (1 completed, 2 cancelled)
  bool operator==(const WindowProps&) const = default;
};

class Window;

// Sugar for declaring and changing one control: every setter forwards to the Window's setter of
// the same name and returns *this, so declarations read as one line per control.
class ControlRef {
 public:
  ControlRef(Window& window, int number) : window_(&window), number_(number) {}
  int number() const { return number_; }
  operator int() const { return number_; }  // NOLINT: a control is its number

  ControlRef& Text(std::string text);
  ControlRef& Picture(std::string picture);
  ControlRef& Bind(Binding binding);
  ControlRef& Parent(int parent);
  ControlRef& Hide(bool hidden = true);
  ControlRef& Disable(bool disabled = true);
  ControlRef& ReadOnly(bool readOnly = true);
  ControlRef& UpperCase(bool on = true);
  ControlRef& Color(rt::Color color);
  ControlRef& Font(rt::Font font);
  ControlRef& At(Rect rect);
  ControlRef& Align(rt::Align align);
  ControlRef& Icon(std::string icon);
  ControlRef& Image(std::string image);
  ControlRef& Tip(std::string tip);
  ControlRef& Message(std::string message);
  ControlRef& Default(bool isDefault = true);
  ControlRef& Boxed(bool boxed = true);
  ControlRef& Range(double low, double high);
  ControlRef& Step(double step);
  ControlRef& CheckValues(Value on, Value off);
  ControlRef& ArrowNavigation(bool on = true);
  ControlRef& Column(ListColumn column);
  ControlRef& Alert(int slot, int key);

 private:
  Window* window_;
  int number_;
};

namespace detail {
struct WindowCore;
}

class Window {
 public:
  Window(WindowKind kind, std::string procedure, std::string caption);
  ~Window();  // closes the window when still open
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // ---- Declaration: controls get numbers 1, 2, 3 ... in the order they are added. Controls are
  // added before Open(); adding one to an open window is a programming error (std::logic_error).
  ControlRef Add(ControlKind kind, std::string label, std::string text = {});
  ControlRef Prompt(std::string label, std::string text) { return Add(ControlKind::Prompt, std::move(label), std::move(text)); }
  ControlRef StringControl(std::string label, std::string text) { return Add(ControlKind::String, std::move(label), std::move(text)); }
  ControlRef Entry(std::string label, std::string picture, Binding binding);
  ControlRef Spin(std::string label, std::string picture, Binding binding, double low, double high);
  ControlRef Check(std::string label, std::string text, Binding binding);
  ControlRef Button(std::string label, std::string text) { return Add(ControlKind::Button, std::move(label), std::move(text)); }
  ControlRef List(std::string label) { return Add(ControlKind::List, std::move(label)); }
  ControlRef Sheet(std::string label) { return Add(ControlKind::Sheet, std::move(label)); }
  ControlRef TabPage(std::string label, std::string text, int sheet);
  ControlRef Group(std::string label, std::string text) { return Add(ControlKind::Group, std::move(label), std::move(text)); }
  ControlRef TextBox(std::string label, Binding binding);
  ControlRef Progress(std::string label, double low, double high);
  ControlRef ImageControl(std::string label, std::string image);
  ControlRef MenuBar(std::string label) { return Add(ControlKind::MenuBar, std::move(label)); }
  ControlRef Menu(std::string label, std::string text, int parent);
  ControlRef Item(std::string label, std::string text, int menu);
  ControlRef Separator(std::string label, int menu);
  ControlRef Toolbar(std::string label) { return Add(ControlKind::Toolbar, std::move(label)); }

  // ---- Looking at the declaration and state (this thread; the references stay valid until the
  // window is destroyed, their contents change with the state).
  WindowId Id() const;
  const WindowProps& Props() const;
  int Count() const;                         // controls: numbers 1..Count()
  bool Exists(int control) const;
  const ControlState& Control(int control) const;  // std::out_of_range for a number not declared
  int Find(std::string_view label) const;    // control number by label, case-insensitive; 0 none
  ControlRef Ref(int control) { return ControlRef(*this, control); }
  bool IsOpen() const;
  bool IsHeld() const;
  // True once the presenter shows the window (see Open()).
  bool IsShown() const;
  // How many times the program has called Select() on this window (every call counts, also one
  // that found nothing to focus); the user's focus moves never count. Compared before and after
  // a handler, it tells that the handler gave the focus.
  std::uint64_t FocusGiven() const;
  int Focus() const;
  const Event& Current() const;              // the event Accept returned last
  bool HasBinding(int control) const;

  // ---- Control properties. Unknown control numbers are ignored, as the platform does (a
  // navigator walks every number from first to last). Changes reach the presenter when the
  // window next waits for input (Accept), opens a dialog, or on Display().
  void SetText(int control, std::string text);
  void SetPicture(int control, std::string picture);
  void SetBinding(int control, Binding binding);
  void SetParent(int control, int parent);
  void SetHidden(int control, bool hidden);
  void Hide(int control) { SetHidden(control, true); }
  void Unhide(int control) { SetHidden(control, false); }
  void SetDisabled(int control, bool disabled);
  void Disable(int control) { SetDisabled(control, true); }
  void Enable(int control) { SetDisabled(control, false); }
  void SetReadOnly(int control, bool readOnly);
  void SetUpperCase(int control, bool on);
  void SetColor(int control, Color color);
  void SetBackground(int control, Color color);
  void SetFont(int control, rt::Font font);
  void SetRect(int control, Rect rect);
  void SetAlign(int control, rt::Align align);
  void SetIcon(int control, std::string icon);
  void SetImage(int control, std::string image);
  void SetTip(int control, std::string tip);
  void SetMessage(int control, std::string message);
  void SetDefault(int control, bool isDefault);
  void SetBoxed(int control, bool boxed);
  void SetRange(int control, double low, double high);
  void SetStep(int control, double step);
  void SetCheckValues(int control, Value on, Value off);
  void SetChecked(int control, bool checked);  // check boxes (writes the variable) and items
  void SetProgress(int control, double value);
  void SetArrowNavigation(int control, bool on);
  void SetAlert(int control, int slot, int key);  // slot 1..255; key 0 clears it
  void ClearAlerts(int control);
  // Lists.
  void SetColumns(int control, std::vector<ListColumn> columns);
  void AddColumn(int control, ListColumn column);
  void SetRows(int control, std::vector<ListRow> rows);
  void SetSelectedRow(int control, int row);       // 0 none; writes the list's variable
  void SetScrollThumb(int control, int position);  // 0..100
  void SetVerticalScroll(int control, bool on);
  void SetPopup(int control, std::vector<PopupItem> items);  // the list's popup menu; {} none
  // Sheets.
  void SetSelectedTab(int sheet, int index);        // 1-based among the sheet's tabs
  int SelectedTab(int sheet) const;
  std::vector<int> TabsOf(int sheet) const;         // the sheet's tab controls, in order

  // ---- Window properties.
  void SetCaption(std::string caption);
  void SetWindowIcon(std::string icon);
  void SetWallpaper(std::string picture);
  void SetWindowFont(rt::Font font);
  void SetWindowRect(Rect rect);
  void SetShow(WindowShow show);
  void SetResizable(bool resizable);
  void SetMinSize(int width, int height);           // dialog units; 0 no limit
  void SetCursor(rt::Cursor cursor);
  void SetTimer(int hundredths);                    // 0 stops it
  void SetWindowAlert(int slot, int key);
  void ClearWindowAlerts();
  void SetFirstField(int control);
  void SetResponse(int response);

  // ---- Operations.
  // Opens the window: displays every bound control, holds the thread's current window, focuses
  // the first field and queues OpenWindow. The presenter does not see it yet: the window is shown
  // (Presenter::WindowOpened with its state at that moment) at its first Accept, or earlier when
  // it must be on the screen: when an inner window of its thread is shown (the outer windows
  // first) or when an answering dialog is asked on its thread (the box has its window behind
  // it). So what the set-up does between Open and the first Accept (the window's restored place,
  // its alerted keys) is what appears, and the presenter gets no WindowUpdated before
  // WindowOpened. Opening twice is a programming error (std::logic_error).
  void Open();

  // Shows the window when it is not shown yet (see Open), then waits for the next event of this
  // window and stores it in `event`. Returns false, without waiting, once the window is closed.
  // Called on a window that an inner window of its own thread holds, it throws std::logic_error
  // at once (only the innermost window of a thread can wait: nothing would ever release it).
  // Raw input is turned into events here (see the header comment); timer events come every
  // Props().timer hundredths while the window is not held and timers are not paused (they never
  // pile up).
  bool Accept(Event& event);

  // Queues an event for this window. Any thread (while the Window object lives; from other
  // threads prefer rt::PostTo with the window's id).
  void Post(Event event);
  void Post(EventKind kind, int control = 0) { Post(Event{kind, control, 0, 0, {}}); }

  // Formats the bound variable of `control` (0: of every bound control) into its screen text,
  // replacing whatever the user had typed there, and sends the window's changes to the presenter.
  void Display(int control = 0);

  // Takes what the user typed into `control` (0: every edited control) into its variable,
  // through its picture, without events. False when some text did not fit (that one keeps its
  // text and its variable its value).
  bool Update(int control = 0);

  // Gives the focus to `control` (a control that cannot hold the focus passes it to the tab stop
  // after it; nothing happens when there is none) and makes its Selected the next event the loop
  // gets (after the window's OpenWindow, when that is still to come). Selected events of this window still queued or made but not yet handed out are
  // dropped: the focus has gone elsewhere since, so a handler that gives the focus wins over the
  // user's earlier move. Counts in FocusGiven().
  void Select(int control);

  // Puts `code` into this window's input as if the user had pressed it in the focused control:
  // it goes through the alert slots and the key handling above, after the input already queued.
  void PressKey(int code);

  // The tab stop after / before `control` in tab order (wrapping), or 0 when there is none.
  int NextTabStop(int control) const;
  int PrevTabStop(int control) const;

  // Closes the window: the presenter removes it (a window never shown was never on the screen
  // and the presenter hears nothing of it), the outer window of the thread is released, pending
  // events are dropped, Accept answers false from now on. Closing a frame posts CloseDown to
  // every other open window. Closing twice does nothing. The windows a thread leaves open when
  // its procedure ends are closed by its end-of-thread step (rt/thread.h, kHookOrderWindows),
  // innermost first.
  void Close();

 private:
  friend class ControlRef;
  std::shared_ptr<detail::WindowCore> core_;
};

// ---- Any thread.

// Queues `event` for the open window `id`. False when there is no such open window.
bool PostTo(WindowId id, Event event);

// Posts CloseDown to every open window of every thread except `except`. Returns how many.
int CloseDownAll(WindowId except = 0);

// Ids of the windows open now, in the order they were opened.
std::vector<WindowId> OpenWindows();

// True when every open window other than `except` has nothing left to handle: no event or raw
// input is queued for it, and the thread that owns it waits in Accept (it runs no handler and
// answers no dialog). The calling thread's own windows count only by what is queued for them
// (the caller is busy asking). Windows of a thread that has ended count as settled. A frame
// that is closing down uses it to wait until the other windows have handled their CloseDown;
// the answer is a snapshot: a window may get new input right after.
bool WindowsSettled(WindowId except = 0);

// The clock of the timers, for tests. While paused, no window gets Timer events from elapsed
// time; TickTimer queues one Timer event for the open window `id` when it has a timer (false
// otherwise: no such open window, or its timer is off). A tick for a held window waits until it
// is released, like any posted event.
void PauseTimers(bool paused);
bool TickTimer(WindowId id);

// The program's icon as a whole ("logo.ico"): what the desktop shows for the program and what
// windows without an icon of their own show. Empty until set. The presenter is told of a change.
void SetApplicationIcon(std::string icon);
std::string ApplicationIcon();

}  // namespace rt
