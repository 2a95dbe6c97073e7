// The application frame on the Qt screen: menu, help lines, toolbar text, wallpaper, close box.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include "platform/rt/binding.h"
#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::ControlKind;
using rt::EventKind;

// Control numbers handed back by the declaration. They stay 0 until the window has been declared,
// so tests read them only after the window is known to exist.
struct FrameNumbers {
  int file = 0, printSetup = 0, quit = 0, browse = 0, load = 0, toolbar = 0, version = 0;
};

// The declaration writes into n by reference, so n must outlive the procedure; the tests declare
// it before their Proc for that reason.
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
    // Parents come before their children, because each menu, item and toolbar text is given the
    // number its parent's declaration returned.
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

// Compares the whole caption, ampersand included, and gives nullptr when none matches. The tests
// follow the result at once to its menu, so the text they pass must be exactly the declared one.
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
  // The procedure runs apart from the test, so the frame's widgets are waited for before being
  // used.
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
  // The text given with Message() in the declaration ends up as the action's status tip, which is
  // what the status bar shows on hover.
  EXPECT_EQ(file->actions()[1]->statusTip(), QString("Salir de la Aplicacion"));

  // The toolbar's text.
  auto* version = qobject_cast<QLabel*>(ui().ControlWidget(id, n.version));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), QString::fromUtf8("Versi\u00f3n 4.  07-2024"));
  // Parent(n.toolbar) must place the label inside the real toolbar, not just anywhere on the
  // frame.
  EXPECT_NE(qobject_cast<QToolBar*>(version->parentWidget()), nullptr);

  // The wallpaper is a picture, tiled by the brush.
  auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget());
  ASSERT_NE(mdi, nullptr);
  // A brush made from a picture reports TexturePattern; a plain colour would report SolidPattern.
  EXPECT_EQ(mdi->background().style(), Qt::TexturePattern);
}

TEST_F(QtScreen, MenuChoiceArrivesAsAcceptedAndHoverShowsHelpLine) {
  FrameNumbers n;
  Proc frame(log_, FrameSpec(n));
  const rt::WindowId id = frame.id();
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  QMainWindow* main = ui().FrameWindow();
  // The click below aims at a place inside the menu bar, so the window has to be on screen and
  // laid out first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  QMenu* browse = MenuAction(main->menuBar(), "&Recetarios")->menu();
  QAction* load = ui().ControlAction(id, n.load);
  ASSERT_NE(load, nullptr);

  // Open the menu from the menu bar and click the item, as a user does.
  QMenuBar* bar = main->menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(browse->menuAction()).center());
  ASSERT_TRUE(WaitUntil([&] { return browse->isVisible(); }));
  // The position is in the popup menu's own coordinates, which is why the move and the click both
  // go to the menu and not to the main window.
  const QPoint where = browse->actionGeometry(load).center();
  QTest::mouseMove(browse, where);
  // Hovering alone must show the help line, so this is checked before the click, which shuts the
  // menu.
  ASSERT_TRUE(WaitUntil([&] { return main->statusBar()->currentMessage() == "Browse de expfarmacia"; }))
      << main->statusBar()->currentMessage().toStdString();
  QTest::mouseClick(browse, Qt::LeftButton, {}, where);

  const auto chosen = log_.WaitFor(EventKind::Accepted, n.load);
  ASSERT_TRUE(chosen.has_value());
  // One click must give exactly one Accepted, with none added for opening the menu.
  EXPECT_EQ(log_.Count(EventKind::Accepted), 1);
}

TEST_F(QtScreen, ChildWithoutAnIconOfItsOwnShowsTheProgramsIcon) {
  FrameNumbers n;
  // The frame gets its own log, leaving log_ to the child. The frame is started and waited for
  // first, since an MDI child needs a frame to live in.
  EventLog frameLog;
  Proc frame(frameLog, FrameSpec(n));
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  ProcSpec browse;
  browse.kind = rt::WindowKind::MdiChild;
  browse.declare = [](rt::Window& w) { w.Button("?CLOSE", "&Salir").At({4, 4, 50, 14}); };
  Proc child(log_, browse);
  view::qt::WindowView* v = View(child.id());
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->subWindow(), nullptr);
  // Copies of one QIcon share their cache key, so equal keys mean the child shows the very icon of
  // the frame and not a similar one.
  EXPECT_EQ(v->subWindow()->windowIcon().cacheKey(), ui().FrameWindow()->windowIcon().cacheKey());
  rt::CloseDownAll();
  EXPECT_TRUE(WaitUntil([&] { return frame.Ended() && child.Ended(); }));
}

