#include "platform/abc/toolbar.h"

#include <algorithm>

#include "platform/abc/windowmanager.h"

namespace abc {

void ToolbarManager::AddButton(int control, int request) { buttons_[control] = request; }

void ToolbarManager::AddTarget(ToolbarTarget& target) {
  if (std::find(targets_.begin(), targets_.end(), &target) == targets_.end())
    targets_.push_back(&target);
  active_ = &target;
  active_->DisplayButtons();
}

void ToolbarManager::SetTarget(ToolbarTarget& target) {
  if (std::find(targets_.begin(), targets_.end(), &target) == targets_.end()) return;
  active_ = &target;
  active_->DisplayButtons();
}

bool ToolbarManager::TakeEvent(const rt::Event& event) {
  if (event.kind != rt::EventKind::Accepted || active_ == nullptr) return false;
  auto it = buttons_.find(event.control);
  if (it == buttons_.end()) return false;
  return active_->TakeToolbar(it->second);
}

void ToolbarManager::Kill() {
  targets_.clear();
  active_ = nullptr;
}

bool FormToolbarTarget::TakeToolbar(int request) {
  if (request == kVcrNone) return false;
  // Only a form that writes can hand a navigation on: it saves this record first, and the
  // browse that called it moves on once the form has closed completed.
  if (form_->OKCONTROL == 0) return false;
  form_->VcrRequest() = request;
  form_->window().Post(rt::Event::Field(rt::EventKind::Accepted, form_->OKCONTROL));
  return true;
}

}  // namespace abc
