// Typing, leaving, alerted keys and keys the program presses, on real widgets.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "platform/rt/binding.h"
#include "platform/rt/keys.h"
#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::EventKind;
namespace key = rt::key;

// A form: an amount (@n10.2), a code (@s6, upper case), a name (@s20) and a button.
struct Form {
  // The variables the entries are bound to, and the control numbers filled in by the declaration.
  // The form is held by shared_ptr because the test and the procedure's callbacks both use it, and
  // it must last until the later of them is done.
  rt::REAL amount = 0;
  std::string code;
  std::string name;
  int amountC = 0, codeC = 0, nameC = 0, okC = 0;
};

// Builds the form's procedure; a test may pass a handler of its own, and without one the form only
// notes the values taken.
ProcSpec FormSpec(std::shared_ptr<Form> f, std::function<std::string(rt::Window&, const rt::Event&)> handle = {}) {
  ProcSpec spec;
  spec.procedure = "formulario";
  spec.caption = "Formulario";
  spec.declare = [f](rt::Window& w) {
    // The prompt takes a control number as well, which is why the numbers of the entries are
    // stored and not assumed to start at 1.
    w.Prompt("?AMOUNT:PROMPT", "&Importe:").At({4, 4, 40, 10});
    f->amountC = w.Entry("?AMOUNT", "@n10.2", rt::Bind(f->amount)).At({50, 4, 60, 10});
    f->codeC = w.Entry("?CODE", "@s6", rt::Bind(f->code)).UpperCase().At({50, 18, 40, 10});
    f->nameC = w.Entry("?NAME", "@s20", rt::Bind(f->name)).At({50, 32, 90, 10});
    f->okC = w.Button("?OK", "&Aceptar").At({50, 50, 50, 14});
  };
  spec.handle = [f, handle](rt::Window& w, const rt::Event& e) -> std::string {
    std::string note;
    // The note is made from the bound variable and not from the widget, so it proves that the
    // value had reached the program by the time Accepted was handled.
    if (e.kind == EventKind::Accepted && e.control == f->amountC) note = std::to_string(f->amount);
    if (e.kind == EventKind::Accepted && e.control == f->codeC) note = f->code;
    // The test's handler sees each event after the form's own note is made, and replaces that note
    // only when it returns something.
    if (handle) {
      std::string more = handle(w, e);
      if (!more.empty()) note = more;
    }
    return note;
  };
  return spec;
}

TEST_F(QtScreen, EntryTypedAndLeftArrivesAcceptedWithItsValue) {
  auto f = std::make_shared<Form>();
  Proc proc(log_, FormSpec(f));
  const rt::WindowId id = proc.id();
  auto* amount = Widget<QLineEdit>(id, f->amountC);
  auto* code = Widget<QLineEdit>(id, f->codeC);
  ASSERT_NE(amount, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == amount; }));
  EXPECT_EQ(amount->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);  // a number
  // The length comes from the picture: @n10.2 allows ten characters.
  EXPECT_EQ(amount->maxLength(), 10);

  // The comma is accepted as the decimal sign: "12,5" becomes 12.5 in the variable and is shown
  // again as "12.50", with the two decimals of the picture.
  QTest::keyClicks(amount, "12,5");
  QTest::keyClick(amount, Qt::Key_Tab);

  const auto accepted = log_.WaitFor(EventKind::Accepted, f->amountC);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_DOUBLE_EQ(std::stod(accepted->note), 12.5);
  // The model shows the value formatted again and moved the focus on.
  EXPECT_TRUE(WaitUntil([&] { return amount->text() == "12.50"; })) << amount->text().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return Focused(id) == code; }));

  // Typed letters of an upper-case entry show in upper case and reach the variable so.
  QTest::keyClicks(code, "ab1");
  // Checked without waiting and before leaving the entry, so the letters must turn to upper case
  // as they are typed.
  EXPECT_EQ(code->text(), "AB1");
  QTest::keyClick(code, Qt::Key_Tab);
  const auto codeAccepted = log_.WaitFor(EventKind::Accepted, f->codeC);
  ASSERT_TRUE(codeAccepted.has_value());
  EXPECT_EQ(codeAccepted->note, "AB1");
}

