// The scripted presenter as tests use it: a small dialog driven end to end, the screen mirror
// kept equal to rt's state, and waits that fail with a message naming what was awaited.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rt/keys.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/presenter.h"
#include "platform/rt/thread.h"
#include "platform/rt/types.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"

namespace {

using namespace std::chrono_literals;
using view::scripted::ScriptedPresenter;
using view::scripted::ScriptError;
using view::scripted::WindowDriver;

// What the sample dialog leaves behind, written on its thread and read after it ended.
struct Result {
  rt::LONG number = 0;
  // Starts at the lower end of the spin's range, 1 to 99.
  rt::BYTE branch = 1;
  rt::BYTE urgent = 0;
  // The selected row of the list, counted from 1.
  rt::LONG row = 0;
  std::vector<std::string> events;
  // 1 after OK, 2 after Cancel.
  int response = 0;
};

// A dialog with an entry, a spin, a check, a list and two buttons: OK reports the values in a
// message box and closes completed; a double click on the list fills the entry from the row.
void Sample(Result& r) {
  // Declared before the window, so it is destroyed after it and the entry's binding stays valid
  // throughout.
  rt::String<20> name("Farmacia Central");
  rt::Window w(rt::WindowKind::Dialog, "sample", "Carga de Prueba");
  w.Prompt("?PROMPT1", "Nro. Receta:");
  const int number = w.Entry("?NUMBER", "@n-14", rt::Bind(r.number)).Align(rt::Align::Right);
  const int branch = w.Spin("?BRANCH", "@n3", rt::Bind(r.branch), 1, 99);
  const int urgent = w.Check("?URGENT", "&Urgente", rt::Bind(r.urgent));
  w.Entry("?NAME", "@s20", rt::Bind(name)).ReadOnly();
  const int list = w.List("?LIST").Bind(rt::Bind(r.row));
  w.AddColumn(list, {"Troquel", "@n13", 52, rt::Align::Right});
  w.AddColumn(list, {"Precio", "@n10.2", 40, rt::Align::Right});
  w.SetRows(list, {{{"1234", "10.50"}}, {{"5678", "2.25"}}});
  const int ok = w.Button("?OK", "&Aceptar").Icon("aceptar.ico").Default();
  const int cancel = w.Button("?CANCEL", "&Cancelar").Icon("cancelar.ico");
  w.Open();
  rt::Event e;
  while (w.Accept(e)) {
    // Builds lines such as "Accepted ?NUMBER". Events of the window itself have control 0 and give
    // the bare name, such as "OpenWindow".
    std::string line(rt::EventName(e.kind));
    if (e.control) line += " " + w.Control(e.control).label;
    r.events.push_back(line);
    if (e.kind == rt::EventKind::Accepted && e.control == ok) {
      // The call returns only when the box has been answered, so the response and the close come
      // after it. The bar in the text marks a line break: the test reads "Receta 1234" and
      // "Sucursal 7 urgente" on two lines.
      rt::Message("Receta " + std::to_string(r.number) + "|Sucursal " + std::to_string(r.branch) +
                      (r.urgent ? " urgente" : ""),
                  "Carga", rt::Icon::Information);
      w.SetResponse(1);
      w.Close();
    } else if (e.kind == rt::EventKind::Accepted && e.control == list) {
      // The binding has already put the clicked row into r.row. Row 1 gives 1234, anything else
      // 5678.
      r.number = r.row == 1 ? 1234 : 5678;
      // Changing the bound variable alone does not show on the screen, so the entry is redrawn
      // from it.
      w.Display(number);
    } else if (e.kind == rt::EventKind::Accepted && e.control == number && r.number < 0) {
      w.SetColor(number, rt::kRed);
    } else if (e.kind == rt::EventKind::Accepted && e.control == cancel) {
      w.SetResponse(2);
      w.Close();
    } else if (e.kind == rt::EventKind::Accepted && e.control == urgent) {
      // The branch follows the check both ways: ticking disables it, unticking enables it again.
      w.SetDisabled(branch, r.urgent != 0);
    } else if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown) {
      w.Close();
    }
  }
  r.response = w.Props().response;
}

