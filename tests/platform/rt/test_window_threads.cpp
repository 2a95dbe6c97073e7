// Windows on several threads: modality holds only the own thread's outer window, timers, the
// close-down of every window, events posted from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/rt/keys.h"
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

// A dialog with one button; `inner`, when given, runs on the same thread when the button is
// pressed, as a window procedure called plainly from it.
void ButtonWindow(const std::string& procedure, EventLog& log, const std::function<void()>& inner = {},
                  int timer = 0) {
  rt::Window w(rt::WindowKind::Dialog, procedure, procedure);
  const int button = w.Button("?GO", "Go");
  w.SetTimer(timer);
  // Run logs the event before calling this handler. Its own line has no window name, so the
  // handler adds one with the procedure's name, which tells apart windows that share a log.
  // Returning false leaves the closing to Run.
  rtwin_test::Run(w, log, [&](rt::Window&, const rt::Event& e) {
    if (e.kind == rt::EventKind::Timer) log.Add(procedure + " timer");
    if (e.kind == rt::EventKind::Accepted && e.control == button) {
      log.Add(procedure + " go");
      // Runs inside the outer window's handler, so the outer loop does not reach its next Accept
      // until the inner procedure returns.
      if (inner) inner();
    }
    if (e.kind == rt::EventKind::CloseDown) log.Add(procedure + " closedown");
    return false;
  });
}

TEST(Modality, InnerWindowHoldsOnlyItsOwnThreadsOuterWindow) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] { ButtonWindow("outer", log, [&] { ButtonWindow("inner", log); }); });
  ui.Start([&] { ButtonWindow("other", log); });
  WindowDriver outer = ui.WaitProcedure("outer");
  WindowDriver other = ui.WaitProcedure("other");

  outer.Press("?GO");
  WindowDriver inner = ui.WaitProcedure("inner");
  EXPECT_TRUE(outer.IsHeld());
  EXPECT_FALSE(inner.IsHeld());
  EXPECT_FALSE(other.IsHeld());
  EXPECT_EQ(inner.Snapshot().window.over, outer.id());

  // The held window takes no input; raw input that races in is dropped by rt itself.
  EXPECT_THROW(outer.Press("?GO"), ScriptError);
  // Goes past the driver, which already refuses a held window, to check that rt refuses the click
  // as well.
  EXPECT_FALSE(rt::Input::Click(outer.id(), 1).queued);
  // The other thread's window is not held by it.
  other.Press("?GO");
  // The log is read without waiting, so this relies on Press coming back after the handler has
  // written its line.
  EXPECT_TRUE(log.Contains("other go"));
  inner.Press("?GO");
  EXPECT_TRUE(log.Contains("inner go"));

  inner.CloseBox().WaitClosed();
  EXPECT_FALSE(outer.IsHeld());
  outer.Press("?GO");
  // One line for each of the two presses. The second one opened another inner window, which must
  // be closed before the outer one can go on.
  EXPECT_EQ(log.Count("outer go"), 2);
  ui.WaitProcedure("inner").CloseBox();  // the second press opened it again
  outer.CloseBox().WaitClosed();
  other.CloseBox().WaitClosed();
}

TEST(Modality, EventsPostedToAHeldWindowWaitUntilItIsReleased) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] { ButtonWindow("outer", log, [&] { ButtonWindow("inner", log); }); });
  WindowDriver outer = ui.WaitProcedure("outer");
  outer.Press("?GO");
  WindowDriver inner = ui.WaitProcedure("inner");
  // A held window still accepts the event into its queue; only the delivery waits.
  ASSERT_TRUE(rt::PostTo(outer.id(), rt::Event::KitEvent(7, std::string("resultado"))));
  // Gives a wrong delivery time to show up; without the pause the next check could pass simply by
  // being early.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(log.Contains("Kit"));
  inner.CloseBox().WaitClosed();
  EXPECT_TRUE(log.WaitFor("Kit"));
  outer.CloseBox().WaitClosed();
}

