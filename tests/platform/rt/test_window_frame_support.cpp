// What a window frame relies on: the focus a handler gives wins over the user's earlier move and
// is counted; whether the other windows have settled; a timer clock tests drive; the minimum
// size and the cursor; a held window keeps its state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
using view::scripted::ScriptError;
using view::scripted::WindowDriver;
namespace key = rt::key;

// A gate a procedure waits at (bounded) until the test opens it.
class Gate {
 public:
  // The gate opens once and stays open, so a Wait that comes after Open returns at once. The flag
  // changes under the mutex so that a waiter cannot miss it between its check and its sleep.
  void Open() {
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // The predicate covers both an early Open and a spurious wake-up. A time-out is not reported:
  // after five seconds the procedure simply goes on, so a failed test does not leave its thread
  // stuck here.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, 5s, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Bounded poll of a condition another thread brings about.
bool Eventually(const std::function<bool()>& what) {
  // 1000 rounds of 5 ms give at least five seconds, and the last call after the loop looks once
  // more after the final sleep.
  for (int i = 0; i < 1000; ++i) {
    if (what()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return what();
}

// ---- Focus given by a handler

// Entries A, B, C and a button. `onAccepted` runs for each Accepted event; the log gets every
// event and, after a handler, "gave" when FocusGiven() grew during it.
void ThreeEntries(EventLog& log, const std::function<void(rt::Window&, int)>& onAccepted) {
  // Declared before the window so that the bound variables outlive it.
  std::string a, b, c;
  rt::Window w(rt::WindowKind::Dialog, "three", "Tres");
  w.Entry("?A", "@s10", rt::Bind(a));
  w.Entry("?B", "@s10", rt::Bind(b));
  w.Entry("?C", "@s10", rt::Bind(c));
  w.Button("?OK", "OK");
  w.Open();
  rt::Event e;
  while (w.Accept(e)) {
    log.Add(w, e);
    // Taken just before the handler, so a difference afterwards comes from what the handler did,
    // not from focus moves made while Accept was waiting.
    const std::uint64_t before = w.FocusGiven();
    if (e.kind == rt::EventKind::Accepted && onAccepted) onAccepted(w, e.control);
    if (w.FocusGiven() != before) log.Add("gave");
    if (e.kind == rt::EventKind::CloseWindow) w.Close();
  }
}

// One handler and its outcome: the exact log lines that follow and the control that ends up
// focused.
struct FocusCase {
  const char* name;
  std::function<void(rt::Window&, int)> onAccepted;
  std::vector<std::string> events;  // after the opening
  const char* focus;
};

class GivenFocus : public ::testing::TestWithParam<FocusCase> {};

TEST_P(GivenFocus, HandlerThatGivesTheFocusWinsOverTheUsersTab) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] { ThreeEntries(log, GetParam().onAccepted); });
  WindowDriver w = ui.WaitProcedure("three");
  // Selected ?B is still waiting when the handler for Accepted ?A runs. A handler that moves the
  // focus to a real control makes that event stale, so it is dropped and one Selected for the new
  // control takes its place.
  w.Enter("?A", "hola");  // typed, then Tab: Accepted ?A and Selected ?B are made together
  EXPECT_EQ(w.Focused(), GetParam().focus);
  EXPECT_EQ(log.Without({"OpenWindow"}), GetParam().events);
  w.CloseBox().WaitClosed();
}

const FocusCase kFocusCases[] = {
    {"NoHandlerTheUsersMoveStands", {}, {"Accepted ?A", "Selected ?B"}, "?B"},
    {"HandlerSelectsAnotherControl",
     [](rt::Window& w, int c) {
       if (c == w.Find("?A")) w.Select(w.Find("?C"));
     },
     {"Accepted ?A", "gave", "Selected ?C"},
     "?C"},
    {"HandlerKeepsTheFocusOnTheFailedEntry",
     [](rt::Window& w, int c) {
       // The control being accepted is chosen again, which still cancels the user's move to ?B and
       // gives a fresh Selected ?A.
       if (c == w.Find("?A")) w.Select(c);
     },
     {"Accepted ?A", "gave", "Selected ?A"},
     "?A"},
    {"ProgramPostedSelectedIsStaleToo",
     [](rt::Window& w, int c) {
       // Later Accepted events must not post and select again, or the expected list would grow.
       if (c != w.Find("?A")) return;
       // Posted before the Select, so two Selected ?B events are pending, the user's and this one,
       // and neither may reach the program.
       w.Post(rt::Event::Field(rt::EventKind::Selected, w.Find("?B")));
       w.Select(w.Find("?OK"));
     },
     {"Accepted ?A", "gave", "Selected ?OK"},
     "?OK"},
    {"SelectOfAnUnknownControlStillCounts",
     [](rt::Window& w, int c) {
       // No control has this number, so the count grows but the focus does not move, and the
       // user's Selected ?B remains valid.
       if (c == w.Find("?A")) w.Select(99);
     },
     {"Accepted ?A", "gave", "Selected ?B"},
     "?B"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GivenFocus, ::testing::ValuesIn(kFocusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GivenFocusCount, UsersFocusMovesAreNotCounted) {
  ScriptedPresenter ui;
  EventLog log;
  // Starts at a value the handler has to overwrite, so reading 0 later also proves that the
  // handler ran.
  std::atomic<std::uint64_t> given{99};
  ui.Start([&] {
    ThreeEntries(log, [&](rt::Window& w, int) { given = w.FocusGiven(); });
  });
  WindowDriver w = ui.WaitProcedure("three");
  // Tab goes from ?C to ?OK and Shift+Tab comes back; pressing the button then gives the Accepted
  // event that records the count.
  w.Focus("?C").Key(key::kTab).Key(key::kShiftTab).Press("?OK");
  EXPECT_EQ(given.load(), 0u);
  w.CloseBox().WaitClosed();
}

// Runs on the test's own thread with no presenter, so the window has to bring about its own end.
TEST(GivenFocusCount, OpenWindowStaysTheFirstEventWhenTheSetUpGivesTheFocus) {
  std::string a, b;
  rt::Window w(rt::WindowKind::Dialog, "setup", "Preparada");
  w.Entry("?A", "@s10", rt::Bind(a));
  const int second = w.Entry("?B", "@s10", rt::Bind(b));
  w.Open();
  w.Select(second);
  // Queued before the loop starts, so Accept runs out of events in a known order: the opening, the
  // selection made after Open, then this one, which closes the window.
  w.Post(rt::EventKind::CloseWindow);
  std::vector<std::string> seen;
  rt::Event e;
  while (w.Accept(e)) {
    // Window events carry control 0 and are listed by name alone.
    seen.push_back(std::string(rt::EventName(e.kind)) + (e.control ? " " + w.Control(e.control).label : ""));
    if (e.kind == rt::EventKind::CloseWindow) w.Close();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"OpenWindow", "Selected ?B", "CloseWindow"}));
  EXPECT_EQ(w.FocusGiven(), 1u);
}

// ---- Settled windows

// A window whose button runs `onGo` on its thread.
void GoWindow(const std::string& procedure, EventLog& log, const std::function<void(rt::Window&)>& onGo) {
  rt::Window w(rt::WindowKind::Dialog, procedure, procedure);
  const int go = w.Button("?GO", "Go");
  // The callback runs inside the window's own event loop, so this window handles nothing more
  // until `onGo` returns. Tests use that to keep it busy or, by opening another window there, to
  // hold it. An empty `onGo` makes the button do nothing.
  rtwin_test::Run(w, log, [&](rt::Window& win, const rt::Event& e) {
    if (e.kind == rt::EventKind::Accepted && e.control == go && onGo) onGo(win);
    return false;
  });
}

TEST(Settled, OnlyWhenEveryOtherWindowWaitsWithNothingQueued) {
  ScriptedPresenter ui;
  EventLog log;
  Gate handler;
  ui.Start([&] { GoWindow("busy", log, [&](rt::Window&) { log.Add("busy go"); handler.Wait(); }); });
  ui.Start([&] { GoWindow("asks", log, [&](rt::Window&) { rt::Message("Seguro?", "Pregunta", rt::Icon::Question); }); });
  WindowDriver busy = ui.WaitProcedure("busy");
  WindowDriver asks = ui.WaitProcedure("asks");
  // Polled, because the windows may still be working through their opening events.
  EXPECT_TRUE(Eventually([] { return rt::WindowsSettled(0); }));

  // A handler running.
  ASSERT_TRUE(rt::Input::Click(busy.id(), busy.Number("?GO")).queued);
  // Being queued does not mean being handled. Waiting for the log line makes sure the handler is
  // inside the gate before the next checks.
  ASSERT_TRUE(log.WaitFor("busy go"));
  EXPECT_FALSE(rt::WindowsSettled(0));
  EXPECT_TRUE(rt::WindowsSettled(busy.id()));  // all but the busy one
  handler.Open();
  EXPECT_TRUE(Eventually([] { return rt::WindowsSettled(0); }));

  // A dialog answering on a thread.
  asks.Press("?GO");
  auto box = ui.WaitMessage();
  EXPECT_FALSE(rt::WindowsSettled(0));
  // Leaving out the busy window does not help here, as the open message box belongs to the other
  // one. Leaving out that one does.
  EXPECT_FALSE(rt::WindowsSettled(busy.id()));
  EXPECT_TRUE(rt::WindowsSettled(asks.id()));
  box.Press(rt::Button::Ok);
  EXPECT_TRUE(Eventually([] { return rt::WindowsSettled(0); }));

  busy.CloseBox().WaitClosed();
  asks.CloseBox().WaitClosed();
}

TEST(Settled, AnEventWaitingForAHeldWindowIsNotSettled) {
  ScriptedPresenter ui;
  EventLog log;
  // The form opens inside the browse's handler, on the same thread, so the browse is held until
  // the form's loop ends.
  ui.Start([&] { GoWindow("browse", log, [&](rt::Window&) { GoWindow("form", log, {}); }); });
  WindowDriver browse = ui.WaitProcedure("browse");
  browse.Press("?GO");
  WindowDriver form = ui.WaitProcedure("form");
  EXPECT_TRUE(Eventually([] { return rt::WindowsSettled(0); }));

  // The close-down of the held browse waits until its form has closed.
  ASSERT_TRUE(rt::PostTo(browse.id(), rt::Event::Window(rt::EventKind::CloseDown)));
  EXPECT_FALSE(rt::WindowsSettled(0));
  EXPECT_TRUE(rt::WindowsSettled(browse.id()));
  form.CloseBox().WaitClosed();
  // No close box is used for the browse: the waiting CloseDown is handed out once its thread is
  // back in its own loop, and that closes it.
  browse.WaitClosed();
  EXPECT_TRUE(rt::WindowsSettled(0));
}

TEST(Settled, TheCallersOwnWindowsCountByWhatIsQueuedForThem) {
  rt::Window w(rt::WindowKind::Dialog, "own", "Propia");
  w.Open();
  rt::Event e;
  // After this call the thread is no longer waiting in Accept, yet the window counts as settled
  // because its queue is empty.
  ASSERT_TRUE(w.Accept(e));  // OpenWindow handed out: nothing is left for it
  EXPECT_TRUE(rt::WindowsSettled(0));
  w.Post(rt::EventKind::Accepted);
  EXPECT_FALSE(rt::WindowsSettled(0));
  EXPECT_TRUE(rt::WindowsSettled(w.Id()));
  // Closing takes the window out of the count together with the event still queued for it.
  w.Close();
  EXPECT_TRUE(rt::WindowsSettled(0));
}

// ---- The timer clock

class PausedTimers : public ::testing::Test {
 protected:
  // The pause applies to the whole process, so the destructor starts the clock again for the tests
  // that follow.
  PausedTimers() { rt::PauseTimers(true); }
  ~PausedTimers() override { rt::PauseTimers(false); }
};

TEST_F(PausedTimers, TimersFireOnlyWhenTickedUntilTheClockRunsAgain) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] {
    rt::Window w(rt::WindowKind::Dialog, "clock", "Reloj");
    w.Button("?OK", "OK");
    w.SetTimer(1);  // every hundredth of a second when running
    rtwin_test::Run(w, log);
  });
  WindowDriver w = ui.WaitProcedure("clock");
  // Long enough for about ten ticks of a running clock, so a count of 0 shows that the pause
  // holds.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.Count("Timer"), 0);
  w.Tick();
  EXPECT_EQ(log.Count("Timer"), 1);
  w.Tick().Tick();
  EXPECT_EQ(log.Count("Timer"), 3);

  rt::PauseTimers(false);  // a window already waiting wakes for its next tick
  // Three ticks came by hand, so five means at least two from the running clock: it keeps going
  // after the first.
  EXPECT_TRUE(Eventually([&] { return log.Count("Timer") >= 5; }));
  w.CloseBox().WaitClosed();
}

