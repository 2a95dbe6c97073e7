#include "platform/abc/autosizelistbox.h"

#include <algorithm>

#include "platform/rt/codepage.h"
#include "platform/rt/keys.h"

namespace abc {

namespace {

// Characters on screen: the '&' that marks a mnemonic letter takes no room ("&&" is one '&').
std::size_t ShownLength(const std::string& text) {
  std::size_t n = rt::Utf8Length(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    --n;
    if (i + 1 < text.size() && text[i + 1] == '&') ++i;
  }
  return n;
}

}  // namespace

void AutoSizeListBox::Init(rt::Window& window) {
  window_ = &window;
  lists_.clear();
}

void AutoSizeListBox::AddList(int control) {
  if (std::find(lists_.begin(), lists_.end(), control) == lists_.end()) lists_.push_back(control);
  // The screen reports a double click on a heading divider only where the list alerts the
  // double click: a list whose browse did not (a view, no change button) gets it here.
  if (window_ && window_->Exists(control) && !window_->Control(control).alerts.Has(rt::key::kMouseLeftDouble))
    window_->SetAlert(control, kDoubleClickSlot, rt::key::kMouseLeftDouble);
}

int AutoSizeListBox::FitWidth(const rt::ControlState& list, int column) {
  if (column < 1 || static_cast<std::size_t>(column) > list.columns.size()) return 0;
  const std::size_t c = static_cast<std::size_t>(column - 1);
  std::size_t longest = ShownLength(list.columns[c].heading);
  for (const rt::ListRow& row : list.rows)
    if (c < row.cells.size()) longest = std::max(longest, rt::Utf8Length(row.cells[c]));
  return static_cast<int>(longest) * kUnitsPerCharacter + kMargin;
}

bool AutoSizeListBox::OnEvent(const rt::Event& event) {
  if (window_ == nullptr || event.kind != rt::EventKind::AlertKey ||
      event.key != rt::key::kMouseLeftDouble || event.value <= 0)
    return false;
  if (std::find(lists_.begin(), lists_.end(), event.control) == lists_.end()) return false;
  if (!window_->Exists(event.control)) return false;
  const rt::ControlState& list = window_->Control(event.control);
  if (list.kind != rt::ControlKind::List) return false;
  const int width = FitWidth(list, event.value);
  // A column the user may not resize keeps its width; the double click is still not a row's.
  if (width == 0) return false;
  if (!list.columns[static_cast<std::size_t>(event.value - 1)].resizable) return true;
  std::vector<rt::ListColumn> columns = list.columns;
  columns[static_cast<std::size_t>(event.value - 1)].width = width;
  window_->SetColumns(event.control, std::move(columns));
  return true;
}

void AutoSizeListBox::Kill() {
  window_ = nullptr;
  lists_.clear();
}

}  // namespace abc
