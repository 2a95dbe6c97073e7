// The process-wide side of the windows: the registry of open windows, each thread's input
// queue, the answering dialogs' hold on a thread's window, closing a window, the timer clock that
// tests drive, the program's icon, and the end-of-thread step that closes what a thread left open.
#include <algorithm>
#include <map>

#include "platform/rt/presenter.h"
#include "platform/rt/thread.h"
#include "platform/rt/window.h"
#include "platform/rt/window_core.h"

namespace rt {
namespace detail {

namespace {

std::atomic<WindowId> g_nextWindowId{1};
std::atomic<std::uint64_t> g_nextQueueId{1};

struct Registry {
  std::mutex m;
  std::vector<std::shared_ptr<WindowCore>> open;  // in opening order
  std::map<std::uint64_t, std::weak_ptr<ThreadQueue>> queues;
};

Registry& Reg() {
  static Registry* r = new Registry;  // never destroyed: threads may outlive static destruction
  return *r;
}

// Owns the thread's queue for the life of the thread; its end wakes whoever waits on the queue.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    {
      std::lock_guard<std::mutex> lock(queue->m);
      queue->ended = true;
      queue->items.clear();
    }
    queue->cv.notify_all();
  }
};

thread_local QueueHolder t_queue;

std::atomic<bool> g_timersPaused{false};

struct AppIcon {
  std::mutex m;
  std::string icon;
};
AppIcon& TheAppIcon() {
  static AppIcon* a = new AppIcon;  // never destroyed, like the registry
  return *a;
}

// What a thread leaves open when its procedure returns (a window kept in a per-thread value, a
// window procedure that forgot its Close) is closed, innermost first, before the layers below
// release the thread's files and dictionary.
void CloseThreadWindows() {
  if (!t_queue.queue) return;
  auto& stack = t_queue.queue->stack;
  while (!stack.empty()) {
    const std::size_t before = stack.size();
    CloseCore(*stack.back());
    if (stack.size() == before) stack.pop_back();  // never loops on a window that will not go
  }
}

[[maybe_unused]] const int g_windowHooks = RegisterThreadHooks(kHookOrderWindows, {}, &CloseThreadWindows);

}  // namespace

std::shared_ptr<ThreadQueue> ThisThreadQueue() {
  if (!t_queue.queue) {
    t_queue.queue = std::make_shared<ThreadQueue>(g_nextQueueId.fetch_add(1));
    std::lock_guard<std::mutex> lock(Reg().m);
    Reg().queues[t_queue.queue->id] = t_queue.queue;
  }
  return t_queue.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(Reg().m);
  auto it = Reg().queues.find(id);
  if (it == Reg().queues.end()) return nullptr;
  auto q = it->second.lock();
  if (!q) Reg().queues.erase(it);
  return q;
}

std::uint64_t PushItem(ThreadQueue& q, QueueItem item) {
  std::uint64_t seq;
  {
    std::lock_guard<std::mutex> lock(q.m);
    if (q.ended) return 0;
    seq = q.nextSeq++;
    item.seq = seq;
    q.items.push_back(std::move(item));
  }
  q.cv.notify_all();
  return seq;
}

std::shared_ptr<WindowCore> FindOpen(WindowId id) {
  std::lock_guard<std::mutex> lock(Reg().m);
  for (auto& core : Reg().open)
    if (core->props.id == id) return core;
  return nullptr;
}

WindowCore* TopWindow() {
  if (!t_queue.queue || t_queue.queue->stack.empty()) return nullptr;
  return t_queue.queue->stack.back();
}

std::vector<std::shared_ptr<WindowCore>> OpenCores() {
  std::lock_guard<std::mutex> lock(Reg().m);
  return Reg().open;
}

void AddOpen(std::shared_ptr<WindowCore> core) {
  std::lock_guard<std::mutex> lock(Reg().m);
  Reg().open.push_back(std::move(core));
}

void RemoveOpen(const WindowCore* core) {
  std::lock_guard<std::mutex> lock(Reg().m);
  auto& open = Reg().open;
  open.erase(std::remove_if(open.begin(), open.end(), [&](const auto& c) { return c.get() == core; }), open.end());
}

bool TimersPaused() { return g_timersPaused.load(); }

DialogOrigin CurrentOrigin() {
  WindowCore* top = TopWindow();
  return DialogOrigin{ThreadNumber(), top ? top->props.id : 0};
}

void EnterDialog() {
  auto q = ThisThreadQueue();
  if (WindowCore* top = TopWindow()) {
    ++top->dialogDepth;
    top->RefreshHeld();
    // The box appears over its window: a window still in its set-up is shown now.
    top->Show();
    top->Flush();
  }
  {
    std::lock_guard<std::mutex> lock(q->m);
    ++q->inDialog;
    ++q->idleCount;
  }
  q->cv.notify_all();
}

void LeaveDialog() {
  auto q = ThisThreadQueue();
  {
    std::lock_guard<std::mutex> lock(q->m);
    --q->inDialog;
  }
  if (WindowCore* top = TopWindow()) {
    if (top->dialogDepth > 0) --top->dialogDepth;
    top->RefreshHeld();
    top->Flush();
  }
}

