// Input translation: the presenter's raw input made into events on the window's own thread
// (keys, clicks, rows, tabs, geometry), and the bound controls taken from and shown to their
// variables through their pictures.
#include <algorithm>
#include <cctype>

#include "platform/rt/filter.h"
#include "platform/rt/picture.h"
#include "platform/rt/window_core.h"

namespace rt::detail {

namespace {

// Upper-cases ASCII and the Latin-1 letters of UTF-8 text (what an upper-case entry shows).
std::string UpperUtf8(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      out[i] = static_cast<char>(std::toupper(c));
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      // In UTF-8 the small letters sit 0x20 above their capitals: C3 A9 (é) becomes C3 89 (É). B7
      // is the division sign, and BF (ÿ) has its capital outside this block, so both stay as they
      // are.
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return out;
}

std::string NumberText(double d) { return AsText(Value::Number(d)); }

}  // namespace

// A picture that does not parse counts as no picture: the value is then shown as plain text.
std::string FormatFor(const ControlState& c, const Value& v) {
  if (!c.picture.empty())
    if (auto p = Picture::Parse(c.picture)) return p->Format(v);
  return v.isText() ? v.text : AsText(v);
}

// The result holds either the value or, as a string, the reason the text was refused. Without a
// usable picture nothing is refused here and the value is text, even when digits were typed.
std::variant<Value, std::string> DeformatFor(const ControlState& c, std::string_view text) {
  if (!c.picture.empty())
    if (auto p = Picture::Parse(c.picture)) return p->Deformat(text);
  return Value::Text(std::string(text));
}

// Carries the variable's value to the control; the kind decides which part of the state receives
// it. Each case compares first, so a value already shown does not go through Change.
void WindowCore::DisplayControl(int c) {
  if (!Exists(c)) return;
  const Binding& b = bindings[static_cast<std::size_t>(c - 1)];
  // Cleared before the binding is looked at: showing a control drops the mark of an edit not yet
  // taken, also for a control without a variable.
  pending[static_cast<std::size_t>(c - 1)] = 0;
  if (!b) return;
  const Value v = b->Get();
  const std::size_t i = static_cast<std::size_t>(c - 1);
  switch (C(c).kind) {
    case ControlKind::Check: {
      // If either side is text, both are compared as text, so a variable that holds its number as
      // text can still match a numeric on value.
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
      // The focused control may lie on the tab that has just been left, so the focus is checked
      // again after each display of a sheet.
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

// Takes typed text into the variable in a fixed order: picture, spin range, then the binding's own
// check. Any of them can give a reason, and a reason means Rejected. None says there was nothing
// to take, which callers treat as leave to go on.
WindowCore::Take WindowCore::TakeEdit(int c, bool force) {
  if (!Exists(c)) return Take::None;
  const std::size_t i = static_cast<std::size_t>(c - 1);
  const ControlKind kind = C(c).kind;
  if (!pending[i]) {
    // With force, which Enter uses, an untouched entry or list still reports Accepted. Nothing is
    // converted or written to the variable in that case.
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
    // Limits count only when high is above low, so 0 and 0 mean no limit. With 1 and 10, an 11 is
    // refused, and so is text that does not read as a number. The limits themselves are allowed.
    if (kind == ControlKind::Spin && s.rangeHigh > s.rangeLow &&
        (!n || *n < s.rangeLow || *n > s.rangeHigh)) {
      reason = "El valor debe estar entre " + NumberText(s.rangeLow) + " y " + NumberText(s.rangeHigh);
    } else if (const Binding& b = bindings[i]) {
      // Set runs only once picture and range have passed; a reason it fills in refuses the text
      // just as they do.
      b->Set(v, reason);
    }
  }
  if (!reason.empty()) {
    // The text stays as typed and the control keeps the focus; the presenter beeps.
    SetFocusQuiet(c);
    // Flushed first, so that the focus change goes out before the refusal is reported. pending
    // stays set, so the next attempt to leave the control checks the text again.
    Flush();
    if (Presenter* p = CurrentPresenter()) p->InputRejected(props.id, c, typed, reason);
    return Take::Rejected;
  }
  // Cleared here as well because DisplayControl runs only for bound controls. The redisplay reads
  // the variable back, so the control shows its value through the picture instead of the text as
  // typed.
  pending[i] = 0;
  if (bindings[i]) DisplayControl(c);
  ready.push_back(Event::Field(EventKind::Accepted, c));
  return Take::Accepted;
}

// A key is offered to the control's alerts, then to the window's, and only then has its usual
// effect. An alerted key stops at the event: an alerted Tab does not move the focus.
void WindowCore::HandleKey(int control, int key, int value) {
  // A key that names no existing control belongs to the focused one; PressKey relies on this by
  // passing 0.
  const int ctl = Exists(control) ? control : props.focus;
  if (ctl != 0 && C(ctl).alerts.Has(key)) {
    Event e = Event::Alert(ctl, key);
    e.value = value;
    ready.push_back(std::move(e));
    return;
  }
  if (props.alerts.Has(key)) {
    // Field 0 marks the alert as the window's own.
    Event e = Event::Alert(0, key);
    e.value = value;
    ready.push_back(std::move(e));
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
      // Enter presses the focused button, before any default button is considered. Without a
      // default button it falls to the focused control as a forced take.
      if (focus != 0 && C(focus).kind == ControlKind::Button) {
        ready.push_back(Event::Field(EventKind::Accepted, focus));
        return;
      }
      // If several buttons are marked default, the lowest numbered one that can be reached wins; a
      // hidden or disabled one is passed over.
      int def = 0;
      for (int i = 1; i <= static_cast<int>(controls.size()); ++i)
        if (C(i).kind == ControlKind::Button && C(i).isDefault && Reachable(i)) {
          def = i;
          break;
        }
      if (def != 0) {
        // The edit is taken first, so the button's handler finds the variable up to date, and a
        // refused text also holds back the button. Without force, an untouched entry adds no event
        // of its own.
        if (focus == 0 || TakeEdit(focus, false) != Take::Rejected)
          ready.push_back(Event::Field(EventKind::Accepted, def));
        return;
      }
      if (focus != 0) TakeEdit(focus, true);
      return;
    }
    case key::kMouseLeftDouble:
      // A heading divider is not a row: only an alerted double click there means something.
      if (value == 0 && ctl != 0 && C(ctl).kind == ControlKind::List)
        ready.push_back(Event::Field(EventKind::Accepted, ctl));
      return;
    case key::kMouseLeft:
    case key::kMouseRight:
      return;
    default:
      // The control's own action (caret, spin arrows, list rows, typing): the presenter performs
      // it. A key the user pressed only arrives here when the presenter swallowed it as alerted
      // and the slot has gone meanwhile, so handing it back loses nothing.
      if (ctl != 0) {
        // Changes made so far go out first, so the key acts on the current state of the control.
        Flush();
        if (Presenter* p = CurrentPresenter()) p->DeliverKey(props.id, ctl, key);
      }
      return;
  }
}

// Turns one raw input into state changes and queued events. Input that no longer suits the
// control, such as typing into one that has since become read-only, is dropped without an event.
void WindowCore::Translate(const RawInput& raw) {
  using K = RawInput::Kind;
  const int c = raw.control;
  switch (raw.kind) {
    case K::Edit:
    case K::Typed: {
      if (!Exists(c) || !IsEditable(C(c).kind) || C(c).readOnly || C(c).disabled) return;
      std::string text = C(c).upperCase ? UpperUtf8(raw.text) : raw.text;
      Change(c, [&](ControlState& s) { s.text = std::move(text); });
      // Edit only marks the text as waiting; it is taken when the focus moves on or Enter is
      // pressed. Typed takes it at once.
      pending[static_cast<std::size_t>(c - 1)] = 1;
      if (raw.kind == K::Typed) TakeEdit(c, false);
      return;
    }
    case K::Key:
      HandleKey(c, raw.key, raw.value);
      return;
    case K::PressKey:
      HandleKey(0, raw.key);
      return;
    case K::Focus:
      if (Reachable(c)) MoveFocus(c);
      return;
    case K::Click: {
      if (!Exists(c) || C(c).hidden || C(c).disabled) return;
      const ControlKind kind = C(c).kind;
      // A menu item answers without moving the focus, so an edit under way in an entry stays
      // pending.
      if (kind == ControlKind::Item) {
        ready.push_back(Event::Field(EventKind::Accepted, c));
        return;
      }
      if (kind == ControlKind::Button || kind == ControlKind::Check) {
        // A button still answers when the entry being left refuses its text: Cancel must work.
        if (Reachable(c)) MoveFocus(c);
        // The tick and the variable change before Accepted is queued, so the handler sees the new
        // state in both.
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
        // A click on a tab is replayed as ChooseTab on its sheet, so both ways share the same
        // checks and events. The position found counts from 0 and value from 1: the third tab is
        // found at 2 and sent as 3.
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
      // Rows count from 1, and 0 is let through as well. With 5 rows, 9 becomes 5 and -1 becomes
      // 0.
      const int row = std::clamp(raw.value, 0, static_cast<int>(C(c).rows.size()));
      Change(c, [&](ControlState& s) { s.selectedRow = row; });
      const std::size_t i = static_cast<std::size_t>(c - 1);
      if (bindings[i]) {
        std::string ignored;
        bindings[i]->Set(Value::Number(row), ignored);
      }
      // Queued even when the row was already the selected one, and after the variable has been
      // set.
      ready.push_back(Event::Field(EventKind::NewSelection, c));
      return;
    }
    case K::Scroll: {
      if (!Exists(c) || C(c).kind != ControlKind::List) return;
      // Scrolling only reports what was asked for; neither the rows nor the selected row change
      // here. A drag alone also stores the thumb.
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
        // The thumb is a position from 0 to 100; 140 is stored and reported as 100.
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
      // A hidden or disabled tab cannot be chosen, though it still counts in the numbering of the
      // tabs.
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
        // Prefers the lowest numbered reachable control on the new tab, nested ones included. Only
        // if there is none does the search go on from the old focus through the whole window.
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
      // Copied before ChangeProps overwrites it, since the events come from comparing old and new.
      // Dragging the left edge changes both x and width, so it gives Moved and then Sized.
      const Rect old = props.rect;
      ChangeProps([&](WindowProps& p) { p.rect = raw.rect; });
      if (old.x != raw.rect.x || old.y != raw.rect.y) ready.push_back(Event::Window(EventKind::Moved));
      if (old.width != raw.rect.width || old.height != raw.rect.height)
        ready.push_back(Event::Window(EventKind::Sized));
      return;
    }
    case K::Show: {
      // A report of the state already stored gives no event, which also covers one that the
      // program set itself through SetShow.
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
    case K::Popup: {
      if (!Exists(c) || C(c).kind != ControlKind::List || C(c).disabled || C(c).hidden) return;
      const auto& items = C(c).popup;
      // The position counts from 1 and is checked against the current menu, which may have changed
      // since it was offered. A disabled item is ignored.
      if (raw.value < 1 || raw.value > static_cast<int>(items.size()) ||
          !items[static_cast<std::size_t>(raw.value - 1)].enabled)
        return;
      Event e = Event::Field(EventKind::Accepted, c);
      // The chosen position travels in value, as the event is otherwise a plain Accepted on the
      // list.
      e.value = raw.value;
      ready.push_back(std::move(e));
      return;
    }
  }
}
}  // namespace rt::detail

namespace rt {

// With the list input above: the popup menu is what a right click on the list offers.
void Window::SetPopup(int control, std::vector<PopupItem> items) {
  detail::WindowCore& core = *core_;
  // An equal menu is left alone, so setting the same one repeatedly marks nothing for the
  // presenter.
  if (!core.Exists(control) || core.C(control).popup == items) return;
  core.Change(control, [&](ControlState& s) { s.popup = std::move(items); });
}

}  // namespace rt
