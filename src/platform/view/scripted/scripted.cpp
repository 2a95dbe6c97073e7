/*
 * Plays the user for tests: a presenter that shows nothing but keeps a mirror of each window and a
 * list of dialogs waiting for an answer. The program's threads call in through the presenter
 * methods, which update the mirrors or, for a dialog, block until it is answered. The test's
 * thread waits until a window or dialog appears, gets a driver for it, sends input through
 * rt::Input and waits until the window's thread has dealt with it. All the shared state lies under
 * one mutex, m_, and changes to mirrors and dialogs are announced on cv_. The mutex is not
 * recursive, so what runs under it must not lock it again.
 */
#include "platform/view/scripted/scripted.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/rt/picture.h"
#include "platform/rt/filter.h"
#include "platform/rt/keys.h"
#include "platform/rt/thread.h"
#include "platform/rt/text.h"

namespace view::scripted {

namespace detail {

// One dialog the program has asked for, shared by the program thread blocked on it and the driver
// that answers it. `kind` says which of the requests is filled in; the others keep their defaults.
// The requests are written before the dialog is published and stay unchanged after that; the
// answer fields are written under m_.
struct Pending {
  enum Kind { Message, Date, Folder, PrinterSetup, Preview, Print, SaveFile };
  int kind = Message;
  rt::MessageRequest message;
  rt::DateRequest date;
  rt::FolderRequest folder;
  rt::SaveFileRequest save;
  rt::PreviewRequest preview;
  rt::PrintRequest print;
  std::vector<std::string> contents;  // page files read when the pages were handed over
  rt::InputTicket mark;               // the asking thread, to wait for it to go on
  // Turns true once, under m_, and ends the wait in Block; a second answer is refused.
  bool answered = false;
  rt::Button button = rt::Button::None;
  // Without a value the date picker counts as cancelled; `path` works the same way for the folder
  // and save-file dialogs.
  std::optional<long> day;
  std::optional<std::string> path;
  bool ok = false;
  rt::PreviewResult result;
};

}  // namespace detail

namespace {

using detail::Pending;

// Answers everything at once; installed instead of a presenter that is going away while threads
// it could not wait for are still running, so that they never call into freed memory.
class Fallback final : public rt::Presenter {
 public:
  void WindowOpened(const rt::WindowSnapshot&) override {}
  void WindowUpdated(const rt::WindowUpdate&) override {}
  void WindowClosed(rt::WindowId) override {}
  void InputRejected(rt::WindowId, int, const std::string&, const std::string&) override {}
  void DeliverKey(rt::WindowId, int, int) override {}
  // Gives the default button even when the box has a No or Cancel button, which AnswerCancelled
  // would prefer.
  rt::Button ShowMessage(const rt::MessageRequest& r) override { return r.defaultButton; }
  std::optional<long> PickDate(const rt::DateRequest&) override { return std::nullopt; }
  std::optional<std::string> ChooseFolder(const rt::FolderRequest&) override { return std::nullopt; }
  bool PrinterSetup(const rt::PrinterSetupRequest&) override { return false; }
  rt::PreviewResult Preview(const rt::PreviewRequest&) override { return {}; }
  bool Print(const rt::PrintRequest&) override { return false; }
};

using rt::EqualsNoCase;

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// For messages: 1500 ms reads "1.5 s" and 2000 ms reads "2 s".
std::string Seconds(std::chrono::milliseconds ms) {
  std::ostringstream o;
  o << static_cast<double>(ms.count()) / 1000.0 << " s";
  return o.str();
}

// Reads the bytes as they are, without line-end conversion. A file that cannot be opened gives an
// empty string rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

// What a dialog answers when nobody will: the answer that lets the program end (No to a question,
// else Cancel, else the default button).
void AnswerCancelled(Pending& p) {
  // Fills the answer fields of every kind, so the caller need not look at `kind`. A box with Yes,
  // No and Cancel gets No; one with neither No nor Cancel gets its default button. The callers
  // hold m_ and have to wake the waiting thread themselves where there is one.
  const rt::Buttons b = p.message.buttons;
  p.button = b.has(rt::Button::No)       ? rt::Button::No
             : b.has(rt::Button::Cancel) ? rt::Button::Cancel
                                         : p.message.defaultButton;
  p.day.reset();
  p.path.reset();
  p.ok = false;
  p.result = {};
  p.answered = true;
}

// Yields a noun without an article, because the callers build sentences around it, such as "the
// message box was already answered".
std::string KindName(int kind) {
  switch (kind) {
    case Pending::Message: return "message box";
    case Pending::Date: return "date picker";
    case Pending::Folder: return "folder chooser";
    case Pending::PrinterSetup: return "printer set-up";
    case Pending::Preview: return "print preview";
    case Pending::Print: return "print job";
    case Pending::SaveFile: return "save-file dialog";
  }
  // Reached only by a value outside the enum, which `kind` could hold because it is a plain int.
  return "dialog";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ScriptedPresenter

ScriptedPresenter::ScriptedPresenter(std::chrono::milliseconds timeout) : timeout_(timeout) {
  // The presenter replaced here is put back by the destructor, but only if all runtime threads
  // have ended by then.
  previous_ = rt::SetPresenter(this);
}

ScriptedPresenter::~ScriptedPresenter() {
  {
    // The flag and the cancelling share one lock, so no dialog slips between them: one already
    // queued is cancelled here, and one that comes later finds the flag set in Block and cancels
    // itself.
    std::lock_guard<std::mutex> lock(m_);
    shuttingDown_ = true;
    AnswerAllCancelled();
  }
  cv_.notify_all();
  // Called with m_ released, because the threads that are closing down report back through
  // WindowClosed and the other calls, and these need the mutex.
  rt::CloseDownAll();
  // Every runtime thread, also those the program started itself (a form's own thread, a mail
  // sender), may still call into this presenter while it ends: all of them are waited for.
  if (rt::JoinAll(timeout_)) {
    rt::SetPresenter(previous_);
    return;
  }
  // Static, so that it outlives this object and the threads still running have a presenter to
  // call.
  static Fallback fallback;
  rt::SetPresenter(&fallback);
  std::lock_guard<std::mutex> lock(m_);
  std::fprintf(stderr, "scripted presenter: %d runtime threads still running after close-down; %s\n",
               rt::RunningThreads(), DescribeLocked().c_str());
}

void ScriptedPresenter::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(m_);
  timeout_ = timeout;
}

std::chrono::milliseconds ScriptedPresenter::Timeout() const {
  std::lock_guard<std::mutex> lock(m_);
  return timeout_;
}

int ScriptedPresenter::Start(std::function<void()> procedure, std::size_t stack) {
  // Started without holding m_, since the new thread may open a window at once and WindowOpened
  // locks the mutex.
  const int n = rt::Start(std::move(procedure), stack);
  if (n == 0) throw ScriptError("could not start a procedure thread");
  std::lock_guard<std::mutex> lock(m_);
  threads_.push_back(n);
  return n;
}

// Returns when the thread has ended and throws a ScriptError with the open windows and dialogs
// when the time is up.
void ScriptedPresenter::WaitThreadEnd(int number) {
  // Any thread number: one this presenter started, one the program started, or one that the
  // program has yet to start (rt::Join answers at once for a number not handed out yet).
  const auto timeout = Timeout();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Zero, a negative number and the caller's own number skip the loop and fail at once: a thread
  // cannot wait for its own end.
  if (number > 0 && number != rt::ThreadNumber()) {
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // Waits in slices of at most 50 ms and never past the deadline: a timeout of 120 ms gives
      // about 50, 50 and then the rest.
      const auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                  std::chrono::milliseconds(50));
      if (rt::Join(number, slice)) return;
      // Join comes back at once for a thread that has not been started yet, so without this short
      // sleep the loop would spin at full speed until the number is handed out.
      if (!rt::IsRunning(number)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::lock_guard<std::mutex> lock(m_);
  throw ScriptError("thread " + std::to_string(number) + " did not end within " + Seconds(timeout) + "; " +
                    DescribeLocked());
}

template <class T>
T ScriptedPresenter::WaitFor(const std::function<std::optional<T>()>& found, const std::string& what) const {
  // The base of all waits for windows and dialogs. `found` runs with m_ held, first at once and
  // then after each notification, so it may read windows_ and dialogs_ but must not call anything
  // that locks m_. `what` is the start of the error text: "no message box" becomes "no message box
  // within 5 s; open windows: none".
  std::unique_lock<std::mutex> lock(m_);
  std::optional<T> result;
  if (!cv_.wait_for(lock, timeout_, [&] {
        result = found();
        return result.has_value();
      }))
    throw ScriptError(what + " within " + Seconds(timeout_) + "; " + DescribeLocked());
  return *result;
}

// The caller must hold m_, hence the name; DescribeWindows is the variant that locks. The text
// goes into nearly every timeout error, so that a failed test shows what the program was doing,
// including a dialog that nobody answered.
std::string ScriptedPresenter::DescribeLocked() const {
  std::string out = "open windows:";
  bool any = false;
  std::vector<const Mirror*> open;
  for (const auto& [id, mirror] : windows_)
    if (mirror.open) open.push_back(&mirror);
  // Sorted by opening, so that the list reads in the order in which the windows came up and not by
  // their ids.
  std::sort(open.begin(), open.end(), [](const Mirror* a, const Mirror* b) { return a->order < b->order; });
  for (const Mirror* mirror : open) {
    const rt::WindowProps& w = mirror->snapshot.window;
    out += any ? ", " : " ";
    out += Quoted(w.procedure) + " (caption " + Quoted(w.caption) + ", thread " + std::to_string(w.ownerThread);
    if (w.held) out += ", held";
    out += ")";
    any = true;
  }
  if (!any) out += " none";
  for (const auto& p : dialogs_) {
    if (p->answered) continue;
    out += "; pending " + KindName(p->kind);
    if (p->kind == Pending::Message) out += " " + Quoted(p->message.caption) + ": " + Quoted(p->message.text);
  }
  return out;
}

std::string ScriptedPresenter::DescribeWindows() const {
  std::lock_guard<std::mutex> lock(m_);
  return DescribeLocked();
}

// Returns a copy, which the caller can read at leisure while program threads go on updating the
// mirror. Closed windows keep their mirror, so nullopt means that the window was never shown to
// this presenter.
std::optional<rt::WindowSnapshot> ScriptedPresenter::MirrorOf(rt::WindowId id) const {
  std::lock_guard<std::mutex> lock(m_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  return it->second.snapshot;
}

// Waits in two stages: first until an open window of the procedure exists, then until its thread
// is idle. If several are open, the one opened last is taken. The name must match exactly,
// including its case, unlike the labels of controls.
WindowDriver ScriptedPresenter::WaitProcedure(std::string_view procedure) {
  const std::string name(procedure);
  const rt::WindowId id = WaitFor<rt::WindowId>(
      [&]() -> std::optional<rt::WindowId> {
        const Mirror* best = nullptr;
        for (const auto& [wid, mirror] : windows_)
          if (mirror.open && mirror.snapshot.window.procedure == name && (!best || mirror.order > best->order))
            best = &mirror;
        if (!best) return std::nullopt;
        return best->snapshot.window.id;
      },
      "no window of procedure " + Quoted(name));
  Settled(id, "window of procedure " + Quoted(name));
  return WindowDriver(*this, id);
}

// To be called without m_: the window's thread needs the mutex to report its updates before it can
// come to rest.
void ScriptedPresenter::Settled(rt::WindowId id, const std::string& what) {
  // Shown at its first Accept: what its first events do (the OpenWindow handler filling a list)
  // is part of what the test reads, as after any action.
  if (!rt::Input::WaitIdle(id, Timeout())) {
    std::lock_guard<std::mutex> lock(m_);
    throw ScriptError(what + ": its thread did not come to wait within " + Seconds(timeout_) + "; " +
                      DescribeLocked());
  }
}

// Like WaitProcedure, but looks at the present caption. A window that is already open is found too
// as soon as an update gives it this caption, because WindowUpdated wakes the wait.
WindowDriver ScriptedPresenter::WaitCaption(std::string_view caption) {
  const std::string text(caption);
  const rt::WindowId id = WaitFor<rt::WindowId>(
      [&]() -> std::optional<rt::WindowId> {
        const Mirror* best = nullptr;
        for (const auto& [wid, mirror] : windows_)
          if (mirror.open && mirror.snapshot.window.caption == text && (!best || mirror.order > best->order))
            best = &mirror;
        if (!best) return std::nullopt;
        return best->snapshot.window.id;
      },
      "no window with caption " + Quoted(text));
  Settled(id, "window with caption " + Quoted(text));
  return WindowDriver(*this, id);
}

// Takes what is open now, without waiting, in the order of opening. Each opening gets a new order
// number, so sorting the pairs never has to compare the ids.
std::vector<WindowDriver> ScriptedPresenter::OpenWindows() const {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<std::pair<std::uint64_t, rt::WindowId>> open;
  for (const auto& [id, mirror] : windows_)
    if (mirror.open) open.emplace_back(mirror.order, id);
  std::sort(open.begin(), open.end());
  std::vector<WindowDriver> out;
  for (const auto& entry : open) out.emplace_back(const_cast<ScriptedPresenter&>(*this), entry.second);
  return out;
}

// Finds the oldest unanswered dialog of the kind, since Block appends to the end. The dialog stays
// in the list until it is answered, so asking twice without an answer in between gives the same
// one.
std::shared_ptr<Pending> ScriptedPresenter::WaitDialog(int kind, const std::string& what) {
  return WaitFor<std::shared_ptr<Pending>>(
      [&]() -> std::optional<std::shared_ptr<Pending>> {
        for (const auto& p : dialogs_)
          if (!p->answered && p->kind == kind) return p;
        return std::nullopt;
      },
      what);
}

MessageDriver ScriptedPresenter::WaitMessage() { return MessageDriver(*this, WaitDialog(Pending::Message, "no message box")); }
DateDriver ScriptedPresenter::WaitDatePicker() { return DateDriver(*this, WaitDialog(Pending::Date, "no date picker")); }
FolderDriver ScriptedPresenter::WaitFolderChooser() {
  return FolderDriver(*this, WaitDialog(Pending::Folder, "no folder chooser"));
}
SaveFileDriver ScriptedPresenter::WaitSaveFile() {
  return SaveFileDriver(*this, WaitDialog(Pending::SaveFile, "no save-file dialog"));
}
PrinterSetupDriver ScriptedPresenter::WaitPrinterSetup() {
  return PrinterSetupDriver(*this, WaitDialog(Pending::PrinterSetup, "no printer set-up dialog"));
}
PagesDriver ScriptedPresenter::WaitPreview() { return PagesDriver(*this, WaitDialog(Pending::Preview, "no print preview")); }
PagesDriver ScriptedPresenter::WaitPrint() { return PagesDriver(*this, WaitDialog(Pending::Print, "no print job")); }

bool ScriptedPresenter::DialogPending() const {
  std::lock_guard<std::mutex> lock(m_);
  return std::any_of(dialogs_.begin(), dialogs_.end(), [](const auto& p) { return !p->answered; });
}

// A copy made under the lock, as in the three getters below, because program threads may append to
// the list while the test reads it.
std::vector<Rejection> ScriptedPresenter::Rejections() const {
  std::lock_guard<std::mutex> lock(m_);
  return rejections_;
}

std::vector<DeliveredKey> ScriptedPresenter::DeliveredKeys() const {
  std::lock_guard<std::mutex> lock(m_);
  return keys_;
}

std::vector<rt::MessageRequest> ScriptedPresenter::MessagesShown() const {
  std::lock_guard<std::mutex> lock(m_);
  return messages_;
}

std::vector<std::string> ScriptedPresenter::OpenedDocuments() const {
  std::lock_guard<std::mutex> lock(m_);
  return opened_;
}

// The caller must hold m_ and notify cv_ afterwards, or the blocked threads would not notice their
// answers. Clearing the list is fine for them: each holds its dialog by its own shared_ptr.
void ScriptedPresenter::AnswerAllCancelled() {
  for (auto& p : dialogs_)
    if (!p->answered) AnswerCancelled(*p);
  dialogs_.clear();
}

// Runs on the program thread that asked and keeps it here until the dialog is answered, which is
// how a modal dialog looks to the program. Once it returns, the caller can read the answer fields
// without the lock, because a further answer is refused.
void ScriptedPresenter::Block(const std::shared_ptr<Pending>& p) {
  // Taken before the dialog enters the list, since Answer and WaitDialogShown use the mark as soon
  // as they can see the dialog.
  p->mark = rt::Input::Mark();
  std::unique_lock<std::mutex> lock(m_);
  if (p->kind == Pending::Message) messages_.push_back(p->message);
  // During close-down no script is left to answer, so the dialog is cancelled on the spot and the
  // thread can go on to its end.
  if (shuttingDown_) {
    AnswerCancelled(*p);
    return;
  }
  dialogs_.push_back(p);
  cv_.notify_all();
  // There is no time limit here: the wait ends with an answer from a driver or with the cancelling
  // in the destructor. The timeouts are on the test's side.
  cv_.wait(lock, [&] { return p->answered; });
}

// Runs on the test's thread: stores the answer, lets the asking thread go and returns once the
// program has dealt with it. `set` runs under m_, so it must touch only the Pending it is given.
void ScriptedPresenter::Answer(const std::shared_ptr<Pending>& p, const std::function<void(Pending&)>& set) {
  std::chrono::milliseconds timeout;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (p->answered) throw ScriptError("the " + KindName(p->kind) + " was already answered");
    set(*p);
    // Set only after `set` has returned. If `set` throws, as PrintPage does for a wrong page, the
    // dialog is still pending and can be answered again.
    p->answered = true;
    dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), p), dialogs_.end());
    timeout = timeout_;
  }
  cv_.notify_all();
  // Waits with m_ released, because the asking thread must take the mutex again to leave Block.
  // The timeout was copied under the lock for this reason.
  if (!rt::Input::WaitHandled(p->mark, timeout)) {
    std::lock_guard<std::mutex> lock(m_);
    throw ScriptError("the program did not go on after the " + KindName(p->kind) + " was answered, within " +
                      Seconds(timeout) + "; " + DescribeLocked());
  }
  WaitDialogShown(p->mark);
}

