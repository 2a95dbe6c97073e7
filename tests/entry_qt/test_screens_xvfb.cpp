// Pictures of the program's own windows on a real X server (Xvfb) under a real window manager,
// so that captions and frames are drawn as a clerk sees them: the frame "Principal" with its
// menu, toolbar, wallpaper and welcome window, the pharmacy browse "Farmacias" with two rows,
// the form "Datos de la Farmacia", the export kit, and the liquidation's, e-mail's and listing's
// windows. The pictures are kept as screenshots/*.png in the build
// folder for a person to look at; the test checks what can be checked by a program: every
// window shown, decorated, inside the screen, no control cut off by its window or lying over
// another.
//
// Runs as the ctest entry entry_screens_xvfb (xvfb-run; BRULVEK_WINDOW_MANAGER names the window
// manager to start, openbox); elsewhere it is skipped.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QAbstractButton>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/globals.h"
#include "dictionary/managers.h"
#include "entry/principal.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/rt/daynum.h"
#include "platform/rt/thread.h"
#include "platform/view/qt/qt_support.h"
#include "support/xvfb_screens.h"

namespace {

using namespace qt_support;


class RealScreens : public testsupport::XvfbScreen {
 protected:
  static int Number(rt::WindowId id, const std::string& label) {
    const auto s = rt::Snapshot(id);
    if (!s) return 0;
    for (const rt::ControlState& c : s->controls)
      if (c.label == label) return c.number;
    return 0;
  }

  // The welcome window goes, as on its timer, and timers run again. It may have gone by itself
  // already: a splash closes when it loses the focus, and the window manager can hand the focus
  // to the frame first; it is then not found (and the wait for it runs out).
  void DismissWelcome() {
    const rt::WindowId welcome = WaitWindow("Bienvenido");
    rt::PauseTimers(false);
    if (welcome == 0) return;
    rt::TickTimer(welcome);
    ASSERT_TRUE(WaitUntil([&] { return !rt::Snapshot(welcome); }, 10000ms));
  }

  // Waits until the window manager has framed `top` (a caption above it), when one runs.
  bool Framed(QWidget* top) {
    if (!wm_) return true;
    return WaitUntil([&] { return top->frameGeometry().top() < top->geometry().top(); }, 10000ms);
  }

  // Every placed control of `id` lies inside its window's client area, shows its text whole and
  // stays clear of the other controls that show text or take input.
  void ExpectNothingCut(rt::WindowId id) {
    view::qt::WindowView* view = ui().View(id);
    ASSERT_NE(view, nullptr);
    const QRect client = view->client()->rect();
    std::vector<std::pair<int, QRect>> placed;
    for (int c = 1; c <= view->count(); ++c) {
      QWidget* w = view->widget(c);
      if (!w || w->parentWidget() != view->client() || !w->isVisible()) continue;
      const std::string& name = view->control(c)->label;
      EXPECT_TRUE(client.contains(w->geometry())) << view->props().procedure << ": " << name
                                                  << " reaches outside the window";
      // Its text is whole: a label's on its lines (every line of it, also an empty last one that
      // would push the others up out of sight), a button's caption inside the button.
      if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->sizeHint().width() <= label->width() + 1 &&
                                                  label->sizeHint().height() <= label->height() + 1;
        EXPECT_TRUE(fits) << view->props().procedure << ": " << name << " cut: \""
                          << label->text().toStdString() << "\" needs " << label->sizeHint().width() << "x"
                          << label->sizeHint().height() << ", has " << label->width() << "x" << label->height();
      }
      if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
        // The caption with its icon and the style's margins; not the style's least width of a
        // button, which a short caption ("...") does not need.
        QString caption = button->text();
        caption.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
        caption.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        int needed = button->fontMetrics().horizontalAdvance(caption) +
                     button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                     2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
        EXPECT_LE(needed, button->width()) << view->props().procedure << ": " << name << " caption cut";
      }
      switch (view->control(c)->kind) {
        case rt::ControlKind::Prompt: case rt::ControlKind::String: case rt::ControlKind::Entry:
        case rt::ControlKind::Spin: case rt::ControlKind::Text: case rt::ControlKind::Button:
        case rt::ControlKind::Check: case rt::ControlKind::List:
          if (!w->geometry().isEmpty()) placed.emplace_back(c, w->geometry());
          break;
        default: break;
      }
    }
    for (std::size_t i = 0; i < placed.size(); ++i)
      for (std::size_t j = i + 1; j < placed.size(); ++j)
        EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
            << view->props().procedure << ": " << view->control(placed[i].first)->label << " and "
            << view->control(placed[j].first)->label << " overlap";
  }

  // The frame and every window of the program shown over it.
  void Shoot(QWidget* top, const char* name) {
    Settle(400ms);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QRect area = top->frameGeometry();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->property("brulvekWindow").isValid()) area |= w->frameGeometry();
    area = area.adjusted(-4, -4, 4, 4).intersected(screen->geometry());
    const QImage shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(BRULVEK_BINARY_DIR "/screenshots"));
    const QString file = QStringLiteral(BRULVEK_BINARY_DIR "/screenshots/%1.png").arg(QString::fromUtf8(name));
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
  }
};

