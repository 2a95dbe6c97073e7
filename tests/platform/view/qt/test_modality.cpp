// Modality per thread: a window opened on a thread holds that thread's outer windows only; the
// MDI children of other threads stay usable, the frame's MDI area included.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::EventKind;

// Runs an inner dialog on the calling (procedure) thread until it is closed.
void RunInnerDialog(const std::string& procedure) {
  // The window and its loop run on the caller's stack, so a handler that calls this does not
  // return until the inner window is done. The button is the window's first control, number 1,
  // which is how the second test finds it to end the dialog.
  rt::Window inner(rt::WindowKind::Dialog, procedure, "Interior");
  const int ok = inner.Button("?OK", "&Aceptar").At({10, 10, 50, 14});
  inner.Open();
  rt::Event e;
  // Close only asks for the end. The loop itself stops when Accept returns false, so the close
  // box, a close-down and the button share one way out.
  while (inner.Accept(e))
    if (e.kind == EventKind::CloseWindow || e.kind == EventKind::CloseDown ||
        (e.kind == EventKind::Accepted && e.control == ok))
      inner.Close();
}

// Describes an MDI child whose single control, the button, has number 1. With opensDialog set,
// pressing it runs an inner dialog on the child's own thread, which is what makes that child the
// held one.
ProcSpec Child(const std::string& name, bool opensDialog) {
  ProcSpec spec;
  spec.kind = rt::WindowKind::MdiChild;
  spec.procedure = name;
  spec.caption = name;
  spec.declare = [](rt::Window& w) {
    w.SetWindowRect(rt::Rect{0, 0, 120, 50});
    w.Button("?GO", "&Ir").At({10, 10, 50, 14});
  };
  // Without opensDialog no handler is set, so a press has no effect beyond the event itself.
  if (opensDialog)
    spec.handle = [name](rt::Window&, const rt::Event& e) -> std::string {
      // The call blocks inside the handler until the inner dialog ends, so the child cannot go on
      // to its next event meanwhile.
      if (e.kind == EventKind::Accepted && e.control == 1) RunInnerDialog(name + ":interior");
      return {};
    };
  return spec;
}

// Describes the frame. Controls are numbered in the order they are declared: the menu bar is 1,
// the menu 2 and the item 3. The handler and the second test both rely on that 3, so a control
// added before the item shifts it.
ProcSpec Frame(bool opensDialog) {
  ProcSpec spec;
  spec.kind = rt::WindowKind::Frame;
  spec.procedure = "Principal";
  spec.caption = "Marco";
  spec.declare = [](rt::Window& w) {
    w.SetWindowRect(rt::Rect{0, 0, 400, 260});
    const int bar = w.MenuBar("?MENUBAR1");
    const int menu = w.Menu("?EXPORACIN", "&Exportaci\u00f3n", bar);
    w.Item("?EXPORACINGENERACINDEDISKETTE", "&Generar Liquidaci\u00f3n", menu);
  };
  if (opensDialog)
    spec.handle = [](rt::Window&, const rt::Event& e) -> std::string {
      if (e.kind == EventKind::Accepted && e.control == 3) RunInnerDialog("exportacion");
      return {};
    };
  return spec;
}

// The window that opened last (the inner dialog).
rt::WindowId Newest(view::qt::QtPresenter& ui, std::size_t before) {
  // The count in before must be taken ahead of the action that opens the window, or the new window
  // is already included and the wait runs out. The size is checked again below because a wait that
  // ran out is not reported here; 0 then tells the caller that nothing opened.
  WaitUntil([&] { return ui.Windows().size() > before; });
  const auto all = ui.Windows();
  return all.size() > before ? all.back() : 0;
}