void ScriptedPresenter::WaitDialogShown(const rt::InputTicket& ticket) {
  // rt counts a thread as answering a dialog from just before it calls the presenter; a dialog
  // that is on its way is awaited here, so that a test sees it pending once an action returns.
  std::unique_lock<std::mutex> lock(m_);
  // Ends when a dialog from the same queue is pending, or when rt says that the thread is not in a
  // dialog. Running out of time is no error here; the caller simply goes on.
  cv_.wait_for(lock, timeout_, [&] {
    if (std::any_of(dialogs_.begin(), dialogs_.end(),
                    [&](const auto& d) { return !d->answered && d->mark.queue == ticket.queue; }))
      return true;
    return !rt::Input::InDialog(ticket);
  });
}

// ---- rt::Presenter

void ScriptedPresenter::WindowOpened(const rt::WindowSnapshot& snapshot) {
  // Closing is decided under the lock but carried out after it, so that posting the event does not
  // happen with m_ held.
  bool closeAtOnce = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    Mirror& mirror = windows_[snapshot.window.id];
    mirror.snapshot = snapshot;
    mirror.open = true;
    // A rising number per opening: the waits use it to choose the latest of several matching
    // windows, and the lists use it for their order.
    mirror.order = ++openOrder_;
    // A window that opens during close-down may have come too late for CloseDownAll, so it is told
    // to close by itself; otherwise its thread would keep the destructor waiting.
    closeAtOnce = shuttingDown_;
  }
  cv_.notify_all();
  if (closeAtOnce) rt::PostTo(snapshot.window.id, rt::Event::Window(rt::EventKind::CloseDown));
}

