// The window manager: the class library's side of a window procedure. It runs the window's
// event loop and hands each event to overridable operations, keeps the window's response, its
// response buttons, its registered components (a browse ...), its toolbar and resizer, and for a
// form the record handling: preparation, the completion pass, insert and change through the
// primary file's relation manager, the "Save Record" question, recall fields.
//
// A procedure's window object derives from WindowManager and overrides what it adds; the
// procedure frame (app/window_procedure.h) builds on it. The order of a run is Run(): Init() and,
// when it answers 0, RunEventLoop(); then Kill() in either case; Run answers the response
// (RESPONSE_CANCELLED when none was set).
//
// Dispatch. For every event the loop calls OnEvent(), whose library version lets the toolbar
// and then every registered component see the event (WindowComponent::TakeEvent), then hands
// window events (control 0) to OnWindowEvent(), the recall key on a recall field to
// RecallField(), accepted controls to OnAccepted() and other field events to OnFieldEvent().
// An answer of kLevelNotUsable (3) ends the loop; a close event that OnCloseEvent lets through
// ends it too.
//
// Forms. A form sets REQUEST (insert, change, delete, view) and PRIMARY before PrepareRecord.
// OK (OKCONTROL) in an insert or a change starts the completion pass: every input control of the
// window (entries, spins, texts, check boxes; not hidden, not disabled) gets its Accepted event
// again in declaration order, so each field's check runs as if the user had accepted it; a
// handler that gives the focus (rt::Window::Select) ends the pass and the form stays open. After
// a whole pass the Completed event runs OnCompleted. Resets are skipped while the pass runs.
//
// Threads: a WindowManager belongs to the thread of its window and is used only there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/abc/errormanager.h"
#include "platform/abc/levels.h"
#include "platform/abc/toolbar.h"
#include "platform/abc/windowcomponent.h"
#include "platform/rt/event.h"
#include "platform/rt/types.h"
#include "platform/rt/window.h"

namespace abc {

// Requests a window works on, and the answers it gives (the program's REQUEST:... and
// RESPONSE:... values).
enum WindowRequest : int {
  kRequestNone = 0,
  kRequestInsert = 1,
  kRequestChange = 2,
  kRequestDelete = 3,
  kRequestSelect = 4,
  kRequestView = 6,
};
enum WindowResponse : int {
  kResponseNone = 0,
  kResponseCompleted = 1,
  kResponseCancelled = 2,
};

class FileManager;
class RelationManager;
class ResizeManager;

// What insert, change, delete and closing do in a form (INSERTACTION ... CANCELACTION).
enum FormAction : int {
  kActionNone = 0,     // closing: nothing is asked
  kActionRefused = 1,  // nothing is written (a view)
  kActionWrite = 2,    // written through PRIMARY
  kActionAsk = 3,      // closing: ask "Save Record" when the record changed
};

class WindowManager {
 public:
  explicit WindowManager(rt::Window& window);
  virtual ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  rt::Window& window() const { return *window_; }

  // ---- The run.
  // Init, the event loop when Init answered 0, Kill; answers RESPONSE (cancelled when unset).
  virtual int Run();
  // The library's set-up: ORIGINALREQUEST from REQUEST, the form actions 2, 2, 2 and 3, the
  // pending right-click dropped. Answers 0.
  virtual Level Init();
  // Opens the window (rt::Window::Open) and sets OPENED.
  virtual void Open();
  virtual void RunEventLoop();
  // The library's kill: components, toolbar and resizer killed, the record copies released, the
  // window marked dead. Answers 0, or kLevelNotUsable at once when it ran before or Init never did.
  virtual Level Kill();

  // ---- Dispatch (see the header comment). Each answers a level; 3 ends the loop.
  virtual Level OnEvent();
  virtual Level OnWindowEvent();
  virtual Level OnFieldEvent();
  virtual Level OnAccepted();
  // The close-window and close-down events. kLevelDone lets the window close; any other answer
  // keeps it open. Forms: the "Save Record" question, and a cancelled insert's reserved record
  // given back.
  virtual Level OnCloseEvent();
  // Once, on the open-window event, before the focus goes to FIRSTFIELD.
  virtual void AfterOpen() {}
  // Forms: the completed event. Copies the record into the recall copy and runs the request.
  virtual Level OnCompleted();
  // Puts back the recall copy's value of the recall field on `control` and shows it.
  virtual void RecallField(int control);

