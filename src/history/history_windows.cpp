/*
 * Asks for a month and year and moves that period's records to history or back. One window class
 * serves both directions: a constant MonthWindowText supplies the name, the prompt and the
 * direction, and OnAccepted picks the move by its flag. The spins write to GLO::MES and GLO::ANO,
 * which are read once when the move starts.
 */
#include "app/window_procedure.h"
#include "history/history.h"
#include "history/moves.h"

namespace history {

namespace {

struct MonthWindowText {
  const char* procedure;
  const char* prompt;
  bool toHistory;
};

constexpr MonthWindowText kHistorico{"historico", "Elija el Mes y Año a Exportar Historico", true};
constexpr MonthWindowText kVueltaHisto{"vuelta_histo", "Elija el Mes y Año para volver de Historico",
                                       false};

class MonthWindow final : public app::WindowProcedure {
 public:
  // The window keeps a reference to `text`, so it must outlive the window; the two constants above
  // last for the whole program.
  explicit MonthWindow(const MonthWindowText& text)
      : app::WindowProcedure(text.procedure, Declare(text)),
        text_(text),
        ok_(window().Find("?OKBUTTON")),
        cancel_(window().Find("?CANCELBUTTON")) {}

  abc::Level OnAccepted() override {
    if (Field() == ok_) {
      // Both steps work on the month shown now, whatever another window sets meanwhile.
      const app::RunMonth month = app::RunMonth::Current();
      const MoveTally tally = text_.toHistory ? MoveToHistory(month) : BringBackFromHistory(month);
      ReportTally(tally, text_.toHistory);
      // The base and the close come after the move and its message. The close is only posted, so
      // this event finishes first, and it is posted even when some records stayed behind.
      const abc::Level level = app::WindowProcedure::OnAccepted();
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
      return level;
    }
    if (Field() == cancel_) window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    return app::WindowProcedure::OnAccepted();
  }

 private:
  static std::unique_ptr<rt::Window> Declare(const MonthWindowText& text) {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, text.procedure, "Exportación de Carga de Recetarios");
    w->SetWindowRect({0, 0, 190, 92});
    w->Prompt("?PROMPT3", text.prompt).At({10, 6, 170, 10});
    w->Prompt("?GLO:MES:PROMPT", "Mes:").At({20, 24, 40, 10});
    w->Spin("?GLO:MES", "@s20", rt::Bind(GLO::MES), 1, 12).At({70, 23, 60, 12});
    w->Prompt("?GLO:ANO:PROMPT", "Año:").At({20, 42, 40, 10});
    w->Spin("?GLO:ANO", "@s20", rt::Bind(GLO::ANO), 2018, 2050).At({70, 41, 60, 12});
    w->Add(rt::ControlKind::Line, "?LINE1").At({5, 60, 180, 1});
    w->Button("?OKBUTTON", "&Aceptar").Icon("aceptar.ico").At({30, 68, 60, 16});
    w->Button("?CANCELBUTTON", "&Cancelar").Icon("cancelar.ico").At({100, 68, 60, 16});
    return w;
  }

  const MonthWindowText& text_;
  // Looked up by name once the base has built the window, so adding controls to Declare does not
  // disturb them.
  const int ok_;
  const int cancel_;
};

}  // namespace

void historico() { app::RunProcedure<MonthWindow>(kHistorico); }
void vuelta_histo() { app::RunProcedure<MonthWindow>(kVueltaHisto); }

}  // namespace history
