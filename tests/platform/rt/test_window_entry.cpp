// Taking an entry: the typed text goes through the picture into the bound variable before the
// program sees Accepted; text that does not fit gives no Accepted and keeps the focus.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/rt/keys.h"
#include "platform/rt/types.h"
#include "platform/rt/values.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"
#include "test_window_support.h"

namespace {

using rtwin_test::EventLog;
using view::scripted::ScriptedPresenter;
using view::scripted::WindowDriver;

// A variable of some storage type, created on the procedure's thread, with a way to print it.
struct Var {
  rt::Binding binding;
  std::function<std::string()> repr;
  std::shared_ptr<void> keep;
};

template <class T>
Var Make(T initial, std::function<std::string(const T&)> repr) {
  auto p = std::make_shared<T>(initial);
  return Var{rt::Bind(*p), [p, repr] { return repr(*p); }, p};
}

std::string Num(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", d);
  return buf;
}

struct EntryCase {
  const char* name;
  const char* picture;
  std::function<Var()> make;
  const char* typed;
  bool accepted;
  const char* stored;  // the variable afterwards
  const char* shown;   // the entry's text afterwards
};

Var Long() { return Make<rt::LONG>(7, [](const rt::LONG& v) { return std::to_string(v); }); }
Var Byte() { return Make<rt::BYTE>(7, [](const rt::BYTE& v) { return std::to_string(v); }); }
Var Real() { return Make<rt::REAL>(7, [](const rt::REAL& v) { return Num(v); }); }
Var Dec() {
  return Make<rt::Decimal<7>>(rt::Decimal<7>{}, [](const rt::Decimal<7>& v) { return std::to_string(v.hundredths()); });
}
template <std::size_t N>
Var Str() {
  return Make<rt::String<N>>(rt::String<N>("x"), [](const rt::String<N>& v) { return std::string(v.raw()); });
}
Var Digits() {
  auto p = std::make_shared<rt::String<20>>(rt::String<20>("5"));
  return Var{rt::BindDigits(*p), [p] { return std::string(p->view()); }, p};
}

// A global shared by all threads, as the billing month is.
Var SharedMonth() {
  auto p = std::make_shared<rt::Shared<rt::String<20>>>(rt::String<20>("1"));
  return Var{rt::Bind(*p), [p] { return std::string(p->Get().view()); }, p};
}

const EntryCase kCases[] = {
    {"SignedLong", "@n-14", Long, "-12", true, "-12", "-12"},
    {"LongWithBlanks", "@n-14", Long, "  42 ", true, "42", "42"},
    {"LongNotANumber", "@n-14", Long, "12abc", false, "7", "12abc"},
    {"UnsignedPictureRefusesMinus", "@n3", Long, "-5", false, "7", "-5"},
    {"ByteOutOfRangeIsRefusedNotWrapped", "@n3", Byte, "300", false, "7", "300"},
    {"RealWithDecimalComma", "@n10.2", Real, "12,5", true, "12.5", "12.50"},
    {"AmountIntoDecimal", "@n$-15.2", Dec, "-1234.56", true, "-123456", "-$1234.56"},
    {"DateIntoDigits", "@d6", Digits, "01/01/1970", true, "61730", "01/01/1970"},
    {"EmptyDateIsBlank", "@d6", Digits, "", true, "", ""},
    {"ImpossibleDate", "@d6", Digits, "31/02/2024", false, "5", "31/02/2024"},
    {"TextCutToField", "@s2", Str<2>, "ABC", true, "AB", "AB"},
    {"TextToWindows1252", "@s4", Str<4>, "\xC3\x91u", true, "\xD1u  ", "\xC3\x91u"},
    {"SharedGlobalString", "@s20", SharedMonth, "12", true, "12", "12"},
};

class EntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, EnteredTextReachesTheVariableBeforeAccepted) {
  const EntryCase& c = GetParam();
  ScriptedPresenter ui;
  EventLog log;
  std::string atAccepted, atEnd;
  const int thread = ui.Start([&] {
    Var var = c.make();
    rt::Window w(rt::WindowKind::Dialog, "entry", "Entrada");
    const int x = w.Entry("?X", c.picture, var.binding);
    w.Button("?OK", "OK");
    rtwin_test::Run(w, log, [&](rt::Window&, const rt::Event& e) {
      if (e.kind == rt::EventKind::Accepted && e.control == x) atAccepted = var.repr();
      return false;
    });
    atEnd = var.repr();
  });
  WindowDriver w = ui.WaitProcedure("entry");
  w.Enter("?X", c.typed);
  EXPECT_EQ(log.Contains("Accepted ?X"), c.accepted);
  EXPECT_EQ(w.Text("?X"), c.shown);
  if (c.accepted) {
    EXPECT_EQ(w.Focused(), "?OK");
    EXPECT_FALSE(w.LastRejection());
  } else {
    EXPECT_EQ(w.Focused(), "?X");
    auto r = w.LastRejection();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, c.typed);
    EXPECT_FALSE(r->reason.empty());
  }
  w.CloseBox().WaitClosed();
  ui.WaitThreadEnd(thread);
  if (c.accepted) {
    EXPECT_EQ(atAccepted, c.stored);
  }
  EXPECT_EQ(atEnd, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Pictures, EntryTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused entry can be corrected: the next text that fits is taken and the focus moves on.
TEST(EntryRepair, CorrectedTextIsTakenAfterARefusal) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] {
    rt::LONG n = 0;
    rt::Window w(rt::WindowKind::Dialog, "entry", "Entrada");
    w.Entry("?N", "@n-7", rt::Bind(n));
    w.Button("?OK", "OK");
    rtwin_test::Run(w, log, [&](rt::Window&, const rt::Event& e) {
      if (e.kind == rt::EventKind::Accepted) log.Add("value " + std::to_string(n));
      return false;
    });
  });
  WindowDriver w = ui.WaitProcedure("entry");
  w.Enter("?N", "x1");
  EXPECT_EQ(w.Focused(), "?N");
  EXPECT_THROW(w.Focus("?OK"), view::scripted::ScriptError);  // the refused entry keeps the focus
  w.Enter("?N", "15");
  EXPECT_EQ(w.Focused(), "?OK");
  EXPECT_TRUE(log.Contains("value 15"));
  EXPECT_EQ(log.Count("Accepted ?N"), 1);
  w.CloseBox().WaitClosed();
}

