// The focus navigator on a small window of the test's own, driven through the scripted
// presenter: where each key on each kind of control sends the focus, what the control does with
// the keys the navigator leaves to it, and the alert slots it writes over the window's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/focus_navigator.h"
#include "platform/rt/binding.h"
#include "platform/rt/keys.h"
#include "platform/rt/types.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"

namespace {

namespace key = rt::key;
using view::scripted::ScriptedPresenter;
using view::scripted::WindowDriver;

// What the window's loop saw, written on its thread, read by the test.
class Log {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    lines_.clear();
  }
  // Only the events the window handled itself that a key can cause.
  std::vector<std::string> Handled() const {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
      if (l.rfind("own AlertKey", 0) == 0 || l.rfind("own Accepted", 0) == 0) out.push_back(l);
    return out;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

struct Options {
  bool windowEnter = false;      // the window alerts Enter for itself
  bool browseKeys = false;       // the list carries a browse's keys before the navigator's Init
  bool recallKey = false;        // entry and spin carry the recall key in slot 255
  bool excludeEntryPaired = false;  // ?ENTRY excluded and paired with ?CHECK
  bool pairSpinToOk = false;        // Tab on ?SPIN goes to ?OK
  rt::BYTE flag = 0;
  bool init = true;
};

// Controls in tab order: ?FIRST, ?ENTRY (entries), ?SPIN, ?LIST (three rows), ?CHECK, ?TEXT
// (text box), ?ARROWTEXT (text box with arrow navigation), ?OK (button); a prompt in front.
void NavigatedWindow(const Options& o, Log& log) {
  rt::String<20> first("uno"), entry("dos");
  rt::BYTE spin = 5, check = 0;
  rt::LONG row = 1;
  std::string text, arrowText;
  rt::Window w(rt::WindowKind::Dialog, "navegador", "Navegador");
  app::FocusNavigator nav(w);
  w.Prompt("?PROMPT", "Nombre:");
  w.Entry("?FIRST", "@s20", rt::Bind(first));
  const int entryCtl = w.Entry("?ENTRY", "@s20", rt::Bind(entry));
  const int spinCtl = w.Spin("?SPIN", "@n3", rt::Bind(spin), 1, 9);
  const int list = w.List("?LIST").Bind(rt::Bind(row));
  w.AddColumn(list, {"Troquel", "@n13", 52, rt::Align::Right});
  w.SetRows(list, {{{"111"}}, {{"222"}}, {{"333"}}});
  const int checkCtl = w.Check("?CHECK", "&Urgente", rt::Bind(check));
  w.TextBox("?TEXT", rt::Bind(text));
  w.TextBox("?ARROWTEXT", rt::Bind(arrowText)).ArrowNavigation();
  const int ok = w.Button("?OK", "&Aceptar");
  if (o.excludeEntryPaired) {
    nav.EXCLUDEDCONTROL->push_back({static_cast<rt::USHORT>(entryCtl)});
    nav.NEXTTABSTOPCONTROLQ->push_back({entryCtl, checkCtl});
  }
  if (o.pairSpinToOk) nav.NEXTTABSTOPCONTROLQ->push_back({spinCtl, ok});
  w.SetFirstField(entryCtl);
  w.Open();
  // The window's own alerted keys come before the navigator's.
  if (o.windowEnter) w.SetWindowAlert(1, key::kEnter);
  if (o.browseKeys) {
    w.SetAlert(list, 252, key::kMouseLeftDouble);
    w.SetAlert(list, 253, key::kInsert);
    w.SetAlert(list, 254, key::kDelete);
    w.SetAlert(list, 255, key::kEnter);
  }
  if (o.recallKey) {
    w.SetAlert(entryCtl, 255, key::kRecall);
    w.SetAlert(spinCtl, 255, key::kRecall);
  }
  if (o.init) nav.Init(o.flag);
  rt::Event e;
  while (w.Accept(e)) {
    std::string line(rt::EventName(e.kind));
    if (e.control != 0) line += " " + w.Control(e.control).label;
    if (e.kind == rt::EventKind::AlertKey) line += " " + std::to_string(e.key);
    if (nav.TakeEvent()) {
      log.Add("navigator " + line);
      continue;
    }
    log.Add("own " + line);
    if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown) w.Close();
  }
}

class NavigatorTest : public ::testing::Test {
 protected:
  WindowDriver Open(Options o = {}) {
    thread_ = ui.Start([this, o] { NavigatedWindow(o, log); });
    return ui.WaitProcedure("navegador");
  }
  void TearDown() override {
    if (thread_ == 0) return;
    for (WindowDriver& w : ui.OpenWindows()) w.CloseBox();
    ui.WaitThreadEnd(thread_);
  }
  std::vector<int> DeliveredTo(const WindowDriver& w, const std::string& label) const {
    std::vector<int> keys;
    for (const auto& k : ui.DeliveredKeys())
      if (k.window == w.id() && k.control == w.Number(label)) keys.push_back(k.key);
    return keys;
  }

