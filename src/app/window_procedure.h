// The window procedure frame: what every window of the program does the same way, written once.
//
// A window procedure is a class derived from WindowProcedure (or FormProcedure, form_procedure.h)
// that declares its window in its constructor, tells the frame which files, resizer and lists it
// has, and overrides only what the window adds. RunProcedure<P>() is the procedure's entry: it
// builds P, runs it (set-up, event loop, kill), leaves the answer in the thread's GLO::RESPONSE
// and releases the window.
//
// The set-up (Init), in order: the procedure's name becomes the thread's error context; REQUEST
// takes the thread's GLO::REQUEST; the library's Init; FIRSTFIELD, the navigation request and
// the error manager; GLO::REQUEST and GLO::RESPONSE cleared; the toolbar attached; the variant's
// buttons (SetUpButtons); the files opened (ForceOpen where asked, then Open); the form's
// preparation (PrepareForm: a non-zero answer ends the set-up with 5, the window never shows);
// the window opened; the lists (SetUpLists); the resizer with the declared size as minimum; the
// window's place from the INI file under the procedure's name; the controls repositioned; the
// toolbar targets (AttachTargets); the alerted keys (Enter on the window, then the library's);
// the column auto-size of the lists; what the window does once open (AfterSetUp); the focus
// navigator, always last.
//
// Dispatch: the focus navigator sees every event first (an event it takes ends there), then the
// lists' column auto-size, then the library (abc::WindowManager). The window-level Enter: on a
// button it presses the button, on a multi-line text it sends Shift+Enter, on the OK control it
// presses OK, on anything else it moves on as Tab does.
//
// The kill, in order: the library's kill (a second kill answers at once and does nothing), the
// files closed, the lists' auto-size released, the window's place saved when it was opened, the
// error context given back to the caller.
//
// A procedure runs wholly on its thread; everything here is local to one call.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/focus_navigator.h"
#include "app/globals.h"
#include "platform/abc/autosizelistbox.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/resizemanager.h"
#include "platform/abc/toolbar.h"
#include "platform/abc/windowmanager.h"
#include "platform/rt/window.h"

namespace app {

namespace detail {
// Owns the window declaration; a base of WindowProcedure so that it exists before the window
// manager that refers to it.
struct OwnedWindow {
  explicit OwnedWindow(std::unique_ptr<rt::Window> w) : owned(std::move(w)) {}
  std::unique_ptr<rt::Window> owned;
};
}  // namespace detail

class WindowProcedure : private detail::OwnedWindow, public abc::WindowManager {
 public:
  // `name` is the procedure's name: its error context and its INI section.
  WindowProcedure(std::string name, std::unique_ptr<rt::Window> window);
  ~WindowProcedure() override;

  const std::string& name() const { return name_; }
  FocusNavigator& navigator() { return navigator_; }
  abc::ToolbarManager& toolbarManager() { return toolbarManager_; }
  abc::ResizeManager& resizeManager() { return resizeManager_; }

  abc::Level Init() override;
  abc::Level Kill() override;
  abc::Level OnEvent() override;
  abc::Level OnWindowEvent() override;
  // The application frame closes only when every other window of every thread has closed: it
  // posts CloseDown to them and stays open until they are gone, or gives up closing when one of
  // them chose to stay open (a form whose "Save Record" question was cancelled). Other windows:
  // the library's.
  abc::Level OnCloseEvent() override;
  void SetAlertKeys() override;

 protected:
  // ---- Declarations, made in the derived constructor.
  // A file the set-up opens (in call order) and the kill closes; `forced`: ForceOpen first, so
  // the open follows the related files' relations too.
  void UseFile(abc::RelationManager& file, bool forced = false);
  // The window has a resizer.
  void UseResizer() { useResizer_ = true; }
  // The control focused when the window opens (1 unless said).
  void SetFirstField(int control) { firstField_ = control; }
  // Principal and Bienvenido keep the library's alerted keys: no Enter on the window.
  void NoWindowEnter() { windowEnter_ = false; }
  // A list whose columns widen to their longest text on a double click of a heading divider.
  void AddAutoSizeList(int control) { autoSizeLists_.push_back(control); }

  // ---- What a window adds, each at its place in the set-up (see the header comment).
  virtual void SetUpButtons() {}
  // Browse variant: the browse objects initialised, with the files open and the window not yet.
  virtual void InitBrowses() {}
  virtual abc::Level PrepareForm() { return abc::kLevelDone; }
  virtual void SetUpLists() {}
  virtual void AttachTargets() {}
  virtual void AfterSetUp() {}
  // Sees every event before the focus navigator (the e-mail windows' sender); anything but
  // kLevelDone ends the event's handling with that answer.
  virtual abc::Level BeforeEvent() { return abc::kLevelDone; }
  // First step of the kill (the e-mail windows shut their sender down).
  virtual void BeforeKill() {}

 private:
  std::string name_;
  FocusNavigator navigator_;
  abc::ToolbarManager toolbarManager_;
  abc::ResizeManager resizeManager_;
  abc::AutoSizeListBox autoSize_;
  std::vector<std::pair<abc::RelationManager*, bool>> files_;
  std::vector<int> autoSizeLists_;
  bool useResizer_ = false;
  bool windowEnter_ = true;
  bool autoSizeInited_ = false;
  int firstField_ = 1;
  bool contextNoted_ = false;
  bool closingDown_ = false;  // the frame waits for the other windows to close
  int savedTimer_ = 0;
};

// The entry of a window procedure: builds P with `args`, runs it, leaves its answer in the
// thread's GLO::RESPONSE, releases it (which closes its window).
template <class P, class... Args>
void RunProcedure(Args&&... args) {
  auto procedure = std::make_unique<P>(std::forward<Args>(args)...);
  const int response = procedure->Run();
  GLO::RESPONSE.Set(static_cast<rt::BYTE>(response));
  procedure.reset();
}

// The alert slot on the window that carries its Enter key.
inline constexpr int kWindowEnterSlot = 1;

}  // namespace app