TEST_F(PausedTimers, TickNeedsAnOpenWindowWithATimer) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] {
    rt::Window w(rt::WindowKind::Dialog, "plain", "Sin reloj");
    w.Button("?OK", "OK");
    rtwin_test::Run(w, log);
  });
  WindowDriver w = ui.WaitProcedure("plain");
  EXPECT_FALSE(rt::TickTimer(w.id()));
  // The driver turns the refusal that TickTimer reports as false into a ScriptError.
  EXPECT_THROW(w.Tick(), ScriptError);
  EXPECT_FALSE(rt::TickTimer(0));
  w.CloseBox().WaitClosed();
  EXPECT_FALSE(rt::TickTimer(w.id()));
}

TEST_F(PausedTimers, TickForAHeldWindowWaitsUntilItIsReleased) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] {
    rt::Window w(rt::WindowKind::Dialog, "outer", "Fuera");
    const int go = w.Button("?GO", "Go");
    w.SetTimer(50);
    rtwin_test::Run(w, log, [&](rt::Window&, const rt::Event& e) {
      if (e.kind == rt::EventKind::Accepted && e.control == go) {
        // Opened inside the outer window's handler, which keeps the outer loop from taking events
        // until this one closes.
        rt::Window inner(rt::WindowKind::Dialog, "inner", "Dentro");
        inner.Button("?OK", "OK");
        rtwin_test::Run(inner, log);
      }
      return false;
    });
  });
  WindowDriver outer = ui.WaitProcedure("outer");
  outer.Press("?GO");
  WindowDriver inner = ui.WaitProcedure("inner");
  // The driver refuses to tick a held window, while the direct call below succeeds and leaves the
  // tick waiting.
  EXPECT_THROW(outer.Tick(), ScriptError);
  EXPECT_TRUE(rt::TickTimer(outer.id()));
  // Gives a tick that was wrongly let through time to show up in the log.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log.Count("Timer"), 0);
  inner.CloseBox().WaitClosed();
  EXPECT_TRUE(log.WaitFor("Timer"));
  outer.CloseBox().WaitClosed();
}

