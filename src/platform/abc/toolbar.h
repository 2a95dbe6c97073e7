// The toolbar manager and its targets: record-navigation buttons of a toolbar acting on
// whichever part of the window is the active target (a browse's list, or a form).
//
// A window declares toolbar buttons and registers each with the request it stands for
// (AddButton). When one is pressed, the manager hands the request to the active target: the last
// target attached or the one made active with SetTarget. A browse target moves its highlighted
// row; a form target (FormToolbarTarget) answers a navigation request by leaving it in the
// thread's record-navigation value (GLO::VCRREQUEST, through the window manager's VcrRequest)
// and pressing the form's OK button, so that the browse that called the form saves this record
// and calls the form again for the next one.
//
// Everything here belongs to one window and runs on the window's thread.
#pragma once

#include <map>
#include <vector>

#include "platform/rt/event.h"

namespace abc {

class WindowManager;

// Record-navigation requests (values of GLO::VCRREQUEST; 0 none).
enum VcrRequest : int {
  kVcrNone = 0,
  kVcrForward = 1,       // the next record
  kVcrBackward = 2,      // the previous record
  kVcrPageForward = 3,   // a page on
  kVcrPageBackward = 4,  // a page back
  kVcrFirst = 5,
  kVcrLast = 6,
  kVcrInsert = 7,        // a new record after this one
};

class ToolbarTarget {
 public:
  virtual ~ToolbarTarget() = default;
  // True when the target acted on `request`.
  virtual bool TakeToolbar(int request) = 0;
  // Enables the toolbar buttons that make sense for the target now.
  virtual void DisplayButtons() {}
};

class ToolbarManager {
 public:
  ToolbarManager() = default;
  ToolbarManager(const ToolbarManager&) = delete;
  ToolbarManager& operator=(const ToolbarManager&) = delete;

  // A toolbar button `control` that asks `request` of the active target.
  void AddButton(int control, int request);
  // Targets: the last one added becomes the active one.
  void AddTarget(ToolbarTarget& target);
  void SetTarget(ToolbarTarget& target);
  ToolbarTarget* target() const { return active_; }
  // An accepted toolbar button goes to the active target. True when the event was taken.
  bool TakeEvent(const rt::Event& event);
  // Forgets the targets (the window's kill).
  void Kill();

 private:
  std::map<int, int> buttons_;  // control -> request
  std::vector<ToolbarTarget*> targets_;
  ToolbarTarget* active_ = nullptr;
};

// The target of a form: navigation requests save the record and hand the request to the caller.
class FormToolbarTarget final : public ToolbarTarget {
 public:
  explicit FormToolbarTarget(WindowManager& form) : form_(&form) {}
  bool TakeToolbar(int request) override;

 private:
  WindowManager* form_;
};

}  // namespace abc
