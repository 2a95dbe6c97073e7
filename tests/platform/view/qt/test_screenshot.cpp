// A picture of the real screen under an X server (Xvfb): the frame with a browse child and a
// form dialog over it. Written as screenshots/qt_screenshot.png into the build folder for a person
// to look at.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <unordered_map>

#include "platform/rt/binding.h"
#include "qt_support.h"

namespace {

using namespace qt_support;
using rt::EventKind;

// A suite name of its own, with the fixture of QtScreen unchanged.
class QtScreenshot : public QtScreen {};

// Declares the browse child with fixed rows in place of data from a file. It matches the signature
// of a declare function, so the test assigns it directly.
void Browse(rt::Window& w) {
  w.SetWindowFont(rt::Font{"Arial", 9, false, false});
  w.SetWindowRect(rt::Rect{6, 6, 300, 170});
  const int sheet = w.Sheet("?CURRENTTAB").At({4, 4, 292, 34});
  // The page's number is kept because the prompt below is attached to it as a child; the second
  // page stays empty.
  const int tab1 = w.TabPage("?TAB1", "Por N\u00ba de Recetario", sheet);
  w.TabPage("?TAB6", "Por M\u00e9dicos", sheet);
  w.Prompt("?PROMPT:N", "N\u00ba de Receta:").Parent(tab1).At({10, 20, 50, 10});
  const int list = w.List("?BROWSE:6").At({4, 42, 292, 80});
  w.AddColumn(list, {"Mes Fac.", "@s2", 26, rt::Align::Left, rt::Align::Left, true, true});
  w.AddColumn(list, {"A\u00f1o Fac.", "@s4", 24, rt::Align::Left, rt::Align::Left, true, true});
  w.AddColumn(list, {"N\u00ba Receta", "@n-14", 56, rt::Align::Right, rt::Align::Left, true, true});
  w.AddColumn(list, {"Diagnostico", "@s50", 80, rt::Align::Left, rt::Align::Left, true, true});
  w.AddColumn(list, {"Import Facturado", "@n$-15.2", 64, rt::Align::Right, rt::Align::Left, true, true});
  // The cells of a row follow the order in which the columns were added: five columns, so five
  // texts a row. They are already formatted, such as $1250.50 for the amount.
  w.SetRows(list, {{{"3", "2024", "1001", "Hipertensi\u00f3n", "$1250.50"}},
                   {{"3", "2024", "1002", "Diabetes tipo 2", "$830.00"}},
                   {{"3", "2024", "1003", "Asma", "$412.75"}},
                   {{"4", "2024", "1004", "Control", "$95.10"}}});
  // Rows count from 1, so 2 marks the one with number 1002.
  w.SetSelectedRow(list, 2);
  w.SetScrollThumb(list, 30);
  w.Button("?INSERT:7", "&Agregar").Icon("a.ico").At({4, 128, 56, 16});
  w.Button("?CHANGE:7", "&Cambiar").Icon("c.ico").At({64, 128, 56, 16});
  w.Button("?DELETE:7", "&Borrar").Icon("b.ico").At({124, 128, 56, 16});
  w.Button("?EVOEXPORTAR", "E&xportar").Icon("export.ico").At({184, 128, 56, 16});
  w.Button("?CLOSE", "&Salir").Icon("salir.ico").At({244, 128, 52, 16});
}

// Holds the values the form's entries are bound to. The bindings refer to these fields, so an
// object of this type must live as long as the window that shows it.
struct FormState {
  rt::LONG number = 1001;
  std::string category = "A1";
  rt::REAL amount = 1250.5;
  rt::BYTE branch = 120;
};

// Declares the form over the caller's state. Taking s by reference matters: a copy would be gone
// when this function returns, while the controls are still bound to it.
void Form(rt::Window& w, FormState& s) {
  w.SetWindowFont(rt::Font{"Arial", 9, false, false});
  w.SetWindowRect(rt::Rect{0, 0, 210, 130});
  w.Prompt("?P1", "N\u00ba Sucursal OS:").At({6, 8, 70, 10});
  const int branch = w.Spin("?EXP:REGIO", "@n3", rt::Bind(s.branch), 0, 255).At({80, 7, 30, 11});
  w.SetColor(branch, rt::kRed);  // failed its check
  w.Prompt("?P2", "Nro. Receta:").At({6, 22, 70, 10});
  w.Entry("?EXP:N_RECETA", "@n-14", rt::Bind(s.number)).At({80, 21, 64, 11});
  w.Prompt("?P3", "Categ.:").At({6, 36, 70, 10});
  w.Entry("?EXP:N_BENEF", "@s2", rt::Bind(s.category)).At({80, 35, 20, 11});
  w.Add(rt::ControlKind::Line, "?LINE1").At({6, 50, 198, 2});
  // The controls given this group as parent still use coordinates of the window, not of the box:
  // the prompt at 12, 70 lies inside a group that starts at 6, 56.
  const int group = w.Group("?GROUP1", "Medicamentos").Boxed().At({6, 56, 198, 44});
  w.Prompt("?P4", "Importe Facturado:").Parent(group).At({12, 70, 70, 10});
  w.Entry("?EXP:IMPORT_FACTURADO", "@n-15.2", rt::Bind(s.amount)).Parent(group).ReadOnly().At({90, 69, 70, 11});
  w.Button("?CAL", "").Icon("calendar.ico").Parent(group).At({166, 68, 16, 13});
  w.Button("?OK", "Aceptar").Icon("aceptar.ico").Default().At({60, 106, 66, 16});
  w.Button("?CANCEL", "Cancelar").Icon("cancelar.ico").At({134, 106, 70, 16});
}

// Counts how often each pixel value occurs, returns the number of different ones and stores the
// share of the most frequent. In a picture of 100 pixels with 75 white ones the share is 0.75. The
// image must have pixels, since the share divides by their number; the caller rules out a null
// image first.
int DistinctColours(const QImage& image, double* commonestShare) {
  std::unordered_map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  int top = 0;
  for (auto& [colour, n] : counts) top = std::max(top, n);
  *commonestShare = static_cast<double>(top) / (image.width() * image.height());
  return static_cast<int>(counts.size());
}

TEST_F(QtScreenshot, FrameWithDialogIsDrawn) {
  // The picture is taken from the screen itself, so other platforms skip the test. With the
  // environment variable set, the same situation fails, so a run that must produce the picture
  // cannot pass by skipping.
  if (QGuiApplication::platformName() != "xcb") {
    if (std::getenv("BRULVEK_SCREENSHOT_REQUIRED")) FAIL() << "needs the xcb platform (run under xvfb-run)";
    GTEST_SKIP() << "runs under Xvfb only (ctest entry qt_screenshot_xvfb)";
  }
  ProcSpec frameSpec;
  frameSpec.kind = rt::WindowKind::Frame;
  frameSpec.procedure = "Principal";
  frameSpec.caption = "Sistema de Carga de Recetarios Farmaceuticos B.R.U.L.Ve.K.";
  frameSpec.declare = [](rt::Window& w) {
    w.SetWindowFont(rt::Font{"Arial", 9, false, false});
    w.SetWallpaper("LOGO2.gif");
    w.SetWindowIcon("logo.ico");
    w.SetWindowRect(rt::Rect{0, 0, 470, 320});
    const int bar = w.MenuBar("?MENUBAR1");
    w.Menu("?FILE", "&Archivos", bar);
    w.Menu("?BROWSE", "&Recetarios", bar);
    w.Menu("?LISTADOS", "&Listados", bar);
    w.Menu("?EXPORACIN", "&Exportaci\u00f3n", bar);
    const int tb = w.Toolbar("?TOOLBAR1");
    w.StringControl("?STRING1", "Versi\u00f3n 4.  07-2024").Parent(tb);
  };
  Proc frame(log_, frameSpec);
  // The pointer fetched next is used without a check, so the wait for the frame has to succeed
  // first.
  ASSERT_TRUE(WaitUntil([&] { return ui().FrameWindow() != nullptr; }));
  QMainWindow* main = ui().FrameWindow();
  // Keeps the frame away from the screen's corner, which leaves room for the 10 pixels of margin
  // added to the grabbed area.
  main->move(20, 20);

  ProcSpec browseSpec;
  browseSpec.kind = rt::WindowKind::MdiChild;
  browseSpec.procedure = "expfarmacia";
  browseSpec.caption = "Carga de Recetarios de Farmacia B.R.U.L.Ve.K.";
  browseSpec.declare = Browse;
  Proc browse(log_, browseSpec);
  ASSERT_NE(View(browse.id()), nullptr);

  // The state is shared with the declare function, which keeps its own reference to it, so the
  // bound fields stay alive for as long as that function is kept.
  auto form = std::make_shared<FormState>();
  ProcSpec formSpec;
  formSpec.kind = rt::WindowKind::Dialog;
  formSpec.procedure = "expfarmacia:Ficha1";
  formSpec.caption = "Cambiando un Registro  (57)";
  formSpec.declare = [form](rt::Window& w) { Form(w, *form); };
  Proc dialog(log_, formSpec);
  view::qt::WindowView* dv = View(dialog.id());
  ASSERT_NE(dv, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dv->top()));
  // Places the dialog relative to the frame so that the two overlap and the picture shows one over
  // the other.
  dv->top()->move(main->geometry().topLeft() + QPoint(260, 200));
  // Gives the moved windows time to be painted, because the grab below takes whatever the screen
  // shows at that moment.
  Settle(600ms);

  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The smallest rectangle that holds both windows with their borders, widened by 10 pixels on
  // each side.
  const QRect area = main->frameGeometry().united(dv->top()->frameGeometry()).adjusted(-10, -10, 10, 10);
  // Window 0 stands for the whole screen, so the overlapping windows come out in one picture.
  const QImage shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  ASSERT_FALSE(shot.isNull());
  // Saving an image does not create folders, so the path is made first. The folder macro must be a
  // string literal, as it is joined to its neighbour at compile time.
  QDir().mkpath(QStringLiteral(BRULVEK_BINARY_DIR "/screenshots"));
  const QString file = QStringLiteral(BRULVEK_BINARY_DIR "/screenshots/qt_screenshot.png");
  ASSERT_TRUE(shot.save(file)) << file.toStdString();

  double commonest = 1;
  const int colours = DistinctColours(shot, &commonest);
  // Both limits are needed. A few stray colours on an empty background could pass the count but
  // not the share, and two flat halves would pass the share at 0.5 but not the count.
  EXPECT_GE(colours, 40) << "a blank or flat picture";
  EXPECT_LT(commonest, 0.8) << "one colour covers most of the picture";
}

}  // namespace
