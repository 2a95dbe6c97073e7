#include "platform/abc/windowmanager.h"

#include <algorithm>
#include <cstring>

#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/resizemanager.h"
#include "platform/rt/keys.h"

namespace abc {

namespace {

bool TakesInput(rt::ControlKind kind) {
  switch (kind) {
    case rt::ControlKind::Entry:
    case rt::ControlKind::Spin:
    case rt::ControlKind::Text:
    case rt::ControlKind::Check:
      return true;
    default:
      return false;
  }
}

std::vector<unsigned char> CopyOfBuffer(const FileManager& file) {
  const auto* p = static_cast<const unsigned char*>(file.buffer());
  return std::vector<unsigned char>(p, p + file.bufferSize());
}

}  // namespace

WindowManager::WindowManager(rt::Window& window) : ERRORS(&GlobalErrorManager()), window_(&window) {}

WindowManager::~WindowManager() = default;

// ---- The run ------------------------------------------------------------------------------------

int WindowManager::Run() {
  if (Init() == kLevelDone) RunEventLoop();
  Kill();
  return RESPONSE != kResponseNone ? RESPONSE : kResponseCancelled;
}

Level WindowManager::Init() {
  ORIGINALREQUEST = REQUEST;
  INSERTACTION = kActionWrite;
  CHANGEACTION = kActionWrite;
  DELETEACTION = kActionWrite;
  CANCELACTION = kActionAsk;
  // A right click that opened this window (from a popup menu) is not input for it: rt reports
  // clicks per window, so there is nothing pending to drop here.
  inited_ = true;
  return kLevelDone;
}

void WindowManager::Open() {
  window_->Open();
  OPENED = true;
}

void WindowManager::RunEventLoop() {
  rt::Event event;
  while (window_->Accept(event)) {
    if (Dispatch(event) == kLevelNotUsable) break;
  }
}

Level WindowManager::Dispatch(const rt::Event& event) {
  event_ = event;
  const Level level = OnEvent();
  if (!dead_)
    for (WindowComponent* c : components_) c->UpdateWindow();
  return level;
}

Level WindowManager::Kill() {
  if (!inited_ || dead_) return kLevelNotUsable;
  for (WindowComponent* c : components_) c->Kill();
  components_.clear();
  if (toolbar_) toolbar_->Kill();
  toolbar_ = nullptr;
  resizer_ = nullptr;
  restored_.clear();
  prepared_.clear();
  dead_ = true;
  return kLevelDone;
}

// ---- Dispatch -----------------------------------------------------------------------------------

Level WindowManager::OnEvent() {
  for (WindowComponent* c : components_) {
    const Level level = c->TakeEvent();
    if (level == kLevelNotUsable) return level;
    if (level != kLevelDone) return kLevelDone;
  }
  if (event_.control == 0) return OnWindowEvent();
  if (event_.kind == rt::EventKind::AlertKey && HISTORYKEY != 0 && event_.key == HISTORYKEY &&
      std::any_of(recallFields_.begin(), recallFields_.end(),
                  [&](const auto& f) { return f.first == event_.control; })) {
    RecallField(event_.control);
    return kLevelDone;
  }
  if (event_.kind == rt::EventKind::Accepted) return OnAccepted();
  return OnFieldEvent();
}

Level WindowManager::OnWindowEvent() {
  switch (event_.kind) {
    case rt::EventKind::CloseWindow:
    case rt::EventKind::CloseDown:
      // A close that the window lets through ends the loop; anything else keeps it running.
      return OnCloseEvent() == kLevelDone ? kLevelNotUsable : kLevelDone;
    case rt::EventKind::OpenWindow:
      if (!afterOpenDone_) {
        afterOpenDone_ = true;
        AfterOpen();
      }
      if (FIRSTFIELD != 0) window_->Select(FIRSTFIELD);
      return kLevelDone;
    case rt::EventKind::Completed:
      return OnCompleted();
    case rt::EventKind::Sized:
    case rt::EventKind::Maximized:
    case rt::EventKind::Restored:
      if (resizer_) resizer_->RepositionAll();
      return kLevelDone;
    default:
      return kLevelDone;
  }
}

Level WindowManager::OnFieldEvent() { return kLevelDone; }

Level WindowManager::OnAccepted() {
  if (toolbar_ && toolbar_->TakeEvent(event_)) return kLevelDone;
  for (const auto& [control, response] : responseButtons_) {
    if (control == event_.control) {
      SetResponse(response);
      return kLevelDone;
    }
  }
  if (OKCONTROL != 0 && event_.control == OKCONTROL &&
      (REQUEST == kRequestInsert || REQUEST == kRequestChange) && !completing_)
    Complete();
  return kLevelDone;
}

Level WindowManager::OnCloseEvent() {
  // What the clerk typed and has not left yet counts as a change: the question is about what
  // the screen shows.
  window_->Update();
  if (!closeWithoutSaving_ && RESPONSE != kResponseCompleted && CANCELACTION == kActionAsk &&
      (REQUEST == kRequestInsert || REQUEST == kRequestChange) && RecordChanged()) {
    switch (ERRORS->Ask(kMsgSaveRecord)) {
      case rt::Button::Yes:
        // Saving is what OK does; the window closes once the completion has written the record.
        if (OKCONTROL != 0) window_->Post(rt::Event::Field(rt::EventKind::Accepted, OKCONTROL));
        return kLevelRefused;
      case rt::Button::No:
        break;
      default:
        return kLevelRefused;
    }
  }
  if (ORIGINALREQUEST == kRequestInsert && RESPONSE != kResponseCompleted && PRIMARY)
    PRIMARY->CancelAutoInc();
  return kLevelDone;
}

// ---- Forms --------------------------------------------------------------------------------------

void WindowManager::Complete() {
  // Text the clerk typed that does not fit its control stays on the screen with the focus, and
  // the record is not written with the value the control had before.
  if (!window_->Update()) return;
  completing_ = true;
  const rt::Event ok = event_;
  for (int c = 1; c <= window_->Count(); ++c) {
    const rt::ControlState& s = window_->Control(c);
    if (!TakesInput(s.kind) || s.hidden || s.disabled) continue;
    const std::uint64_t focusBefore = window_->FocusGiven();
    const Level level = Dispatch(rt::Event::Field(rt::EventKind::Accepted, c));
    if (dead_ || level == kLevelNotUsable || window_->FocusGiven() != focusBefore) {
      // A check refused its field and put the focus on it: the form stays open.
      completing_ = false;
      event_ = ok;
      return;
    }
  }
  completing_ = false;
  event_ = ok;
  window_->Post(rt::Event::Window(rt::EventKind::Completed));
}

Level WindowManager::OnCompleted() {
  if (record_ && recallCopy_) std::memcpy(recallCopy_, record_, recordSize_);
  if (REQUEST == kRequestInsert && INSERTACTION == kActionWrite) return InsertRecord();
  if (REQUEST == kRequestChange && CHANGEACTION == kActionWrite) return SaveChange();
  return kLevelDone;
}

Level WindowManager::InsertRecord() {
  if (!PRIMARY) return kLevelDone;
  if (PRIMARY->AddRecord() == kLevelDone) {
    SetResponse(kResponseCompleted);
    return kLevelDone;
  }
  // The data layer has shown why; the user corrects the record.
  if (FIRSTFIELD != 0) window_->Select(FIRSTFIELD);
  return kLevelDone;
}

Level WindowManager::SaveChange() {
  if (!PRIMARY) return kLevelDone;
  FileManager& file = PRIMARY->me();
  auto* buffer = static_cast<unsigned char*>(file.buffer());
  // The user's record: a change refused because another station changed the record reads that
  // station's version into the buffer, and a retry must write what the user asked for.
  const std::vector<unsigned char> mine = CopyOfBuffer(file);
  for (;;) {
    if (!RecordChanged()) {
      SetResponse(kResponseCompleted);
      return kLevelDone;
    }
    const Level level = PRIMARY->ChangeRecord(HISTORYKEY != 0);
    if (level == kLevelDone) {
      SetResponse(kResponseCompleted);
      return kLevelDone;
    }
    if (level != kLevelRefused) {
      if (FIRSTFIELD != 0) window_->Select(FIRSTFIELD);
      return kLevelDone;
    }
    // Retryable: another station changed the record, or the transaction could not be framed.
    const bool reread = std::memcmp(buffer, mine.data(), mine.size()) != 0;
    if (reread) prepared_ = CopyOfBuffer(file);
    switch (ERRORS->Ask(kMsgSaveAgain)) {
      case rt::Button::Yes:
        std::memcpy(buffer, mine.data(), mine.size());
        continue;
      case rt::Button::No:
        closeWithoutSaving_ = true;
        SetResponse(kResponseCancelled);
        return kLevelDone;
      default:
        // The form stays, showing the record as it now stands in the file when it was read
        // again; the recall key brings the user's values back field by field.
        window_->Display();
        if (FIRSTFIELD != 0) window_->Select(FIRSTFIELD);
        return kLevelDone;
    }
  }
}

void WindowManager::RecallField(int control) {
  if (!record_ || !recallCopy_ || !PRIMARY) return;
  for (const auto& [c, field] : recallFields_) {
    if (c != control) continue;
    const driver::FileDecl& decl = PRIMARY->me().decl();
    if (field < 1 || field > static_cast<int>(decl.fields.size())) return;
    const driver::FieldDecl& f = decl.field(field);
    if (f.offset + f.size > recordSize_) return;
    std::memcpy(record_ + f.offset, recallCopy_ + f.offset, f.size);
    window_->Display(control);
    return;
  }
}

void WindowManager::SetRecallRecord(void* record, void* recallCopy, std::size_t size) {
  record_ = static_cast<unsigned char*>(record);
  recallCopy_ = static_cast<unsigned char*>(recallCopy);
  recordSize_ = size;
}

void WindowManager::AddRecallField(int control, int field) { recallFields_.emplace_back(control, field); }

void WindowManager::AddRestoredFile(FileManager& file) { restored_.push_back(Restored{&file, {}}); }

Level WindowManager::PrepareRecord() {
  for (Restored& r : restored_) r.saved = CopyOfBuffer(*r.file);
  if (!PRIMARY) return kLevelDone;
  PRIMARY->me().Use(kUseOperate);
  if (REQUEST == kRequestDelete) {
    RESPONSE = PRIMARY->RemoveRecord(true) == kLevelDone ? kResponseCompleted : kResponseCancelled;
    return kLevelNotUsable;
  }
  prepared_ = CopyOfBuffer(PRIMARY->me());
  return kLevelDone;
}

bool WindowManager::RecordChanged() const {
  if (!PRIMARY) return false;
  const FileManager& file = PRIMARY->me();
  if (prepared_.size() != file.bufferSize()) return false;
  return std::memcmp(prepared_.data(), file.buffer(), prepared_.size()) != 0;
}

// ---- Components, buttons, toolbar, resizer ------------------------------------------------------

void WindowManager::SetAlertKeys() {
  for (WindowComponent* c : components_) c->SetAlerts();
  if (HISTORYKEY != 0)
    for (const auto& f : recallFields_) window_->SetAlert(f.first, 255, HISTORYKEY);
}

int WindowManager::RunUpdate(int procedure, int request) {
  (void)procedure;
  (void)request;
  return kResponseCancelled;
}

void WindowManager::AddItem(WindowComponent& component) { components_.push_back(&component); }

void WindowManager::AddResponseButton(int control, int response) {
  responseButtons_.emplace_back(control, response);
}

void WindowManager::SetResponse(int response) {
  RESPONSE = response;
  if (response == kResponseCancelled) VcrRequest() = kVcrNone;
  window_->Post(rt::Event::Window(rt::EventKind::CloseWindow));
}

void WindowManager::AttachToolbar(ToolbarManager& toolbar) { toolbar_ = &toolbar; }

void WindowManager::AttachToolbarTarget(ToolbarTarget& target) {
  if (toolbar_) toolbar_->AddTarget(target);
}

void WindowManager::SetResizer(ResizeManager& resizer) { resizer_ = &resizer; }

void WindowManager::SyncSelections() {
  for (WindowComponent* c : components_) c->Update();
}

void WindowManager::Reset(bool force) {
  if (completing_) return;
  bool required = force;
  for (WindowComponent* c : components_) required = c->ResetRequired() || required;
  if (required)
    for (WindowComponent* c : components_) c->Reset(force);
  window_->Display();
}

}  // namespace abc