// ---- Window properties

TEST(WindowProperties, MinimumSizeAndCursorReachTheScreen) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] {
    rt::Window w(rt::WindowKind::MdiChild, "sized", "Medida");
    const int busy = w.Button("?BUSY", "Ocupado");
    const int done = w.Button("?DONE", "Listo");
    w.SetResizable(true);
    w.SetMinSize(200, 120);
    rtwin_test::Run(w, log, [&](rt::Window& win, const rt::Event& e) {
      if (e.kind == rt::EventKind::Accepted && e.control == busy) win.SetCursor(rt::Cursor::Wait);
      if (e.kind == rt::EventKind::Accepted && e.control == done) {
        win.SetCursor(rt::Cursor::Normal);
        // The two sizes are handled separately: the width of -5 becomes 0, and the height of 40 is
        // kept.
        win.SetMinSize(-5, 40);  // no negative sizes: none is no limit
      }
      return false;
    });
  });
  WindowDriver w = ui.WaitProcedure("sized");
  EXPECT_EQ(w.Snapshot().window.minWidth, 200);
  EXPECT_EQ(w.Snapshot().window.minHeight, 120);
  EXPECT_EQ(w.Snapshot().window.cursor, rt::Cursor::Normal);
  w.Press("?BUSY");
  EXPECT_EQ(w.Snapshot().window.cursor, rt::Cursor::Wait);
  w.Press("?DONE");
  EXPECT_EQ(w.Snapshot().window.cursor, rt::Cursor::Normal);
  EXPECT_EQ(w.Snapshot().window.minWidth, 0);
  EXPECT_EQ(w.Snapshot().window.minHeight, 40);
  w.CloseBox().WaitClosed();
}

