// The application frame on the Qt screen: menu, help lines, toolbar text, wallpaper, close box.
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::ControlKind;
using rt::EventKind;

struct FrameNumbers {
  int file = 0, printSetup = 0, quit = 0, browse = 0, load = 0, toolbar = 0, version = 0;
};

ProcSpec FrameSpec(FrameNumbers& n) {
  ProcSpec spec;
  spec.kind = rt::WindowKind::Frame;
  spec.procedure = "Principal";
  spec.caption = "Sistema de Carga de Recetarios Farmaceuticos B.R.U.L.Ve.K.";
  spec.declare = [&n](rt::Window& w) {
    w.SetWindowFont(rt::Font{"Arial", 9, false, false});
    w.SetWindowIcon("logo.ico");
    w.SetWallpaper("LOGO2.gif");
    w.SetWindowRect(rt::Rect{0, 0, 400, 250});
    const int bar = w.MenuBar("?MENUBAR1");
    n.file = w.Menu("?FILE", "&Archivos", bar);
    n.printSetup = w.Item("?PRINTSETUP", "Configurar Im&presora ...", n.file).Message("Configurar la impresora");
    n.quit = w.Item("?ABORT", "&Salir", n.file).Message("Salir de la Aplicacion");
    n.browse = w.Menu("?BROWSE", "&Recetarios", bar);
    n.load = w.Item("?EXPFARMACIA", "&Carga de Recetarios", n.browse).Message("Browse de expfarmacia");
    n.toolbar = w.Toolbar("?TOOLBAR1");
    n.version = w.StringControl("?STRING1", "Versi\u00f3n 4.  07-2024").Parent(n.toolbar);
  };
  return spec;
}

QAction* MenuAction(QMenuBar* bar, const QString& text) {
  for (QAction* a : bar->actions())
    if (a->text() == text) return a;
  return nullptr;
}

TEST_F(QtScreen, FrameShowsMenuToolbarAndWallpaper) {
  FrameNumbers n;
  Proc frame(log_, FrameSpec(n));
  const rt::WindowId id = frame.id();
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  QMainWindow* main = ui().FrameWindow();
  EXPECT_EQ(main->windowTitle(), QString::fromUtf8("Sistema de Carga de Recetarios Farmaceuticos B.R.U.L.Ve.K."));
  EXPECT_FALSE(main->windowIcon().isNull());

  // Menus in declaration order, with their mnemonics.
  QStringList menus;
  for (QAction* a : main->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&Archivos", "&Recetarios"}));
  QMenu* file = MenuAction(main->menuBar(), "&Archivos")->menu();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->actions().size(), 2);
  EXPECT_EQ(file->actions()[0]->text(), QString("Configurar Im&presora ..."));
  EXPECT_EQ(file->actions()[1]->statusTip(), QString("Salir de la Aplicacion"));

  // The toolbar's text.
  auto* version = qobject_cast<QLabel*>(ui().ControlWidget(id, n.version));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QString::fromUtf8("Versi\u00f3n 4.  07-2024"));
  EXPECT_NE(qobject_cast<QToolBar*>(version->parentWidget()), nullptr);

  // The wallpaper is a picture, tiled by the brush.
  auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget());
  ASSERT_NE(mdi, nullptr);
  EXPECT_EQ(mdi->background().style(), Qt::TexturePattern);
}

TEST_F(QtScreen, MenuChoiceArrivesAsAcceptedAndHoverShowsHelpLine) {
  FrameNumbers n;
  Proc frame(log_, FrameSpec(n));
  const rt::WindowId id = frame.id();
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  QMainWindow* main = ui().FrameWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  QMenu* browse = MenuAction(main->menuBar(), "&Recetarios")->menu();
  QAction* load = ui().ControlAction(id, n.load);
  ASSERT_NE(load, nullptr);

  // Open the menu from the menu bar and click the item, as a user does.
  QMenuBar* bar = main->menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(browse->menuAction()).center());
  ASSERT_TRUE(WaitUntil([&] { return browse->isVisible(); }));
  const QPoint where = browse->actionGeometry(load).center();
  QTest::mouseMove(browse, where);
  ASSERT_TRUE(WaitUntil([&] { return main->statusBar()->currentMessage() == "Browse de expfarmacia"; }))
      << main->statusBar()->currentMessage().toStdString();
  QTest::mouseClick(browse, Qt::LeftButton, {}, where);

  const auto chosen = log_.WaitFor(EventKind::Accepted, n.load);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(log_.Count(EventKind::Accepted), 1);
}

TEST_F(QtScreen, FrameCloseBoxIsTheModelsToAnswer) {
  FrameNumbers n;
  Proc frame(log_, FrameSpec(n));
  const rt::WindowId id = frame.id();
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  QPointer<QMainWindow> main = ui().FrameWindow();

  main->close();
  ASSERT_TRUE(log_.WaitFor(EventKind::CloseWindow).has_value());
  // The procedure closed its window on CloseWindow: the frame's widgets go away with it.
  EXPECT_TRUE(WaitUntil([&] { return main.isNull(); }));
  EXPECT_EQ(ui().View(id), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return frame.Ended(); }));
}

}  // namespace