// The window's properties are replaced as a whole, but only the controls in the update are; the
// others keep their last state. An update for a window without a mirror is dropped.
void ScriptedPresenter::WindowUpdated(const rt::WindowUpdate& update) {
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = windows_.find(update.window.id);
    if (it == windows_.end()) return;
    rt::WindowSnapshot& s = it->second.snapshot;
    s.window = update.window;
    s.version = update.version;
    // Control n lies at index n - 1. A number outside the list is skipped, so an update never
    // changes how many controls the mirror has.
    for (const rt::ControlState& c : update.controls)
      if (c.number >= 1 && c.number <= static_cast<int>(s.controls.size()))
        s.controls[static_cast<std::size_t>(c.number - 1)] = c;
  }
  cv_.notify_all();
}

// Marks the mirror as closed but keeps it, so that a test can still read the last texts and
// WaitClosed can see the change. Both flags are needed: the searches look at the mirror's, the
// drivers see the one in their copy of the snapshot.
void ScriptedPresenter::WindowClosed(rt::WindowId id) {
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = windows_.find(id);
    if (it != windows_.end()) {
      it->second.open = false;
      it->second.snapshot.window.open = false;
    }
  }
  cv_.notify_all();
}

void ScriptedPresenter::InputRejected(rt::WindowId id, int control, const std::string& text,
                                      const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(m_);
    rejections_.push_back(Rejection{id, control, text, reason});
  }
  cv_.notify_all();
}