TEST_F(RealScreens, FrameWelcomeBrowseAndForm) {
  BRULVEK_SKIP_UNLESS_XVFB("entry_screens_xvfb");
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  EnterDataFolder();
  rt::PauseTimers(true);  // the welcome window stays until it is photographed

  rt::Start([] {
    dictionary::DictionaryInit();
    auto& fm = dictionary::Access_datafarm();
    fm.Open();
    const char* names[] = {"Farmacia Central", "Farmacia del Sur"};
    const char* mails[] = {"central@farmacias.com.ar", "sur@farmacias.com.ar"};
    for (int i = 0; i < 2; ++i) {
      dictionary::DAT.clear();
      dictionary::DAT.NUMERO = static_cast<rt::SHORT>(i + 1);
      dictionary::DAT.NOMBRE = names[i];
      dictionary::DAT.DOMI = mails[i];
      fm.AddRecord(true);
    }
    fm.Close();
    entry::Principal();
  });

  const rt::WindowId frame = WaitWindow("Principal");
  ASSERT_NE(frame, 0u);
  QMainWindow* main = ui().FrameWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  EXPECT_TRUE(Framed(main)) << "no caption: the window manager did not frame the window";

  const rt::WindowId welcome = WaitWindow("Bienvenido");
  ASSERT_NE(welcome, 0u);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ui().WindowWidget(welcome)));
  ExpectNothingCut(welcome);
  Settle(300ms);
  EXPECT_TRUE(rt::Snapshot(welcome).has_value()) << "the welcome window went at once";
  Shoot(main, "principal_bienvenido");
  rt::PauseTimers(false);
  rt::TickTimer(welcome);  // the welcome window goes, as on its timer
  ASSERT_TRUE(WaitUntil([&] { return !rt::Snapshot(welcome); }, 10000ms));

  // "Modificar Datos Farmacia" opens the pharmacy browse.
  QAction* item = ui().ControlAction(frame, Number(frame, "?ITEM3"));
  ASSERT_NE(item, nullptr);
  item->trigger();
  const rt::WindowId browse = WaitWindow("update_farmacia");
  ASSERT_NE(browse, 0u);
  ASSERT_TRUE(WaitUntil([&] {
    const auto s = rt::Snapshot(browse);
    return s && s->controls[0].rows.size() == 2;
  }));
  ExpectNothingCut(browse);
  Shoot(main, "farmacias");
  // Tab from the list: the focus shows on the button it reaches.
  QWidget* cargar = ui().ControlWidget(browse, Number(browse, "?CHANGE:2"));
  ASSERT_NE(cargar, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() != nullptr; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(WaitUntil([&] { return cargar->hasFocus(); })) << "Tab did not reach \"&Cargar Datos \"";
  Shoot(main, "farmacias_foco");

  // "&Cargar Datos " opens the form on the highlighted pharmacy.
  auto* change = qobject_cast<QPushButton*>(ui().ControlWidget(browse, Number(browse, "?CHANGE:2")));
  ASSERT_NE(change, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return change->isEnabled(); }));
  QTest::mouseClick(change, Qt::LeftButton);
  const rt::WindowId form = WaitWindow("datafarm:Ficha");
  ASSERT_NE(form, 0u);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ui().WindowWidget(form)));
  ExpectNothingCut(form);
  Shoot(main, "datos_de_la_farmacia");

  auto* cancel = qobject_cast<QPushButton*>(ui().ControlWidget(form, Number(form, "?CANCEL")));
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !rt::Snapshot(form); }, 10000ms));
}

