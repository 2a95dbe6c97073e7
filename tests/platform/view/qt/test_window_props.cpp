// Window properties the frame sets on the screen: the least size, the wait cursor, the program's
// icon, the recall key, and a held window that keeps its state.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "platform/rt/keys.h"
#include "platform/view/qt/dlu.h"
#include "platform/view/qt/keymap.h"
#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::EventKind;
namespace key = rt::key;

// The declared rectangle of 100 by 50 is below the least size of 160 by 90 on purpose, so the
// window can only pass if the least size wins, at opening and again after a resize.
TEST_F(QtScreen, ResizableWindowKeepsItsLeastSizeAndShowsTheWaitCursorWhileBusy) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) {
    w.SetResizable(true);
    w.SetWindowRect(rt::Rect{0, 0, 100, 50});  // smaller than its least size
    w.SetMinSize(160, 90);
    w.Button("?BUSY", "&Ocupado").At({4, 4, 50, 14});
    w.Button("?DONE", "&Listo").At({60, 4, 50, 14});
  };
  spec.handle = [](rt::Window& w, const rt::Event& e) -> std::string {
    // Control 1 is the first button and control 2 the second. The procedure changes the cursor on
    // its own thread, so the test waits for the shape to appear on the widget.
    if (e.kind == EventKind::Accepted && e.control == 1) w.SetCursor(rt::Cursor::Wait);
    if (e.kind == EventKind::Accepted && e.control == 2) w.SetCursor(rt::Cursor::Normal);
    return {};
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  view::qt::WindowView* v = View(id);
  ASSERT_NE(v, nullptr);
  // Dialog units depend on the font, so the expected pixels are worked out from the font the
  // window really has, not from fixed numbers.
  const QSize least = view::qt::Dlu::ForFont(v->top()->font()).ToPx(QSize(160, 90));
  EXPECT_EQ(v->client()->minimumSize(), least);
  EXPECT_GE(v->client()->width(), least.width());
  EXPECT_GE(v->client()->height(), least.height());
  v->top()->resize(20, 20);  // the user cannot go below it
  EXPECT_TRUE(WaitUntil([&] { return v->client()->width() >= least.width() && v->client()->height() >= least.height(); }));

  EXPECT_EQ(v->top()->cursor().shape(), Qt::ArrowCursor);
  rt::Input::Click(id, 1);
  EXPECT_TRUE(WaitUntil([&] { return v->top()->cursor().shape() == Qt::WaitCursor; }));
  rt::Input::Click(id, 2);
  EXPECT_TRUE(log_.WaitFor(EventKind::Accepted, 2).has_value());
  EXPECT_TRUE(WaitUntil([&] { return v->top()->cursor().shape() == Qt::ArrowCursor; }));
  rt::PostTo(id, rt::Event::Window(EventKind::CloseWindow));
  // The result is not asserted: the wait only gives the procedure a chance to finish before the
  // test leaves.
  WaitUntil([&] { return proc.Ended(); });
}

TEST_F(QtScreen, ProgramsIconBecomesTheApplicationsIcon) {
  // The icon belongs to the whole application and would leak into later tests. A destructor puts
  // it back on every way out, also when an ASSERT returns early.
  struct Reset {
    ~Reset() { rt::SetApplicationIcon(""); }
  } reset;
  // Both sides are rendered at 32 by 32 so that the images can be compared pixel by pixel. The
  // null check matters because two null images count as equal.
  const QImage logo = view::qt::IconFor("logo.ico").pixmap(32, 32).toImage();
  ASSERT_FALSE(logo.isNull());
  rt::SetApplicationIcon("logo.ico");
  EXPECT_TRUE(WaitUntil([&] { return QApplication::windowIcon().pixmap(32, 32).toImage() == logo; }));
}

