// Window components: objects that a window manager lets see its events and that it resets and
// kills with the window (a browse, a query form's list ...).
//
// A component is registered with WindowManager::AddItem after the window manager's Init and
// before its event loop; the manager does not own it. It is used on the window's thread only.
#pragma once

#include "platform/abc/levels.h"

namespace abc {

class WindowComponent {
 public:
  virtual ~WindowComponent() = default;

  // Alerts the keys the component handles, on its own controls (from WindowManager::SetAlertKeys,
  // before the focus navigator alerts its keys).
  virtual void SetAlerts() {}
  // Sees every event of the window, after the focus navigator and before the window's own
  // handling (WindowManager::Event() is the event). kLevelDone lets the window go on with the
  // event; kLevelRefused means the component took the event wholly (the window does nothing
  // more with it); kLevelNotUsable ends the window's event loop.
  virtual Level TakeEvent() { return kLevelDone; }
  // Brings what the component shows up to date with the files (force: even when it thinks
  // nothing changed). Skipped while a form's completion pass runs.
  virtual void Reset(bool force) { (void)force; }
  // True when the component knows its display is stale.
  virtual bool ResetRequired() { return false; }
  // Loads the component's selected record into the record buffers (WindowManager::SyncSelections,
  // before the window's own buttons act on "the highlighted record").
  virtual void Update() {}
  // Called after every event the window handled, to refresh what it shows (buttons enabled ...).
  virtual void UpdateWindow() {}
  // The window is going away: release what the component holds. Called once, from the window
  // manager's Kill.
  virtual void Kill() {}
};

}  // namespace abc
