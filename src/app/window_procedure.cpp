/*
 * Carries one window from set-up to release: Init turns what the derived constructor declared into
 * open files, a shown window and its helpers, OnEvent passes events along, and Kill undoes what
 * Init got to. FILESOPENED, OPENED, autoSizeInited_ and contextNoted_ record how far the set-up
 * came, so Kill can follow one that stopped early. Closing a frame spans several events:
 * OnCloseEvent starts the wait and the timer branch of OnWindowEvent ends it, sharing closingDown_
 * and savedTimer_.
 */
#include "app/window_procedure.h"

#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/rt/keys.h"

namespace app {

// The window moves into the OwnedWindow base first, so `owned` is set when WindowManager and
// navigator_ take their reference. It must not be null, as it is dereferenced here.
WindowProcedure::WindowProcedure(std::string name, std::unique_ptr<rt::Window> window)
    : detail::OwnedWindow(std::move(window)),
      abc::WindowManager(*owned),
      name_(std::move(name)),
      navigator_(*owned) {}

WindowProcedure::~WindowProcedure() = default;

void WindowProcedure::UseFile(abc::RelationManager& file, bool forced) { files_.emplace_back(&file, forced); }

abc::Level WindowProcedure::Init() {
  abc::GlobalErrorManager().NoteProcedure(name_);
  contextNoted_ = true;
  // Read before GLO::REQUEST is cleared below, because afterwards the caller's request survives
  // only in REQUEST.
  REQUEST = GLO::REQUEST.Get();
  if (const abc::Level level = abc::WindowManager::Init(); level != abc::kLevelDone) return level;
  FIRSTFIELD = firstField_;
  VCRREQUEST = &GLO::VCRREQUEST.Get();
  ERRORS = &abc::GlobalErrorManager();
  GLO::REQUEST.Set(0);
  GLO::RESPONSE.Set(0);
  AttachToolbar(toolbarManager_);
  SetUpButtons();
  for (auto& [file, forced] : files_) {
    if (forced) file->ForceOpen();
    file->Open();
  }
  if (!files_.empty()) FILESOPENED = true;
  InitBrowses();
  // At this point the files are open but the window is not. FILESOPENED makes Kill close the
  // files, and OPENED keeps it from saving a place for a window that never showed.
  if (PrepareForm() != abc::kLevelDone) return abc::kLevelRefused;
  Open();
  SetUpLists();
  if (useResizer_) {
    // Taken before RestoreWindow can change the size, so the minimum is the declared size and not
    // the last saved one.
    const rt::Rect declared = window().Props().rect;
    resizeManager_.Init(window(), abc::kStrategySpread, declared.width, declared.height);
    resizeManager_.ApplyDefaultStrategies();
    SetResizer(resizeManager_);
  }
  abc::GlobalIniManager().RestoreWindow(name_, window());
  if (useResizer_) resizeManager_.RepositionAll();
  AttachTargets();
  SetAlertKeys();
  if (!autoSizeLists_.empty()) {
    autoSize_.Init(window());
    for (int list : autoSizeLists_) autoSize_.AddList(list);
    autoSizeInited_ = true;
  }
  AfterSetUp();
  navigator_.Init(0);
  return abc::kLevelDone;
}

abc::Level WindowProcedure::Kill() {
  BeforeKill();
  if (const abc::Level level = abc::WindowManager::Kill(); level != abc::kLevelDone) {
    // A set-up that never got as far as the library's Init still noted the procedure: the
    // caller's context comes back all the same, once.
    if (contextNoted_) {
      abc::GlobalErrorManager().LeaveProcedure();
      contextNoted_ = false;
    }
    return level;
  }
  if (FILESOPENED)
    for (auto& file : files_) file.first->Close();
  if (autoSizeInited_) {
    autoSize_.Kill();
    autoSizeInited_ = false;
  }
  if (OPENED) abc::GlobalIniManager().SaveWindow(name_, window());
  if (contextNoted_) {
    abc::GlobalErrorManager().LeaveProcedure();
    contextNoted_ = false;
  }
  return abc::kLevelDone;
}

abc::Level WindowProcedure::OnEvent() {
  if (const abc::Level level = BeforeEvent(); level != abc::kLevelDone) return level;
  if (navigator_.TakeEvent()) return abc::kLevelRefused;
  if (autoSizeInited_ && autoSize_.OnEvent(Event())) return abc::kLevelRefused;
  return abc::WindowManager::OnEvent();
}

namespace {

// How often a closing frame looks whether the other windows have gone (hundredths of a second).
constexpr int kCloseDownPoll = 10;

bool OtherWindowsOpen(rt::WindowId self) {
  for (rt::WindowId id : rt::OpenWindows())
    if (id != self) return true;
  return false;
}

}  // namespace

abc::Level WindowProcedure::OnCloseEvent() {
  if (window().Props().kind == rt::WindowKind::Frame && OtherWindowsOpen(window().Id())) {
    // Only the first close request posts CloseDown and saves the timer. Without this test a
    // repeated request during the wait would save the polling interval, 10, as the window's own
    // timer.
    if (!closingDown_) {
      closingDown_ = true;
      savedTimer_ = window().Props().timer;
      rt::CloseDownAll(window().Id());
      window().SetTimer(kCloseDownPoll);
    }
    return abc::kLevelRefused;
  }
  return abc::WindowManager::OnCloseEvent();
}

abc::Level WindowProcedure::OnWindowEvent() {
  const rt::Event& e = Event();
  if (closingDown_ && e.kind == rt::EventKind::Timer) {
    if (!OtherWindowsOpen(window().Id())) {
      closingDown_ = false;
      window().SetTimer(savedTimer_);
      // The posted CloseWindow leads back to OnCloseEvent, which now finds no other window and
      // leaves the closing to the library.
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    } else if (rt::WindowsSettled(window().Id())) {
      // Every other window has handled its CloseDown and some stayed open: the user chose to
      // keep working there, so the program does not end.
      closingDown_ = false;
      window().SetTimer(savedTimer_);
    }
    return abc::kLevelRefused;
  }
  if (windowEnter_ && e.kind == rt::EventKind::AlertKey && e.control == 0 && e.key == rt::key::kEnter) {
    const int focus = window().Focus();
    // A focus number without a control counts as String, so Exists guards the Control call and
    // Enter takes the Tab path.
    const rt::ControlKind kind = window().Exists(focus) ? window().Control(focus).kind : rt::ControlKind::String;
    if (kind == rt::ControlKind::Button) {
      window().Post(rt::Event::Field(rt::EventKind::Accepted, focus));
    } else if (kind == rt::ControlKind::Text) {
      window().PressKey(rt::key::kShiftEnter);
    } else if (OKCONTROL == 0 || focus != OKCONTROL) {
      window().PressKey(rt::key::kTab);
      return abc::kLevelRefused;
    } else {
      window().Post(rt::Event::Field(rt::EventKind::Accepted, OKCONTROL));
    }
  }
  return abc::WindowManager::OnWindowEvent();
}

void WindowProcedure::SetAlertKeys() {
  if (windowEnter_) window().SetWindowAlert(kWindowEnterSlot, rt::key::kEnter);
  abc::WindowManager::SetAlertKeys();
}

}  // namespace app