// "E&xportar" in the prescription browse: the export kit's window over the browse, whose list
// holds every prescription while the kit is open.
TEST_F(RealScreens, ExportKitOverThePrescriptionBrowse) {
  BRULVEK_SKIP_UNLESS_XVFB("entry_screens_xvfb");
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  EnterDataFolder();
  rt::PauseTimers(true);

  constexpr int kPrescriptions = 20;
  rt::Start([] {
    dictionary::DictionaryInit();
    auto& fm = dictionary::Access_datafarm();
    fm.Open();
    dictionary::DAT.clear();
    dictionary::DAT.NUMERO = 1;
    dictionary::DAT.NOMBRE = "Farmacia Central";
    fm.AddRecord(true);
    fm.Close();
    auto& rm = dictionary::Relate_Cabecera();
    rm.Open();
    auto& e = dictionary::EXP;
    const char* diagnoses[] = {"Gripe", "Angina", "Hipertension arterial", "=SUMA(A1:A2)"};
    for (int n = 1; n <= kPrescriptions; ++n) {
      dictionary::Access_Cabecera().NewRecord();
      e.N_RECETA = 1000 + n;
      e.REGIO = 1;
      e.N_BENEF = "A";
      e.MATRI = 1200.5 + n;
      e.MES = "3";
      e.ANO = "2024";
      e.DIAGNOSTICO = diagnoses[n % 4];
      e.FECHA_PRESCRIPCION = std::to_string(rt::DayNumber(1 + n % 28, 3, 2024));
      e.FECHA_VENTA = std::to_string(rt::DayNumber(2 + n % 27, 3, 2024));
      e.IMPORT_FACTURADO.setHundredths(123456LL * n);
      e.CANTIDAD_REMEDIOS = static_cast<rt::BYTE>(1 + n % 3);
      rm.AddRecord();
    }
    rm.Close();
    entry::Principal();
  });

  const rt::WindowId frame = WaitWindow("Principal");
  ASSERT_NE(frame, 0u);
  QMainWindow* main = ui().FrameWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  ASSERT_NO_FATAL_FAILURE(DismissWelcome());

  QAction* item = ui().ControlAction(frame, Number(frame, "?EXPFARMACIA"));
  ASSERT_NE(item, nullptr);
  item->trigger();
  const rt::WindowId browse = WaitWindow("expfarmacia");
  ASSERT_NE(browse, 0u);
  const int list = Number(browse, "?BROWSE:6");
  ASSERT_TRUE(WaitUntil([&] {
    const auto s = rt::Snapshot(browse);
    return s && !s->controls[static_cast<std::size_t>(list - 1)].rows.empty();
  }));
  auto* exportar = qobject_cast<QPushButton*>(ui().ControlWidget(browse, Number(browse, "?EVOEXPORTAR")));
  ASSERT_NE(exportar, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return exportar->isEnabled(); })) << "\"E&xportar\" stays disabled";
  QTest::mouseClick(exportar, Qt::LeftButton);

  const rt::WindowId kit = WaitWindow("Exportar");
  ASSERT_NE(kit, 0u);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ui().WindowWidget(kit)));
  EXPECT_TRUE(Framed(ui().WindowWidget(kit)->window())) << "no caption on the kit's window";
  ASSERT_TRUE(WaitUntil([&] {
    const auto s = rt::Snapshot(browse);
    return s && s->controls[static_cast<std::size_t>(list - 1)].rows.size() == kPrescriptions;
  })) << "the browse does not hold the whole list while the kit is open";
  ExpectNothingCut(kit);
  Shoot(main, "export_kit");

  auto* cerrar = qobject_cast<QPushButton*>(ui().ControlWidget(kit, Number(kit, "?KIT:CERRAR")));
  ASSERT_NE(cerrar, nullptr);
  QTest::mouseClick(cerrar, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !rt::Snapshot(kit); }, 10000ms));
}

