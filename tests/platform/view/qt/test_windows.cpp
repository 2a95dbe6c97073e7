// Window kinds and window state: the splash, activation, the shown state, the printer set-up.
#include <QLabel>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>

#include "platform/rt/keys.h"
#include "platform/rt/messagebox.h"
#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::EventKind;
namespace key = rt::key;

// Runs a splash, clicks on one of its texts and then opens a second window to take the focus from
// it.
TEST_F(QtScreen, SplashHasNoCaptionAndReportsClicksAndLosingTheFocus) {
  ProcSpec splash;
  splash.kind = rt::WindowKind::Splash;
  splash.procedure = "Bienvenido";
  splash.caption = "";
  splash.declare = [](rt::Window& w) {
    w.SetWindowFont(rt::Font{"Arial", 9, false, false});
    w.ImageControl("?IMAGE1", "logo.gif").At({4, 4, 40, 40});
    w.StringControl("?STRING1", "Sistema de Carga de Recetarios").Font(rt::Font{"Arial", 16, true, false}).At({50, 10, 150, 14});
    w.Prompt("?PROMPT1", "VER. 4  04-2024 Bits").At({50, 30, 100, 10});
    // These alerts are set on the window, not on a control, which is why the click below is
    // reported with control 0 although it lands on the label.
    w.SetWindowAlert(255, key::kMouseLeft);
    w.SetWindowAlert(254, key::kMouseLeftDouble);
    w.SetWindowAlert(253, key::kMouseRight);
  };
  Proc proc(log_, splash);
  const rt::WindowId id = proc.id();
  view::qt::WindowView* v = View(id);
  ASSERT_NE(v, nullptr);
  QWidget* top = v->top();
  EXPECT_TRUE(top->isWindow());
  EXPECT_TRUE(top->windowFlags() & Qt::FramelessWindowHint);
  // The image is control 1 and the text control 2, in the order they were declared.
  auto* title = Widget<QLabel>(id, 2);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->font().bold());
  EXPECT_EQ(title->font().pointSize(), 16);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(top));

  QTest::mouseClick(title, Qt::RightButton);
  const auto right = log_.WaitFor(EventKind::AlertKey);
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->key, key::kMouseRight);
  EXPECT_EQ(right->control, 0);  // alerted on the window

  // Another window taking the focus: the splash hears it lost the focus.
  ASSERT_TRUE(WaitUntil([&] { return top->isActiveWindow(); }));
  ProcSpec other;
  other.declare = [](rt::Window& w) { w.Button("?OK", "&Aceptar").At({4, 4, 50, 14}); };
  // The second window writes to a log of its own, so a LoseFocus found in log_ can only come from
  // the splash. The splash had to be active before, or it would have no focus to lose.
  EventLog otherLog;
  Proc second(otherLog, other);
  ASSERT_NE(second.id(), 0u);
  EXPECT_TRUE(log_.WaitFor(EventKind::LoseFocus).has_value());
  rt::PostTo(second.id(), rt::Event::Window(EventKind::CloseWindow));
  WaitUntil([&] { return second.Ended(); });
}

// Checks both directions: the state declared by the procedure reaches the widget, and changes made
// on the widget come back as events.
TEST_F(QtScreen, ShownStateComesFromTheModelAndGoesBackToIt) {
  ProcSpec spec;
  spec.kind = rt::WindowKind::Dialog;
  spec.declare = [](rt::Window& w) {
    w.SetResizable(true);
    w.SetWindowRect(rt::Rect{10, 10, 120, 60});
    w.SetShow(rt::WindowShow::Maximized);
    w.Button("?OK", "&Aceptar").At({4, 4, 50, 14});
  };
  Proc proc(log_, spec);
  const rt::WindowId id = proc.id();
  view::qt::WindowView* v = View(id);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return v->top()->isMaximized(); }));

  // The wait above has to come first: Restored is expected as a change from the maximised state.
  v->top()->showNormal();
  EXPECT_TRUE(log_.WaitFor(EventKind::Restored).has_value());
  v->top()->showMinimized();
  EXPECT_TRUE(log_.WaitFor(EventKind::Iconized).has_value());
}

TEST_F(QtScreen, PrinterSetupAnswersWhetherItWasConfirmed) {
  ProcSpec spec;
  spec.declare = [](rt::Window& w) { w.Button("?PRINTSETUP", "Configurar Im&presora ...").At({4, 4, 80, 14}); };
  // The answer is returned as the note of the logged event, which carries it from the procedure's
  // thread to the test: "1" for confirmed, "0" for not.
  spec.handle = [](rt::Window&, const rt::Event& e) -> std::string {
    return e.kind == EventKind::Accepted ? std::string(rt::PrinterSetup() ? "1" : "0") : std::string();
  };
  Proc proc(log_, spec);
  QTest::mouseClick(Widget<QPushButton>(proc.id(), 1), Qt::LeftButton);
  QPrintDialog* dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    // The dialog is found by its object name among the top-level widgets. The search is repeated
    // because it appears some time after the click, and a hidden one does not count.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "brulvekPrinterSetup" && w->isVisible()) dialog = qobject_cast<QPrintDialog*>(w);
    return dialog != nullptr;
  }));
  EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
  // Rejecting makes PrinterSetup return false. Only then can the handler finish, so the log entry
  // is awaited after this step.
  dialog->reject();
  const auto answer = log_.WaitFor(EventKind::Accepted, 1);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->note, "0");
}

}  // namespace