// Each key is recorded, even if nothing comes of it. The action is worked out under the lock,
// because ActOut reads the mirror and uses acted_, and it is run after the lock is released.
void ScriptedPresenter::DeliverKey(rt::WindowId id, int control, int key) {
  std::function<void()> act;
  {
    std::lock_guard<std::mutex> lock(m_);
    keys_.push_back(DeliveredKey{id, control, key});
    if (shuttingDown_) return;
    auto it = windows_.find(id);
    if (it == windows_.end() || !it->second.open) return;
    act = ActOut(it->second.snapshot, control, key);
  }
  // Reported like the user's own input; the window's thread takes it before it waits again.
  if (act) act();
}

// Works out what a widget would do with the key and returns it as a function to run later, or an
// empty one if the key has no effect. The functions hold copies of the ids and texts, so they do
// not depend on the snapshot. The caller holds m_.
std::function<void()> ScriptedPresenter::ActOut(const rt::WindowSnapshot& s, int control, int key) {
  namespace k = rt::key;
  if (control < 1 || control > static_cast<int>(s.controls.size())) return {};
  const rt::ControlState& c = s.controls[static_cast<std::size_t>(control - 1)];
  const rt::WindowId id = s.window.id;
  if (c.disabled || c.hidden) return {};
  switch (c.kind) {
    case rt::ControlKind::List: {
      // As the screen's list does: the highlight moves within the rows the list holds, and the
      // page scrolls (the program's browse fetches more) where the highlight would leave it.
      const int rows = static_cast<int>(c.rows.size());
      const int row = c.selectedRow;
      auto scroll = [id, control](rt::Input::Scroll how) -> std::function<void()> {
        return [=] { rt::Input::ScrollList(id, control, how); };
      };
      auto to = [id, control](int r) -> std::function<void()> { return [=] { rt::Input::Row(id, control, r); }; };
      switch (key) {
        // With 10 rows, Up on row 4 selects row 3, while Up on row 1 scrolls. It also scrolls when
        // no row is selected or when the selected row lies past the end.
        case k::kUp: return row > 1 && row <= rows ? to(row - 1) : scroll(rt::Input::Scroll::Up);
        // With no row selected (0), Down goes to row 1; on the last row, or in an empty list, it
        // scrolls instead.
        case k::kDown: return row < rows ? to(std::max(row + 1, 1)) : scroll(rt::Input::Scroll::Down);
        case k::kPageUp: return scroll(rt::Input::Scroll::PageUp);
        case k::kPageDown: return scroll(rt::Input::Scroll::PageDown);
        case k::kHome: return scroll(rt::Input::Scroll::Top);
        case k::kEnd: return scroll(rt::Input::Scroll::Bottom);
        default: return {};
      }
    }
    case rt::ControlKind::Button:
    case rt::ControlKind::Check:
      if (key == k::kSpace) return [id, control] { rt::Input::Click(id, control); };
      return {};
    case rt::ControlKind::Spin:
      if (key == k::kUp || key == k::kDown) {
        if (c.readOnly) return {};
        std::string text = StepSpin(c, EditBase(s, control), key == k::kUp ? 1 : -1);
        return EditAct(s, control, std::move(text));
      }
      // Keys other than Up and Down are typed into a spin box just as into an entry.
      [[fallthrough]];
    case rt::ControlKind::Entry:
    case rt::ControlKind::Text: {
      if (c.readOnly) return {};
      std::string text = EditBase(s, control);
      // Removes the last letter, not the last byte: "né" is the bytes 6E C3 A9, so `cut` steps
      // back from A9 to C3 and both go, leaving "n".
      if (key == k::kBackspace) {
        if (text.empty()) return {};
        std::size_t cut = text.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 letter
        text.erase(cut);
        return EditAct(s, control, std::move(text));
      }
      if (c.kind == rt::ControlKind::Text && (key == k::kEnter || key == k::kShiftEnter))
        return EditAct(s, control, text + "\n");
      // The letter is added at the end of the text, since no caret position is kept here.
      const char typed = PrintableOf(key);
      if (typed == 0) return {};  // caret moves (Left, Right, Home, End ...) change no text
      return EditAct(s, control, text + typed);
    }
    default:
      return {};
  }
}

// Turns a key code into the letter it types, or 0 when it types none. The code 'A' alone gives 'a'
// and with Shift 'A'; a digit with Shift gives 0, so it changes no text.
char ScriptedPresenter::PrintableOf(int key) {
  const bool shift = rt::key::HasShift(key);
  const int base = shift ? key - rt::key::kShift : key;
  if (base >= 'A' && base <= 'Z') return static_cast<char>(shift ? base : base - 'A' + 'a');
  if (base >= '0' && base <= '9' && !shift) return static_cast<char>(base);
  if (base == rt::key::kSpace) return ' ';
  return 0;
}

// Text "ab" with the keys C and D at the same version becomes "abc" and then "abcd"; read from the
// mirror alone, the second key would give "abd". Once an update brings another version, the
// mirror's text counts again. The control number must already be checked.
std::string ScriptedPresenter::EditBase(const rt::WindowSnapshot& s, int control) const {
  // Keys acted out one after the other before the window's thread has taken the first edit
  // build on the text this presenter reported last, not on the screen state it has not seen yet.
  auto it = acted_.find({s.window.id, control});
  if (it != acted_.end() && it->second.version == s.version) return it->second.text;
  return s.controls[static_cast<std::size_t>(control - 1)].text;
}

