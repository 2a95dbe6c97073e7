// Declaring a window's controls and setting the properties of its controls and of the window
// itself. A setter only changes the state and marks it for the presenter; what it sends goes out
// with the window's next flush (rt/window.h).
#include <algorithm>
#include <stdexcept>

#include "platform/rt/text.h"
#include "platform/rt/window_core.h"

namespace rt {

using detail::WindowCore;

// ---------------------------------------------------------------------------------------------
// ControlRef

ControlRef& ControlRef::Text(std::string text) { window_->SetText(number_, std::move(text)); return *this; }
// The methods of ControlRef pass the control's number to the matching Window setter and return the
// same reference, so calls can be chained. The reference holds no state of its own and needs its
// window to outlive it.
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
// Adds one column after those already there; chained calls build the list from left to right.
ControlRef& ControlRef::Column(ListColumn column) { window_->AddColumn(number_, std::move(column)); return *this; }
ControlRef& ControlRef::Alert(int slot, int key) { window_->SetAlert(number_, slot, key); return *this; }

// Appends a control and gives it the next number. The number serves as the control's identity
// everywhere: parents, focus and events refer to it, and tab order follows it.
ControlRef Window::Add(ControlKind kind, std::string label, std::string text) {
  // The window must still be in its Declared phase. Checked before anything is changed, so a late
  // call leaves the window as it was.
  if (core_->phase.load() != WindowCore::Phase::Declared)
    throw std::logic_error("controls are declared before the window opens: " + label);
  ControlState s;
  // Numbers start at 1, so 0 can stand for no control; the control numbered n sits at index n - 1.
  s.number = static_cast<int>(core_->controls.size()) + 1;
  s.label = std::move(label);
  s.kind = kind;
  s.text = std::move(text);
  {
    std::lock_guard<std::mutex> lock(core_->m);
    core_->controls.push_back(std::move(s));
  }
  // These vectors run parallel to controls and must grow together with it. DisplayControl and
  // TakeEdit index them by number - 1 with no check beyond Exists.
  core_->bindings.emplace_back();
  // Unless SetCheckValues says otherwise, a ticked box stands for 1 and an unticked one for 0.
  core_->checkOn.push_back(Value::Number(1));
  core_->checkOff.push_back(Value::Number(0));
  core_->pending.push_back(0);
  core_->dirty.push_back(0);
  return ControlRef(*this, static_cast<int>(core_->controls.size()));
}

ControlRef Window::Entry(std::string label, std::string picture, Binding binding) {
  ControlRef c = Add(ControlKind::Entry, std::move(label));
  // The order of the two does not matter here: before the window opens, Bind only stores the
  // variable and shows nothing.
  c.Picture(std::move(picture)).Bind(std::move(binding));
  return c;
}

ControlRef Window::Spin(std::string label, std::string picture, Binding binding, double low, double high) {
  ControlRef c = Add(ControlKind::Spin, std::move(label));
  // Equal limits leave the spin without a range check, because TakeEdit looks at the range only
  // when high is above low.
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
  // The first page added becomes the selected one: selectedTab goes from 0 to 1, and later pages
  // find it set. The sheet has to be added before its pages, or this step is skipped.
  if (core_->Exists(sheet) && core_->C(sheet).selectedTab == 0)
    core_->Change(sheet, [](ControlState& s) { s.selectedTab = 1; });
  return c;
}

ControlRef Window::TextBox(std::string label, Binding binding) {
  ControlRef c = Add(ControlKind::Text, std::move(label));
  // No picture is set, so the variable's value is shown as plain text.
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
  // The parent link also keeps the focus out: Reachable refuses whatever has a menu above it.
  c.Parent(parent);
  return c;
}

ControlRef Window::Item(std::string label, std::string text, int menu) {
  ControlRef c = Add(ControlKind::Item, std::move(label), std::move(text));
  // Hangs the item under its menu; a click on it arrives as Accepted with the item's number.
  c.Parent(menu);
  return c;
}

ControlRef Window::Separator(std::string label, int menu) {
  ControlRef c = Add(ControlKind::Separator, std::move(label));
  c.Parent(menu);
  return c;
}

// ---- control properties

#define RT_SET(field, value)                                                      \
  do {                                                                            \
    if (!core_->Exists(control) || core_->C(control).field == (value)) return;    \
    core_->Change(control, [&](ControlState& s) { s.field = (value); });          \
  } while (0)

// Puts text into the control without touching its variable. A bound control shows the variable
// again at its next display.
void Window::SetText(int control, std::string text) {
  if (!core_->Exists(control)) return;
  // Done before RT_SET, which returns from the whole method when the text is unchanged. Setting
  // the same text must still cancel a pending edit.
  core_->pending[static_cast<std::size_t>(control - 1)] = 0;
  RT_SET(text, text);
}
// Only stores the picture. Text already on show keeps its form until the control is displayed
// again.
void Window::SetPicture(int control, std::string picture) { RT_SET(picture, picture); }
void Window::SetBinding(int control, Binding binding) {
  if (!core_->Exists(control)) return;
  // Read before the move below, after which binding can no longer tell whether one was given.
  const bool bound = binding != nullptr;
  core_->bindings[static_cast<std::size_t>(control - 1)] = std::move(binding);
  core_->Change(control, [&](ControlState& s) { s.bound = bound; });
  // Once the window is open, the control takes on the new variable's value at once, and typed text
  // not yet taken is no longer pending.
  if (core_->IsOpen()) core_->DisplayControl(control);
}
void Window::SetParent(int control, int parent) { RT_SET(parent, parent); }
// RT_SET returns from the method when nothing changes, so FixFocus runs only after a real change.
// Hiding a container can also take the focus from a control within it, since Reachable looks at
// every parent.
void Window::SetHidden(int control, bool hidden) {
  RT_SET(hidden, hidden);
  core_->FixFocus();
}
// Works like SetHidden: disabling the focused control passes the focus to the next reachable one
// and queues Selected for it. FixFocus does nothing until the window is open.
void Window::SetDisabled(int control, bool disabled) {
  RT_SET(disabled, disabled);
  core_->FixFocus();
}
// A read-only control ignores typing but can still hold the focus, because Reachable does not look
// at this flag.
void Window::SetReadOnly(int control, bool readOnly) { RT_SET(readOnly, readOnly); }
// Applies to text that arrives from now on; what the control already holds is not converted.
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
// Does not clear the mark on other buttons. If several carry it, Enter takes the first reachable
// one by number.
void Window::SetDefault(int control, bool isDefault) { RT_SET(isDefault, isDefault); }
void Window::SetBoxed(int control, bool boxed) { RT_SET(boxed, boxed); }
void Window::SetRange(int control, double low, double high) {
  if (!core_->Exists(control)) return;
  // Both limits change in one step, so no state with only one of them new is passed on. The
  // present value is not checked against them; that happens when an edit is taken.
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
  // The tick depends on the on value, so an open window compares the variable with it afresh.
  if (core_->IsOpen()) core_->DisplayControl(control);
}
void Window::SetChecked(int control, bool checked) {
  if (!core_->Exists(control)) return;
  const std::size_t i = static_cast<std::size_t>(control - 1);
  // Writes the variable before RT_SET, which would return early if the tick already matched. The
  // variable is thus set even when the tick does not change. Unlike a click, this queues no
  // Accepted.
  if (core_->C(control).kind == ControlKind::Check && core_->bindings[i]) {
    std::string ignored;
    core_->bindings[i]->Set(checked ? core_->checkOn[i] : core_->checkOff[i], ignored);
  }
  RT_SET(checked, checked);
}
void Window::SetProgress(int control, double value) { RT_SET(progress, value); }
void Window::SetArrowNavigation(int control, bool on) { RT_SET(arrowNavigation, on); }
void Window::SetAlert(int control, int slot, int key) {
  // An alert is kept by slot and not as a plain field, so the comparison RT_SET makes is written
  // out here.
  if (!core_->Exists(control) || core_->C(control).alerts.Get(slot) == key) return;
  core_->Change(control, [&](ControlState& s) { s.alerts.Set(slot, key); });
}
// Clears only the control's own alerts; the same key may still be alerted for the window, which
// HandleKey asks next.
void Window::ClearAlerts(int control) {
  if (!core_->Exists(control)) return;
  core_->Change(control, [&](ControlState& s) { s.alerts.Clear(); });
}
// Replaces all columns, while AddColumn adds to them.
void Window::SetColumns(int control, std::vector<ListColumn> columns) { RT_SET(columns, columns); }
void Window::AddColumn(int control, ListColumn column) {
  if (!core_->Exists(control)) return;
  core_->Change(control, [&](ControlState& s) { s.columns.push_back(std::move(column)); });
}
void Window::SetRows(int control, std::vector<ListRow> rows) {
  if (!core_->Exists(control)) return;
  // Worked out before rows is moved from, as its size cannot be relied on afterwards. The
  // selection keeps its position, not its content: with row 8 selected, 5 new rows give 5 and an
  // empty list gives 0. A bound variable is not updated.
  const int selected = std::min(core_->C(control).selectedRow, static_cast<int>(rows.size()));
  core_->Change(control, [&](ControlState& s) {
    s.rows = std::move(rows);
    s.selectedRow = selected;
  });
}
void Window::SetSelectedRow(int control, int row) {
  if (!core_->Exists(control)) return;
  // The row is limited by the rows present now, so rows must be set before one is selected; on an
  // empty list any row becomes 0.
  row = std::clamp(row, 0, static_cast<int>(core_->C(control).rows.size()));
  const std::size_t i = static_cast<std::size_t>(control - 1);
  if (core_->bindings[i]) {
    std::string ignored;
    // The variable receives the limited row, not the one asked for. No NewSelection is queued,
    // unlike a choice made by the user.
    core_->bindings[i]->Set(Value::Number(row), ignored);
  }
  RT_SET(selectedRow, row);
}
void Window::SetScrollThumb(int control, int position) {
  // Limited before the comparison, so 120 counts as no change when the thumb is already at 100.
  position = std::clamp(position, 0, 100);
  RT_SET(scrollThumb, position);
}
void Window::SetVerticalScroll(int control, bool on) { RT_SET(hasVerticalScroll, on); }
void Window::SetSelectedTab(int sheet, int index) {
  // RT_SET refers to a variable called control, so the sheet's number is given that name.
  const int control = sheet;
  if (!core_->Exists(control)) return;
  const std::size_t i = static_cast<std::size_t>(control - 1);
  if (core_->bindings[i]) {
    std::string ignored;
    // Set before RT_SET, which may return early, so the variable gets the index even if that tab
    // is already selected.
    core_->bindings[i]->Set(Value::Number(index), ignored);
  }
  RT_SET(selectedTab, index);
  // Reached only when the tab really changed; the focus may have been on the page now out of view.
  // The sheet queues no NewSelection for a change made here.
  core_->FixFocus();
}
// The index counts from 1; 0 means that no tab is selected or that there is no such sheet.
int Window::SelectedTab(int sheet) const { return core_->Exists(sheet) ? core_->C(sheet).selectedTab : 0; }
std::vector<int> Window::TabsOf(int sheet) const { return core_->TabsOf(sheet); }

#undef RT_SET

// ---- window properties

void Window::SetCaption(std::string caption) {
  // Goes through ChangeProps without comparing, unlike most control setters, so setting the same
  // caption again still counts as a change.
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
  // Queues no Moved or Sized. If the presenter then reports this same rectangle, Translate finds
  // no difference and stays silent too.
  core_->ChangeProps([&](WindowProps& p) { p.rect = rect; });
}
void Window::SetShow(WindowShow show) {
  // Stored without an event; Maximized, Iconized and Restored come only from a change that the
  // presenter reports.
  core_->ChangeProps([&](WindowProps& p) { p.show = show; });
}
void Window::SetResizable(bool resizable) {
  core_->ChangeProps([&](WindowProps& p) { p.resizable = resizable; });
}
void Window::SetTimer(int hundredths) {
  // A negative interval is stored as 0.
  if (hundredths < 0) hundredths = 0;
  core_->ChangeProps([&](WindowProps& p) { p.timer = hundredths; });
  // Follows ChangeProps so that the new interval is already in place when the timer restarts.
  core_->RestartTimer();
}
void Window::SetWindowAlert(int slot, int key) {
  // A control's own alert on the same key goes first; HandleKey comes to the window's alerts only
  // if the control has none for it.
  core_->ChangeProps([&](WindowProps& p) { p.alerts.Set(slot, key); });
}
void Window::ClearWindowAlerts() {
  core_->ChangeProps([&](WindowProps& p) { p.alerts.Clear(); });
}
void Window::SetFirstField(int control) {
  // Only stores the number: the control is not checked and the focus does not move here.
  core_->ChangeProps([&](WindowProps& p) { p.firstField = control; });
}
void Window::SetResponse(int response) {
  // Records the response and nothing more; the window stays open.
  core_->ChangeProps([&](WindowProps& p) { p.response = response; });
}void Window::SetMinSize(int width, int height) {
  // Raised to 0 before the comparison, so -5 counts as no change when 0 is already stored.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (core_->props.minWidth == width && core_->props.minHeight == height) return;
  core_->ChangeProps([&](WindowProps& p) {
    p.minWidth = width;
    p.minHeight = height;
  });
}
void Window::SetCursor(rt::Cursor cursor) {
  // An unchanged cursor is passed over, so setting it repeatedly does not mark the window each
  // time.
  if (core_->props.cursor == cursor) return;
  core_->ChangeProps([&](WindowProps& p) { p.cursor = cursor; });
}

}  // namespace rt
