// When a window reaches the screen: at its first Accept, or earlier for an inner window or a
// dialog of its thread, always after the outer windows and with what its set-up did; what a
// presenter hears when a window closes, is left open by its thread, or is waited on while held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/keys.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/presenter.h"
#include "platform/rt/thread.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"
#include "test_window_support.h"

namespace {

using namespace std::chrono_literals;
using rtwin_test::EventLog;
using view::scripted::ScriptedPresenter;
using view::scripted::WindowDriver;

// Writes down the notifications a presenter gets, in order, as lines: "opened outer held",
// "updated outer", "closed inner", "message Aviso". Dialogs answer their default at once.
class Recorder final : public rt::Presenter {
 public:
  // Puts itself in as the process's presenter and keeps the one it replaces, which the destructor
  // puts back. A test should therefore declare its Recorder before its windows: locals die in
  // reverse order, so the windows go while the recorder is still installed.
  Recorder() { previous_ = rt::SetPresenter(this); }
  ~Recorder() override { rt::SetPresenter(previous_); }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }
  // Gives a copy of the first snapshot recorded for that procedure name. The exception for an
  // unknown name fails the test, where an empty snapshot could let later checks pass by accident.
  rt::WindowSnapshot Opened(const std::string& procedure) const {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& s : opened_)
      if (s.window.procedure == procedure) return s;
    throw std::runtime_error("never opened: " + procedure);
  }

  void WindowOpened(const rt::WindowSnapshot& s) override {
    std::lock_guard<std::mutex> lock(m_);
    // Update and close notifications are recorded by id, so the name has to be remembered here for
    // Add to find it later.
    names_.emplace_back(s.window.id, s.window.procedure);
    opened_.push_back(s);
    lines_.push_back("opened " + s.window.procedure + (s.window.held ? " held" : ""));
  }
  void WindowUpdated(const rt::WindowUpdate& u) override { Add("updated", u.window.id); }
  void WindowClosed(rt::WindowId id) override { Add("closed", id); }
  void InputRejected(rt::WindowId, int, const std::string&, const std::string&) override {}
  void DeliverKey(rt::WindowId, int, int) override {}
  void ApplicationIconChanged(const std::string& icon) override {
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back("icon " + icon);
  }
  // Answering at once keeps the calling thread from waiting for a user who does not exist in these
  // tests.
  rt::Button ShowMessage(const rt::MessageRequest& r) override {
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back("message " + r.caption);
    return r.defaultButton;
  }
  std::optional<long> PickDate(const rt::DateRequest&) override {
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back("date picker");
    return std::nullopt;
  }
  std::optional<std::string> ChooseFolder(const rt::FolderRequest&) override { return std::nullopt; }
  bool PrinterSetup(const rt::PrinterSetupRequest&) override { return false; }
  rt::PreviewResult Preview(const rt::PreviewRequest&) override { return {}; }
  bool Print(const rt::PrintRequest&) override { return false; }

 private:
  // Turns the id back into the procedure name noted at opening. An id that was not opened here
  // reads like "window 7", so a stray notification still shows up in the comparison instead of
  // being lost.
  void Add(const char* what, rt::WindowId id) {
    std::lock_guard<std::mutex> lock(m_);
    std::string name = "window " + std::to_string(id);
    for (const auto& [wid, procedure] : names_)
      if (wid == id) name = procedure;
    lines_.push_back(std::string(what) + " " + name);
  }

  // Notifications can come from a procedure's own thread while the test thread reads, so all the
  // recorded lists are used under this lock.
  mutable std::mutex m_;
  std::vector<std::string> lines_;
  std::vector<std::pair<rt::WindowId, std::string>> names_;
  std::vector<rt::WindowSnapshot> opened_;
  rt::Presenter* previous_ = nullptr;
};

// Runs the loop of `w` until it closes; a CloseWindow posted first ends it after one event.
void RunOnce(rt::Window& w) {
  // Posted before the loop because the first Accept would otherwise have nothing to end it. Other
  // events, such as the OpenWindow queued by opening, are passed over until this one arrives.
  w.Post(rt::EventKind::CloseWindow);
  rt::Event e;
  while (w.Accept(e))
    if (e.kind == rt::EventKind::CloseWindow) w.Close();
}

// One row of the table: `expected` is the complete list of lines, so an extra notification fails
// the case just as a missing or misplaced one does.
struct ShowCase {
  const char* name;
  std::function<void()> procedure;  // runs on the test's thread
  std::vector<std::string> expected;
};

