/*
 * Shows a two-field dialog whose button saves nothing itself: the spin boxes are bound to the
 * globals, and the button merely posts the close.
 */
#include "entry/cargames.h"

#include "app/window_procedure.h"

namespace entry {

namespace {

class CargamesWindow final : public app::WindowProcedure {
 public:
  // The lookup for ok_ works here because the base class, initialised first, already holds the
  // window built by Declare.
  CargamesWindow() : app::WindowProcedure("cargames", Declare()), ok_(window().Find("?OKBUTTON")) {}

  abc::Level OnAccepted() override {
    if (Field() == ok_) window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    return app::WindowProcedure::OnAccepted();
  }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "cargames", "Cargar Mes y Año a Facturar");
    w->SetWindowRect({0, 0, 160, 74});
    w->Prompt("?GLO:MES:PROMPT", "Mes a Facturar:").At({10, 10, 60, 10});
    // The limits 1 to 12 here and 2001 to 2050 below are the ranges EntryMonthSet tests after the
    // dialog.
    w->Spin("?GLO:MES_CARGA", "@s20", rt::Bind(GLO::MES_CARGA), 1, 12).At({76, 9, 40, 12});
    w->Prompt("?GLO:ANO:PROMPT", "Año a Facturar:").At({10, 28, 60, 10});
    w->Spin("?GLO:ANO_CARGA", "@s4", rt::Bind(GLO::ANO_CARGA), 2001, 2050).At({76, 27, 40, 12});
    w->Button("?OKBUTTON", "&Confirmar").Icon("aceptar.ico").At({50, 48, 60, 16});
    return w;
  }

  const int ok_;
};

}  // namespace

void cargames() { app::RunProcedure<CargamesWindow>(); }

}  // namespace entry