std::function<void()> ScriptedPresenter::EditAct(const rt::WindowSnapshot& s, int control, std::string text) {
  // Stores a copy before the text is moved into the function below, so these two steps must keep
  // their order. The version ties the stored text to the screen state it was built on.
  acted_[{s.window.id, control}] = Acted{text, s.version};
  const rt::WindowId id = s.window.id;
  return [id, control, text = std::move(text)] { rt::Input::Edit(id, control, text); };
}

// Reads the number in the text, moves it by one step and writes it back in the same form. With
// range 1 to 10 and step 2, "4" goes up to 6, "9" goes up to 11 and is cut back to 10, and "abc"
// becomes 1.
std::string ScriptedPresenter::StepSpin(const rt::ControlState& c, const std::string& text, int direction) {
  // What the text reads as, the way rt takes it; a text that reads as no number starts from the
  // bottom of the range.
  std::optional<double> value;
  // A picture that cannot be parsed is treated like none, so the text is then read and written as
  // a plain number.
  const auto picture = c.picture.empty() ? std::nullopt : rt::Picture::Parse(c.picture);
  if (picture) {
    // If the text does not fit the picture, the result holds no Value and `value` stays empty,
    // which leads to the starting value below.
    auto result = picture->Deformat(text);
    if (const rt::Value* v = std::get_if<rt::Value>(&result))
      value = v->isText() ? rt::ParseNumberText(v->text) : std::optional<double>(v->number);
  } else {
    value = rt::ParseNumberText(text);
  }
  // The range counts only if its upper end is above its lower end; equal ends mean that there is
  // no limit.
  const bool ranged = c.rangeHigh > c.rangeLow;
  const double step = c.step > 0 ? c.step : 1;
  // An unreadable text ignores the direction: Up and Down both give the lower end of the range, or
  // 0 without a range.
  double next = value ? *value + direction * step : (ranged ? c.rangeLow : 0);
  if (ranged) next = std::clamp(next, c.rangeLow, c.rangeHigh);
  if (picture) return picture->Format(rt::Value::Number(next));
  return rt::NumberText(next);
}

// The pattern of all the dialog calls: put the request into a new Pending, block until it is
// answered and return the field for this kind. The Pending is shared, so a driver can still read
// it after this call has returned.
rt::Button ScriptedPresenter::ShowMessage(const rt::MessageRequest& request) {
  auto p = std::make_shared<Pending>();
  p->kind = Pending::Message;
  p->message = request;
  Block(p);
  return p->button;
}

std::optional<long> ScriptedPresenter::PickDate(const rt::DateRequest& request) {
  auto p = std::make_shared<Pending>();
  p->kind = Pending::Date;
  p->date = request;
  Block(p);
  return p->day;
}

std::optional<std::string> ScriptedPresenter::ChooseFolder(const rt::FolderRequest& request) {
  auto p = std::make_shared<Pending>();
  p->kind = Pending::Folder;
  p->folder = request;
  Block(p);
  return p->path;
}

std::optional<std::string> ScriptedPresenter::ChooseSaveFile(const rt::SaveFileRequest& request) {
  auto p = std::make_shared<Pending>();
  p->kind = Pending::SaveFile;
  p->save = request;
  Block(p);
  return p->path;
}

// Opens nothing and does not block: it notes the path for OpenedDocuments and reports success.
bool ScriptedPresenter::OpenDocument(const rt::OpenDocumentRequest& request) {
  {
    std::lock_guard<std::mutex> lock(m_);
    opened_.push_back(request.path);
  }
  cv_.notify_all();
  return true;
}

bool ScriptedPresenter::PrinterSetup(const rt::PrinterSetupRequest&) {
  auto p = std::make_shared<Pending>();
  p->kind = Pending::PrinterSetup;
  Block(p);
  return p->ok;
}

rt::PreviewResult ScriptedPresenter::Preview(const rt::PreviewRequest& request) {
  auto p = std::make_shared<Pending>();
  p->kind = Pending::Preview;
  p->preview = request;
  // Read before blocking, so that the test still has the pages if the program deletes its files
  // later. An unreadable file adds an empty string, which keeps the pages in step with the file
  // names and their number right.
  for (const std::string& f : request.pageFiles) p->contents.push_back(ReadFile(f));
  Block(p);
  return p->result;
}

bool ScriptedPresenter::Print(const rt::PrintRequest& request) {
  auto p = std::make_shared<Pending>();
  p->kind = Pending::Print;
  p->print = request;
  for (const std::string& f : request.pageFiles) p->contents.push_back(ReadFile(f));
  Block(p);
  return p->ok;
}

// ---------------------------------------------------------------------------------------------
// WindowDriver

rt::WindowSnapshot WindowDriver::Snapshot() const {
  // Each call fetches a fresh copy of the mirror. Code that needs several values belonging
  // together should therefore take one snapshot and read them all from it.
  auto s = ui_->MirrorOf(id_);
  if (!s) throw ScriptError("window " + std::to_string(id_) + " was never shown");
  return *s;
}

std::string WindowDriver::Caption() const { return Snapshot().window.caption; }
std::string WindowDriver::Procedure() const { return Snapshot().window.procedure; }
bool WindowDriver::IsOpen() const { return Snapshot().window.open; }
bool WindowDriver::IsHeld() const { return Snapshot().window.held; }

// Returns a reference into `s`, so the snapshot must outlive it; this is why Number and Control
// hold theirs in a local variable. Case is ignored, and the first control with the label wins.
const rt::ControlState& WindowDriver::Find(const rt::WindowSnapshot& s, std::string_view label) const {
  for (const rt::ControlState& c : s.controls)
    if (EqualsNoCase(c.label, label)) return c;
  throw ScriptError("window " + Quoted(s.window.procedure) + " has no control " + Quoted(label));
}

int WindowDriver::Number(std::string_view label) const {
  const rt::WindowSnapshot s = Snapshot();
  return Find(s, label).number;
}

rt::ControlState WindowDriver::Control(std::string_view label) const {
  const rt::WindowSnapshot s = Snapshot();
  return Find(s, label);
}

std::string WindowDriver::Text(std::string_view label) const { return Control(label).text; }
bool WindowDriver::Hidden(std::string_view label) const { return Control(label).hidden; }
bool WindowDriver::Disabled(std::string_view label) const { return Control(label).disabled; }
bool WindowDriver::Checked(std::string_view label) const { return Control(label).checked; }
rt::Color WindowDriver::Color(std::string_view label) const { return Control(label).color; }
int WindowDriver::SelectedRow(std::string_view label) const { return Control(label).selectedRow; }
std::vector<rt::ListRow> WindowDriver::Rows(std::string_view label) const { return Control(label).rows; }
int WindowDriver::SelectedTab(std::string_view label) const { return Control(label).selectedTab; }