class ShowOrder : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowOrder, WindowsAppearOnlyWhenNeededAndOuterWindowsFirst) {
  // Installed before the procedure runs. The windows are locals of the procedure, so they are gone
  // by the time the lines are compared.
  Recorder ui;
  GetParam().procedure();
  EXPECT_EQ(ui.Lines(), GetParam().expected);
}

const ShowCase kShowCases[] = {
    {"ChangesOfTheSetUpAreFoldedIntoTheFirstShow",
     [] {
       rt::Window w(rt::WindowKind::Dialog, "form", "Ficha");
       w.Button("?OK", "OK");
       w.Open();
       // None of these changes may produce an "updated form" line, because the presenter has not
       // heard of the window yet. Display does not show it either; the Accept inside RunOnce does.
       w.SetWindowRect({10, 20, 200, 100});
       w.SetWindowAlert(1, rt::key::kF1);
       w.Display();
       RunOnce(w);
     },
     {"opened form", "closed form"}},
    {"InnerWindowShowsItsOuterWindowFirst",
     [] {
       rt::Window outer(rt::WindowKind::Dialog, "outer", "Fuera");
       outer.Open();
       rt::Window inner(rt::WindowKind::Dialog, "inner", "Dentro");
       inner.Open();
       // The first Accept of the inner window brings up both. The outer one is already held when
       // it appears, and closing the inner one releases it, which is reported as an update.
       RunOnce(inner);
       outer.Close();
     },
     {"opened outer held", "opened inner", "closed inner", "updated outer", "closed outer"}},
    {"MessageBoxShowsTheWindowBehindIt",
     [] {
       rt::Window w(rt::WindowKind::Dialog, "form", "Ficha");
       w.Open();
       // No Accept runs in this case, so the box itself has to bring the form up. The form appears
       // held and the update after the message is its release.
       rt::Message("Falta el dato", "Aviso");
       w.Close();
     },
     {"opened form held", "message Aviso", "updated form", "closed form"}},
    {"DatePickerShowsTheWindowBehindIt",
     [] {
       rt::Window w(rt::WindowKind::Dialog, "form", "Ficha");
       w.Open();
       rt::PickDate("Fecha", 0);
       w.Close();
     },
     {"opened form held", "date picker", "updated form", "closed form"}},
    {"WindowClosedBeforeItsFirstAcceptNeverReachesThePresenter",
     [] {
       rt::Window w(rt::WindowKind::Dialog, "delete", "Borrar");
       w.Open();
       w.SetCaption("Borrar registro");
       // The presenter gets no close for a window it was not told had opened, so the expected list
       // is empty, caption change included.
       w.Close();
     },
     {}},
    {"ABoxWithoutAnyWindowShowsNone",
     [] { rt::Message("Sin ventana", "Aviso"); },
     {"message Aviso"}},
};

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ShowOrder, ::testing::ValuesIn(kShowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShowWindow, FirstShowCarriesTheStateTheSetUpLeft) {
  Recorder ui;
  rt::Window w(rt::WindowKind::MdiChild, "browse", "Farmacias");
  const int ok = w.Button("?OK", "OK");
  w.Open();
  EXPECT_FALSE(w.IsShown());
  w.SetWindowRect({10, 20, 200, 100});
  w.SetWindowAlert(1, rt::key::kF1);
  w.SetDisabled(ok, true);
  w.Display();
  EXPECT_TRUE(ui.Lines().empty());
  EXPECT_EQ(rt::OpenWindows(), std::vector<rt::WindowId>{w.Id()});  // open, only not on the screen

  RunOnce(w);
  const rt::WindowSnapshot shown = ui.Opened("browse");
  EXPECT_EQ(shown.window.rect, (rt::Rect{10, 20, 200, 100}));
  EXPECT_TRUE(shown.window.alerts.Has(rt::key::kF1));
  // Control numbers start at 1 and the snapshot's vector at 0: the single button is number 1 and
  // sits at index 0.
  EXPECT_TRUE(shown.controls[static_cast<std::size_t>(ok - 1)].disabled);
  EXPECT_TRUE(shown.window.open);
}