namespace {

void WakeAllQueues() {
  std::vector<std::shared_ptr<ThreadQueue>> queues;
  {
    std::lock_guard<std::mutex> lock(Reg().m);
    for (auto& [id, weak] : Reg().queues)
      if (auto q = weak.lock()) queues.push_back(std::move(q));
  }
  for (auto& q : queues) {
    { std::lock_guard<std::mutex> lock(q->m); }
    q->cv.notify_all();
  }
}

}  // namespace

WindowCore::WindowCore(WindowKind kind, std::string procedure, std::string caption) {
  props.id = g_nextWindowId.fetch_add(1);
  props.kind = kind;
  props.procedure = std::move(procedure);
  props.caption = std::move(caption);
  queue = ThisThreadQueue();
  queue->live.push_back(props.id);
}

void CloseCore(WindowCore& core) {
  const auto phase = core.phase.exchange(WindowCore::Phase::Closed);
  if (phase == WindowCore::Phase::Closed) return;
  auto& live = core.queue->live;
  live.erase(std::remove(live.begin(), live.end(), core.props.id), live.end());
  if (phase != WindowCore::Phase::Open) {
    std::lock_guard<std::mutex> lock(core.queue->m);
    auto& items = core.queue->items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const QueueItem& i) { return i.window == core.props.id; }),
                items.end());
    return;
  }
  core.ChangeProps([](WindowProps& p) { p.open = false; });
  // Kept alive to the end of this close, whoever else lets it go.
  const std::shared_ptr<WindowCore> keep = FindOpen(core.props.id);
  RemoveOpen(&core);
  auto& stack = core.queue->stack;
  const bool wasTop = !stack.empty() && stack.back() == &core;
  stack.erase(std::remove(stack.begin(), stack.end(), &core), stack.end());
  core.ready.clear();
  {
    std::lock_guard<std::mutex> lock(core.queue->m);
    auto& items = core.queue->items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const QueueItem& i) { return i.window == core.props.id; }),
                items.end());
  }
  // A window never shown is not on the screen: nothing to remove there.
  if (core.shown.load())
    if (Presenter* p = CurrentPresenter()) p->WindowClosed(core.props.id);
  if (wasTop && !stack.empty()) {
    WindowCore* outer = stack.back();
    outer->heldByInner = false;
    outer->RefreshHeld();
    outer->Flush();
  }
  core.queue->cv.notify_all();
  if (core.props.kind == WindowKind::Frame) CloseDownAll(core.props.id);
}

}  // namespace detail

using detail::WindowCore;

bool PostTo(WindowId id, Event event) {
  auto core = detail::FindOpen(id);
  if (!core) return false;
  detail::QueueItem item;
  item.window = id;
  item.isEvent = true;
  item.event = std::move(event);
  return detail::PushItem(*core->queue, std::move(item)) != 0;
}

int CloseDownAll(WindowId except) {
  std::vector<std::shared_ptr<WindowCore>> open;
  {
    std::lock_guard<std::mutex> lock(detail::Reg().m);
    open = detail::Reg().open;
  }
  int n = 0;
  for (auto& core : open) {
    if (core->props.id == except) continue;
    detail::QueueItem item;
    item.window = core->props.id;
    item.isEvent = true;
    item.event = Event::Window(EventKind::CloseDown);
    if (detail::PushItem(*core->queue, std::move(item)) != 0) ++n;
  }
  return n;
}

std::vector<WindowId> OpenWindows() {
  std::lock_guard<std::mutex> lock(detail::Reg().m);
  std::vector<WindowId> ids;
  for (auto& core : detail::Reg().open) ids.push_back(core->props.id);
  return ids;
}

bool WindowsSettled(WindowId except) {
  const auto self = detail::ThisThreadQueue();
  for (const auto& core : detail::OpenCores()) {
    const WindowId id = core->props.id;
    if (id == except || !core->IsOpen()) continue;
    detail::ThreadQueue& q = *core->queue;
    std::lock_guard<std::mutex> lock(q.m);
    if (q.ended) continue;  // nobody left to handle anything there
    // The caller's own thread is busy asking; only what waits for its windows counts there.
    if (&q != self.get() && (!q.waiting || q.inDialog > 0)) return false;
    if (std::any_of(q.items.begin(), q.items.end(), [&](const detail::QueueItem& i) { return i.window == id; }))
      return false;
    if (std::find(q.readyWindows.begin(), q.readyWindows.end(), id) != q.readyWindows.end()) return false;
  }
  return true;
}

void PauseTimers(bool paused) {
  detail::g_timersPaused.store(paused);
  detail::WakeAllQueues();
}

bool TickTimer(WindowId id) { return Input::Timer(id).queued; }

void SetApplicationIcon(std::string icon) {
  {
    std::lock_guard<std::mutex> lock(detail::TheAppIcon().m);
    if (detail::TheAppIcon().icon == icon) return;
    detail::TheAppIcon().icon = icon;
  }
  if (Presenter* p = CurrentPresenter()) p->ApplicationIconChanged(icon);
}

std::string ApplicationIcon() {
  std::lock_guard<std::mutex> lock(detail::TheAppIcon().m);
  return detail::TheAppIcon().icon;
}

}  // namespace rt
