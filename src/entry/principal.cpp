/*
 * Runs the program's main frame: a menu whose items are looked up by label in a table and started
 * either on a thread of their own or on the frame's. While the frame is being set up it looks for
 * the pharmacy's record and calls the pharmacy form if that is lacking; once the window opens, the
 * welcome window is started beside it. Printer set-up and leaving the program are handled
 * directly, without the table.
 */
#include "entry/principal.h"

#include <functional>
#include <map>
#include <string>

#include "app/window_procedure.h"
#include "dictionary/managers.h"
#include "entry/bienvenido.h"
#include "entry/expfarmacia.h"
#include "entry/update_farmacia.h"
#include "history/history.h"
#include "listing/listing.h"
#include "liquidation/asendmail.h"
#include "liquidation/liquidation.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/thread.h"

namespace entry {

namespace {

// What a menu item does: start its procedure on a new thread, or call it on the frame's thread.
struct MenuAction {
  std::function<void()> procedure;  // empty: the window is not part of this build
  // A procedure on its own thread leaves the menu usable; with false the frame waits until the
  // procedure returns.
  bool newThread = true;
};

// Holds no data of the records itself; the shared DAT buffer is used just for the pharmacy check
// and cleared afterwards.
class PrincipalWindow final : public app::WindowProcedure {
 public:
  PrincipalWindow() : app::WindowProcedure("Principal", Declare()) {
    NoWindowEnter();
    UseFile(dictionary::Relate_datafarm());
    UseResizer();
    // Entries with one value take the default and get a new thread; the liquidation export and the
    // mail run on the frame's thread. Each label must be that of an item in Declare().
    actions_ = {
        {"?EXPFARMACIA", {expfarmacia}},
        {"?LISTADOSLISTADOSDECARGA", {listing::listXmes}},
        {"?EXPORACINGENERACINDEDISKETTE", {liquidation::exportacion, false}},
        {"?ITEM1", {liquidation::ASendMail, false}},
        {"?EXPORTACINPASARARCHIVOSAHISTORICOS", {history::historico}},
        {"?ITEM2", {history::vuelta_histo}},
        {"?ITEM3", {update_farmacia}},
    };
    // Greys out items without a procedure, so the clerk sees they cannot be chosen. The test in
    // OnAccepted also guards the call, since calling an empty std::function throws.
    for (const auto& [label, action] : actions_)
      if (!action.procedure) window().Disable(window().Find(label));
  }

  abc::Level OnAccepted() override {
    const std::string& label = window().Control(Field()).label;
    if (label == "?PRINTSETUP") {
      rt::PrinterSetup();
    } else if (label == "?ABORT") {
      // Posts the close as an event, so leaving by the menu goes through the window's normal event
      // handling instead of ending inside this handler.
      window().Post(rt::Event::Window(rt::EventKind::CloseWindow));
    } else if (auto it = actions_.find(label); it != actions_.end() && it->second.procedure) {
      if (it->second.newThread)
        rt::Start(it->second.procedure, kMenuThreadStack);
      else
        it->second.procedure();
    }
    // Reached for every control, in the table or not, so the base sees each accepted event. For
    // items without a new thread that is only after their procedure has returned.
    return app::WindowProcedure::OnAccepted();
  }

  abc::Level OnWindowEvent() override {
    const abc::Level level = app::WindowProcedure::OnWindowEvent();
    // Started after the base has dealt with the opening, and on its own thread, so the frame does
    // not wait for it.
    if (Event().kind == rt::EventKind::OpenWindow) rt::Start(Bienvenido);
    return level;
  }

 protected:
  void AfterSetUp() override { CheckPharmacy(); }

 private:
  // The pharmacy's own record is the one with the highest number; without it, or without a name
  // in it, the clerk is sent to the pharmacy data before anything else.
  static void CheckPharmacy() {
    auto& fm = dictionary::Access_datafarm();
    auto& file = dictionary::datafarm();
    // Stays false when the file cannot be used, so that case leads to the pharmacy form just like
    // a missing record.
    bool found = false;
    if (fm.Use(abc::kUseOperate) == abc::kLevelDone) {
      dictionary::DAT.clear();
      // Positions at 32767 and steps back once, which reads the highest number present: 7 if the
      // records are 3 and 7. This relies on key 1 being ordered by NUMERO.
      dictionary::DAT.NUMERO = 32767;
      file.SetOrder(1);
      file.SetToKeyValue();
      // The name is looked at only after a successful read; otherwise DAT would still hold the
      // cleared values.
      found = fm.TryPrevious() == abc::kLevelDone && !dictionary::DAT.NOMBRE.empty();
    }
    if (!found) {
      rt::Message("Deberá agregar los Datos de la Farmacia");
      // Called directly and not through rt::Start, so set-up goes on only when the pharmacy form
      // is left. The record is not looked for a second time.
      update_farmacia();
    }
    dictionary::DAT.clear();
  }

  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Frame, "Principal",
                                          "Sistema de Carga de Recetarios Farmaceuticos B.R.U.L.Ve.K.");
    w->SetWindowFont({"Arial", 9, false, false});
    w->SetWindowIcon("logo.ico");
    w->SetWallpaper("LOGO2.gif");
    w->SetWindowRect({0, 0, 480, 300});
    // The clerk's whole working screen; the size above is its least, and the INI file keeps
    // whatever the clerk makes of it.
    w->SetShow(rt::WindowShow::Maximized);
    // Each Menu call returns the number its items are attached to, so a menu has to be made before
    // its items.
    const int bar = w->MenuBar("?MENUBAR1");
    const int file = w->Menu("?FILE", "&Archivos", bar);
    w->Item("?PRINTSETUP", "Configurar Im&presora ...", file).Message("Configurar la impresora");
    w->Item("?ABORT", "&Salir", file).Message("Salir de la Aplicacion");
    const int browse = w->Menu("?BROWSE", "&Recetarios", bar);
    w->Item("?EXPFARMACIA", "&Carga de Recetarios", browse).Message("Browse de expfarmacia");
    const int lists = w->Menu("?LISTADOS", "&Listados", bar);
    w->Item("?LISTADOSLISTADOSDECARGA", "&Listados de Carga ", lists).Message("Listado de Carga de Recetarios ");
    const int exp = w->Menu("?EXPORACIN", "&Exportación", bar);
    w->Item("?EXPORACINGENERACINDEDISKETTE", "&Generar Liquidación", exp)
        .Message("Genera el diskette para ser presentado en el B.R.U.L.Ve.K.")
        .Tip("Genera el diskette para ser presentado en el B.R.U.L.Ve.K.");
    w->Item("?ITEM1", "E&nviar Liquidación por Email", exp);
    w->Separator("?SEPARATOR1", exp);
    w->Item("?EXPORTACINPASARARCHIVOSAHISTORICOS", "&Pasar archivos a Historicos", exp);
    w->Item("?ITEM2", "&Volver archivos a Historicos", exp);
    w->Separator("?SEPARATOR2", exp);
    w->Item("?ITEM3", "Modificar Datos Farmacia", exp);
    const int toolbar = w->Toolbar("?TOOLBAR1");
    w->StringControl("?STRING1", "Versión 4.  07-2024").Parent(toolbar);
    return w;
  }

  // Filled once in the constructor and only read afterwards; the key is the control's label,
  // question mark included.
  std::map<std::string, MenuAction> actions_;
};

}  // namespace

void Principal() { app::RunProcedure<PrincipalWindow>(); }

}  // namespace entry
