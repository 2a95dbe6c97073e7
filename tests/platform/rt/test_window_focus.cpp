// Tab order, focus and alerted keys, driven through the scripted presenter as a user would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rt/keys.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"
#include "test_window_support.h"

namespace {

using rtwin_test::EventLog;
using view::scripted::ScriptedPresenter;
using view::scripted::WindowDriver;
namespace key = rt::key;

// A window with every obstacle the tab order must step over: a prompt, a hidden and a disabled
// entry, a sheet whose second tab is not selected, a disabled group, a list, two buttons.
void TabWindow(EventLog& log, const rtwin_test::Handler& on = {}) {
  std::string a, b, c, d, e, f;
  rt::Window w(rt::WindowKind::Dialog, "tabs", "Tab order");
  w.Prompt("?PROMPT1", "A:");
  w.Entry("?A", "@s10", rt::Bind(a));
  w.Entry("?B", "@s10", rt::Bind(b)).Hide();
  w.Entry("?C", "@s10", rt::Bind(c)).Disable();
  w.Button("?OK", "&Aceptar");
  const int sheet = w.Sheet("?SHEET");
  const int tab1 = w.TabPage("?TAB1", "Uno", sheet);
  w.Entry("?D", "@s10", rt::Bind(d)).Parent(tab1);
  const int tab2 = w.TabPage("?TAB2", "Dos", sheet);
  w.Entry("?E", "@s10", rt::Bind(e)).Parent(tab2);
  const int group = w.Group("?GROUP", "Grupo").Disable();
  w.Entry("?F", "@s10", rt::Bind(f)).Parent(group);
  w.List("?LIST");
  w.Button("?CANCEL", "&Cancelar");
  w.SetFirstField(1);  // a prompt: the focus goes to the control after it
  rtwin_test::Run(w, log, on);
}

class FocusTest : public ::testing::Test {
 protected:
  ScriptedPresenter ui;
  EventLog log;
};

TEST_F(FocusTest, TabAndShiftTabFollowDeclarationOrderOverReachableControls) {
  ui.Start([&] { TabWindow(log); });
  WindowDriver w = ui.WaitProcedure("tabs");
  EXPECT_EQ(w.Focused(), "?A");

  const std::vector<std::string> forward = {"?OK", "?D", "?LIST", "?CANCEL", "?A"};
  for (const auto& expected : forward) EXPECT_EQ(w.Key(key::kTab).Focused(), expected);

  const std::vector<std::string> backward = {"?CANCEL", "?LIST", "?D", "?OK", "?A"};
  for (const auto& expected : backward) EXPECT_EQ(w.Key(key::kShiftTab).Focused(), expected);

  // The second tab brings its own entry into the order and takes the first tab's out.
  w.Focus("?OK").ChooseTab("?SHEET", 2);
  EXPECT_EQ(w.Key(key::kTab).Focused(), "?E");
  EXPECT_EQ(w.Key(key::kTab).Focused(), "?LIST");
  EXPECT_TRUE(log.Contains("NewSelection ?SHEET"));
  EXPECT_TRUE(log.Contains("Selected ?E"));
  w.CloseBox().WaitClosed();
}

TEST_F(FocusTest, FocusOnAHiddenTabMovesIntoTheChosenTab) {
  ui.Start([&] { TabWindow(log); });
  WindowDriver w = ui.WaitProcedure("tabs");
  w.Focus("?D").ChooseTab("?SHEET", 2);
  EXPECT_EQ(w.Focused(), "?E");
  w.CloseBox().WaitClosed();
}

TEST_F(FocusTest, AlertedKeyArrivesAsAlertKeyAndIsNotActedOn) {
  ui.Start([&] {
    TabWindow(log, [](rt::Window& w, const rt::Event& e) {
      if (e.kind == rt::EventKind::OpenWindow) {
        w.SetAlert(w.Find("?A"), 254, key::kEnter);
        w.SetAlert(w.Find("?OK"), 249, key::kTab);
        w.SetWindowAlert(1, key::kF1);
        w.SetWindowAlert(2, key::kDown);
      }
      return false;
    });
  });
  WindowDriver w = ui.WaitProcedure("tabs");

  w.Type("?A", "hola").Key(key::kEnter);
  EXPECT_TRUE(log.Contains("AlertKey ?A 13"));
  EXPECT_FALSE(log.Contains("Accepted ?A"));  // Enter was swallowed: the entry was not taken
  EXPECT_EQ(w.Focused(), "?A");

  // A key alerted on the window names no control; the control's own slots come first.
  w.Key(key::kF1);
  EXPECT_TRUE(log.Contains("AlertKey 112"));
  w.Key(key::kDown);
  EXPECT_TRUE(log.Contains("AlertKey 40"));

  // An alerted Tab does not move the focus.
  w.Focus("?OK").Key(key::kTab);
  EXPECT_TRUE(log.Contains("AlertKey ?OK 9"));
  EXPECT_EQ(w.Focused(), "?OK");

  // Unalerted Enter on a button presses it.
  w.Focus("?CANCEL").Key(key::kEnter);
  EXPECT_TRUE(log.Contains("Accepted ?CANCEL"));
  w.CloseBox().WaitClosed();
}

// What the focus navigator does: an alerted Enter becomes a pressed Tab, which takes the entry
// and moves on.
TEST_F(FocusTest, PressKeyTabFromAnAlertedEnterTakesTheEntryAndMovesOn) {
  std::string seen;
  ui.Start([&] {
    std::string name;
    rt::Window w(rt::WindowKind::Dialog, "nav", "Navegador");
    const int entry = w.Entry("?NAME", "@s20", rt::Bind(name)).Alert(254, key::kEnter);
    w.Button("?OK", "OK");
    rtwin_test::Run(w, log, [&](rt::Window& win, const rt::Event& e) {
      if (e.kind == rt::EventKind::AlertKey && e.control == entry && e.key == key::kEnter) win.PressKey(key::kTab);
      if (e.kind == rt::EventKind::Accepted && e.control == entry) seen = name;
      return false;
    });
  });
  WindowDriver w = ui.WaitProcedure("nav");
  w.Type("?NAME", "Farmacia").Key(key::kEnter);
  EXPECT_EQ(w.Focused(), "?OK");
  EXPECT_EQ(seen, "Farmacia");
  const auto lines = log.Without({"OpenWindow", "Selected ?NAME"});
  const std::vector<std::string> expected = {"AlertKey ?NAME 13", "Accepted ?NAME", "Selected ?OK"};
  EXPECT_EQ(lines, expected);
  w.CloseBox().WaitClosed();
}

TEST_F(FocusTest, HidingTheFocusedControlMovesTheFocusOn) {
  ui.Start([&] {
    TabWindow(log, [](rt::Window& w, const rt::Event& e) {
      if (e.kind == rt::EventKind::Accepted && e.control == w.Find("?OK")) w.Hide(w.Find("?OK"));
      return false;
    });
  });
  WindowDriver w = ui.WaitProcedure("tabs");
  w.Press("?OK");
  EXPECT_TRUE(w.Hidden("?OK"));
  EXPECT_EQ(w.Focused(), "?D");
  w.CloseBox().WaitClosed();
}

}  // namespace