// Walks through refusal, disabling, list selection and message box in one run, then compares the
// values the procedure left behind.
TEST(ScriptedSample, DialogDrivenEndToEnd) {
  ScriptedPresenter ui;
  Result r;
  const int thread = ui.Start([&] { Sample(r); });
  WindowDriver w = ui.WaitCaption("Carga de Prueba");
  EXPECT_EQ(w.Procedure(), "sample");
  EXPECT_EQ(w.Focused(), "?NUMBER");
  EXPECT_EQ(w.Text("?NUMBER"), "0");
  EXPECT_EQ(w.Text("?NAME"), "Farmacia Central");
  EXPECT_EQ(w.Control("?OK").icon, "aceptar.ico");
  EXPECT_EQ(w.Rows("?LIST").size(), 2u);

  // A negative number fits the picture and is accepted, so the focus moves on, but the procedure
  // colours the entry red.
  w.Enter("?NUMBER", "-12");
  EXPECT_EQ(w.Color("?NUMBER"), rt::kRed);
  EXPECT_EQ(w.Focused(), "?BRANCH");
  w.Enter("?BRANCH", "120");  // outside the spin's range: refused
  EXPECT_EQ(w.Focused(), "?BRANCH");
  ASSERT_TRUE(w.LastRejection());
  // The reason must name the upper limit that 120 went beyond.
  EXPECT_NE(w.LastRejection()->reason.find("99"), std::string::npos);
  w.Enter("?BRANCH", "7");
  w.Press("?URGENT");
  EXPECT_TRUE(w.Checked("?URGENT"));
  EXPECT_TRUE(w.Disabled("?BRANCH"));
  EXPECT_THROW(w.Enter("?BRANCH", "8"), ScriptError);
  EXPECT_THROW(w.Type("?NAME", "x"), ScriptError);  // read-only
  w.SelectRow("?LIST", 2);
  EXPECT_EQ(w.SelectedRow("?LIST"), 2);
  // Selecting row 2 did not touch the number; the double click does, and replaces the -12 typed
  // earlier with 1234. It also leaves row 1 selected, as checked at the end.
  w.DoubleClickRow("?LIST", 1);
  EXPECT_EQ(w.Text("?NUMBER"), "1234");

  w.Press("?OK");
  auto box = ui.WaitMessage();
  EXPECT_EQ(box.Caption(), "Carga");
  EXPECT_EQ(box.Text(), "Receta 1234\nSucursal 7 urgente");
  EXPECT_EQ(box.Icon(), rt::Icon::Information);
  box.Press(rt::Button::Ok);
  w.WaitClosed();
  // r is written on the dialog's thread without a lock, so its fields are read only after that
  // thread has ended.
  ui.WaitThreadEnd(thread);

  EXPECT_EQ(r.number, 1234);
  EXPECT_EQ(r.branch, 7);
  EXPECT_EQ(r.urgent, 1);
  EXPECT_EQ(r.row, 1);
  EXPECT_EQ(r.response, 1);
  // The entry had the focus from the start: no Selected for it; the refused 120 left no event.
  const std::vector<std::string> expectedStart = {"OpenWindow", "Accepted ?NUMBER", "Selected ?BRANCH",
                                                  "Accepted ?BRANCH", "Selected ?URGENT", "Accepted ?URGENT"};
  // The range below takes six elements from the start, so fewer events would read past the end.
  // The assertion stops the test before that.
  ASSERT_GE(r.events.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(r.events.begin(), r.events.begin() + 6), expectedStart);
  // Searched for anywhere in the log, so its exact place after the first six events does not
  // matter.
  EXPECT_NE(std::find(r.events.begin(), r.events.end(), "NewSelection ?LIST"), r.events.end());
}

TEST(ScriptedSample, MirrorEqualsTheRuntimeStateAfterEveryAction) {
  ScriptedPresenter ui;
  Result r;
  ui.Start([&] { Sample(r); });
  WindowDriver w = ui.WaitProcedure("sample");
  // Compares the presenter's copy of the window with the state rt itself holds, version included.
  // A failed ASSERT here leaves only the lambda, so the text in after tells which step went wrong.
  auto same = [&](const char* after) {
    auto truth = rt::Snapshot(w.id());
    ASSERT_TRUE(truth) << after;
    const rt::WindowSnapshot seen = w.Snapshot();
    EXPECT_EQ(seen.version, truth->version) << after;
    EXPECT_EQ(seen.window, truth->window) << after;
    EXPECT_EQ(seen.controls, truth->controls) << after;
  };
  same("open");
  w.Enter("?NUMBER", "-3");
  same("enter");
  w.Press("?URGENT");
  same("check");
  w.SelectRow("?LIST", 2).DoubleClickRow("?LIST", 2);
  same("list");
  w.Move({10, 20, 300, 200});
  same("move");
  w.Press("?CANCEL").WaitClosed();
  EXPECT_EQ(r.response, 2);
}