TEST(Timer, TimerEventsArriveWhileTheWindowIsNotHeld) {
  ScriptedPresenter ui;
  EventLog log;
  // Only the outer window gets a timer, and the log lines carry the procedure name, so the counts
  // below are the outer window's alone.
  ui.Start([&] { ButtonWindow("outer", log, [&] { ButtonWindow("inner", log); }, 10); });
  WindowDriver outer = ui.WaitProcedure("outer");
  std::this_thread::sleep_for(500ms);
  const int ticks = log.Count("outer timer");
  EXPECT_GE(ticks, 2);
  // The bounds are wide because sleeps and timers drift on a busy machine: 2 to 10 ticks in 500 ms
  // allow an average of roughly 50 to 250 ms each.
  EXPECT_LE(ticks, 10);

  outer.Press("?GO");
  WindowDriver inner = ui.WaitProcedure("inner");
  // Counted once the inner window is up, so ticks from before the hold do not disturb the
  // comparison.
  const int before = log.Count("outer timer");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log.Count("outer timer"), before);  // held: no timer events
  inner.CloseBox().WaitClosed();
  EXPECT_TRUE(log.WaitFor("outer timer", 2s));
  outer.CloseBox().WaitClosed();
}

TEST(CloseDown, ClosingTheFrameReachesEveryWindowOfEveryThread) {
  ScriptedPresenter ui;
  EventLog log;
  const int frameThread = ui.Start([&] {
    rt::Window frame(rt::WindowKind::Frame, "Principal", "Sistema");
    const int menubar = frame.MenuBar("?MENUBAR1");
    const int menu = frame.Menu("?FILE", "&Archivos", menubar);
    const int exit = frame.Item("?ABORT", "&Salir", menu);
    const int open = frame.Item("?OPEN", "&Abrir", menu);
    rtwin_test::Run(frame, log, [&](rt::Window& w, const rt::Event& e) {
      // Closes the frame alone; the other windows are expected to get their CloseDown as a result
      // of that.
      if (e.kind == rt::EventKind::Accepted && e.control == exit) w.Close();
      if (e.kind == rt::EventKind::Accepted && e.control == open)
        ui.Start([&] { ButtonWindow("browse", log, [&] { ButtonWindow("form", log); }); });
      return false;
    });
  });
  WindowDriver frame = ui.WaitProcedure("Principal");
  frame.Choose("?OPEN");
  ui.WaitProcedure("browse").Press("?GO");
  ui.WaitProcedure("form");
  frame.Choose("?OPEN");

  // Four windows are the frame, the first browse with its form, and the second browse. The wait
  // gives up after 500 tries of 10 ms, about 5 seconds.
  for (int tries = 0; ui.OpenWindows().size() < 4 && tries < 500; ++tries) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(ui.OpenWindows().size(), 4u);

  frame.Choose("?ABORT");
  ui.WaitThreadEnd(frameThread);
  EXPECT_TRUE(log.WaitFor("form closedown"));
  for (int tries = 0; !ui.OpenWindows().empty() && tries < 500; ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ui.OpenWindows().empty()) << ui.DescribeWindows();
  // The first browse can read its CloseDown only when its form's loop has ended and the handler
  // has returned, so a count of 2 shows that the event was kept for it during the hold.
  EXPECT_EQ(log.Count("browse closedown"), 2);  // both browses, the held one after its form closed
  EXPECT_EQ(log.Count("form closedown"), 1);
}

TEST(KitEvents, EventsPostedFromAnotherThreadArriveWithTheirPayload) {
  ScriptedPresenter ui;
  EventLog log;
  std::string payload;
  ui.Start([&] {
    rt::Window w(rt::WindowKind::Dialog, "mail", "Correo");
    w.Button("?SEND", "Enviar");
    rtwin_test::Run(w, log, [&](rt::Window&, const rt::Event& e) {
      // Run logs "Kit" before this line runs, so seeing it in the log does not mean the payload is
      // written. The test compares the payload only after the window has closed.
      if (e.kind == rt::EventKind::Kit) payload = std::to_string(e.value) + ":" + std::any_cast<std::string>(e.payload);
      return false;
    });
  });
  WindowDriver w = ui.WaitProcedure("mail");
  std::thread kit([id = w.id()] { rt::PostTo(id, rt::Event::KitEvent(3, std::string("enviado"))); });
  kit.join();
  EXPECT_TRUE(log.WaitFor("Kit"));
  w.CloseBox().WaitClosed();
  EXPECT_EQ(payload, "3:enviado");
  // The driver still knows the id after the close, and posting to it reports false instead of
  // queuing an event nobody would read.
  EXPECT_FALSE(rt::PostTo(w.id(), rt::Event::Window(rt::EventKind::Timer)));  // closed: refused
}

}  // namespace
