// Keys a control acts on by itself, acted out by the scripted presenter as the screen's widgets
// do (list rows, spin arrows, typing), whether the user presses them or the program puts them
// into the input; and the presenter's hold on every runtime thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/keys.h"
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
namespace key = rt::key;
constexpr int kF2 = key::kF1 + 1;
constexpr int kF3 = key::kF1 + 2;

// Events as the procedure saw them ("NewSelection ?LIST", "ScrollUp ?LIST"), and the spin's
// variable when it was last accepted.
struct Seen {
  std::mutex m;
  std::vector<std::string> events;
  long branch = 0;
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(std::move(line));
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }
};

// A list of five rows (the third highlighted), a spin over 1..10 showing 5, an entry, a text box,
// a check box and a button. Keys alerted on the window (F2: the program presses Down, F3: it
// types "ab" into the focused control) run as a navigator would run them.
void Controls(Seen& seen) {
  rt::LONG row = 3;
  rt::LONG branch = 5;
  rt::String<20> name("ab");
  std::string notes = "uno";
  rt::BYTE urgent = 0;
  rt::Window w(rt::WindowKind::Dialog, "keys", "Teclas");
  const int list = w.List("?LIST").Bind(rt::Bind(row));
  w.AddColumn(list, {"Troquel", "@n13", 52, rt::Align::Right});
  w.SetRows(list, {{{"1"}}, {{"2"}}, {{"3"}}, {{"4"}}, {{"5"}}});
  const int spin = w.Spin("?BRANCH", "@n3", rt::Bind(branch), 1, 10);
  w.Entry("?NAME", "@s20", rt::Bind(name));
  w.TextBox("?NOTES", rt::Bind(notes));
  w.Check("?URGENT", "&Urgente", rt::Bind(urgent));
  w.Button("?OK", "OK");
  w.SetWindowAlert(1, kF2);
  w.SetWindowAlert(2, kF3);
  w.Open();
  rt::Event e;
  while (w.Accept(e)) {
    if (e.kind == rt::EventKind::AlertKey && e.key == kF2) w.PressKey(key::kDown);
    if (e.kind == rt::EventKind::AlertKey && e.key == kF3) {
      w.PressKey('A');
      w.PressKey('B');
    }
    if (e.kind == rt::EventKind::Accepted && e.control == spin) {
      std::lock_guard<std::mutex> lock(seen.m);
      seen.branch = branch;
    }
    if (e.kind != rt::EventKind::Selected && e.kind != rt::EventKind::OpenWindow && e.kind != rt::EventKind::AlertKey)
      seen.Add(std::string(rt::EventName(e.kind)) + (e.control ? " " + w.Control(e.control).label : ""));
    if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown) w.Close();
  }
}

struct KeyCase {
  const char* name;
  const char* control;
  std::function<void(WindowDriver&)> before;  // brings the control to its starting state
  std::vector<int> keys;
  const char* text;   // the control's text afterwards (nullptr: not checked)
  int row;            // the list's row afterwards (-1: not checked)
  std::vector<std::string> events;
};

class ActedOut : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ActedOut, KeyDoesWhatTheControlDoesWithIt) {
  const KeyCase& c = GetParam();
  ScriptedPresenter ui;
  Seen seen;
  ui.Start([&] { Controls(seen); });
  WindowDriver w = ui.WaitProcedure("keys");
  w.Focus(c.control);
  if (c.before) c.before(w);
  const std::size_t skip = seen.Events().size();
  for (int k : c.keys) w.Key(k);
  if (c.text) {
    EXPECT_EQ(w.Text(c.control), c.text);
  }
  if (c.row >= 0) {
    EXPECT_EQ(w.SelectedRow("?LIST"), c.row);
  }
  const std::vector<std::string> all = seen.Events();
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end()), c.events);
  w.CloseBox().WaitClosed();
}

auto Row(int r) {
  return [r](WindowDriver& w) { w.SelectRow("?LIST", r); };
}
auto Typed(const char* label, const char* text) {
  return [label, text](WindowDriver& w) { w.Type(label, text); };
}