// KeyCodeOf gives 0 for a combination without a code, so the cases around Ctrl+H check that the
// modifiers must match exactly: no modifier gives the plain letter, and an added Shift gives
// nothing.
TEST(QtKeyMap, RecallKeyIsCtrlHBothWays) {
  // A key event made without an application leaves Qt's keyboard device to nobody.
  App();
  QKeyEvent ctrlH(QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(view::qt::KeyCodeOf(ctrlH), key::kRecall);
  QKeyEvent plainH(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
  EXPECT_EQ(view::qt::KeyCodeOf(plainH), 'H');
  QKeyEvent ctrlShiftH(QEvent::KeyPress, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(view::qt::KeyCodeOf(ctrlShiftH), 0);
  QKeyEvent ctrlR(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(view::qt::KeyCodeOf(ctrlR), 0);  // other Ctrl keys keep having no code

  // QtKeyOf returns whether the code is known and fills these three. The text stays empty because
  // Ctrl+H types no character.
  int qtKey = 0;
  Qt::KeyboardModifiers modifiers;
  QString text;
  ASSERT_TRUE(view::qt::QtKeyOf(key::kRecall, qtKey, modifiers, text));
  EXPECT_EQ(qtKey, Qt::Key_H);
  EXPECT_EQ(modifiers, Qt::ControlModifier);
  EXPECT_TRUE(text.isEmpty());
}

TEST_F(QtScreen, RecallKeyAlertedOnAnEntryArrivesAsItsAlertKey) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) {
    // The entry stays bound to this string after the declare function has returned, so it cannot
    // be an ordinary local.
    static std::string name;
    w.Entry("?NAME", "@s20", rt::Bind(name)).At({4, 4, 80, 12}).Alert(255, key::kRecall);
    w.Button("?OK", "&Aceptar").At({4, 20, 50, 14});
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  auto* entry = Widget<QLineEdit>(id, 1);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(entry->window()));
  // Typed first so that there is text to lose: finding "ab" again at the end shows that the
  // alerted key did not edit the entry as well.
  QTest::keyClicks(entry, "ab");
  QTest::keyClick(entry, Qt::Key_H, Qt::ControlModifier);
  const auto recall = log_.WaitFor(EventKind::AlertKey);
  ASSERT_TRUE(recall.has_value());
  EXPECT_EQ(recall->key, key::kRecall);
  EXPECT_EQ(recall->control, 1);
  EXPECT_EQ(entry->text(), "ab");
  rt::PostTo(id, rt::Event::Window(EventKind::CloseWindow));
  WaitUntil([&] { return proc.Ended(); });
}

TEST_F(QtScreen, HeldWindowRefusesToBeMaximisedOrMinimised) {
  ProcSpec spec;
  spec.procedure = "outer";
  spec.declare = [](rt::Window& w) {
    w.SetResizable(true);
    w.Button("?GO", "&Ir").At({4, 4, 50, 14});
  };
  // The inner loop runs inside the handler, so the outer window is held from its opening until it
  // closes.
  spec.handle = [](rt::Window&, const rt::Event& e) -> std::string {
    if (e.kind != EventKind::Accepted || e.control != 1) return {};
    rt::Window inner(rt::WindowKind::Dialog, "inner", "Interior");
    inner.Button("?OK", "&Aceptar").At({4, 4, 50, 14});
    inner.Open();
    rt::Event ie;
    while (inner.Accept(ie))
      if (ie.kind == EventKind::CloseWindow || ie.kind == EventKind::CloseDown) inner.Close();
    return {};
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  view::qt::WindowView* v = View(id);
  ASSERT_NE(v, nullptr);
  const std::size_t before = ui().Windows().size();
  rt::Input::Click(id, 1);
  // Both conditions are awaited, since a new window in the list does not by itself show that the
  // outer one is already held.
  ASSERT_TRUE(WaitUntil([&] { return ui().Windows().size() > before && v->held(); }));

  v->top()->showMaximized();
  EXPECT_TRUE(WaitUntil([&] { return !v->top()->isMaximized(); }));
  v->top()->showMinimized();
  EXPECT_TRUE(WaitUntil([&] { return !v->top()->isMinimized(); }));
  // An event that must not come cannot be waited for, so the test lets some time pass before it
  // counts.
  Settle();
  EXPECT_EQ(log_.Count(EventKind::Maximized) + log_.Count(EventKind::Iconized), 0);

  // The inner dialog opened last and is therefore at the back of the list. Closing it lets the
  // outer handler return, which releases the window.
  rt::PostTo(ui().Windows().back(), rt::Event::Window(EventKind::CloseWindow));
  ASSERT_TRUE(WaitUntil([&] { return !v->held(); }));
  v->top()->showMaximized();  // released: the user's maximise counts again
  EXPECT_TRUE(log_.WaitFor(EventKind::Maximized).has_value());
  rt::PostTo(id, rt::Event::Window(EventKind::CloseWindow));
  WaitUntil([&] { return proc.Ended(); });
}

}  // namespace