// A spin's range holds whatever its picture: the month and year spins show a ULONG or a shared
// STRING(20) through a text picture ("@s20", "@s4") and must still refuse 13 or a year of 2000.
struct SpinCase {
  const char* name;
  const char* picture;
  std::function<Var()> make;
  double low, high;
  const char* typed;
  bool accepted;
  const char* stored;
};

Var Ulong() { return Make<rt::ULONG>(0, [](const rt::ULONG& v) { return std::to_string(v); }); }

const SpinCase kSpins[] = {
    {"MonthInRange", "@s20", Ulong, 1, 12, "3", true, "3"},
    {"MonthAboveRange", "@s20", Ulong, 1, 12, "13", false, "0"},
    {"MonthNotANumber", "@s20", Ulong, 1, 12, "marzo", false, "0"},
    {"YearBelowRange", "@s4", Ulong, 2001, 2050, "2000", false, "0"},
    {"YearAtTheLimit", "@s4", Ulong, 2001, 2050, "2050", true, "2050"},
    {"SharedMonthAboveRange", "@s20", SharedMonth, 1, 12, "13", false, "1"},
    {"SharedMonthInRange", "@s20", SharedMonth, 1, 12, "12", true, "12"},
    {"NumericPictureAboveRange", "@n3", Ulong, 1, 99, "120", false, "0"},
};

void PrintTo(const SpinCase& c, std::ostream* os) { *os << c.name; }

class SpinTest : public ::testing::TestWithParam<SpinCase> {};