// Three procedures run at once: the frame, A and B. B's button starts the inner dialog, and the
// checks then compare B's client area with A's and the frame's.
TEST_F(QtScreen, DialogOnOneThreadLeavesAnotherThreadsChildUsable) {
  Proc frame(log_, Frame(false));
  ASSERT_NE(frame.id(), 0u);
  // The children are started only once the frame's window exists, since their subwindows are
  // expected in its MDI area.
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  Proc a(log_, Child("A", false));
  Proc b(log_, Child("B", true));
  view::qt::WindowView* va = View(a.id());
  view::qt::WindowView* vb = View(b.id());
  ASSERT_TRUE(va && vb);
  QMdiArea* mdi = View(frame.id())->mdiArea();
  ASSERT_NE(va->subWindow(), nullptr);
  EXPECT_EQ(va->subWindow()->mdiArea(), mdi);
  EXPECT_EQ(vb->subWindow()->mdiArea(), mdi);

  auto* goA = Widget<QPushButton>(a.id(), 1);
  auto* goB = Widget<QPushButton>(b.id(), 1);
  // Clicks are sent to real widgets, so the frame has to be on the screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ui().FrameWindow()));
  const std::size_t before = ui().Windows().size();
  QTest::mouseClick(goB, Qt::LeftButton);
  const rt::WindowId inner = Newest(ui(), before);
  ASSERT_NE(inner, 0u);
  QWidget* innerTop = ui().WindowWidget(inner);
  ASSERT_NE(innerTop, nullptr);

  // B is held; A, the frame and its MDI area are not; nothing is modal for Qt.
  EXPECT_TRUE(WaitUntil([&] { return !vb->client()->isEnabled(); }));
  EXPECT_TRUE(va->client()->isEnabled());
  EXPECT_TRUE(mdi->isEnabled());
  EXPECT_TRUE(ui().FrameWindow()->menuBar()->isEnabled());
  EXPECT_TRUE(innerTop->isWindow());
  EXPECT_EQ(innerTop->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // A still takes its user's clicks.
  QTest::mouseClick(goA, Qt::LeftButton);
  const auto clicked = log_.WaitFor(
      [&](const Logged& e) { return e.kind == EventKind::Accepted && e.control == 1; });
  ASSERT_TRUE(clicked.has_value());

  // Closing the inner dialog releases B.
  innerTop->close();
  // The release follows from B's thread leaving the inner loop, so it is waited for and not read
  // at once.
  EXPECT_TRUE(WaitUntil([&] { return vb->client()->isEnabled(); }));
}

// Here the inner dialog runs on the frame's own thread. The menu bar belongs to that thread and is
// disabled, while the MDI area must stay enabled, because disabling a Qt parent widget also
// disables the children inside it.
TEST_F(QtScreen, DialogOnTheFramesThreadHoldsItsMenuButNotItsMdiArea) {
  Proc frame(log_, Frame(true));
  ASSERT_NE(frame.id(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  Proc a(log_, Child("A", false));
  view::qt::WindowView* va = View(a.id());
  ASSERT_NE(va, nullptr);
  QMainWindow* main = ui().FrameWindow();

  const std::size_t before = ui().Windows().size();
  ui().ControlAction(frame.id(), 3)->trigger();
  const rt::WindowId inner = Newest(ui(), before);
  ASSERT_NE(inner, 0u);
  EXPECT_TRUE(WaitUntil([&] { return !main->menuBar()->isEnabled(); }));
  EXPECT_TRUE(View(frame.id())->mdiArea()->isEnabled());
  EXPECT_TRUE(va->client()->isEnabled());

  auto* goA = Widget<QPushButton>(a.id(), 1);
  QTest::mouseClick(goA, Qt::LeftButton);
  // The frame's item is control 3 and the inner dialog's loop writes nothing to the log, so a
  // match on control 1 is A's button.
  EXPECT_TRUE(log_.WaitFor([&](const Logged& e) { return e.kind == EventKind::Accepted && e.control == 1; })
                  .has_value());

  // The inner dialog's own button ends it; the frame's menu comes back.
  QTest::mouseClick(Widget<QPushButton>(inner, 1), Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return main->menuBar()->isEnabled(); }));
}

}  // namespace