TEST_F(QtScreen, TextThatDoesNotFitStaysWithTheFocus) {
  auto f = std::make_shared<Form>();
  Proc proc(log_, FormSpec(f));
  const rt::WindowId id = proc.id();
  auto* amount = Widget<QLineEdit>(id, f->amountC);
  auto* name = Widget<QLineEdit>(id, f->nameC);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == amount; }));

  QTest::keyClicks(amount, "doce");
  // Leaving by a click elsewhere takes the text too; it does not fit a number.
  QTest::mouseClick(name, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == amount; }));
  // The first wait may be met before the click has had its full effect, so the text, the log and
  // the focus are looked at again once things have settled. A late Accepted or a focus that moved
  // on would show here.
  Settle();
  EXPECT_EQ(amount->text(), "doce");
  EXPECT_EQ(log_.Count(EventKind::Accepted, f->amountC), 0);
  EXPECT_EQ(Focused(id), amount);

  // Corrected, it is taken.
  amount->selectAll();
  // The old text is selected, so the 7 replaces "doce" instead of being added to it.
  QTest::keyClicks(amount, "7");
  QTest::keyClick(amount, Qt::Key_Tab);
  const auto accepted = log_.WaitFor(EventKind::Accepted, f->amountC);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_DOUBLE_EQ(std::stod(accepted->note), 7.0);
}

TEST_F(QtScreen, AlertedKeysAreReportedAndNeverReachTheWidget) {
  auto f = std::make_shared<Form>();
  ProcSpec spec = FormSpec(f);
  // The form's declaration is copied before spec.declare is replaced. The new one calls this copy;
  // calling spec.declare itself would recurse.
  auto declare = spec.declare;
  spec.declare = [f, declare](rt::Window& w) {
    // Runs first because it fills in amountC, which the alert below needs.
    declare(w);
    w.SetAlert(f->amountC, 254, key::kEnter);     // on the entry
    w.SetWindowAlert(255, key::kF1 + 1);           // F2 on the window
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* amount = Widget<QLineEdit>(id, f->amountC);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == amount; }));
  // Counts the entry's own reaction to Enter; a count of 0 later proves that the key was taken
  // before the widget saw it.
  QSignalSpy returns(amount, &QLineEdit::returnPressed);

  QTest::keyClicks(amount, "3");
  QTest::keyClick(amount, Qt::Key_Return);
  const auto enter = log_.WaitFor(EventKind::AlertKey);
  ASSERT_TRUE(enter.has_value());
  EXPECT_EQ(enter->control, f->amountC);
  EXPECT_EQ(enter->key, key::kEnter);
  EXPECT_EQ(returns.count(), 0);
  EXPECT_EQ(log_.Count(EventKind::Accepted), 0);  // Enter's own action did not happen

  QTest::keyClick(amount, Qt::Key_F2);
  // The log already holds the AlertKey of Enter, so the wait asks for the key as well as the kind.
  // Function keys follow each other from kF1, so kF1 + 1 is F2.
  const auto f2 = log_.WaitFor([](const Logged& e) { return e.kind == EventKind::AlertKey && e.key == key::kF1 + 1; });
  ASSERT_TRUE(f2.has_value());
  EXPECT_EQ(f2->control, 0);  // a key alerted on the window names no control

  // A key nobody alerted stays the widget's: the caret moves.
  amount->setCursorPosition(1);
  QTest::keyClick(amount, Qt::Key_Left);
  EXPECT_EQ(amount->cursorPosition(), 0);
}

