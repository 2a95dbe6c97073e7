/*
 * Asks for a month and a year in a small dialog and starts the listing for them. The two spin
 * boxes are bound straight to GLO::MES and GLO::ANO, so the choice is left in those globals and
 * listado is called without arguments.
 */
#include "app/window_procedure.h"
#include "listing/listing.h"

namespace listing {

namespace {

class ListXmesWindow final : public app::WindowProcedure {
 public:
  ListXmesWindow()
      : app::WindowProcedure("listXmes", Declare()),
        ok_(window().Find("?OKBUTTON")),
        cancel_(window().Find("?CANCELBUTTON")) {}

  abc::Level OnAccepted() override {
    // The call to listado returns before the base handler gets the press. Only the cancel button
    // posts a close here.
    if (Field() == ok_)
      listado();
    else if (Field() == cancel_)
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    return app::WindowProcedure::OnAccepted();
  }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "listXmes", "Listado de Carga de Recetarios");
    w->SetWindowRect({0, 0, 200, 72});
    w->Prompt("?GLO:MES:PROMPT", "Mes:").At({35, 10, 50, 10});
    // The limits keep the spin between 1 and 12, though the value is bound as text.
    w->Spin("?GLO:MES", "@s20", rt::Bind(GLO::MES), 1, 12).At({90, 9, 75, 12});
    w->Prompt("?GLO:ANO:PROMPT", "Año:").At({35, 28, 50, 10});
    w->Spin("?GLO:ANO", "@s20", rt::Bind(GLO::ANO), 2001, 2050).At({90, 27, 75, 12});
    w->Button("?OKBUTTON", "&Aceptar").Icon("aceptar.ico").At({35, 48, 60, 16});
    w->Button("?CANCELBUTTON", "&Cancelar").Icon("cancelar.ico").At({105, 48, 60, 16});
    return w;
  }

  const int ok_;
  const int cancel_;
};

}  // namespace

void listXmes() { app::RunProcedure<ListXmesWindow>(); }

}  // namespace listing