std::string WindowDriver::Focused() const {
  // The focus is a control number starting at 1; with 0, or a number outside the list, the result
  // is an empty label.
  const rt::WindowSnapshot s = Snapshot();
  const int f = s.window.focus;
  if (f < 1 || f > static_cast<int>(s.controls.size())) return {};
  return s.controls[static_cast<std::size_t>(f - 1)].label;
}

// Searches from the end, as new rejections are appended, and skips those of other windows.
std::optional<Rejection> WindowDriver::LastRejection() const {
  const std::vector<Rejection> all = ui_->Rejections();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->window == id_) return *it;
  return std::nullopt;
}

// Checks that a user could reach the control before any input is sent, so that a test fails with
// the reason and not with a timeout. Returns the control's number. `focusable` also demands a kind
// that can take the focus.
int WindowDriver::Usable(std::string_view label, bool focusable) const {
  const rt::WindowSnapshot s = Snapshot();
  const std::string name = Quoted(s.window.procedure);
  if (!s.window.open) throw ScriptError("window " + name + " is closed");
  if (s.window.held) {
    // DescribeLocked needs the presenter's mutex, and none is held here because Snapshot has
    // already released it.
    std::lock_guard<std::mutex> lock(ui_->m_);
    throw ScriptError("window " + name + " is held (an inner window or a dialog of its thread is up); " +
                      ui_->DescribeLocked());
  }
  const rt::ControlState& c = Find(s, label);
  // Climbs from the control through its containers up to parent 0. An entry on a hidden tab is
  // thus refused, and the message names the tab. `guard` ends the climb after at most one step
  // more than there are controls, even if the parents formed a ring.
  for (int n = c.number, guard = 0; n != 0 && guard <= static_cast<int>(s.controls.size()); ++guard) {
    const rt::ControlState& k = s.controls[static_cast<std::size_t>(n - 1)];
    if (k.hidden) throw ScriptError(Quoted(label) + " of window " + name + " is hidden" +
                                    (n != c.number ? " (inside hidden " + Quoted(k.label) + ")" : ""));
    if (k.disabled) throw ScriptError(Quoted(label) + " of window " + name + " is disabled" +
                                      (n != c.number ? " (inside disabled " + Quoted(k.label) + ")" : ""));
    n = k.parent;
  }
  if (focusable && !rt::IsFocusable(c.kind))
    throw ScriptError(Quoted(label) + " of window " + name + " is a " + std::string(rt::KindName(c.kind)) +
                      ", which takes no input");
  return c.number;
}

// Calls Usable first, so a hidden or disabled control is reported as such before its kind and
// read-only state are looked at.
int WindowDriver::Editable(std::string_view label) const {
  const int n = Usable(label, true);
  const rt::ControlState c = Control(label);
  if (!rt::IsEditable(c.kind))
    throw ScriptError(Quoted(label) + " is a " + std::string(rt::KindName(c.kind)) + ": nothing to type into");
  if (c.readOnly) throw ScriptError(Quoted(label) + " is read-only");
  return n;
}

// The end of nearly every action: makes sure that the input was accepted, waits until the window's
// thread has handled it, and then waits for a dialog that it may have brought up. The next line of
// a test can thus rely on the action being done.
void WindowDriver::Settle(const rt::InputTicket& ticket, std::string_view what) const {
  if (!ticket.queued) {
    const rt::WindowSnapshot s = Snapshot();
    throw ScriptError(std::string(what) + ": window " + Quoted(s.window.procedure) +
                      " takes no input (closed or held)");
  }
  if (!rt::Input::WaitHandled(ticket, ui_->Timeout())) {
    std::lock_guard<std::mutex> lock(ui_->m_);
    throw ScriptError(std::string(what) + ": the window's thread did not handle it within " +
                      Seconds(ui_->timeout_) + "; " + ui_->DescribeLocked());
  }
  ui_->WaitDialogShown(ticket);
}

WindowDriver& WindowDriver::Focus(std::string_view label) {
  const int n = Usable(label, true);
  Settle(rt::Input::Focus(id_, n), "focus " + Quoted(label));
  const rt::WindowSnapshot s = Snapshot();
  // The program may keep the focus where it was, for instance because it refused the text there,
  // so the result is checked. If the move closed the window or left it held, there is nothing to
  // compare and that is no error.
  if (s.window.open && !s.window.held && s.window.focus != n) {
    std::string why;
    // The latest rejection explains the failure only if it concerns the control on which the focus
    // stayed.
    if (auto r = LastRejection(); r && r->control == s.window.focus)
      why = " (its text " + Quoted(r->text) + " was refused: " + r->reason + ")";
    const std::string at = s.window.focus > 0 ? s.controls[static_cast<std::size_t>(s.window.focus - 1)].label : "";
    throw ScriptError("could not focus " + Quoted(label) + ": the focus stays on " + Quoted(at) + why);
  }
  return *this;
}

// Sends the text without a key after it, so the focus stays on the control; Enter also presses
// Tab.
WindowDriver& WindowDriver::Type(std::string_view label, std::string_view text) {
  const int n = Editable(label);
  Focus(label);
  Settle(rt::Input::Edit(id_, n, std::string(text)), "type into " + Quoted(label));
  return *this;
}

WindowDriver& WindowDriver::Enter(std::string_view label, std::string_view text) {
  const int n = Editable(label);
  Focus(label);
  // The ticket of the edit is not waited for: Tab is sent after it, and the wait for Tab covers
  // both.
  rt::Input::Edit(id_, n, std::string(text));
  Settle(rt::Input::Key(id_, n, rt::key::kTab), "type into " + Quoted(label) + " and press Tab");
  return *this;
}

WindowDriver& WindowDriver::TypeAndAccept(std::string_view label, std::string_view text) {
  const int n = Editable(label);
  Focus(label);
  Settle(rt::Input::Typed(id_, n, std::string(text)), "type into " + Quoted(label) + " and accept it");
  return *this;
}

WindowDriver& WindowDriver::Key(int code) {
  const rt::WindowSnapshot s = Snapshot();
  if (code == rt::key::kEscape && s.window.open && !s.window.held && s.window.kind == rt::WindowKind::Dialog) {
    // Escape is the keyboard's close box of a dialog, as on the screen, unless it is alerted.
    const int f = s.window.focus;
    // An alert on the window or on the focused control claims the key for the program; Escape is
    // then sent as an ordinary key and does not close the dialog.
    const bool alerted = s.window.alerts.Has(code) ||
                         (f >= 1 && f <= static_cast<int>(s.controls.size()) &&
                          s.controls[static_cast<std::size_t>(f - 1)].alerts.Has(code));
    if (!alerted) return CloseBox();
  }
  // Control number 0 means that the key is not aimed at a particular control.
  Settle(rt::Input::Key(id_, 0, code), "press key " + std::to_string(code));
  return *this;
}