TEST_F(QtScreen, KeysTheProgramPressesReachTheFocusedWidget) {
  // Down on the amount makes the program press Tab; Up makes it press Shift+Tab; F3 makes it
  // press End, which the entry performs itself.
  auto f = std::make_shared<Form>();
  // Each alerted key is answered by pressing another. The pressed keys are not alerted themselves,
  // so they go on to the widget or to the moving of the focus and do not come back here.
  ProcSpec spec = FormSpec(f, [f](rt::Window& w, const rt::Event& e) -> std::string {
    if (e.kind != EventKind::AlertKey) return {};
    if (e.key == key::kDown) w.PressKey(key::kTab);
    if (e.key == key::kUp) w.PressKey(key::kShiftTab);
    if (e.key == key::kF1 + 2) w.PressKey(key::kEnd);
    return {};
  });
  auto declare = spec.declare;
  spec.declare = [f, declare](rt::Window& w) {
    declare(w);
    // The focus travels over all three entries, so each needs the same alerts; an entry without
    // them would keep Down or Up for itself.
    for (int c : {f->amountC, f->codeC, f->nameC}) {
      w.SetAlert(c, 253, key::kDown);
      w.SetAlert(c, 255, key::kUp);
      w.SetAlert(c, 252, key::kF1 + 2);
    }
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* amount = Widget<QLineEdit>(id, f->amountC);
  auto* code = Widget<QLineEdit>(id, f->codeC);
  auto* name = Widget<QLineEdit>(id, f->nameC);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == amount; }));

  QTest::keyClick(amount, Qt::Key_Down);
  // The Tab is pressed by the program in answer to the alert, so the focus moves some time after
  // the click on the key. Each step waits for it before the next key is sent.
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == code; }));
  QTest::keyClick(code, Qt::Key_Down);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == name; }));
  QTest::keyClick(name, Qt::Key_Up);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == code; }));

  QTest::keyClicks(code, "xyz");
  code->setCursorPosition(0);
  QTest::keyClick(code, Qt::Key_F3);
  // From position 0, End puts the caret after the three letters typed.
  EXPECT_TRUE(WaitUntil([&] { return code->cursorPosition() == 3; }));
}

TEST_F(QtScreen, EnterPressesTheFocusedButtonAndTheDefaultOne) {
  auto f = std::make_shared<Form>();
  ProcSpec spec = FormSpec(f);
  auto declare = spec.declare;
  spec.declare = [f, declare](rt::Window& w) {
    declare(w);
    w.SetDefault(f->okC, true);
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* name = Widget<QLineEdit>(id, f->nameC);
  auto* ok = Widget<QPushButton>(id, f->okC);
  // The default set in the declaration must have reached the button before Enter is tried.
  EXPECT_TRUE(WaitUntil([&] { return ok->isDefault(); }));

  QTest::mouseClick(name, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == name; }));
  QTest::keyClicks(name, "Farmacia");
  QTest::keyClick(name, Qt::Key_Return);
  // The entry is taken first, then the default button is pressed.
  ASSERT_TRUE(log_.WaitFor(EventKind::Accepted, f->okC).has_value());
  const auto all = log_.All();
  // Position of each event in the log, -1 when absent. nameAt keeps the last match and okAt the
  // first, so nameAt < okAt means that no Accepted of the entry came after the button's.
  int nameAt = -1, okAt = -1;
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    if (all[i].kind == EventKind::Accepted && all[i].control == f->nameC) nameAt = i;
    if (all[i].kind == EventKind::Accepted && all[i].control == f->okC && okAt < 0) okAt = i;
  }
  // Needed beside the comparison below, which a missing event, at -1, would pass.
  EXPECT_GE(nameAt, 0);
  EXPECT_LT(nameAt, okAt);
}

TEST_F(QtScreen, MultiLineTextKeepsItsLinesAndTakesShiftEnterFromTheProgram) {
  struct State {
    std::string text;
    // Atomic because the procedure's declaration writes it while the test reads it from its own
    // thread.
    std::atomic<int> control{0};
  };
  auto st = std::make_shared<State>();
  ProcSpec spec;
  spec.declare = [st](rt::Window& w) {
    const int c = w.TextBox("?TEXT", rt::Bind(st->text)).At({4, 4, 120, 40});
    w.SetAlert(c, 254, key::kEnter);
    st->control = c;
  };
  spec.handle = [](rt::Window& w, const rt::Event& e) -> std::string {
    // Enter is alerted, so the box never sees it; the program presses Shift+Enter in its place,
    // which is not alerted and which the text box turns into a line break.
    if (e.kind == EventKind::AlertKey && e.key == key::kEnter) w.PressKey(key::kShiftEnter);
    return {};
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* box = Widget<QPlainTextEdit>(id, st->control);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == box; }));
  QTest::keyClicks(box, "uno");
  QTest::keyClick(box, Qt::Key_Return);  // alerted: the program puts the line break in
  // The break arrives by way of the program, so it is waited for before typing goes on; otherwise
  // "dos" could land on the first line.
  EXPECT_TRUE(WaitUntil([&] { return box->toPlainText() == "uno\n"; })) << box->toPlainText().toStdString();
  QTest::keyClicks(box, "dos");
  EXPECT_EQ(box->toPlainText(), "uno\ndos");
}

}  // namespace