const KeyCase kKeyCases[] = {
    {"ListDownMovesTheHighlight", "?LIST", {}, {key::kDown}, nullptr, 4, {"NewSelection ?LIST"}},
    {"ListUpMovesTheHighlight", "?LIST", {}, {key::kUp, key::kUp}, nullptr, 1,
     {"NewSelection ?LIST", "NewSelection ?LIST"}},
    {"ListUpOnTheFirstRowScrolls", "?LIST", Row(1), {key::kUp}, nullptr, 1, {"ScrollUp ?LIST"}},
    {"ListDownOnTheLastRowScrolls", "?LIST", Row(5), {key::kDown}, nullptr, 5, {"ScrollDown ?LIST"}},
    {"ListPageKeysScrollThePage", "?LIST", {}, {key::kPageDown, key::kPageUp, key::kEnd, key::kHome}, nullptr, 3,
     {"PageDown ?LIST", "PageUp ?LIST", "ScrollBottom ?LIST", "ScrollTop ?LIST"}},
    {"SpinUpStepsItsValue", "?BRANCH", {}, {key::kUp, key::kUp}, "7", -1, {}},
    {"SpinDownStepsItsValue", "?BRANCH", {}, {key::kDown}, "4", -1, {}},
    {"SpinStopsAtTheTopOfItsRange", "?BRANCH", Typed("?BRANCH", "9"), {key::kUp, key::kUp}, "10", -1, {}},
    {"SpinStopsAtTheBottomOfItsRange", "?BRANCH", Typed("?BRANCH", "1"), {key::kDown}, "1", -1, {}},
    {"SpinStepsFromWhatWasTyped", "?BRANCH", Typed("?BRANCH", "8"), {key::kDown}, "7", -1, {}},
    {"TypingAppendsToAnEntry", "?NAME", {}, {'C', key::WithShift('D'), '7', key::kSpace}, "abcD7 ", -1, {}},
    {"CaretKeysChangeNoText", "?NAME", {}, {key::kLeft, key::kHome, key::kRight, key::kEnd}, "ab", -1, {}},
    {"BackspaceTakesTheLastLetter", "?NAME", Typed("?NAME", "año"), {key::kBackspace, key::kBackspace}, "a", -1, {}},
    {"TypingIntoASpin", "?BRANCH", Typed("?BRANCH", ""), {'1', '0'}, "10", -1, {}},
    {"TypingIntoATextBox", "?NOTES", {}, {key::kSpace, 'D'}, "uno d", -1, {}},
    {"SpaceOnACheckBoxClicksIt", "?URGENT", {}, {key::kSpace}, nullptr, -1, {"Accepted ?URGENT"}},
    {"SpaceOnAButtonPressesIt", "?OK", {}, {key::kSpace}, nullptr, -1, {"Accepted ?OK"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ActedOut, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ActedOutKeys, SpinValueStepsIsTakenLikeTypedText) {
  ScriptedPresenter ui;
  Seen seen;
  ui.Start([&] { Controls(seen); });
  WindowDriver w = ui.WaitProcedure("keys");
  w.Focus("?BRANCH").Key(key::kUp).Key(key::kUp).Key(key::kTab);
  EXPECT_EQ(w.Focused(), "?NAME");
  EXPECT_EQ(w.Text("?BRANCH"), "7");
  {
    std::lock_guard<std::mutex> lock(seen.m);
    EXPECT_EQ(seen.branch, 7);
  }
  w.CloseBox().WaitClosed();
}

TEST(ActedOutKeys, KeysTheProgramPressesAreActedOutToo) {
  ScriptedPresenter ui;
  Seen seen;
  ui.Start([&] { Controls(seen); });
  WindowDriver w = ui.WaitProcedure("keys");
  w.Focus("?LIST").Key(kF2);  // the program presses Down in the list
  EXPECT_EQ(w.SelectedRow("?LIST"), 4);
  w.Focus("?BRANCH").Key(kF2);  // and in the spin
  EXPECT_EQ(w.Text("?BRANCH"), "4");
  // Two keys pressed before the thread has taken the first: both letters arrive.
  w.Focus("?NAME").Key(kF3);
  EXPECT_EQ(w.Text("?NAME"), "abab");
  w.CloseBox().WaitClosed();
}

TEST(ActedOutKeys, EscapeClosesADialogUnlessItIsAlerted) {
  ScriptedPresenter ui;
  std::atomic<int> alerted{0};
  ui.Start([&] {
    rt::Window w(rt::WindowKind::Dialog, "esc", "Escape");
    const int ok = w.Button("?OK", "OK");
    w.Open();
    rt::Event e;
    while (w.Accept(e)) {
      if (e.kind == rt::EventKind::AlertKey && e.key == key::kEscape) {
        ++alerted;
        w.ClearAlerts(ok);
      }
      if (e.kind == rt::EventKind::Accepted && e.control == ok) w.SetAlert(ok, 1, key::kEscape);
      if (e.kind == rt::EventKind::CloseWindow) w.Close();
    }
  });
  WindowDriver w = ui.WaitProcedure("esc");
  w.Press("?OK").Key(key::kEscape);
  EXPECT_EQ(alerted.load(), 1);
  EXPECT_TRUE(w.IsOpen());
  w.Key(key::kEscape).WaitClosed();
}

// ---- Threads

// A window on a thread the program starts itself (as a frame starts a browse).
int StartOwnThread(std::atomic<rt::WindowId>& id) {
  return rt::Start([&id] {
    rt::Window w(rt::WindowKind::Dialog, "own", "Propia");
    w.Button("?OK", "OK");
    w.Open();
    id = w.Id();
    rt::Event e;
    while (w.Accept(e))
      if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown ||
          e.kind == rt::EventKind::Accepted)
        w.Close();
  });
}

TEST(ScriptedThreads, WaitsForAThreadTheProgramStartedItself) {
  ScriptedPresenter ui;
  std::atomic<rt::WindowId> id{0};
  std::atomic<int> inner{0};
  const int outer = ui.Start([&] { inner = StartOwnThread(id); });
  ui.WaitThreadEnd(outer);
  ASSERT_NE(inner.load(), 0);
  WindowDriver w = ui.WaitProcedure("own");
  w.Press("?OK");
  ui.WaitThreadEnd(inner.load());
  EXPECT_FALSE(rt::IsRunning(inner.load()));
}

TEST(ScriptedThreads, WaitingForAThreadThatDoesNotEndFailsNamingIt) {
  ScriptedPresenter ui(300ms);
  std::atomic<rt::WindowId> id{0};
  const int thread = StartOwnThread(id);
  ui.WaitProcedure("own");
  try {
    ui.WaitThreadEnd(thread);
    ADD_FAILURE() << "a thread with an open window ended";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("thread " + std::to_string(thread) + " did not end"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(ui.WaitThreadEnd(0), ScriptError);
}

TEST(ScriptedThreads, DestroyingThePresenterWaitsForEveryRuntimeThread) {
  std::atomic<rt::WindowId> id{0};
  int thread = 0;
  {
    ScriptedPresenter ui;
    thread = StartOwnThread(id);  // not started through the presenter
    ui.WaitProcedure("own");
  }
  EXPECT_FALSE(rt::IsRunning(thread));
  EXPECT_EQ(rt::CurrentPresenter(), nullptr);
}

}  // namespace
