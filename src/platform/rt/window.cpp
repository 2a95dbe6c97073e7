#include "platform/rt/window.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "platform/rt/filter.h"
#include "platform/rt/picture.h"
#include "platform/rt/thread.h"
#include "platform/rt/window_core.h"
#include "platform/rt/text.h"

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

using rt::EqualsNoCase;

// Upper-cases ASCII and the Latin-1 letters of UTF-8 text (what an upper-case entry shows).
std::string UpperUtf8(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      out[i] = static_cast<char>(std::toupper(c));
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return out;
}

std::string FormatFor(const ControlState& c, const Value& v) {
  if (!c.picture.empty())
    if (auto p = Picture::Parse(c.picture)) return p->Format(v);
  return v.isText() ? v.text : AsText(v);
}

std::variant<Value, std::string> DeformatFor(const ControlState& c, std::string_view text) {
  if (!c.picture.empty())
    if (auto p = Picture::Parse(c.picture)) return p->Deformat(text);
  return Value::Text(std::string(text));
}

std::string NumberText(double d) {
  std::string s = AsText(Value::Number(d));
  return s;
}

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

DialogOrigin CurrentOrigin() {
  WindowCore* top = TopWindow();
  return DialogOrigin{ThreadNumber(), top ? top->props.id : 0};
}

