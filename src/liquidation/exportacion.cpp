/*
 * Puts up two modal dialogs that lead the user from a confirmation to the export of a month and on
 * to the closing window. The first dialog's accept handler calls the month chooser and then
 * wincierre2 in sequence, each on the same thread. No result passes between them: the chosen month
 * travels in GLO::MES and GLO::ANO, and the state of the export in the liquidation files
 * themselves.
 */
#include "app/window_procedure.h"
#include "liquidation/export.h"
#include "liquidation/liquidation.h"
#include "liquidation/wincierre2.h"

namespace liquidation {

namespace {

class ExportacionWindow final : public app::WindowProcedure {
 public:
  // The base is built first, from the window Declare() returns, so Find can already resolve the
  // controls here. Declare is static because it runs before this object exists.
  ExportacionWindow()
      : app::WindowProcedure("exportacion", Declare()),
        ok_(window().Find("?OKBUTTON")),
        cancel_(window().Find("?CANCELBUTTON")) {}

  abc::Level OnAccepted() override {
    if (Field() == ok_) {
      // listXmes2 returns nothing, so wincierre2 also opens after a cancelled or failed export and
      // has to judge the files for itself.
      listXmes2();
      wincierre2();
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    } else if (Field() == cancel_) {
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    }
    return app::WindowProcedure::OnAccepted();
  }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "exportacion", "Exportación de Archivos");
    w->SetWindowRect({0, 0, 190, 70});
    w->Prompt("?PROMPT1", "Se realizará la Exportación de Archivos").At({10, 10, 170, 10});
    w->Add(rt::ControlKind::Line, "?LINE2").At({5, 34, 180, 1});
    w->Button("?OKBUTTON", "C&omenzar").At({30, 44, 60, 16});
    w->Button("?CANCELBUTTON", "&Cancelar").Icon("cancelar.ico").At({100, 44, 60, 16});
    return w;
  }

  const int ok_;
  const int cancel_;
};

class ListXmes2Window final : public app::WindowProcedure {
 public:
  ListXmes2Window()
      : app::WindowProcedure("listXmes2", Declare()),
        ok_(window().Find("?OKBUTTON")),
        cancel_(window().Find("?CANCELBUTTON")) {}

  abc::Level OnAccepted() override {
    // The returned LiquidationEnd is dropped: failures were already reported to the user, and the
    // dialog closes on every outcome.
    if (Field() == ok_) {
      // The month shown now is the one exported, whatever another window sets meanwhile.
      GenerateLiquidation(app::RunMonth::Current());
      const abc::Level level = app::WindowProcedure::OnAccepted();
      SyncSelections();
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
      return level;
    }
    if (Field() == cancel_) window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    return app::WindowProcedure::OnAccepted();
  }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "listXmes2", "Exportación de Carga de Recetarios");
    w->SetWindowRect({0, 0, 220, 92});
    w->Prompt("?PROMPT3", "Elija el Mes y Año a Exportar").At({10, 6, 200, 10});
    w->Prompt("?GLO:MES:PROMPT", "Mes:").At({45, 24, 50, 10});
    // The spins edit the globals directly, with no local copy, so Cancel has nothing here that
    // restores the earlier month.
    w->Spin("?GLO:MES", "@s20", rt::Bind(GLO::MES), 1, 12).At({100, 23, 75, 12});
    w->Prompt("?GLO:ANO:PROMPT", "Año:").At({45, 42, 50, 10});
    w->Spin("?GLO:ANO", "@s20", rt::Bind(GLO::ANO), 2001, 2050).At({100, 41, 75, 12});
    w->Add(rt::ControlKind::Line, "?LINE1").At({5, 60, 210, 1});
    w->Button("?OKBUTTON", "&Aceptar").Icon("aceptar.ico").At({45, 68, 60, 16});
    w->Button("?CANCELBUTTON", "&Cancelar").Icon("cancelar.ico").At({115, 68, 60, 16});
    return w;
  }

  const int ok_;
  const int cancel_;
};

}  // namespace

void exportacion() { app::RunProcedure<ExportacionWindow>(); }
void listXmes2() { app::RunProcedure<ListXmes2Window>(); }

}  // namespace liquidation