  // Alerts the components' keys and the recall key on every recall field's control.
  virtual void SetAlertKeys();

  // The update hook of a browse: runs the form for `request`; answers the form's response. The
  // library's version runs nothing and answers RESPONSE_CANCELLED.
  virtual int RunUpdate(int procedure, int request);

  // ---- Components, buttons, toolbar, resizer.
  void AddItem(WindowComponent& component);
  // Pressing `control` sets RESPONSE to `response` and closes the window.
  void AddResponseButton(int control, int response);
  // RESPONSE = `response` and the close-window event posted; a cancelled response also clears
  // the thread's record-navigation request.
  void SetResponse(int response);
  void AttachToolbar(ToolbarManager& toolbar);
  ToolbarManager* toolbar() const { return toolbar_; }
  void AttachToolbarTarget(ToolbarTarget& target);
  void SetResizer(ResizeManager& resizer);
  ResizeManager* resizer() const { return resizer_; }
  // Every component loads its selected record into the record buffers.
  void SyncSelections();
  // Components reset (when force, or when one asks for it) and every bound control redisplayed.
  // Nothing happens while the completion pass runs.
  virtual void Reset(bool force = false);

  // ---- Forms.
  // The primary file's record buffer and the copy the recall key reads (same size).
  void SetRecallRecord(void* record, void* recallCopy, std::size_t size);
  // `control` shows field `field` of the primary record (1-based): the recall key on it puts
  // back the recall copy's value.
  void AddRecallField(int control, int field);
  // A file whose record buffer the preparation keeps a copy of (released by the kill).
  void AddRestoredFile(FileManager& file);
  // Saves the restored files' buffers and the record as prepared (the change check compares
  // with it); for a delete request, deletes the record through PRIMARY after "Confirm Delete"
  // and answers 3 with RESPONSE completed or cancelled. Otherwise 0.
  virtual Level PrepareRecord();
  // True when the primary record differs from the record as prepared.
  bool RecordChanged() const;
  bool Completing() const { return completing_; }
  // Starts the completion pass now (what OK does in an insert or a change).
  void Complete();

  // ---- The event being handled (set by the loop, and by the completion pass).
  const rt::Event& Event() const { return event_; }
  int Field() const { return event_.control; }

  // ---- The window object's fields.
  int REQUEST = 0;
  int ORIGINALREQUEST = 0;
  int RESPONSE = 0;
  int FIRSTFIELD = 0;
  bool FILESOPENED = false;
  bool OPENED = false;
  RelationManager* PRIMARY = nullptr;
  int OKCONTROL = 0;
  int HISTORYKEY = 0;
  int INSERTACTION = kActionWrite;
  int CHANGEACTION = kActionWrite;
  int DELETEACTION = kActionWrite;
  int CANCELACTION = kActionAsk;
  ErrorManager* ERRORS = nullptr;
  // The thread's record-navigation request (the frame points it at GLO::VCRREQUEST); while it
  // is unset the window keeps a value of its own.
  rt::LONG* VCRREQUEST = nullptr;
  rt::LONG& VcrRequest() { return VCRREQUEST ? *VCRREQUEST : ownVcr_; }

  bool Dead() const { return dead_; }

 protected:
  // Dispatches `event` as the loop does (the completion pass uses it for its synthetic events).
  Level Dispatch(const rt::Event& event);

 private:
  Level SaveChange();
  Level InsertRecord();

  rt::Window* window_;
  rt::Event event_;
  rt::LONG ownVcr_ = 0;
  bool closeWithoutSaving_ = false;
  std::vector<WindowComponent*> components_;
  std::vector<std::pair<int, int>> responseButtons_;
  ToolbarManager* toolbar_ = nullptr;
  ResizeManager* resizer_ = nullptr;
  bool inited_ = false;
  bool dead_ = false;
  bool afterOpenDone_ = false;
  bool completing_ = false;
  // Forms.
  unsigned char* record_ = nullptr;
  unsigned char* recallCopy_ = nullptr;
  std::size_t recordSize_ = 0;
  std::vector<std::pair<int, int>> recallFields_;  // (control, field)
  struct Restored {
    FileManager* file;
    std::vector<unsigned char> saved;
  };
  std::vector<Restored> restored_;
  std::vector<unsigned char> prepared_;
};

}  // namespace abc