TEST_F(QtScreen, MnemonicOfAChildsButtonComesBeforeTheFramesMenu) {
  // "&Agregar" in a browse and the frame's "&Archivos" share Alt+A.
  FrameNumbers n;
  // Kept apart from log_ so that the end of the test can show that no menu choice reached the
  // frame.
  EventLog frameLog;
  Proc frame(frameLog, FrameSpec(n));
  ASSERT_NE(frame.id(), 0u);
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  QMainWindow* main = ui().FrameWindow();
  ProcSpec browse;
  browse.kind = rt::WindowKind::MdiChild;
  browse.procedure = "expfarmacia";
  browse.caption = "Carga de Recetarios de Farmacia B.R.U.L.Ve.K.";
  // The entry is bound to this variable, so it is declared before child and outlives it.
  std::string number;
  // Controls are numbered in the order declared: prompt 1, entry 2, Agregar 3, Salir 4. The test
  // looks for 2 and 3 below, so the order matters.
  browse.declare = [&number](rt::Window& w) {
    w.SetWindowRect(rt::Rect{0, 0, 200, 60});
    w.Prompt("?PROMPT1", "&N\u00ba de Receta:").At({4, 4, 50, 10});
    w.Entry("?LOCATOR", "@s10", rt::Bind(number)).At({60, 4, 60, 10});
    w.Button("?INSERT:7", "&Agregar").At({4, 24, 50, 14});
    w.Button("?CLOSE", "&Salir").At({60, 24, 50, 14});
  };
  Proc child(log_, browse);
  view::qt::WindowView* v = View(child.id());
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(main));
  auto* locator = Widget<QLineEdit>(child.id(), 2);
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == locator; }));

  // The key goes to the main window, not to the child's button, so it is the routing of Alt+A
  // between browse and menu that decides who gets it.
  QTest::keyClick(main->windowHandle(), Qt::Key_A, Qt::AltModifier);
  const auto pressed = log_.WaitFor(EventKind::Accepted, 3);
  ASSERT_TRUE(pressed.has_value()) << "Alt+A did not press the browse's button";
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // the menu stayed shut
  EXPECT_EQ(locator->text(), QString());                  // nor was the letter typed

  // A prompt's letter puts the focus on the entry after it.
  QTest::keyClick(main->windowHandle(), Qt::Key_N, Qt::AltModifier);
  // The letter belongs to prompt 1, yet the control selected is entry 2.
  EXPECT_TRUE(log_.WaitFor(EventKind::Selected, 2).has_value());
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == locator; }));

  // A letter the browse does not use is still the frame menu's.
  QTest::keyClick(main->windowHandle(), Qt::Key_R, Qt::AltModifier);
  // The browse's letters are N, A and S, so Alt+R is free to open "&Recetarios".
  EXPECT_TRUE(WaitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
  // The open menu is shut before the windows are closed down, so no popup is left over them.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  EXPECT_EQ(frameLog.Count(EventKind::Accepted), 0);
  rt::CloseDownAll();
  EXPECT_TRUE(WaitUntil([&] { return frame.Ended() && child.Ended(); }));
}

TEST_F(QtScreen, FrameCloseBoxIsTheModelsToAnswer) {
  FrameNumbers n;
  Proc frame(log_, FrameSpec(n));
  const rt::WindowId id = frame.id();
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  // A QPointer turns null when its widget is destroyed, so the test can watch the frame go without
  // touching a dangling pointer.
  QPointer<QMainWindow> main = ui().FrameWindow();

  // Closing the widget only asks: the event goes to the procedure, and the window disappears
  // because the procedure closes it.
  main->close();
  ASSERT_TRUE(log_.WaitFor(EventKind::CloseWindow).has_value());
  // The procedure closed its window on CloseWindow: the frame's widgets go away with it.
  EXPECT_TRUE(WaitUntil([&] { return main.isNull(); }));
  EXPECT_EQ(ui().View(id), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return frame.Ended(); }));
}

}  // namespace