WindowDriver& WindowDriver::Press(std::string_view label) {
  // Does not ask for a focusable kind, so controls that never take the focus can be pressed as
  // well.
  const int n = Usable(label, false);
  Settle(rt::Input::Click(id_, n), "press " + Quoted(label));
  return *this;
}

WindowDriver& WindowDriver::SelectRow(std::string_view list, int row) {
  const int n = Usable(list, true);
  // Counts the rows the list holds at the moment, from 1. Rows the program has not fetched into
  // the list must be scrolled into it first.
  const int rows = static_cast<int>(Control(list).rows.size());
  if (row < 1 || row > rows)
    throw ScriptError("list " + Quoted(list) + " has " + std::to_string(rows) + " rows, not row " + std::to_string(row));
  rt::Input::Focus(id_, n);
  Settle(rt::Input::Row(id_, n, row), "select row " + std::to_string(row) + " of " + Quoted(list));
  return *this;
}

// Selects the row and waits for that before the double-click, so the program sees it with the new
// row already selected.
WindowDriver& WindowDriver::DoubleClickRow(std::string_view list, int row) {
  SelectRow(list, row);
  Settle(rt::Input::Key(id_, Number(list), rt::key::kMouseLeftDouble),
         "double-click row " + std::to_string(row) + " of " + Quoted(list));
  return *this;
}

WindowDriver& WindowDriver::ListRows(std::string_view list, int rows) {
  // Uses Number rather than Usable, so the row count can be set for a list that is hidden or
  // disabled, too.
  const int n = Number(list);
  if (Control(list).kind != rt::ControlKind::List) throw ScriptError(Quoted(list) + " is not a list");
  Settle(rt::Input::ListRows(id_, n, rows), "show " + std::to_string(rows) + " rows of " + Quoted(list));
  return *this;
}

WindowDriver& WindowDriver::DoubleClickHeading(std::string_view list, int column) {
  const int n = Usable(list, true);
  const int columns = static_cast<int>(Control(list).columns.size());
  if (column < 1 || column > columns)
    throw ScriptError("list " + Quoted(list) + " has " + std::to_string(columns) + " columns, not column " +
                      std::to_string(column));
  // The column, counted from 1, goes along with the mouse key; DoubleClickRow sends the same key
  // without a column.
  Settle(rt::Input::Key(id_, n, rt::key::kMouseLeftDouble, column),
         "double-click the heading divider of column " + std::to_string(column) + " of " + Quoted(list));
  return *this;
}

WindowDriver& WindowDriver::ChoosePopup(std::string_view list, std::string_view item) {
  const int n = Usable(list, true);
  const rt::ControlState c = Control(list);
  // Takes the mnemonic marks out of an item's text: "&Open" becomes "Open" and "Save && E&xit"
  // becomes "Save & Exit". A single '&' at the end is dropped.
  auto plain = [](std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '&') {
        out += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';  // "&&" is a literal '&'
        ++i;
      }
    }
    return out;
  };
  if (c.popup.empty()) throw ScriptError("list " + Quoted(list) + " has no popup menu");
  if (c.alerts.Has(rt::key::kMouseRight))
    throw ScriptError("list " + Quoted(list) + " alerts the right mouse button: its popup menu does not show");
  for (std::size_t i = 0; i < c.popup.size(); ++i) {
    // Either the exact text or the text without marks will do, so a test may write "Open" for
    // "&Open". The first match decides: if it is disabled, the search does not go on to a later
    // one.
    if (c.popup[i].text != item && plain(c.popup[i].text) != plain(item)) continue;
    if (!c.popup[i].enabled) throw ScriptError("popup item " + Quoted(item) + " of " + Quoted(list) + " is disabled");
    // The choice is the item's place in the whole popup list, counted from 1, so disabled entries
    // count as well.
    Settle(rt::Input::PopupChoice(id_, n, static_cast<int>(i) + 1),
           "choose " + Quoted(item) + " from the popup menu of " + Quoted(list));
    return *this;
  }
  std::string items;
  for (const rt::PopupItem& p : c.popup) items += (items.empty() ? "" : ", ") + Quoted(p.text);
  throw ScriptError("the popup menu of " + Quoted(list) + " has no item " + Quoted(item) + " (it has " + items + ")");
}

WindowDriver& WindowDriver::Scroll(std::string_view list, rt::Input::Scroll how, int thumb) {
  const int n = Usable(list, true);
  Settle(rt::Input::ScrollList(id_, n, how, thumb), "scroll " + Quoted(list));
  return *this;
}

WindowDriver& WindowDriver::ChooseTab(std::string_view sheet, int index) {
  const int n = Usable(sheet, false);
  Settle(rt::Input::ChooseTab(id_, n, index), "choose tab " + std::to_string(index) + " of " + Quoted(sheet));
  // Read afresh after the input was handled, because the program may have kept the old tab.
  if (SelectedTab(sheet) != index)
    throw ScriptError("tab " + std::to_string(index) + " of " + Quoted(sheet) + " could not be chosen");
  return *this;
}

WindowDriver& WindowDriver::CloseBox() {
  // The name can be read even if the window closes on this input, as its mirror is kept.
  Settle(rt::Input::CloseBox(id_), "close box of " + Quoted(Procedure()));
  return *this;
}

WindowDriver& WindowDriver::Move(rt::Rect rect) {
  Settle(rt::Input::Geometry(id_, rect), "move " + Quoted(Procedure()));
  return *this;
}

WindowDriver& WindowDriver::Show(rt::WindowShow show) {
  const rt::WindowSnapshot s = Snapshot();
  // Checked beforehand to give the exact reason; Settle would only say that the window takes no
  // input.
  if (s.window.open && s.window.held)
    throw ScriptError("window " + Quoted(s.window.procedure) +
                      " is held by an inner window or a dialog of its thread: a held window can be neither "
                      "minimised, maximised nor restored");
  Settle(rt::Input::Show(id_, show), "change the state of " + Quoted(Procedure()));
  return *this;
}

// Sends a timer event at once, without real time passing.
WindowDriver& WindowDriver::Tick() {
  const rt::WindowSnapshot s = Snapshot();
  const std::string name = Quoted(s.window.procedure);
  if (!s.window.open) throw ScriptError("timer tick: window " + name + " is closed");
  if (s.window.held)
    throw ScriptError("timer tick: window " + name + " is held (it gets its timer events once released); " +
                      ui_->DescribeWindows());
  const rt::InputTicket ticket = rt::Input::Timer(id_);
  // Closed and held windows were ruled out above, so a refused ticket is reported as a missing
  // timer and not with the general message of Settle.
  if (!ticket.queued) throw ScriptError("timer tick: window " + name + " has no timer");
  Settle(ticket, "timer tick of " + name);
  return *this;
}

WindowDriver& WindowDriver::Activate(bool active) {
  Settle(rt::Input::Activated(id_, active), std::string(active ? "activate " : "deactivate ") + Quoted(Procedure()));
  return *this;
}

