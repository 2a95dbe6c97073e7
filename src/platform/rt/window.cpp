// Windows: showing a window, its event loop and the operations on it (rt/window.h). The
// registry and the queues are in window_registry.cpp, focus and tab order in window_focus.cpp,
// input translation in window_input.cpp, declaration and setters in window_setters.cpp.
#include "platform/rt/window.h"

#include <algorithm>
#include <stdexcept>

#include "platform/rt/text.h"
#include "platform/rt/thread.h"
#include "platform/rt/window_core.h"

namespace rt {
namespace detail {

// Props, controls and version are copied under a single hold of m, the lock under which Flush
// raises version. The presenter gets its own copy and needs no lock to read it.
WindowSnapshot WindowCore::MakeSnapshot() {
  std::lock_guard<std::mutex> lock(m);
  return WindowSnapshot{props, controls, version};
}

// Does nothing for a window already shown, which is what ends the recursion. With A, B and C on
// the stack, showing C shows A, then B (whose own walk finds A done and stops at itself), then C.
void WindowCore::Show() {
  if (!IsOpen() || shown.load()) return;
  // The thread's outer windows first: a window never appears without the windows behind it.
  for (WindowCore* outer : queue->stack) {
    if (outer == this) break;
    outer->Show();
  }
  shown.store(true);
  // The snapshot below carries every control, so marks left from before would only make the next
  // Flush send the same state again.
  std::fill(dirty.begin(), dirty.end(), 0);
  windowDirty = false;
  if (Presenter* p = CurrentPresenter()) p->WindowOpened(MakeSnapshot());
}

// Sends the changes since the last Flush or Show as one update: the window properties in full, but
// only the controls marked dirty. Before the window is shown the marks just stay, and Show clears
// them.
void WindowCore::Flush() {
  if (!IsOpen() || !shown.load()) return;
  const bool anyControl = std::find(dirty.begin(), dirty.end(), 1) != dirty.end();
  if (!anyControl && !windowDirty) return;
  WindowUpdate update;
  {
    std::lock_guard<std::mutex> lock(m);
    // Raised only when there is something to send, so consecutive updates carry consecutive
    // numbers, continuing from the version in the snapshot.
    ++version;
    update.version = version;
    update.window = props;
    for (std::size_t i = 0; i < controls.size(); ++i)
      if (dirty[i]) update.controls.push_back(controls[i]);
  }
  std::fill(dirty.begin(), dirty.end(), 0);
  windowDirty = false;
  // Called after m is released, so the presenter never runs under the window's lock.
  if (Presenter* p = CurrentPresenter()) p->WindowUpdated(update);
}

// Held has two independent causes, an inner window and open dialogs. Closing a dialog while an
// inner window remains therefore changes nothing here.
void WindowCore::RefreshHeld() {
  const bool h = heldByInner || dialogDepth > 0;
  if (h == props.held) return;
  ChangeProps([&](WindowProps& p) { p.held = h; });
  held.store(h);
  // A full period starts on release; otherwise a tick that fell due while the window was held
  // would fire at once.
  if (!h) RestartTimer();
}

void WindowCore::RestartTimer() {
  // The timer property counts hundredths of a second: 50 gives 500 ms. Counting from now means
  // late ticks do not pile up.
  nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * props.timer);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Window

using detail::WindowCore;

Window::Window(WindowKind kind, std::string procedure, std::string caption)
    : core_(std::make_shared<WindowCore>(kind, std::move(procedure), std::move(caption))) {}

// Close also runs here after an explicit Close, or for a window never opened, so CloseCore has to
// accept both.
Window::~Window() { Close(); }

WindowId Window::Id() const { return core_->props.id; }
const WindowProps& Window::Props() const { return core_->props; }
int Window::Count() const { return static_cast<int>(core_->controls.size()); }
bool Window::Exists(int control) const { return core_->Exists(control); }
const ControlState& Window::Control(int control) const {
  if (!core_->Exists(control)) throw std::out_of_range("no control " + std::to_string(control));
  return core_->C(control);
}
// Labels match without regard to ASCII case, and the first match wins. Control numbers start at 1,
// so 0 can mean not found.
int Window::Find(std::string_view label) const {
  for (const ControlState& s : core_->controls)
    if (EqualsNoCase(s.label, label)) return s.number;
  return 0;
}
bool Window::IsOpen() const { return core_->IsOpen(); }
bool Window::IsHeld() const { return core_->props.held; }
bool Window::IsShown() const { return core_->shown.load(); }
std::uint64_t Window::FocusGiven() const { return core_->focusGiven; }
int Window::Focus() const { return core_->props.focus; }
const Event& Window::Current() const { return core_->current; }
bool Window::HasBinding(int control) const {
  return core_->Exists(control) && core_->bindings[static_cast<std::size_t>(control - 1)] != nullptr;
}

// ---- operations

void Window::Open() {
  WindowCore& core = *core_;
  // A closed window has left Declared too, so it cannot be opened again.
  if (core.phase.load() != WindowCore::Phase::Declared)
    throw std::logic_error("window opened twice: " + core.props.procedure);
  // Open, Show and Accept use the queue's stack without taking its mutex, which ties a window to
  // the thread owning that queue.
  if (core.queue != detail::ThisThreadQueue())
    throw std::logic_error("a window is opened on the thread that declared it: " + core.props.procedure);
  auto& stack = core.queue->stack;
  WindowCore* outer = stack.empty() ? nullptr : stack.back();

  for (int c = 1; c <= Count(); ++c) core.DisplayControl(c);
  int focus = 0;
  const int first = core.props.firstField;
  // If firstField is 3 and control 3 cannot be reached, the search goes on from 3. Should that
  // give 0, it starts over from the beginning, and if that gives 0 as well the window opens
  // without focus.
  if (first != 0) focus = core.Reachable(first) ? first : core.Next(first);
  if (focus == 0) focus = core.Next(0);
  core.ChangeProps([&](WindowProps& p) {
    p.focus = focus;
    p.ownerThread = ThreadNumber();
    p.over = outer ? outer->props.id : 0;
    p.open = true;
    p.held = false;
  });
  core.phase.store(WindowCore::Phase::Open);
  std::fill(core.dirty.begin(), core.dirty.end(), 0);
  core.windowDirty = false;
  // Put at the front so that the program sees OpenWindow before anything else in ready.
  core.ready.push_front(Event::Window(EventKind::OpenWindow));
  core.RestartTimer();

  detail::AddOpen(core_);
  if (outer) {
    outer->heldByInner = true;
    outer->RefreshHeld();
    outer->Flush();
  }
  // From here on this window is the innermost one, which Accept tests through the back of the
  // stack.
  stack.push_back(&core);
  // Shown at the first Accept (or when a dialog or an inner window needs it on the screen), so
  // that what the set-up does in between (its restored place, its alerted keys) is part of what
  // appears.
}

// Hands out one event per call, looking first in ready, then in the thread's queue, then at the
// timer; with none of them it flushes and sleeps. Returns false once the window is closed, which
// ends the caller's event loop.
bool Window::Accept(Event& event) {
  WindowCore& core = *core_;
  detail::ThreadQueue& q = *core.queue;
  using Clock = std::chrono::steady_clock;
  if (!core.IsOpen()) return false;
  // Only the thread's innermost window can wait: nothing would ever release a held one.
  if (core.heldByInner)
    throw std::logic_error("Accept on a window held by an inner window of its own thread: " + core.props.procedure);
  core.Show();
  for (;;) {
    if (!core.IsOpen()) return false;
    const bool active = !q.stack.empty() && q.stack.back() == &core && core.dialogDepth == 0;
    if (active) {
      if (!core.ready.empty()) {
        event = std::move(core.ready.front());
        core.ready.pop_front();
        core.current = event;
        return true;
      }
      // Next item for this window. Raw input for the thread's other windows is stale (they are
      // held) and dropped; events for them wait; items for closed windows are dropped.
      bool got = false;
      detail::QueueItem item;
      {
        std::lock_guard<std::mutex> lock(q.m);
        // Say window 2 is accepting over window 1, and the queue holds raw input for 1, an event
        // for 1 and raw input for 2. The first is dropped, the second stays for window 1, and the
        // third is taken.
        for (auto it = q.items.begin(); it != q.items.end();) {
          if (it->window == core.props.id) {
            item = std::move(*it);
            q.items.erase(it);
            got = true;
            break;
          }
          const bool known = std::find(q.live.begin(), q.live.end(), it->window) != q.live.end();
          if (!it->isEvent || !known) {
            it = q.items.erase(it);
            continue;
          }
          ++it;
        }
      }
      if (got) {
        q.cv.notify_all();
        if (item.isEvent) {
          event = std::move(item.event);
          core.current = event;
          return true;
        }
        // Translated outside the queue lock. Looping back hands out whatever this put in ready
        // before another item is taken, and notices if the window was closed meanwhile.
        core.Translate(item.raw);
        continue;
      }
      // Reached only when no event or input is waiting, so a busy queue delays the tick.
      if (core.props.timer > 0 && !detail::TimersPaused() && Clock::now() >= core.nextTick) {
        core.RestartTimer();
        event = Event::Window(EventKind::Timer);
        core.current = event;
        return true;
      }
    }
    // Flushing only before a wait gathers the changes of several events into one update.
    core.Flush();
    std::unique_lock<std::mutex> lock(q.m);
    // An item may have arrived since the scan. Checking again under the lock keeps the thread from
    // being reported idle with work in its queue; raw input for other windows counts because the
    // scan must still drop it.
    const bool hasItem = active && std::any_of(q.items.begin(), q.items.end(), [&](const detail::QueueItem& i) {
                           return i.window == core.props.id || !i.isEvent;
                         });
    if (hasItem) continue;
    q.waiting = true;
    // Goes up once per wait, so an observer holding the lock can tell a new idle period from an
    // earlier one.
    ++q.idleCount;
    q.readyWindows.clear();
    for (const detail::WindowCore* w : q.stack)
      if (!w->ready.empty()) q.readyWindows.push_back(w->props.id);
    q.cv.notify_all();
    const bool timed = active && core.props.timer > 0 && !detail::TimersPaused();
    // Besides new items, the sleep ends when something decided before it no longer holds: the
    // window is open, it is or is not active, the timer does or does not run.
    auto wake = [&] {
      if (!core.IsOpen()) return true;
      const bool nowActive = !q.stack.empty() && q.stack.back() == &core && core.dialogDepth == 0;
      if (nowActive != active) return true;
      if (timed != (nowActive && core.props.timer > 0 && !detail::TimersPaused())) return true;
      return std::any_of(q.items.begin(), q.items.end(), [&](const detail::QueueItem& i) {
        return i.window == core.props.id || (nowActive && !i.isEvent);
      });
    };
    // On time-out the loop goes round again and the timer check above produces the event.
    if (timed)
      q.cv.wait_until(lock, core.nextTick, wake);
    else
      q.cv.wait(lock, wake);
    q.waiting = false;
    q.readyWindows.clear();
  }
}

// Goes through the queue even when called on the window's own thread, and Accept hands the event
// out untranslated. Posting to a closed window is silently ignored.
void Window::Post(Event event) {
  if (core_->phase.load() == WindowCore::Phase::Closed) return;
  detail::QueueItem item;
  item.window = core_->props.id;
  item.isEvent = true;
  item.event = std::move(event);
  detail::PushItem(*core_->queue, std::move(item));
}

void Window::Display(int control) {
  if (control == 0) {
    for (int c = 1; c <= Count(); ++c) core_->DisplayControl(c);
  } else {
    core_->DisplayControl(control);
  }
  core_->Flush();
}

// Moves typed text into the bindings, for one control or, with 0, for all. There is no rollback:
// if control 1 converts and control 2 does not, 1 is stored, 2 stays pending for the next call,
// and the result is false.
bool Window::Update(int control) {
  bool ok = true;
  auto take = [&](int c) {
    const std::size_t i = static_cast<std::size_t>(c - 1);
    if (!core_->pending[i]) return;
    const ControlState& s = core_->C(c);
    auto result = detail::DeformatFor(s, s.text);
    std::string error;
    if (const Value* v = std::get_if<Value>(&result)) {
      // Without a binding, text that converts is enough to clear the pending mark.
      if (!core_->bindings[i] || core_->bindings[i]->Set(*v, error)) {
        core_->pending[i] = 0;
        return;
      }
    }
    ok = false;
  };
  if (control == 0) {
    for (int c = 1; c <= Count(); ++c) take(c);
  } else if (core_->Exists(control)) {
    take(control);
  }
  return ok;
}

void Window::Select(int control) {
  WindowCore& core = *core_;
  // Counted even when the control does not exist or nothing can take the focus.
  ++core.focusGiven;
  if (!core.Exists(control)) return;
  const int to = core.Reachable(control) ? control : core.Next(control);
  if (to == 0) return;
  core.SetFocusQuiet(to);
  if (!core.IsOpen()) return;
  // Selected events not yet handed out tell of focus moves the program's choice overrides.
  auto stale = [](const Event& e) { return e.kind == EventKind::Selected; };
  core.ready.erase(std::remove_if(core.ready.begin(), core.ready.end(), stale), core.ready.end());
  {
    // Posted Selected events still sit in the queue rather than in ready, so both are cleared,
    // here for this window only.
    std::lock_guard<std::mutex> lock(core.queue->m);
    auto& items = core.queue->items;
    const WindowId id = core.props.id;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const detail::QueueItem& i) { return i.window == id && i.isEvent && stale(i.event); }),
                items.end());
  }
  // Next in line, only never before the window's OpenWindow.
  auto at = core.ready.begin();
  while (at != core.ready.end() && at->kind == EventKind::OpenWindow) ++at;
  // With OpenWindow and another event waiting, Selected goes between the two.
  core.ready.insert(at, Event::Field(EventKind::Selected, to));
}

// Queued as raw input, so unlike a posted event it goes through Translate, and it is dropped if an
// inner window is the one accepting.
void Window::PressKey(int code) {
  if (!core_->IsOpen()) return;
  detail::QueueItem item;
  item.window = core_->props.id;
  item.raw.kind = detail::RawInput::Kind::PressKey;
  item.raw.key = code;
  detail::PushItem(*core_->queue, std::move(item));
}

int Window::NextTabStop(int control) const { return core_->Next(control); }
int Window::PrevTabStop(int control) const { return core_->Prev(control); }

void Window::Close() { detail::CloseCore(*core_); }
}  // namespace rt