TEST(ShowWindow, WaitingOnAWindowThatAnInnerWindowHoldsFailsAtOnce) {
  rt::Window outer(rt::WindowKind::Dialog, "outer", "Fuera");
  outer.Open();
  rt::Window inner(rt::WindowKind::Dialog, "inner", "Dentro");
  inner.Open();
  rt::Event e;
  // Both windows belong to this thread, so waiting here could not end: nobody would be left to
  // close the inner one.
  EXPECT_THROW(outer.Accept(e), std::logic_error);
  inner.Close();
  // Released, the outer window waits again and gets what was posted to it meanwhile.
  outer.Post(rt::EventKind::CloseWindow);
  // The refused Accept took nothing from the queue, so the OpenWindow from opening still comes
  // first and the posted CloseWindow second.
  ASSERT_TRUE(outer.Accept(e));
  EXPECT_EQ(e.kind, rt::EventKind::OpenWindow);
  ASSERT_TRUE(outer.Accept(e));
  EXPECT_EQ(e.kind, rt::EventKind::CloseWindow);
}

TEST(ShowWindow, WindowsAThreadLeavesOpenAreClosedInnermostFirstWhenItEnds) {
  Recorder ui;
  // The windows outlive the procedure, as a window kept past its procedure's end would.
  std::unique_ptr<rt::Window> outer, inner, declared;
  const int thread = rt::Start([&] {
    outer = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "outer", "Fuera");
    outer->Open();
    inner = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "inner", "Dentro");
    inner->Open();
    declared = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "declared", "Sin abrir");
    // Makes sure there is an event to return, so the single Accept, made for its effect of showing
    // the windows, does not wait.
    inner->Post(rt::EventKind::Accepted);
    rt::Event e;
    inner->Accept(e);  // shows both
  });
  ASSERT_NE(thread, 0);
  // The pointers were filled in by the other thread; they are read here only after it has ended.
  ASSERT_TRUE(rt::Join(thread, 5s));
  EXPECT_TRUE(rt::OpenWindows().empty());
  // Closing the inner window releases the outer one before that closes in turn. The declared
  // window was not opened and leaves no line.
  const std::vector<std::string> expected = {"opened outer held", "opened inner", "closed inner", "updated outer",
                                             "closed outer"};
  EXPECT_EQ(ui.Lines(), expected);
  EXPECT_FALSE(outer->IsOpen());
  EXPECT_FALSE(inner->IsOpen());
  rt::Event e;
  EXPECT_FALSE(outer->Accept(e));
  outer.reset();  // destroyed on another thread than its own, after the close: nothing happens
  inner.reset();
  declared.reset();
}

TEST(ShowWindow, ScriptedPresenterSeesTheWindowOnlyOnceItWaits) {
  ScriptedPresenter ui;
  EventLog log;
  std::mutex gateMutex;
  std::condition_variable gateCv;
  bool go = false;
  ui.Start([&] {
    rt::Window w(rt::WindowKind::Dialog, "form", "Ficha");
    w.Button("?OK", "OK");
    w.Open();
    w.SetWindowRect({4, 8, 150, 60});
    log.Add("set up");
    std::unique_lock<std::mutex> lock(gateMutex);
    // The predicate covers a `go` set before the wait begins, and the time limit keeps a failed
    // test from hanging the procedure thread.
    gateCv.wait_for(lock, 5s, [&] { return go; });
    lock.unlock();
    rt::Event e;
    while (w.Accept(e))
      if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown) w.Close();
  });
  // From here the procedure is parked at the gate, between Open and its first Accept, so rt counts
  // one open window while the presenter still has none.
  ASSERT_TRUE(log.WaitFor("set up"));
  EXPECT_TRUE(ui.OpenWindows().empty());
  EXPECT_EQ(rt::OpenWindows().size(), 1u);
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    go = true;
  }
  gateCv.notify_all();
  WindowDriver w = ui.WaitProcedure("form");
  EXPECT_EQ(w.Snapshot().window.rect, (rt::Rect{4, 8, 150, 60}));
  w.CloseBox().WaitClosed();
}

TEST(ApplicationIcon, IsTheProgramsAndThePresenterHearsOfEveryChange) {
  Recorder ui;
  EXPECT_EQ(rt::ApplicationIcon(), "");
  rt::SetApplicationIcon("logo.ico");
  rt::SetApplicationIcon("logo.ico");  // no change, nothing to tell
  std::string seen;
  std::thread other([&] { seen = rt::ApplicationIcon(); });  // any thread
  other.join();
  EXPECT_EQ(seen, "logo.ico");
  // Clears the process-wide icon again, so the empty value expected at the start also holds when
  // the test is repeated. Three calls give two lines, the last being "icon " with nothing after
  // the space.
  rt::SetApplicationIcon("");
  const std::vector<std::string> expected = {"icon logo.ico", "icon "};
  EXPECT_EQ(ui.Lines(), expected);
}

}  // namespace