// Tests the mirror itself after each change. `what` runs with m_ held, so it must read only the
// snapshot it is given; calling a driver method such as Text in it would lock the mutex a second
// time.
void WindowDriver::WaitUntil(const std::function<bool(const rt::WindowSnapshot&)>& what,
                             std::string_view description) const {
  const rt::WindowId id = id_;
  ui_->WaitFor<bool>(
      [&]() -> std::optional<bool> {
        auto it = ui_->windows_.find(id);
        if (it == ui_->windows_.end() || !what(it->second.snapshot)) return std::nullopt;
        return true;
      },
      std::string(description));
}

void WindowDriver::WaitClosed() const {
  WaitUntil([](const rt::WindowSnapshot& s) { return !s.window.open; },
            "window " + Quoted(Procedure()) + " did not close");
}

// The label must exist: Text(label) in the message is worked out before the wait begins and throws
// at once for an unknown one.
void WindowDriver::WaitText(std::string_view label, std::string_view text) const {
  const std::string l(label), t(text);
  WaitUntil(
      [&](const rt::WindowSnapshot& s) {
        for (const auto& c : s.controls)
          if (EqualsNoCase(c.label, l)) return c.text == t;
        return false;
      },
      Quoted(label) + " did not show " + Quoted(text) + " (it shows " + Quoted(Text(label)) + ")");
}

// ---------------------------------------------------------------------------------------------
// Dialog drivers

std::string MessageDriver::Caption() const { return p_->message.caption; }
// Read without the lock, like the other requests in the dialog drivers: they are filled in before
// the dialog is published and not written again, so they stay readable after the answer.
std::string MessageDriver::Text() const { return p_->message.text; }
rt::Icon MessageDriver::Icon() const { return p_->message.icon; }
rt::Buttons MessageDriver::Buttons() const { return p_->message.buttons; }
rt::Button MessageDriver::Default() const { return p_->message.defaultButton; }
rt::DialogOrigin MessageDriver::Origin() const { return p_->message.origin; }

// Only a button the box really has can be pressed; otherwise this throws and the box stays
// pending.
void MessageDriver::Press(rt::Button button) {
  if (!p_->message.buttons.has(button))
    throw ScriptError("message box " + Quoted(p_->message.text) + " has no button " +
                      std::string(rt::ButtonName(button)));
  ui_->Answer(p_, [&](Pending& p) { p.button = button; });
}

std::string DateDriver::Title() const { return p_->date.title; }
long DateDriver::StartDay() const { return p_->date.startDay; }
void DateDriver::Choose(long dayNumber) {
  ui_->Answer(p_, [&](Pending& p) { p.day = dayNumber; });
}
void DateDriver::Cancel() {
  ui_->Answer(p_, [](Pending& p) { p.day.reset(); });
}

std::string FolderDriver::Title() const { return p_->folder.title; }
std::string FolderDriver::StartFolder() const { return p_->folder.startFolder; }
std::vector<rt::FileFilter> FolderDriver::Filters() const { return p_->folder.filters; }
void FolderDriver::Choose(const std::string& path) {
  std::error_code ec;
  // Makes the chosen folder the current one for the whole process, so relative paths change for
  // every thread. This comes before the answer, so the program finds it done when it goes on. A
  // path that is no folder changes nothing but is still handed over.
  if (std::filesystem::is_directory(path, ec)) std::filesystem::current_path(path, ec);
  ui_->Answer(p_, [&](Pending& p) { p.path = path; });
}
void FolderDriver::Cancel() {
  ui_->Answer(p_, [](Pending& p) { p.path.reset(); });
}

std::string SaveFileDriver::Title() const { return p_->save.title; }
std::string SaveFileDriver::StartPath() const { return p_->save.startPath; }
std::string SaveFileDriver::Suffix() const { return p_->save.suffix; }
std::vector<rt::FileFilter> SaveFileDriver::Filters() const { return p_->save.filters; }
void SaveFileDriver::Choose(const std::string& path) {
  std::error_code ec;
  // The file itself need not exist, only its folder matters: "/tmp/out/a.txt" gives "/tmp/out". A
  // bare file name has no folder part and leaves the current folder alone.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) std::filesystem::current_path(folder, ec);
  ui_->Answer(p_, [&](Pending& p) { p.path = path; });
}
void SaveFileDriver::Cancel() {
  ui_->Answer(p_, [](Pending& p) { p.path.reset(); });
}

void PrinterSetupDriver::Ok() {
  ui_->Answer(p_, [](Pending& p) { p.ok = true; });
}
void PrinterSetupDriver::Cancel() {
  ui_->Answer(p_, [](Pending& p) { p.ok = false; });
}

// One driver serves both previews and print jobs; the kind decides which request its title and
// files come from.
bool PagesDriver::IsPreview() const { return p_->kind == Pending::Preview; }
std::string PagesDriver::Title() const { return IsPreview() ? p_->preview.title : p_->print.jobName; }
std::vector<std::string> PagesDriver::Files() const {
  return IsPreview() ? p_->preview.pageFiles : p_->print.pageFiles;
}
std::vector<std::string> PagesDriver::Pages() const { return p_->contents; }
// Fills in both forms of the answer, since a print job returns `ok` and a preview returns
// `result`. The number of pages is that of the files handed over.
void PagesDriver::Print() {
  ui_->Answer(p_, [](Pending& p) {
    p.ok = true;
    p.result.printed = true;
    p.result.pagesPrinted = static_cast<int>(p.contents.size());
  });
}
void PagesDriver::Close() {
  ui_->Answer(p_, [](Pending& p) {
    p.ok = false;
    p.result = {};
  });
}
// Filled only for a preview; for a print job it is a request with default values.
rt::PreviewRequest PagesDriver::Request() const { return p_->preview; }
// The checks run inside the answer: if one throws, the preview is still open and the test can go
// on with it. Pages count from 1, and one page is reported as printed.
void PagesDriver::PrintPage(int page) {
  ui_->Answer(p_, [page](Pending& p) {
    if (page < 1 || page > static_cast<int>(p.contents.size()))
      throw ScriptError("the preview has no page " + std::to_string(page));
    if (!p.preview.allowPrintCurrent) throw ScriptError("the preview offers no printing of the current page");
    p.ok = true;
    p.result.printed = true;
    p.result.pagesPrinted = 1;
  });
}
void PagesDriver::CloseAt(const rt::PreviewPlace& at) {
  ui_->Answer(p_, [at](Pending& p) {
    p.ok = false;
    p.result = {};
    // Written before the dialog counts as answered, while the asking thread is still blocked, so
    // the program finds the place set when Preview returns. A request without `leftAt` is just
    // closed.
    if (p.preview.leftAt) *p.preview.leftAt = at;
  });
}

}  // namespace view::scripted