// Each call below is expected to fail, and the wording of its error is what counts: it has to name
// the thing awaited and describe what was there instead.
TEST(ScriptedWaits, FailWithAMessageNamingWhatWasAwaited) {
  ScriptedPresenter ui;
  Result r;
  ui.Start([&] { Sample(r); });
  WindowDriver w = ui.WaitProcedure("sample");
  // Short waits for what must fail; the actions in between keep the ample default, so a busy
  // machine cannot fail them.
  ui.SetTimeout(200ms);
  // Returns the text of the ScriptError, or "no failure" if none was thrown. That text contains
  // none of the expected phrases, so a call that wrongly succeeds fails its check as well.
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const ScriptError& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  const std::string noWindow = message([&] { ui.WaitCaption("Farmacias"); });
  EXPECT_NE(noWindow.find("no window with caption \"Farmacias\" within 0.2 s"), std::string::npos) << noWindow;
  EXPECT_NE(noWindow.find("open windows: \"sample\" (caption \"Carga de Prueba\""), std::string::npos) << noWindow;
  EXPECT_NE(message([&] { ui.WaitProcedure("listXmes"); }).find("no window of procedure \"listXmes\""),
            std::string::npos);
  EXPECT_NE(message([&] { ui.WaitMessage(); }).find("no message box within"), std::string::npos);
  EXPECT_NE(message([&] { w.WaitClosed(); }).find("did not close"), std::string::npos);
  EXPECT_NE(message([&] { w.Press("?NOPE"); }).find("has no control \"?NOPE\""), std::string::npos);
  EXPECT_NE(message([&] { w.Enter("?PROMPT1", "x"); }).find("takes no input"), std::string::npos);
  ui.SetTimeout(5s);
  // Ticking the check disables the branch, which sets up the refusal to focus it.
  w.Press("?URGENT");
  EXPECT_NE(message([&] { w.Focus("?BRANCH"); }).find("is disabled"), std::string::npos);
  w.Press("?OK");
  // The procedure is waiting inside its message box, so its window takes no press until the box is
  // answered.
  const std::string held = message([&] { w.Press("?CANCEL"); });
  EXPECT_NE(held.find("is held"), std::string::npos) << held;
  EXPECT_NE(held.find("pending message box \"Carga\""), std::string::npos) << held;
  ui.WaitMessage().Press(rt::Button::Ok);
  w.WaitClosed();
}

// Result and thread number are declared outside the block: the procedure still writes to r while
// the presenter is being destroyed, and the number is needed afterwards.
TEST(ScriptedShutdown, DestroyingThePresenterClosesWhatIsLeftOpen) {
  Result r;
  int thread = 0;
  {
    ScriptedPresenter ui;
    thread = ui.Start([&] { Sample(r); });
    ui.WaitProcedure("sample").Press("?OK");
    // Makes sure the thread is really inside the message box, so that the destructor has both an
    // open box and an open window to end.
    ui.WaitMessage();  // left unanswered
  }
  EXPECT_FALSE(rt::IsRunning(thread));
  EXPECT_EQ(rt::CurrentPresenter(), nullptr);
}

TEST(ScriptedKeys, KeysTheRuntimeLeavesToTheWidgetAreDelivered) {
  ScriptedPresenter ui;
  ui.Start([&] {
    std::string text;
    rt::Window w(rt::WindowKind::Dialog, "text", "Texto");
    // With Enter alerted on the box, pressing it arrives as an AlertKey event, and the loop
    // answers by pressing two other keys.
    const int box = w.TextBox("?LOC:CAMINO", rt::Bind(text)).Alert(254, rt::key::kEnter);
    w.Open();
    rt::Event e;
    while (w.Accept(e)) {
      if (e.kind == rt::EventKind::AlertKey && e.control == box) {
        // The order of these two presses is the order in which the delivered keys are checked.
        w.PressKey(rt::key::kShiftEnter);
        w.PressKey(rt::key::kShiftShiftKey);
      }
      if (e.kind == rt::EventKind::CloseWindow) w.Close();
    }
  });
  WindowDriver w = ui.WaitProcedure("text");
  w.Key(rt::key::kEnter);
  const auto keys = ui.DeliveredKeys();
  // Two and not three: the alerted Enter itself is not among the delivered keys. The assertion
  // also guards the two indexed reads below.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, rt::key::kShiftEnter);
  EXPECT_EQ(keys[0].control, w.Number("?LOC:CAMINO"));
  EXPECT_EQ(keys[1].key, rt::key::kShiftShiftKey);
  w.CloseBox().WaitClosed();
}

}  // namespace