TEST(WindowProperties, HeldWindowCanBeNeitherMinimisedNorMaximised) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] { GoWindow("outer", log, [&](rt::Window&) { GoWindow("inner", log, {}); }); });
  WindowDriver outer = ui.WaitProcedure("outer");
  outer.Press("?GO");
  WindowDriver inner = ui.WaitProcedure("inner");
  for (rt::WindowShow show : {rt::WindowShow::Minimized, rt::WindowShow::Maximized}) {
    // The refusal is checked at both levels: the input call reports that nothing was queued, and
    // the driver throws with a reason.
    EXPECT_FALSE(rt::Input::Show(outer.id(), show).queued);
    try {
      outer.Show(show);
      // Reached only when Show did not throw. It records a failure without throwing, so the catch
      // below does not hide it.
      ADD_FAILURE() << "a held window changed its state";
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find("held"), std::string::npos) << e.what();
      // Tied to the wording of the driver's message, so a change to that text has to be made here
      // too.
      EXPECT_NE(std::string(e.what()).find("neither minimised, maximised"), std::string::npos) << e.what();
    }
  }
  inner.Show(rt::WindowShow::Maximized);  // the inner one is not held
  EXPECT_EQ(inner.Snapshot().window.show, rt::WindowShow::Maximized);
  inner.CloseBox().WaitClosed();
  EXPECT_EQ(outer.Snapshot().window.show, rt::WindowShow::Normal);
  // Both windows write to the same log, so the single entry also shows that the refused requests
  // produced no event for the outer one.
  EXPECT_EQ(log.Count("Iconized") + log.Count("Maximized"), 1);  // the inner one's only
  // The same request that was refused while the inner window was open now goes through, since the
  // outer window is no longer held.
  outer.Show(rt::WindowShow::Minimized);
  EXPECT_EQ(log.Count("Iconized"), 1);
  outer.CloseBox().WaitClosed();
}

}  // namespace