void EnterDialog() {
  auto q = ThisThreadQueue();
  if (WindowCore* top = TopWindow()) {
    ++top->dialogDepth;
    top->RefreshHeld();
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

// ---------------------------------------------------------------------------------------------
// WindowCore

WindowCore::WindowCore(WindowKind kind, std::string procedure, std::string caption) {
  props.id = g_nextWindowId.fetch_add(1);
  props.kind = kind;
  props.procedure = std::move(procedure);
  props.caption = std::move(caption);
  queue = ThisThreadQueue();
  queue->live.push_back(props.id);
}

WindowSnapshot WindowCore::MakeSnapshot() {
  std::lock_guard<std::mutex> lock(m);
  return WindowSnapshot{props, controls, version};
}

void WindowCore::Flush() {
  if (!IsOpen()) return;
  const bool anyControl = std::find(dirty.begin(), dirty.end(), 1) != dirty.end();
  if (!anyControl && !windowDirty) return;
  WindowUpdate update;
  {
    std::lock_guard<std::mutex> lock(m);
    ++version;
    update.version = version;
    update.window = props;
    for (std::size_t i = 0; i < controls.size(); ++i)
      if (dirty[i]) update.controls.push_back(controls[i]);
  }
  std::fill(dirty.begin(), dirty.end(), 0);
  windowDirty = false;
  if (Presenter* p = CurrentPresenter()) p->WindowUpdated(update);
}

void WindowCore::RefreshHeld() {
  const bool h = heldByInner || dialogDepth > 0;
  if (h == props.held) return;
  ChangeProps([&](WindowProps& p) { p.held = h; });
  held.store(h);
  if (!h) RestartTimer();
}

void WindowCore::RestartTimer() {
  nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * props.timer);
}

bool WindowCore::Inside(int c, int container) const {
  int p = Exists(c) ? C(c).parent : 0;
  for (int guard = 0; p != 0 && Exists(p) && guard <= static_cast<int>(controls.size()); ++guard) {
    if (p == container) return true;
    p = C(p).parent;
  }
  return false;
}

std::vector<int> WindowCore::TabsOf(int sheet) const {
  std::vector<int> tabs;
  for (int i = 1; i <= static_cast<int>(controls.size()); ++i)
    if (C(i).kind == ControlKind::Tab && C(i).parent == sheet) tabs.push_back(i);
  return tabs;
}

int WindowCore::SelectedTabControl(int sheet) const {
  const std::vector<int> tabs = TabsOf(sheet);
  const int index = Exists(sheet) ? C(sheet).selectedTab : 0;
  if (index < 1 || index > static_cast<int>(tabs.size())) return 0;
  return tabs[static_cast<std::size_t>(index - 1)];
}

bool WindowCore::Reachable(int c) const {
  if (!Exists(c)) return false;
  const ControlState& s = C(c);
  if (!IsFocusable(s.kind) || s.hidden || s.disabled) return false;
  int p = s.parent;
  for (int guard = 0; p != 0 && guard <= static_cast<int>(controls.size()); ++guard) {
    if (!Exists(p)) return false;
    const ControlState& ps = C(p);
    if (ps.hidden || ps.disabled) return false;
    if (ps.kind == ControlKind::Toolbar || ps.kind == ControlKind::Menu || ps.kind == ControlKind::MenuBar)
      return false;
    if (ps.kind == ControlKind::Tab && ps.parent != 0 && SelectedTabControl(ps.parent) != p) return false;
    p = ps.parent;
  }
  return true;
}

int WindowCore::Next(int from) const {
  const int n = static_cast<int>(controls.size());
  for (int step = 1; step <= n; ++step) {
    int i = ((from - 1 + step) % n + n) % n + 1;
    if (from <= 0) i = step;
    if (Reachable(i)) return i;
  }
  return 0;
}

int WindowCore::Prev(int from) const {
  const int n = static_cast<int>(controls.size());
  if (from <= 0 || from > n) from = n + 1;
  for (int step = 1; step <= n; ++step) {
    const int i = ((from - 1 - step) % n + n) % n + 1;
    if (Reachable(i)) return i;
  }
  return 0;
}

void WindowCore::SetFocusQuiet(int c) {
  if (props.focus == c) return;
  ChangeProps([&](WindowProps& p) { p.focus = c; });
}

void WindowCore::FixFocus() {
  if (!IsOpen()) return;
  if (props.focus != 0 && Reachable(props.focus)) return;
  const int to = Next(props.focus);
  SetFocusQuiet(to);
  if (to != 0) ready.push_back(Event::Field(EventKind::Selected, to));
}

void WindowCore::DisplayControl(int c) {
  if (!Exists(c)) return;
  const Binding& b = bindings[static_cast<std::size_t>(c - 1)];
  pending[static_cast<std::size_t>(c - 1)] = 0;
  if (!b) return;
  const Value v = b->Get();
  const std::size_t i = static_cast<std::size_t>(c - 1);
  switch (C(c).kind) {
    case ControlKind::Check: {
      const Value& onValue = checkOn[i];
      const bool on = (v.isText() || onValue.isText()) ? AsText(v) == AsText(onValue)
                                                       : v.number == onValue.number;
      if (C(c).checked != on) Change(c, [&](ControlState& s) { s.checked = on; });
      break;
    }
    case ControlKind::List: {
      const int row = static_cast<int>(AsNumber(v));
      if (C(c).selectedRow != row) Change(c, [&](ControlState& s) { s.selectedRow = row; });
      break;
    }
    case ControlKind::Sheet: {
      const int tab = static_cast<int>(AsNumber(v));
      if (C(c).selectedTab != tab) Change(c, [&](ControlState& s) { s.selectedTab = tab; });
      FixFocus();
      break;
    }
    case ControlKind::Progress: {
      const double value = AsNumber(v);
      if (C(c).progress != value) Change(c, [&](ControlState& s) { s.progress = value; });
      break;
    }
    default: {
      std::string text = FormatFor(C(c), v);
      if (C(c).text != text) Change(c, [&](ControlState& s) { s.text = std::move(text); });
      break;
    }
  }
}

WindowCore::Take WindowCore::TakeEdit(int c, bool force) {
  if (!Exists(c)) return Take::None;
  const std::size_t i = static_cast<std::size_t>(c - 1);
  const ControlKind kind = C(c).kind;
  if (!pending[i]) {
    const bool forcible = IsEditable(kind) || kind == ControlKind::List;
    if (force && forcible) {
      ready.push_back(Event::Field(EventKind::Accepted, c));
      return Take::Accepted;
    }
    return Take::None;
  }
  const std::string typed = C(c).text;
  std::string reason;
  auto result = DeformatFor(C(c), typed);
  if (auto* error = std::get_if<std::string>(&result)) {
    reason = *error;
  } else {
    const Value& v = std::get<Value>(result);
    const ControlState& s = C(c);
    // The range holds whatever the picture: a spin may show its number through a text picture.
    const std::optional<double> n = v.isText() ? ParseNumberText(v.text) : std::optional<double>(v.number);
    if (kind == ControlKind::Spin && s.rangeHigh > s.rangeLow &&
        (!n || *n < s.rangeLow || *n > s.rangeHigh)) {
      reason = "El valor debe estar entre " + NumberText(s.rangeLow) + " y " + NumberText(s.rangeHigh);
    } else if (const Binding& b = bindings[i]) {
      b->Set(v, reason);
    }
  }
  if (!reason.empty()) {
    // The text stays as typed and the control keeps the focus; the presenter beeps.
    SetFocusQuiet(c);
    Flush();
    if (Presenter* p = CurrentPresenter()) p->InputRejected(props.id, c, typed, reason);
    return Take::Rejected;
  }
  pending[i] = 0;
  if (bindings[i]) DisplayControl(c);
  ready.push_back(Event::Field(EventKind::Accepted, c));
  return Take::Accepted;
}

bool WindowCore::MoveFocus(int to) {
  const int from = props.focus;
  if (from != 0 && TakeEdit(from, false) == Take::Rejected) return false;
  if (to == from || to == 0) return true;
  SetFocusQuiet(to);
  ready.push_back(Event::Field(EventKind::Selected, to));
  return true;
}

void WindowCore::HandleKey(int control, int key, bool fromProgram) {
  const int ctl = Exists(control) ? control : props.focus;
  if (ctl != 0 && C(ctl).alerts.Has(key)) {
    ready.push_back(Event::Alert(ctl, key));
    return;
  }
  if (props.alerts.Has(key)) {
    ready.push_back(Event::Alert(0, key));
    return;
  }
  const int focus = props.focus;
  switch (key) {
    case key::kTab:
      MoveFocus(Next(focus));
      return;
    case key::kShiftTab:
      MoveFocus(Prev(focus));
      return;
    case key::kEnter: {
      if (focus != 0 && C(focus).kind == ControlKind::Button) {
        ready.push_back(Event::Field(EventKind::Accepted, focus));
        return;
      }
      int def = 0;
      for (int i = 1; i <= static_cast<int>(controls.size()); ++i)
        if (C(i).kind == ControlKind::Button && C(i).isDefault && Reachable(i)) {
          def = i;
          break;
        }
      if (def != 0) {
        if (focus == 0 || TakeEdit(focus, false) != Take::Rejected)
          ready.push_back(Event::Field(EventKind::Accepted, def));
        return;
      }
      if (focus != 0) TakeEdit(focus, true);
      return;
    }
    case key::kMouseLeftDouble:
      if (ctl != 0 && C(ctl).kind == ControlKind::List) ready.push_back(Event::Field(EventKind::Accepted, ctl));
      return;
    case key::kMouseLeft:
    case key::kMouseRight:
      return;
    default:
      if (fromProgram && ctl != 0) {
        Flush();
        if (Presenter* p = CurrentPresenter()) p->DeliverKey(props.id, ctl, key);
      }
      return;
  }
}

void WindowCore::Translate(const RawInput& raw) {
  using K = RawInput::Kind;
  const int c = raw.control;
  switch (raw.kind) {
    case K::Edit:
    case K::Typed: {
      if (!Exists(c) || !IsEditable(C(c).kind) || C(c).readOnly || C(c).disabled) return;
      std::string text = C(c).upperCase ? UpperUtf8(raw.text) : raw.text;
      Change(c, [&](ControlState& s) { s.text = std::move(text); });
      pending[static_cast<std::size_t>(c - 1)] = 1;
      if (raw.kind == K::Typed) TakeEdit(c, false);
      return;
    }
    case K::Key:
      HandleKey(c, raw.key, false);
      return;
    case K::PressKey:
      HandleKey(0, raw.key, true);
      return;
    case K::Focus:
      if (Reachable(c)) MoveFocus(c);
      return;
    case K::Click: {
      if (!Exists(c) || C(c).hidden || C(c).disabled) return;
      const ControlKind kind = C(c).kind;
      if (kind == ControlKind::Item) {
        ready.push_back(Event::Field(EventKind::Accepted, c));
        return;
      }
      if (kind == ControlKind::Button || kind == ControlKind::Check) {
        // A button still answers when the entry being left refuses its text: Cancel must work.
        if (Reachable(c)) MoveFocus(c);
        if (kind == ControlKind::Check) {
          const bool on = !C(c).checked;
          Change(c, [&](ControlState& s) { s.checked = on; });
          const std::size_t i = static_cast<std::size_t>(c - 1);
          if (bindings[i]) {
            std::string ignored;
            bindings[i]->Set(on ? checkOn[i] : checkOff[i], ignored);
          }
        }
        ready.push_back(Event::Field(EventKind::Accepted, c));
        return;
      }
      if (kind == ControlKind::Tab) {
        const std::vector<int> tabs = TabsOf(C(c).parent);
        auto it = std::find(tabs.begin(), tabs.end(), c);
        if (it != tabs.end()) {
          RawInput choose;
          choose.kind = K::ChooseTab;
          choose.control = C(c).parent;
          choose.value = static_cast<int>(it - tabs.begin()) + 1;
          Translate(choose);
        }
        return;
      }
      if (Reachable(c)) MoveFocus(c);
      return;
    }
    case K::Row: {
      if (!Exists(c) || C(c).kind != ControlKind::List || C(c).disabled) return;
      const int row = std::clamp(raw.value, 0, static_cast<int>(C(c).rows.size()));
      Change(c, [&](ControlState& s) { s.selectedRow = row; });
      const std::size_t i = static_cast<std::size_t>(c - 1);
      if (bindings[i]) {
        std::string ignored;
        bindings[i]->Set(Value::Number(row), ignored);
      }
      ready.push_back(Event::Field(EventKind::NewSelection, c));
      return;
    }
    case K::Scroll: {
      if (!Exists(c) || C(c).kind != ControlKind::List) return;
      EventKind kind = EventKind::ScrollUp;
      switch (raw.scroll) {
        case Input::Scroll::Up: kind = EventKind::ScrollUp; break;
        case Input::Scroll::Down: kind = EventKind::ScrollDown; break;
        case Input::Scroll::PageUp: kind = EventKind::PageUp; break;
        case Input::Scroll::PageDown: kind = EventKind::PageDown; break;
        case Input::Scroll::Top: kind = EventKind::ScrollTop; break;
        case Input::Scroll::Bottom: kind = EventKind::ScrollBottom; break;
        case Input::Scroll::Drag: kind = EventKind::ScrollDrag; break;
      }
      Event e = Event::Field(kind, c);
      if (kind == EventKind::ScrollDrag) {
        const int thumb = std::clamp(raw.value, 0, 100);
        Change(c, [&](ControlState& s) { s.scrollThumb = thumb; });
        e.value = thumb;
      }
      ready.push_back(std::move(e));
      return;
    }
    case K::ChooseTab: {
      if (!Exists(c) || C(c).kind != ControlKind::Sheet || C(c).disabled) return;
      const std::vector<int> tabs = TabsOf(c);
      if (raw.value < 1 || raw.value > static_cast<int>(tabs.size())) return;
      const int tab = tabs[static_cast<std::size_t>(raw.value - 1)];
      if (C(tab).hidden || C(tab).disabled) return;
      Change(c, [&](ControlState& s) { s.selectedTab = raw.value; });
      const std::size_t i = static_cast<std::size_t>(c - 1);
      if (bindings[i]) {
        std::string ignored;
        bindings[i]->Set(Value::Number(raw.value), ignored);
      }
      ready.push_back(Event::Field(EventKind::NewSelection, c));
      if (!Reachable(props.focus)) {
        int to = 0;
        for (int k = 1; k <= static_cast<int>(controls.size()) && to == 0; ++k)
          if (Inside(k, tab) && Reachable(k)) to = k;
        if (to == 0) to = Next(props.focus);
        SetFocusQuiet(to);
        if (to != 0) ready.push_back(Event::Field(EventKind::Selected, to));
      }
      return;
    }
    case K::CloseBox:
      ready.push_back(Event::Window(EventKind::CloseWindow));
      return;
    case K::Geometry: {
      const Rect old = props.rect;
      ChangeProps([&](WindowProps& p) { p.rect = raw.rect; });
      if (old.x != raw.rect.x || old.y != raw.rect.y) ready.push_back(Event::Window(EventKind::Moved));
      if (old.width != raw.rect.width || old.height != raw.rect.height)
        ready.push_back(Event::Window(EventKind::Sized));
      return;
    }
    case K::Show: {
      if (props.show == raw.show) return;
      ChangeProps([&](WindowProps& p) { p.show = raw.show; });
      ready.push_back(Event::Window(raw.show == WindowShow::Maximized   ? EventKind::Maximized
                                    : raw.show == WindowShow::Minimized ? EventKind::Iconized
                                                                        : EventKind::Restored));
      return;
    }
    case K::Activated:
      ready.push_back(Event::Window(raw.flag ? EventKind::GainFocus : EventKind::LoseFocus));
      return;
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// ControlRef

ControlRef& ControlRef::Text(std::string text) { window_->SetText(number_, std::move(text)); return *this; }
ControlRef& ControlRef::Picture(std::string picture) { window_->SetPicture(number_, std::move(picture)); return *this; }
ControlRef& ControlRef::Bind(Binding binding) { window_->SetBinding(number_, std::move(binding)); return *this; }
ControlRef& ControlRef::Parent(int parent) { window_->SetParent(number_, parent); return *this; }
ControlRef& ControlRef::Hide(bool hidden) { window_->SetHidden(number_, hidden); return *this; }
ControlRef& ControlRef::Disable(bool disabled) { window_->SetDisabled(number_, disabled); return *this; }
ControlRef& ControlRef::ReadOnly(bool readOnly) { window_->SetReadOnly(number_, readOnly); return *this; }
ControlRef& ControlRef::UpperCase(bool on) { window_->SetUpperCase(number_, on); return *this; }
ControlRef& ControlRef::Color(rt::Color color) { window_->SetColor(number_, color); return *this; }
ControlRef& ControlRef::Font(rt::Font font) { window_->SetFont(number_, std::move(font)); return *this; }
ControlRef& ControlRef::At(Rect rect) { window_->SetRect(number_, rect); return *this; }
ControlRef& ControlRef::Align(rt::Align align) { window_->SetAlign(number_, align); return *this; }
ControlRef& ControlRef::Icon(std::string icon) { window_->SetIcon(number_, std::move(icon)); return *this; }
ControlRef& ControlRef::Image(std::string image) { window_->SetImage(number_, std::move(image)); return *this; }
ControlRef& ControlRef::Tip(std::string tip) { window_->SetTip(number_, std::move(tip)); return *this; }
ControlRef& ControlRef::Message(std::string message) { window_->SetMessage(number_, std::move(message)); return *this; }
ControlRef& ControlRef::Default(bool isDefault) { window_->SetDefault(number_, isDefault); return *this; }
ControlRef& ControlRef::Boxed(bool boxed) { window_->SetBoxed(number_, boxed); return *this; }
ControlRef& ControlRef::Range(double low, double high) { window_->SetRange(number_, low, high); return *this; }
ControlRef& ControlRef::Step(double step) { window_->SetStep(number_, step); return *this; }
ControlRef& ControlRef::CheckValues(Value on, Value off) { window_->SetCheckValues(number_, std::move(on), std::move(off)); return *this; }
ControlRef& ControlRef::ArrowNavigation(bool on) { window_->SetArrowNavigation(number_, on); return *this; }
ControlRef& ControlRef::Column(ListColumn column) { window_->AddColumn(number_, std::move(column)); return *this; }
ControlRef& ControlRef::Alert(int slot, int key) { window_->SetAlert(number_, slot, key); return *this; }

// ---------------------------------------------------------------------------------------------
// Window

using detail::WindowCore;

Window::Window(WindowKind kind, std::string procedure, std::string caption)
    : core_(std::make_shared<WindowCore>(kind, std::move(procedure), std::move(caption))) {}

Window::~Window() { Close(); }

ControlRef Window::Add(ControlKind kind, std::string label, std::string text) {
  if (core_->phase.load() != WindowCore::Phase::Declared)
    throw std::logic_error("controls are declared before the window opens: " + label);
  ControlState s;
  s.number = static_cast<int>(core_->controls.size()) + 1;
  s.label = std::move(label);
  s.kind = kind;
  s.text = std::move(text);
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->controls.push_back(std::move(s));
  }
  core_->bindings.emplace_back();
  core_->checkOn.push_back(Value::Number(1));
  core_->checkOff.push_back(Value::Number(0));
  core_->pending.push_back(0);
  core_->dirty.push_back(0);
  return ControlRef(*this, static_cast<int>(core_->controls.size()));
}

ControlRef Window::Entry(std::string label, std::string picture, Binding binding) {
  ControlRef c = Add(ControlKind::Entry, std::move(label));
  c.Picture(std::move(picture)).Bind(std::move(binding));
  return c;
}

ControlRef Window::Spin(std::string label, std::string picture, Binding binding, double low, double high) {
  ControlRef c = Add(ControlKind::Spin, std::move(label));
  c.Picture(std::move(picture)).Bind(std::move(binding)).Range(low, high);
  return c;
}

ControlRef Window::Check(std::string label, std::string text, Binding binding) {
  ControlRef c = Add(ControlKind::Check, std::move(label), std::move(text));
  c.Bind(std::move(binding));
  return c;
}

ControlRef Window::TabPage(std::string label, std::string text, int sheet) {
  ControlRef c = Add(ControlKind::Tab, std::move(label), std::move(text));
  c.Parent(sheet);
  if (core_->Exists(sheet) && core_->C(sheet).selectedTab == 0)
    core_->Change(sheet, [](ControlState& s) { s.selectedTab = 1; });
  return c;
}

ControlRef Window::TextBox(std::string label, Binding binding) {
  ControlRef c = Add(ControlKind::Text, std::move(label));
  c.Bind(std::move(binding));
  return c;
}

ControlRef Window::Progress(std::string label, double low, double high) {
  ControlRef c = Add(ControlKind::Progress, std::move(label));
  c.Range(low, high);
  return c;
}

ControlRef Window::ImageControl(std::string label, std::string image) {
  ControlRef c = Add(ControlKind::Image, std::move(label));
  c.Image(std::move(image));
  return c;
}

ControlRef Window::Menu(std::string label, std::string text, int parent) {
  ControlRef c = Add(ControlKind::Menu, std::move(label), std::move(text));
  c.Parent(parent);
  return c;
}

ControlRef Window::Item(std::string label, std::string text, int menu) {
  ControlRef c = Add(ControlKind::Item, std::move(label), std::move(text));
  c.Parent(menu);
  return c;
}

ControlRef Window::Separator(std::string label, int menu) {
  ControlRef c = Add(ControlKind::Separator, std::move(label));
  c.Parent(menu);
  return c;
}

WindowId Window::Id() const { return core_->props.id; }
const WindowProps& Window::Props() const { return core_->props; }
int Window::Count() const { return static_cast<int>(core_->controls.size()); }
bool Window::Exists(int control) const { return core_->Exists(control); }
const ControlState& Window::Control(int control) const {
  if (!core_->Exists(control)) throw std::out_of_range("no control " + std::to_string(control));
  return core_->C(control);
}
int Window::Find(std::string_view label) const {
  for (const ControlState& s : core_->controls)
    if (detail::EqualsNoCase(s.label, label)) return s.number;
  return 0;
}
bool Window::IsOpen() const { return core_->IsOpen(); }
bool Window::IsHeld() const { return core_->props.held; }
int Window::Focus() const { return core_->props.focus; }
const Event& Window::Current() const { return core_->current; }
bool Window::HasBinding(int control) const {
  return core_->Exists(control) && core_->bindings[static_cast<std::size_t>(control - 1)] != nullptr;
}

// ---- control properties

#define RT_SET(field, value)                                                      \
  do {                                                                            \
    if (!core_->Exists(control) || core_->C(control).field == (value)) return;    \
    core_->Change(control, [&](ControlState& s) { s.field = (value); });          \
  } while (0)

void Window::SetText(int control, std::string text) {
  if (!core_->Exists(control)) return;
  core_->pending[static_cast<std::size_t>(control - 1)] = 0;
  RT_SET(text, text);
}
void Window::SetPicture(int control, std::string picture) { RT_SET(picture, picture); }
void Window::SetBinding(int control, Binding binding) {
  if (!core_->Exists(control)) return;
  const bool bound = binding != nullptr;
  core_->bindings[static_cast<std::size_t>(control - 1)] = std::move(binding);
  core_->Change(control, [&](ControlState& s) { s.bound = bound; });
  if (core_->IsOpen()) core_->DisplayControl(control);
}
void Window::SetParent(int control, int parent) { RT_SET(parent, parent); }
void Window::SetHidden(int control, bool hidden) {
  RT_SET(hidden, hidden);
  core_->FixFocus();
}
void Window::SetDisabled(int control, bool disabled) {
  RT_SET(disabled, disabled);
  core_->FixFocus();
}
void Window::SetReadOnly(int control, bool readOnly) { RT_SET(readOnly, readOnly); }
void Window::SetUpperCase(int control, bool on) { RT_SET(upperCase, on); }
void Window::SetColor(int control, Color color) { RT_SET(color, color); }
void Window::SetBackground(int control, Color color) { RT_SET(background, color); }
void Window::SetFont(int control, rt::Font font) { RT_SET(font, font); }
void Window::SetRect(int control, Rect rect) { RT_SET(rect, rect); }
void Window::SetAlign(int control, rt::Align align) { RT_SET(align, align); }
void Window::SetIcon(int control, std::string icon) { RT_SET(icon, icon); }
void Window::SetImage(int control, std::string image) { RT_SET(image, image); }
void Window::SetTip(int control, std::string tip) { RT_SET(tip, tip); }
void Window::SetMessage(int control, std::string message) { RT_SET(message, message); }
void Window::SetDefault(int control, bool isDefault) { RT_SET(isDefault, isDefault); }
void Window::SetBoxed(int control, bool boxed) { RT_SET(boxed, boxed); }
void Window::SetRange(int control, double low, double high) {
  if (!core_->Exists(control)) return;
  core_->Change(control, [&](ControlState& s) {
    s.rangeLow = low;
    s.rangeHigh = high;
  });
}
void Window::SetStep(int control, double step) { RT_SET(step, step); }
void Window::SetCheckValues(int control, Value on, Value off) {
  if (!core_->Exists(control)) return;
  core_->checkOn[static_cast<std::size_t>(control - 1)] = std::move(on);
  core_->checkOff[static_cast<std::size_t>(control - 1)] = std::move(off);
  if (core_->IsOpen()) core_->DisplayControl(control);
}
void Window::SetChecked(int control, bool checked) {
  if (!core_->Exists(control)) return;
  const std::size_t i = static_cast<std::size_t>(control - 1);
  if (core_->C(control).kind == ControlKind::Check && core_->bindings[i]) {
    std::string ignored;
    core_->bindings[i]->Set(checked ? core_->checkOn[i] : core_->checkOff[i], ignored);
  }
  RT_SET(checked, checked);
}
void Window::SetProgress(int control, double value) { RT_SET(progress, value); }
void Window::SetArrowNavigation(int control, bool on) { RT_SET(arrowNavigation, on); }
void Window::SetAlert(int control, int slot, int key) {
  if (!core_->Exists(control) || core_->C(control).alerts.Get(slot) == key) return;
  core_->Change(control, [&](ControlState& s) { s.alerts.Set(slot, key); });
}
void Window::ClearAlerts(int control) {
  if (!core_->Exists(control)) return;
  core_->Change(control, [&](ControlState& s) { s.alerts.Clear(); });
}
void Window::SetColumns(int control, std::vector<ListColumn> columns) { RT_SET(columns, columns); }
void Window::AddColumn(int control, ListColumn column) {
  if (!core_->Exists(control)) return;
  core_->Change(control, [&](ControlState& s) { s.columns.push_back(std::move(column)); });
}
void Window::SetRows(int control, std::vector<ListRow> rows) {
  if (!core_->Exists(control)) return;
  const int selected = std::min(core_->C(control).selectedRow, static_cast<int>(rows.size()));
  core_->Change(control, [&](ControlState& s) {
    s.rows = std::move(rows);
    s.selectedRow = selected;
  });
}
void Window::SetSelectedRow(int control, int row) {
  if (!core_->Exists(control)) return;
  row = std::clamp(row, 0, static_cast<int>(core_->C(control).rows.size()));
  const std::size_t i = static_cast<std::size_t>(control - 1);
  if (core_->bindings[i]) {
    std::string ignored;
    core_->bindings[i]->Set(Value::Number(row), ignored);
  }
  RT_SET(selectedRow, row);
}
void Window::SetScrollThumb(int control, int position) {
  position = std::clamp(position, 0, 100);
  RT_SET(scrollThumb, position);
}
void Window::SetVerticalScroll(int control, bool on) { RT_SET(hasVerticalScroll, on); }
void Window::SetSelectedTab(int sheet, int index) {
  const int control = sheet;
  if (!core_->Exists(control)) return;
  const std::size_t i = static_cast<std::size_t>(control - 1);
  if (core_->bindings[i]) {
    std::string ignored;
    core_->bindings[i]->Set(Value::Number(index), ignored);
  }
  RT_SET(selectedTab, index);
  core_->FixFocus();
}
int Window::SelectedTab(int sheet) const { return core_->Exists(sheet) ? core_->C(sheet).selectedTab : 0; }
std::vector<int> Window::TabsOf(int sheet) const { return core_->TabsOf(sheet); }

#undef RT_SET

// ---- window properties

void Window::SetCaption(std::string caption) {
  core_->ChangeProps([&](WindowProps& p) { p.caption = std::move(caption); });
}
void Window::SetWindowIcon(std::string icon) {
  core_->ChangeProps([&](WindowProps& p) { p.icon = std::move(icon); });
}
void Window::SetWallpaper(std::string picture) {
  core_->ChangeProps([&](WindowProps& p) { p.wallpaper = std::move(picture); });
}
void Window::SetWindowFont(rt::Font font) {
  core_->ChangeProps([&](WindowProps& p) { p.font = std::move(font); });
}
void Window::SetWindowRect(Rect rect) {
  core_->ChangeProps([&](WindowProps& p) { p.rect = rect; });
}
void Window::SetShow(WindowShow show) {
  core_->ChangeProps([&](WindowProps& p) { p.show = show; });
}
void Window::SetResizable(bool resizable) {
  core_->ChangeProps([&](WindowProps& p) { p.resizable = resizable; });
}
void Window::SetTimer(int hundredths) {
  if (hundredths < 0) hundredths = 0;
  core_->ChangeProps([&](WindowProps& p) { p.timer = hundredths; });
  core_->RestartTimer();
}
void Window::SetWindowAlert(int slot, int key) {
  core_->ChangeProps([&](WindowProps& p) { p.alerts.Set(slot, key); });
}
void Window::ClearWindowAlerts() {
  core_->ChangeProps([&](WindowProps& p) { p.alerts.Clear(); });
}
void Window::SetFirstField(int control) {
  core_->ChangeProps([&](WindowProps& p) { p.firstField = control; });
}
void Window::SetResponse(int response) {
  core_->ChangeProps([&](WindowProps& p) { p.response = response; });
}

// ---- operations

void Window::Open() {
  WindowCore& core = *core_;
  if (core.phase.load() != WindowCore::Phase::Declared)
    throw std::logic_error("window opened twice: " + core.props.procedure);
  if (core.queue != detail::ThisThreadQueue())
    throw std::logic_error("a window is opened on the thread that declared it: " + core.props.procedure);
  auto& stack = core.queue->stack;
  WindowCore* outer = stack.empty() ? nullptr : stack.back();

  for (int c = 1; c <= Count(); ++c) core.DisplayControl(c);
  int focus = 0;
  const int first = core.props.firstField;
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
  core.ready.push_front(Event::Window(EventKind::OpenWindow));
  core.RestartTimer();

  {
    std::lock_guard<std::mutex> lock(detail::Reg().m);
    detail::Reg().open.push_back(core_);
  }
  if (outer) {
    outer->heldByInner = true;
    outer->RefreshHeld();
    outer->Flush();
  }
  stack.push_back(&core);
  if (Presenter* p = CurrentPresenter()) p->WindowOpened(core.MakeSnapshot());
}

bool Window::Accept(Event& event) {
  WindowCore& core = *core_;
  detail::ThreadQueue& q = *core.queue;
  using Clock = std::chrono::steady_clock;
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
        core.Translate(item.raw);
        continue;
      }
      if (core.props.timer > 0 && Clock::now() >= core.nextTick) {
        core.RestartTimer();
        event = Event::Window(EventKind::Timer);
        core.current = event;
        return true;
      }
    }
    core.Flush();
    std::unique_lock<std::mutex> lock(q.m);
    const bool hasItem = active && std::any_of(q.items.begin(), q.items.end(), [&](const detail::QueueItem& i) {
                           return i.window == core.props.id || !i.isEvent;
                         });
    if (hasItem) continue;
    q.waiting = true;
    ++q.idleCount;
    q.cv.notify_all();
    const bool timed = active && core.props.timer > 0;
    auto wake = [&] {
      if (!core.IsOpen()) return true;
      const bool nowActive = !q.stack.empty() && q.stack.back() == &core && core.dialogDepth == 0;
      if (nowActive != active) return true;
      return std::any_of(q.items.begin(), q.items.end(), [&](const detail::QueueItem& i) {
        return i.window == core.props.id || (nowActive && !i.isEvent);
      });
    };
    if (timed)
      q.cv.wait_until(lock, core.nextTick, wake);
    else
      q.cv.wait(lock, wake);
    q.waiting = false;
  }
}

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

