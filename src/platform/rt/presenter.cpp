/*
 * Turns what a presenter reports into items on the queue of the window's own thread, and lets a
 * caller wait until that thread has dealt with them. Most reports become a raw input and pass
 * through one gate that drops them for a held or closed window; list sizes and timer ticks are
 * queued as finished events and skip the held test. The ticket handed back names the queue and the
 * item's number in it, which the waiting functions later check under the queue's mutex.
 */
#include "platform/rt/presenter.h"

#include <algorithm>
#include <atomic>

#include "platform/rt/window_core.h"

namespace rt {

namespace {

// Not owned: replacing the pointer deletes nothing, and the old one goes back to the caller of
// SetPresenter. It is atomic because window threads may read it while another thread swaps it.
std::atomic<Presenter*> g_presenter{nullptr};

// A ticket returned early keeps `queued` false, which WaitHandled takes as nothing to wait for.
InputTicket Queue(WindowId id, detail::RawInput raw) {
  InputTicket ticket;
  auto core = detail::FindOpen(id);
  // Input for a held window cannot come from a user (the presenter shows it disabled); what races
  // in is dropped, as is input for windows that are gone.
  if (!core || !core->IsOpen() || core->held.load()) return ticket;
  detail::QueueItem item;
  item.window = id;
  item.raw = std::move(raw);
  // The ticket holds the queue's id, not a pointer, so it can outlive the queue: WaitHandled and
  // InDialog look the id up again and cope with finding none.
  ticket.queue = core->queue->id;
  ticket.seq = detail::PushItem(*core->queue, std::move(item));
  ticket.queued = ticket.seq != 0;
  return ticket;
}

detail::RawInput Raw(detail::RawInput::Kind kind, int control) {
  detail::RawInput raw;
  raw.kind = kind;
  raw.control = control;
  return raw;
}

}  // namespace

Presenter* SetPresenter(Presenter* presenter) { return g_presenter.exchange(presenter); }
Presenter* CurrentPresenter() { return g_presenter.load(); }

std::optional<WindowSnapshot> Snapshot(WindowId id) {
  auto core = detail::FindOpen(id);
  if (!core) return std::nullopt;
  return core->MakeSnapshot();
}

using K = detail::RawInput::Kind;

InputTicket Input::Edit(WindowId id, int control, std::string text) {
  auto raw = Raw(K::Edit, control);
  raw.text = std::move(text);
  return Queue(id, std::move(raw));
}

InputTicket Input::Typed(WindowId id, int control, std::string text) {
  auto raw = Raw(K::Typed, control);
  raw.text = std::move(text);
  return Queue(id, std::move(raw));
}

InputTicket Input::Key(WindowId id, int control, int key, int value) {
  auto raw = Raw(K::Key, control);
  raw.key = key;
  raw.value = value;
  return Queue(id, std::move(raw));
}

InputTicket Input::ListRows(WindowId id, int list, int rows) {
  InputTicket ticket;
  auto core = detail::FindOpen(id);
  if (!core || !core->IsOpen() || rows < 1) return ticket;
  // A fact of the screen, not the user's input: a held window must still learn it.
  detail::QueueItem item;
  item.window = id;
  // Marks the item as carrying a finished event in `event` rather than a fact in `raw`.
  item.isEvent = true;
  item.event = Event::Field(EventKind::Sized, list);
  item.event.value = rows;
  ticket.queue = core->queue->id;
  ticket.seq = detail::PushItem(*core->queue, std::move(item));
  ticket.queued = ticket.seq != 0;
  return ticket;
}

InputTicket Input::PopupChoice(WindowId id, int list, int item) {
  auto raw = Raw(K::Popup, list);
  raw.value = item;
  return Queue(id, std::move(raw));
}

InputTicket Input::Focus(WindowId id, int control) { return Queue(id, Raw(K::Focus, control)); }
InputTicket Input::Click(WindowId id, int control) { return Queue(id, Raw(K::Click, control)); }

InputTicket Input::Row(WindowId id, int list, int row) {
  auto raw = Raw(K::Row, list);
  raw.value = row;
  return Queue(id, std::move(raw));
}

InputTicket Input::ScrollList(WindowId id, int list, Scroll how, int thumb) {
  auto raw = Raw(K::Scroll, list);
  raw.scroll = how;
  raw.value = thumb;
  return Queue(id, std::move(raw));
}

InputTicket Input::ChooseTab(WindowId id, int sheet, int index) {
  auto raw = Raw(K::ChooseTab, sheet);
  raw.value = index;
  return Queue(id, std::move(raw));
}

// Control 0 stands for the window itself; real controls are numbered from 1.
InputTicket Input::CloseBox(WindowId id) { return Queue(id, Raw(K::CloseBox, 0)); }

InputTicket Input::Geometry(WindowId id, Rect rect) {
  auto raw = Raw(K::Geometry, 0);
  raw.rect = rect;
  return Queue(id, std::move(raw));
}

InputTicket Input::Show(WindowId id, WindowShow show) {
  auto raw = Raw(K::Show, 0);
  raw.show = show;
  return Queue(id, std::move(raw));
}

InputTicket Input::Activated(WindowId id, bool active) {
  auto raw = Raw(K::Activated, 0);
  raw.flag = active;
  return Queue(id, std::move(raw));
}

InputTicket Input::Timer(WindowId id) {
  InputTicket ticket;
  auto core = detail::FindOpen(id);
  if (!core || !core->IsOpen()) return ticket;
  {
    // The lock covers only the reading of `props` and is released before the item is pushed, so
    // the core's mutex is not held during PushItem.
    std::lock_guard<std::mutex> lock(core->m);
    if (core->props.timer <= 0) return ticket;
  }
  detail::QueueItem item;
  item.window = id;
  item.isEvent = true;
  item.event = Event::Window(EventKind::Timer);
  ticket.queue = core->queue->id;
  ticket.seq = detail::PushItem(*core->queue, std::move(item));
  ticket.queued = ticket.seq != 0;
  return ticket;
}

// Must run on the thread that is to be waited for, since it takes the calling thread's queue.
// `seq` stays 0, which tells WaitHandled to compare idle counts instead of looking for an item.
InputTicket Input::Mark() {
  auto q = detail::ThisThreadQueue();
  InputTicket ticket;
  ticket.queued = true;
  ticket.queue = q->id;
  std::lock_guard<std::mutex> lock(q->m);
  ticket.idle = q->idleCount;
  return ticket;
}

// True does not prove that the input had an effect: a dropped ticket and a queue that no longer
// exists also answer true at once.
bool Input::WaitHandled(const InputTicket& ticket, std::chrono::milliseconds timeout) {
  if (!ticket.queued) return true;
  auto q = detail::FindQueue(ticket.queue);
  if (!q) return true;
  std::unique_lock<std::mutex> lock(q->m);
  return q->cv.wait_for(lock, timeout, [&] {
    if (q->ended) return true;
    // An item's absence from the queue is not enough, as the thread may still be working on it; it
    // must also be waiting or inside a dialog.
    if (!q->waiting && q->inDialog == 0) return false;
    // The count must have grown since the mark: taken at 7, it is met from 8 on, so the wait that
    // was already counted does not satisfy it.
    if (ticket.seq == 0) return q->idleCount > ticket.idle;
    return std::none_of(q->items.begin(), q->items.end(),
                        [&](const detail::QueueItem& i) { return i.seq == ticket.seq; });
  });
}

bool Input::WaitIdle(WindowId id, std::chrono::milliseconds timeout) {
  auto core = detail::FindOpen(id);
  if (!core) return true;
  detail::ThreadQueue& q = *core->queue;
  std::unique_lock<std::mutex> lock(q.m);
  return q.cv.wait_for(lock, timeout, [&] {
    // An open dialog ends the wait whatever is still queued; otherwise the thread must be waiting
    // with no item left for this window. Items of other windows on the same thread do not count.
    if (q.ended || !core->IsOpen() || q.inDialog > 0) return true;
    if (!q.waiting) return false;
    return std::none_of(q.items.begin(), q.items.end(), [&](const detail::QueueItem& i) { return i.window == id; });
  });
}

bool Input::InDialog(const InputTicket& ticket) {
  auto q = detail::FindQueue(ticket.queue);
  if (!q) return false;
  std::lock_guard<std::mutex> lock(q->m);
  return q->inDialog > 0;
}

}  // namespace rt
