/*
 * Shows a splash window and turns several kinds of event into one posted CloseWindow. SetAlertKeys
 * arms the timer and the mouse keys and OnWindowEvent tests for them, so both must name the same
 * keys. The controls are built in Declare before the base class receives the window.
 */
#include "entry/bienvenido.h"

#include "app/window_procedure.h"
#include "platform/rt/keys.h"

namespace entry {

namespace {

class BienvenidoWindow final : public app::WindowProcedure {
 public:
  BienvenidoWindow() : app::WindowProcedure("Bienvenido", Declare()) { NoWindowEnter(); }

  void SetAlertKeys() override {
    // The timer counts in hundredths of a second, so 300 is 3 seconds.
    window().SetTimer(300);
    window().SetWindowAlert(255, rt::key::kMouseLeft);
    window().SetWindowAlert(254, rt::key::kMouseLeftDouble);
    window().SetWindowAlert(253, rt::key::kMouseRight);
    app::WindowProcedure::SetAlertKeys();
  }

  abc::Level OnWindowEvent() override {
    // The base class handles the event first, and its level is returned whether or not a close is
    // posted.
    const abc::Level level = app::WindowProcedure::OnWindowEvent();
    const rt::Event& e = Event();
    const bool mouse = e.kind == rt::EventKind::AlertKey &&
                       (e.key == rt::key::kMouseLeft || e.key == rt::key::kMouseLeftDouble ||
                        e.key == rt::key::kMouseRight);
    if (mouse || e.kind == rt::EventKind::LoseFocus || e.kind == rt::EventKind::Timer)
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    return level;
  }

 private:
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Splash, "Bienvenido", "");
    w->SetWindowFont({"Arial", 9, false, false});
    w->SetWindowRect({0, 0, 220, 120});
    w->ImageControl("?IMAGE1", "logo.gif").At({10, 10, 64, 64});
    w->StringControl("?STRING1", "Sistema de Carga de Recetarios")
        .Font({"Arial", 16, true, false})
        .At({80, 24, 136, 30});
    w->Prompt("?PROMPT1", "VER. 4  04-2024 Bits").At({80, 84, 120, 10});
    return w;
  }
};

}  // namespace

void Bienvenido() { app::RunProcedure<BienvenidoWindow>(); }

}  // namespace entry
