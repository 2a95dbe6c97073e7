// The entry-month window on the real screen (offscreen): typed into its spin boxes with the
// keyboard, Enter moving on and pressing "&Confirmar".
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QTest>

#include "app/globals.h"
#include "entry/cargames.h"
#include "platform/abc/inimanager.h"
#include "platform/view/qt/qt_support.h"
#include "support/temp_folder.h"

namespace {

using namespace qt_support;

// The window runs on its own program thread while the test body types into its widgets, so each
// step first waits for the focus or window state it depends on.
TEST_F(QtScreen, CargamesTakesTheEntryMonthFromTheKeyboard) {
  testsupport::TempFolder folder;
  abc::GlobalIniManager().Init(".\\brulvek.INI");
  // Starting from zero, 4 and 2025 at the end can only come from this run.
  GLO::MES_CARGA.Set(0);
  GLO::ANO_CARGA.Set(0);
  const int thread = rt::Start([] { entry::cargames(); });

  rt::WindowId id = 0;
  // The window is opened by the other thread, so it is polled for until both its snapshot and its
  // Qt view exist.
  ASSERT_TRUE(WaitUntil([&] {
    for (rt::WindowId w : rt::OpenWindows())
      if (auto s = rt::Snapshot(w); s && s->window.procedure == "cargames") id = w;
    return id != 0 && ui().View(id) != nullptr;
  }));
  const auto snap = rt::Snapshot(id);
  ASSERT_TRUE(snap.has_value());
  const int month = 2, year = 4;
  QWidget* monthWidget = ui().ControlWidget(id, month);
  QWidget* yearWidget = ui().ControlWidget(id, year);
  ASSERT_NE(monthWidget, nullptr);
  ASSERT_NE(yearWidget, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == monthWidget || monthWidget->isAncestorOf(Focused(id)); }));

  // A spin box takes its text in an inner line edit, so the keys go there. Selecting the old text
  // first makes the typing replace it instead of adding to it.
  auto typeInto = [](QWidget* w, const char* text) {
    QWidget* target = w;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) target = spin->findChild<QLineEdit*>();
    if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
    QTest::keyClicks(target, text);
    QTest::keyClick(target, Qt::Key_Return);
  };
  typeInto(monthWidget, "4");
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == yearWidget || yearWidget->isAncestorOf(Focused(id)); }));
  typeInto(yearWidget, "2025");
  // Enter on "&Confirmar" closes the window.
  ASSERT_TRUE(WaitUntil([&] { return Focused(id) == ui().ControlWidget(id, 5); }));
  QTest::keyClick(Focused(id), Qt::Key_Return);
  // The globals are read only once the thread has ended.
  ASSERT_TRUE(WaitUntil([&] { return !rt::IsRunning(thread); }));
  EXPECT_EQ(GLO::MES_CARGA.Get(), 4u);
  EXPECT_EQ(GLO::ANO_CARGA.Get(), 2025u);
  abc::GlobalIniManager().Kill();
}

}  // namespace