bool Window::Update(int control) {
  bool ok = true;
  auto take = [&](int c) {
    const std::size_t i = static_cast<std::size_t>(c - 1);
    if (!core_->pending[i]) return;
    const ControlState& s = core_->C(c);
    auto result = detail::DeformatFor(s, s.text);
    std::string error;
    if (const Value* v = std::get_if<Value>(&result)) {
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
  if (!core_->Exists(control)) return;
  const int to = core_->Reachable(control) ? control : core_->Next(control);
  if (to == 0) return;
  core_->SetFocusQuiet(to);
  if (core_->IsOpen()) Post(Event::Field(EventKind::Selected, to));
}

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

void Window::Close() {
  WindowCore& core = *core_;
  const auto phase = core.phase.exchange(WindowCore::Phase::Closed);
  if (phase == WindowCore::Phase::Closed) return;
  auto& live = core.queue->live;
  live.erase(std::remove(live.begin(), live.end(), core.props.id), live.end());
  if (phase != WindowCore::Phase::Open) {
    std::lock_guard<std::mutex> lock(core.queue->m);
    auto& items = core.queue->items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const detail::QueueItem& i) { return i.window == core.props.id; }),
                items.end());
    return;
  }
  core.ChangeProps([](WindowProps& p) { p.open = false; });
  {
    std::lock_guard<std::mutex> lock(detail::Reg().m);
    auto& open = detail::Reg().open;
    open.erase(std::remove(open.begin(), open.end(), core_), open.end());
  }
  auto& stack = core.queue->stack;
  const bool wasTop = !stack.empty() && stack.back() == &core;
  stack.erase(std::remove(stack.begin(), stack.end(), &core), stack.end());
  core.ready.clear();
  {
    std::lock_guard<std::mutex> lock(core.queue->m);
    auto& items = core.queue->items;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const detail::QueueItem& i) { return i.window == core.props.id; }),
                items.end());
  }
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

}  // namespace rt
