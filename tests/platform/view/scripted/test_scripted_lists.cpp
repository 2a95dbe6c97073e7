// What the screen tells a list beyond its rows: how many rows it shows, a double click on a
// heading divider, and a choice from its popup menu; each arrives as the event the window's
// procedure reads, also when a dialog of the thread held the window meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/rt/keys.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/presenter.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"

namespace {

using view::scripted::ScriptedPresenter;
using view::scripted::ScriptError;
using view::scripted::WindowDriver;

struct Seen {
  rt::EventKind kind;
  int control;
  int key;
  int value;
  bool operator==(const Seen&) const = default;
};

// The events of the list window, written on its thread, read by the test.
struct Log {
  std::mutex m;
  std::vector<Seen> events;
  void Add(const rt::Event& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back({e.kind, e.control, e.key, e.value});
  }
  std::vector<Seen> Take() {
    std::lock_guard<std::mutex> lock(m);
    return std::exchange(events, {});
  }
};

constexpr int kList = 1, kAsk = 2;

// A list with two columns and a popup of three items, the second disabled; "?ASK" asks a
// question, so the list window is held while the box is up. `alertDouble`: the list alerts the
// left double click.
void ListWindow(Log& log, bool alertDouble) {
  rt::Window w(rt::WindowKind::Dialog, "lists", "Listas");
  w.List("?LIST").Column({"Troquel", "@n13", 52}).Column({"Precio", "@n10.2", 40});
  w.Button("?ASK", "&Preguntar");
  w.SetRows(kList, {{{"1234", "10.50"}}, {{"5678", "2.25"}}});
  w.SetPopup(kList, {{"&Agregar", true}, {"&Cambiar", false}, {"&Borrar", true}});
  if (alertDouble) w.SetAlert(kList, 252, rt::key::kMouseLeftDouble);
  w.Open();
  rt::Event e;
  while (w.Accept(e)) {
    if (e.kind == rt::EventKind::CloseWindow) break;
    if (e.control == kAsk && e.kind == rt::EventKind::Accepted) {
      rt::Message("¿Seguro?", "Listas", rt::Icon::Question, rt::Button::Yes | rt::Button::No);
      continue;
    }
    if (e.control == kList && e.kind != rt::EventKind::Selected && e.kind != rt::EventKind::NewSelection)
      log.Add(e);
  }
}

TEST(ScriptedLists, ScreenFactsBecomeTheListsEvents) {
  struct Case {
    const char* what;
    bool alertDouble;
    std::function<void(WindowDriver&)> act;
    std::vector<Seen> expected;
  };
  using K = rt::EventKind;
  const int dbl = rt::key::kMouseLeftDouble;
  const std::vector<Case> cases = {
      {"rows shown", false, [](WindowDriver& w) { w.ListRows("?LIST", 7); }, {{K::Sized, kList, 0, 7}}},
      {"divider, alerted", true, [](WindowDriver& w) { w.DoubleClickHeading("?LIST", 2); },
       {{K::AlertKey, kList, dbl, 2}}},
      {"divider, not alerted: nothing", false, [](WindowDriver& w) { w.DoubleClickHeading("?LIST", 1); }, {}},
      {"row, alerted", true, [](WindowDriver& w) { w.DoubleClickRow("?LIST", 1); }, {{K::AlertKey, kList, dbl, 0}}},
      {"row, not alerted", false, [](WindowDriver& w) { w.DoubleClickRow("?LIST", 2); },
       {{K::Accepted, kList, 0, 0}}},
      {"popup item", false, [](WindowDriver& w) { w.ChoosePopup("?LIST", "Borrar"); }, {{K::Accepted, kList, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPresenter ui;
    Log log;
    const int thread = ui.Start([&] { ListWindow(log, c.alertDouble); });
    WindowDriver w = ui.WaitProcedure("lists");
    c.act(w);
    EXPECT_EQ(log.Take(), c.expected);
    w.CloseBox().WaitClosed();
    ui.WaitThreadEnd(thread);
  }
}

TEST(ScriptedLists, PopupRefusesWhatTheMenuDoesNotOffer) {
  ScriptedPresenter ui;
  Log log;
  const int thread = ui.Start([&] { ListWindow(log, false); });
  WindowDriver w = ui.WaitProcedure("lists");
  EXPECT_EQ(w.Control("?LIST").popup.size(), 3u);
  EXPECT_THROW(w.ChoosePopup("?LIST", "&Cambiar"), ScriptError);  // disabled
  EXPECT_THROW(w.ChoosePopup("?LIST", "Ver"), ScriptError);       // not there
  // Straight from a presenter, a disabled or missing item makes no event either.
  ASSERT_TRUE(rt::Input::WaitHandled(rt::Input::PopupChoice(w.id(), kList, 2), ui.Timeout()));
  ASSERT_TRUE(rt::Input::WaitHandled(rt::Input::PopupChoice(w.id(), kList, 9), ui.Timeout()));
  EXPECT_TRUE(log.Take().empty());
  w.CloseBox().WaitClosed();
  ui.WaitThreadEnd(thread);
}

TEST(ScriptedLists, RowsShownReachAWindowHeldByADialog) {
  ScriptedPresenter ui;
  Log log;
  const int thread = ui.Start([&] { ListWindow(log, false); });
  WindowDriver w = ui.WaitProcedure("lists");
  w.Press("?ASK");
  auto box = ui.WaitMessage();
  ASSERT_TRUE(w.IsHeld());
  // The screen's report while the box is up waits for the window, it is not lost.
  EXPECT_TRUE(rt::Input::ListRows(w.id(), kList, 5).queued);
  EXPECT_FALSE(rt::Input::PopupChoice(w.id(), kList, 1).queued);  // user input is dropped
  box.Press(rt::Button::No);
  w.WaitUntil([](const rt::WindowSnapshot& s) { return !s.window.held; }, "released");
  ASSERT_TRUE(rt::Input::WaitIdle(w.id(), ui.Timeout()));
  EXPECT_EQ(log.Take(), (std::vector<Seen>{{rt::EventKind::Sized, kList, 0, 5}}));
  w.CloseBox().WaitClosed();
  ui.WaitThreadEnd(thread);
}

}  // namespace