// The liquidation's and the listing's windows, opened from the frame's menu as a clerk does:
// "&Generar Liquidación" with its month chooser and, once that is left, the closing window; "E&nviar
// Liquidación por Email"; "&Listados de Carga ". Nothing is exported, copied or sent.
TEST_F(RealScreens, LiquidationMailAndListingMonthWindows) {
  BRULVEK_SKIP_UNLESS_XVFB("entry_screens_xvfb");
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  EnterDataFolder();
  rt::PauseTimers(true);

  rt::Start([] {
    dictionary::DictionaryInit();
    auto& fm = dictionary::Access_datafarm();
    fm.Open();
    dictionary::DAT.clear();
    dictionary::DAT.NUMERO = 1;
    dictionary::DAT.NOMBRE = "Farmacia Central";
    dictionary::DAT.DOMI = "central@farmacias.com.ar";
    fm.AddRecord(true);
    fm.Close();
    // A month as a clerk picks it: the globals outlive the windows of the earlier tests.
    GLO::MES.Set(rt::String<20>("3"));
    GLO::ANO.Set(rt::String<20>("2024"));
    entry::Principal();
  });

  const rt::WindowId frame = WaitWindow("Principal");
  ASSERT_NE(frame, 0u);
  QMainWindow* main = ui().FrameWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
  ASSERT_NO_FATAL_FAILURE(DismissWelcome());

  // The window of `procedure` once it is on the screen with its frame, checked and photographed.
  auto shown = [&](const std::string& procedure, const char* picture) -> rt::WindowId {
    const rt::WindowId id = WaitWindow(procedure);
    EXPECT_NE(id, 0u) << procedure << " did not open";
    if (id == 0) return 0;
    QWidget* top = ui().WindowWidget(id)->window();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(top)) << procedure;
    EXPECT_TRUE(Framed(top)) << "no caption on " << procedure;
    ExpectNothingCut(id);
    Shoot(main, picture);
    return id;
  };
  auto press = [&](rt::WindowId id, const std::string& label) {
    auto* button = qobject_cast<QPushButton*>(ui().ControlWidget(id, Number(id, label)));
    ASSERT_NE(button, nullptr) << label;
    ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); })) << label << " stays disabled";
    QTest::mouseClick(button, Qt::LeftButton);
  };
  auto gone = [](rt::WindowId id) { return WaitUntil([&] { return !rt::Snapshot(id); }, 10000ms); };
  auto open = [&](const std::string& item) {
    QAction* action = ui().ControlAction(frame, Number(frame, item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  };

  ASSERT_NO_FATAL_FAILURE(open("?EXPORACINGENERACINDEDISKETTE"));
  const rt::WindowId exportacion = shown("exportacion", "exportacion");
  ASSERT_NE(exportacion, 0u);
  ASSERT_NO_FATAL_FAILURE(press(exportacion, "?OKBUTTON"));
  const rt::WindowId month = shown("listXmes2", "liquidacion_mes");
  ASSERT_NE(month, 0u);
  // Leaving the month chooser exports nothing; the closing window comes all the same.
  ASSERT_NO_FATAL_FAILURE(press(month, "?CANCELBUTTON"));
  ASSERT_TRUE(gone(month));
  const rt::WindowId closing = shown("wincierre2", "cierre_liquidacion");
  ASSERT_NE(closing, 0u);
  ASSERT_NO_FATAL_FAILURE(press(closing, "?BUTTON3"));
  ASSERT_TRUE(gone(closing));
  ASSERT_TRUE(gone(exportacion)) << "exportacion stays after its closing window";

  ASSERT_NO_FATAL_FAILURE(open("?ITEM1"));
  const rt::WindowId mail = shown("ASendMail", "enviar_liquidacion");
  ASSERT_NE(mail, 0u);
  ASSERT_NO_FATAL_FAILURE(press(mail, "?CLOSEBUTTON"));
  ASSERT_TRUE(gone(mail));

  ASSERT_NO_FATAL_FAILURE(open("?LISTADOSLISTADOSDECARGA"));
  const rt::WindowId listing = shown("listXmes", "listado_mes");
  ASSERT_NE(listing, 0u);
  ASSERT_NO_FATAL_FAILURE(press(listing, "?CANCELBUTTON"));
  ASSERT_TRUE(gone(listing));
}

}  // namespace
