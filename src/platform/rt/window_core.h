// Inside of the window runtime, shared by the window_*.cpp files, window.cpp, presenter.cpp and
// messagebox.cpp only. Nothing outside src/platform/rt includes this header.
//
// Where things live: window_registry.cpp (the process-wide registry of open windows, the
// threads' queues, dialogs, the timer clock, the end-of-thread close), window_focus.cpp (tab
// order and focus moves), window_input.cpp (raw input made into events, taking and displaying
// bound controls), window_setters.cpp (declaration and property setters), window.cpp (showing,
// the event loop and the other operations).
//
// Locking: a ThreadQueue's mutex guards its items and its waiting/dialog flags; a WindowCore's
// mutex guards its props and controls against readers on other threads (Snapshot). Only the
// owner thread writes a core's state, so the owner reads it without locking. No code holds both
// mutexes at once, and neither is held while the presenter is called.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/rt/presenter.h"
#include "platform/rt/window.h"

namespace rt::detail {

struct RawInput {
  enum class Kind { Edit, Typed, Key, PressKey, Focus, Click, Row, Scroll, ChooseTab, CloseBox, Geometry, Show, Activated, Popup };
  Kind kind = Kind::Key;
  int control = 0;
  int key = 0;      // Key, PressKey
  int value = 0;    // Row: row; ChooseTab: index; Scroll: thumb; Key: heading column; Popup: item
  Input::Scroll scroll = Input::Scroll::Up;
  std::string text;
  Rect rect;
  WindowShow show = WindowShow::Normal;
  bool flag = false;  // Activated
};

struct QueueItem {
  std::uint64_t seq = 0;
  WindowId window = 0;
  bool isEvent = false;
  Event event;
  RawInput raw;
};

struct WindowCore;

// The input queue of one thread: events and raw input for every window of that thread.
struct ThreadQueue {
  explicit ThreadQueue(std::uint64_t id) : id(id) {}
  const std::uint64_t id;
  std::mutex m;
  std::condition_variable cv;
  std::deque<QueueItem> items;
  std::uint64_t nextSeq = 1;
  bool waiting = false;   // the owner is blocked in Accept with nothing to handle
  int inDialog = 0;       // the owner is blocked in an answering dialog
  std::uint64_t idleCount = 0;  // how many times the owner started waiting (Accept or dialog)
  bool ended = false;     // the owner thread has ended
  // Windows of the thread that still had events made from raw input but not handed out when the
  // owner started waiting (events of held windows); read by rt::WindowsSettled.
  std::vector<WindowId> readyWindows;
  std::vector<WindowCore*> stack;  // open windows of the thread, innermost last; owner only
  std::vector<WindowId> live;      // windows of the thread declared and not yet closed; owner only
};

// The calling thread's queue, created on first use.
std::shared_ptr<ThreadQueue> ThisThreadQueue();
std::shared_ptr<ThreadQueue> FindQueue(std::uint64_t id);

// Queues an item; answers its sequence number.
std::uint64_t PushItem(ThreadQueue& q, QueueItem item);

struct WindowCore {
  enum class Phase { Declared, Open, Closed };

  WindowCore(WindowKind kind, std::string procedure, std::string caption);

  // ---- state (written by the owner under `m`)
  std::mutex m;
  WindowProps props;
  std::vector<ControlState> controls;
  std::uint64_t version = 0;

  // ---- owner-only
  std::vector<Binding> bindings;
  std::vector<Value> checkOn, checkOff;
  std::vector<char> pending;  // the user edited the control's text since it was last taken/shown
  std::vector<char> dirty;
  bool windowDirty = false;
  std::deque<Event> ready;    // events made from raw input, handed out before the queue
  Event current;
  bool heldByInner = false;
  int dialogDepth = 0;
  std::uint64_t focusGiven = 0;  // Select() calls by the program
  std::atomic<bool> shown{false};  // the presenter got WindowOpened
  std::chrono::steady_clock::time_point nextTick;
  std::shared_ptr<ThreadQueue> queue;
  std::atomic<Phase> phase{Phase::Declared};
  std::atomic<bool> held{false};

  bool IsOpen() const { return phase.load() == Phase::Open; }
  bool Exists(int c) const { return c >= 1 && c <= static_cast<int>(controls.size()); }
  ControlState& C(int c) { return controls[static_cast<std::size_t>(c - 1)]; }
  const ControlState& C(int c) const { return controls[static_cast<std::size_t>(c - 1)]; }

  template <class F>
  void Change(int c, F&& f) {
    if (!Exists(c)) return;
    {
      std::lock_guard<std::mutex> lock(m);
      f(C(c));
    }
    dirty[static_cast<std::size_t>(c - 1)] = 1;
  }
  template <class F>
  void ChangeProps(F&& f) {
    {
      std::lock_guard<std::mutex> lock(m);
      f(props);
    }
    windowDirty = true;
  }

  // Shows the window through the presenter (WindowOpened with the current state), after the
  // thread's outer windows; nothing when it is shown already or not open.
  void Show();
  // Sends pending changes to the presenter (none before the window is shown: they are part of
  // the snapshot that shows it).
  void Flush();
  WindowSnapshot MakeSnapshot();  // takes `m`

  // Focus and tab order.
  bool Reachable(int c) const;
  int Next(int from) const;
  int Prev(int from) const;
  int SelectedTabControl(int sheet) const;
  std::vector<int> TabsOf(int sheet) const;
  bool Inside(int c, int container) const;
  void SetFocusQuiet(int c);
  void FixFocus();

  // Input semantics.
  enum class Take { None, Accepted, Rejected };
  Take TakeEdit(int c, bool force);
  bool MoveFocus(int to);
  void Translate(const RawInput& raw);
  void HandleKey(int control, int key, int value = 0);  // `control` 0: the focused one
  void DisplayControl(int c);
  void RefreshHeld();
  void RestartTimer();
};

std::shared_ptr<WindowCore> FindOpen(WindowId id);
// The open windows, in opening order.
std::vector<std::shared_ptr<WindowCore>> OpenCores();
void AddOpen(std::shared_ptr<WindowCore> core);
void RemoveOpen(const WindowCore* core);

// Closes an open or declared window (Window::Close); owner thread.
void CloseCore(WindowCore& core);

// The test clock (rt::PauseTimers).
bool TimersPaused();

// Pictures of bound controls.
std::string FormatFor(const ControlState& c, const Value& v);
std::variant<Value, std::string> DeformatFor(const ControlState& c, std::string_view text);

// The calling thread's innermost open window, or nullptr.
WindowCore* TopWindow();

// Holds (true) or releases (false) the calling thread's innermost window around a dialog, and
// marks the thread as waiting for a dialog's answer.
void EnterDialog();
void LeaveDialog();
DialogOrigin CurrentOrigin();

}  // namespace rt::detail