TEST_P(SpinTest, TypedValueOutsideTheRangeIsRefused) {
  const SpinCase& c = GetParam();
  ScriptedPresenter ui;
  EventLog log;
  std::string atEnd;
  const int thread = ui.Start([&] {
    Var var = c.make();
    rt::Window w(rt::WindowKind::Dialog, "spin", "Mes");
    w.Spin("?X", c.picture, var.binding, c.low, c.high);
    w.Button("?OK", "OK");
    rtwin_test::Run(w, log);
    atEnd = var.repr();
  });
  WindowDriver w = ui.WaitProcedure("spin");
  w.Enter("?X", c.typed);
  EXPECT_EQ(log.Contains("Accepted ?X"), c.accepted);
  EXPECT_EQ(w.Focused(), c.accepted ? "?OK" : "?X");
  EXPECT_EQ(w.LastRejection().has_value(), !c.accepted);
  w.CloseBox().WaitClosed();
  ui.WaitThreadEnd(thread);
  EXPECT_EQ(atEnd, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SpinTest, ::testing::ValuesIn(kSpins),
                         [](const auto& info) { return std::string(info.param.name); });

// Enter without an alert takes the entry in place; with a default button it presses that button
// after taking the entry; a refused entry stops the default button.
TEST(EntryEnter, EnterTakesTheEntryAndPressesTheDefaultButton) {
  ScriptedPresenter ui;
  EventLog log;
  ui.Start([&] {
    rt::LONG n = 0;
    std::string s;
    rt::Window w(rt::WindowKind::Dialog, "enter", "Entrada");
    w.Entry("?N", "@n-7", rt::Bind(n));
    w.Entry("?S", "@s5", rt::Bind(s));
    w.Button("?OK", "OK").Default();
    rtwin_test::Run(w, log);
  });
  WindowDriver w = ui.WaitProcedure("enter");
  w.Type("?N", "3").Key(rt::key::kEnter);
  EXPECT_TRUE(log.Contains("Accepted ?N"));
  EXPECT_TRUE(log.Contains("Accepted ?OK"));
  w.Type("?N", "bad").Key(rt::key::kEnter);
  EXPECT_EQ(log.Count("Accepted ?OK"), 1);
  w.CloseBox().WaitClosed();
}

// What a procedure does to its own window: Update takes a typed text into the variable without
// any event (and keeps a text that does not fit), Select on a prompt focuses the tab stop after
// it, and an event the procedure posts to itself comes back through Accept.
TEST(WindowOperations, UpdateSelectAndPostFromTheProcedure) {
  ScriptedPresenter ui;
  EventLog log;
  constexpr int kF2 = rt::key::kF1 + 1, kF3 = rt::key::kF1 + 2;
  ui.Start([&] {
    rt::LONG n = 5;
    std::string name;
    rt::Window w(rt::WindowKind::Dialog, "ops", "Operaciones");
    const int entry = w.Entry("?N", "@n-7", rt::Bind(n));
    const int prompt = w.Prompt("?NAME:PROMPT", "Nombre:");
    const int nameEntry = w.Entry("?NAME", "@s10", rt::Bind(name));
    w.SetWindowAlert(1, kF2);
    w.SetWindowAlert(2, kF3);
    rtwin_test::Run(w, log, [&](rt::Window& win, const rt::Event& e) {
      if (e.kind == rt::EventKind::AlertKey && e.key == kF2) {
        const bool taken = win.Update(entry);
        log.Add((taken ? "updated " : "refused ") + std::to_string(n));
      }
      if (e.kind == rt::EventKind::AlertKey && e.key == kF3) {
        win.Select(prompt);
        win.Post(rt::EventKind::Accepted, nameEntry);
      }
      return false;
    });
  });
  WindowDriver w = ui.WaitProcedure("ops");
  w.Type("?N", "42").Key(kF2);
  EXPECT_TRUE(log.Contains("updated 42"));
  w.Type("?N", "x").Key(kF2);
  EXPECT_TRUE(log.Contains("refused 42"));
  EXPECT_EQ(w.Text("?N"), "x");
  EXPECT_FALSE(log.Contains("Accepted ?N")) << "Update gives no event";

  w.Type("?N", "7").Key(kF2).Key(kF3);
  EXPECT_EQ(w.Focused(), "?NAME");
  EXPECT_TRUE(log.Contains("Selected ?NAME"));
  EXPECT_TRUE(log.Contains("Accepted ?NAME"));
  w.CloseBox().WaitClosed();
}

}  // namespace