  ScriptedPresenter ui;
  Log log;
  int thread_ = 0;
};

TEST_F(NavigatorTest, WhereEachKeySendsTheFocus) {
  struct Case {
    const char* from;
    int key;
    const char* to;
  } cases[] = {
      // Entries: Enter and Down move on, Up goes back; Left and Right stay for the caret.
      {"?ENTRY", key::kEnter, "?SPIN"},
      {"?ENTRY", key::kDown, "?SPIN"},
      {"?ENTRY", key::kUp, "?FIRST"},
      {"?ENTRY", key::kLeft, "?ENTRY"},
      {"?ENTRY", key::kRight, "?ENTRY"},
      {"?FIRST", key::kUp, "?OK"},  // the tab order wraps
      // Spin boxes: Enter moves on; Up and Down are the spin's own.
      {"?SPIN", key::kEnter, "?LIST"},
      {"?SPIN", key::kUp, "?SPIN"},
      {"?SPIN", key::kDown, "?SPIN"},
      // Lists: Enter moves on (and opens nothing), Left and Right move, Up and Down are the rows'.
      {"?LIST", key::kEnter, "?CHECK"},
      {"?LIST", key::kLeft, "?SPIN"},
      {"?LIST", key::kRight, "?CHECK"},
      {"?LIST", key::kUp, "?LIST"},
      {"?LIST", key::kDown, "?LIST"},
      // Check boxes: Enter and all four arrows move.
      {"?CHECK", key::kEnter, "?TEXT"},
      {"?CHECK", key::kUp, "?LIST"},
      {"?CHECK", key::kLeft, "?LIST"},
      {"?CHECK", key::kDown, "?TEXT"},
      {"?CHECK", key::kRight, "?TEXT"},
      // Text boxes: without arrow navigation Enter and the arrows stay in the text.
      {"?TEXT", key::kEnter, "?TEXT"},
      {"?TEXT", key::kDown, "?TEXT"},
      {"?TEXT", key::kUp, "?TEXT"},
      {"?ARROWTEXT", key::kEnter, "?OK"},
      {"?ARROWTEXT", key::kDown, "?OK"},
      {"?ARROWTEXT", key::kUp, "?TEXT"},
      // Buttons: the four arrows move; Enter is left to the window, which presses the button.
      {"?OK", key::kUp, "?ARROWTEXT"},
      {"?OK", key::kLeft, "?ARROWTEXT"},
      {"?OK", key::kDown, "?FIRST"},
      {"?OK", key::kRight, "?FIRST"},
      {"?OK", key::kEnter, "?OK"},
  };
  WindowDriver w = Open();
  for (const Case& c : cases) {
    w.Focus(c.from);
    w.Key(c.key);
    EXPECT_EQ(w.Focused(), c.to) << "key " << c.key << " on " << c.from;
  }
}

TEST_F(NavigatorTest, WhatTheControlsDoWithTheKeysLeftToThem) {
  WindowDriver w = Open();
  // Enter moves on without touching the value on the navigator's side.
  w.Focus("?CHECK").Key(key::kEnter);
  EXPECT_FALSE(w.Checked("?CHECK"));
  // The spin steps its value.
  w.Focus("?SPIN").Key(key::kUp).Key(key::kUp);
  EXPECT_EQ(w.Text("?SPIN"), "7");
  w.Key(key::kDown);
  EXPECT_EQ(w.Text("?SPIN"), "6");
  // The list moves its highlighted row.
  w.Focus("?LIST").Key(key::kDown).Key(key::kDown);
  EXPECT_EQ(w.SelectedRow("?LIST"), 3);
  w.Key(key::kUp);
  EXPECT_EQ(w.SelectedRow("?LIST"), 2);
  // Left and Right in an entry reach no handler of the window and change nothing.
  log.Clear();
  w.Focus("?ENTRY").Key(key::kLeft).Key(key::kRight);
  EXPECT_EQ(w.Text("?ENTRY"), "dos");
  // Enter on the button presses it: the window sees its Accepted, not an alerted key.
  w.Focus("?OK").Key(key::kEnter);
  EXPECT_EQ(log.Handled(), std::vector<std::string>{"own Accepted ?OK"});
}

TEST_F(NavigatorTest, EnterInATextBoxIsALineBreakUnlessItsArrowNavigationIsOn) {
  WindowDriver w = Open();
  w.Focus("?TEXT").Key(key::kEnter);
  EXPECT_EQ(w.Focused(), "?TEXT");
  EXPECT_EQ(DeliveredTo(w, "?TEXT"), (std::vector<int>{key::kShiftEnter, key::kShiftShiftKey}));
  EXPECT_EQ(w.Text("?TEXT"), "\n");
  // With arrow navigation it first moves on, then the same two keystrokes follow.
  w.Focus("?ARROWTEXT").Key(key::kEnter);
  EXPECT_EQ(w.Focused(), "?OK");
  EXPECT_EQ(DeliveredTo(w, "?ARROWTEXT"), std::vector<int>{});
  EXPECT_EQ(DeliveredTo(w, "?OK"), (std::vector<int>{key::kShiftEnter, key::kShiftShiftKey}));
}

TEST_F(NavigatorTest, TheSlotsItWritesByKind) {
  WindowDriver w = Open();
  struct Case {
    const char* label;
    int slots[5];  // 251..255
  } cases[] = {
      {"?PROMPT", {0, 0, 0, 0, 0}},
      {"?ENTRY", {0, 0, key::kDown, key::kEnter, key::kUp}},
      {"?OK", {0, key::kUp, key::kDown, key::kRight, key::kLeft}},
      {"?CHECK", {key::kEnter, key::kUp, key::kDown, key::kRight, key::kLeft}},
      {"?LIST", {0, 0, key::kEnter, key::kRight, key::kLeft}},
      {"?SPIN", {0, 0, 0, key::kEnter, 0}},
      {"?TEXT", {0, 0, 0, key::kEnter, 0}},
      {"?ARROWTEXT", {0, 0, key::kDown, key::kEnter, key::kUp}},
  };
  for (const Case& c : cases) {
    const rt::AlertSlots alerts = w.Control(c.label).alerts;
    for (int slot = 251; slot <= 255; ++slot)
      EXPECT_EQ(alerts.Get(slot), c.slots[slot - 251]) << c.label << " slot " << slot;
    for (int slot = 1; slot <= 250; ++slot) EXPECT_EQ(alerts.Get(slot), 0) << c.label << " slot " << slot;
  }
}

TEST_F(NavigatorTest, AListWithFlagOneKeepsLeftAndRight) {
  Options o;
  o.flag = 1;
  WindowDriver w = Open(o);
  const rt::AlertSlots alerts = w.Control("?LIST").alerts;
  EXPECT_EQ(alerts.Get(253), key::kEnter);
  EXPECT_EQ(alerts.Get(254), 0);
  EXPECT_EQ(alerts.Get(255), 0);
}

TEST_F(NavigatorTest, ABrowsesKeysAreReplacedAndItsDoubleClickStays) {
  Options o;
  o.browseKeys = true;
  WindowDriver w = Open(o);
  const rt::AlertSlots alerts = w.Control("?LIST").alerts;
  EXPECT_EQ(alerts.Get(252), key::kMouseLeftDouble);
  EXPECT_EQ(alerts.Get(253), key::kEnter);
  EXPECT_EQ(alerts.Get(254), key::kRight);
  EXPECT_EQ(alerts.Get(255), key::kLeft);
  // The double click still arrives as an alerted key of the list, for the window to handle.
  w.DoubleClickRow("?LIST", 2);
  EXPECT_EQ(log.Handled(), std::vector<std::string>{"own AlertKey ?LIST 5"});
  EXPECT_EQ(w.Focused(), "?LIST");
}

TEST_F(NavigatorTest, BeforeInitEveryEventIsLeftToTheWindow) {
  Options o;
  o.browseKeys = true;
  o.init = false;
  WindowDriver w = Open(o);
  w.Focus("?LIST").Key(key::kEnter);
  EXPECT_EQ(w.Focused(), "?LIST");
  EXPECT_EQ(log.Handled(), std::vector<std::string>{"own AlertKey ?LIST 13"});
}

TEST_F(NavigatorTest, TheRecallKeyGivesWayToUpOnAnEntryButStaysOnASpin) {
  Options o;
  o.recallKey = true;
  WindowDriver w = Open(o);
  EXPECT_EQ(w.Control("?ENTRY").alerts.Get(255), key::kUp);
  EXPECT_EQ(w.Control("?SPIN").alerts.Get(255), key::kRecall);
  w.Focus("?SPIN").Key(key::kRecall);
  EXPECT_EQ(log.Handled(), std::vector<std::string>{"own AlertKey ?SPIN 734"});
}

TEST_F(NavigatorTest, AKeyAlertedOnTheWindowItselfIsLeftToTheWindow) {
  Options o;
  o.windowEnter = true;
  WindowDriver w = Open(o);
  w.Focus("?OK").Key(key::kEnter);  // the button has no Enter slot: the window's takes it
  EXPECT_EQ(w.Focused(), "?OK");
  EXPECT_EQ(log.Handled(), std::vector<std::string>{"own AlertKey 13"});
}

TEST_F(NavigatorTest, AnExcludedControlWithAPairIsAlertedButLeftToTheWindow) {
  Options o;
  o.excludeEntryPaired = true;
  WindowDriver w = Open(o);
  const rt::AlertSlots entry = w.Control("?ENTRY").alerts;
  EXPECT_EQ(entry.Get(249), key::kTab);
  for (int slot = 251; slot <= 255; ++slot) EXPECT_EQ(entry.Get(slot), 0) << slot;
  EXPECT_EQ(w.Control("?CHECK").alerts.Get(250), key::kShiftTab);
  w.Focus("?ENTRY").Key(key::kTab);
  EXPECT_EQ(w.Focused(), "?ENTRY");
  EXPECT_EQ(log.Handled(), std::vector<std::string>{"own AlertKey ?ENTRY 9"});
  // Enter on the excluded entry is no longer alerted: the entry is taken and the focus stays.
  w.Key(key::kEnter);
  EXPECT_EQ(w.Focused(), "?ENTRY");
}

TEST_F(NavigatorTest, AnExplicitPairSendsTabAndShiftTabAlongIt) {
  Options o;
  o.pairSpinToOk = true;
  WindowDriver w = Open(o);
  w.Focus("?SPIN").Key(key::kTab);
  EXPECT_EQ(w.Focused(), "?OK");
  w.Key(key::kShiftTab);
  EXPECT_EQ(w.Focused(), "?SPIN");
  // Enter on the spin sends Tab, which the pair takes too.
  w.Key(key::kEnter);
  EXPECT_EQ(w.Focused(), "?OK");
  EXPECT_TRUE(log.Handled().empty());
}

}  // namespace
