/*
 * Shows the datafarm records in number order and edits the chosen one in a form. A change asked
 * for in the browse arrives at RunUpdate, which hands the request over in GLO::REQUEST, runs the
 * form and gives the browse the answer left in GLO::RESPONSE. The form's entries are bound
 * straight to the fields of DAT, the record buffer. Both windows find their controls by number, so
 * the order of creation in each Declare must agree with the constants of its class.
 */
#include "entry/update_farmacia.h"

#include "app/form_procedure.h"
#include "app/window_procedure.h"
#include "dictionary/managers.h"
#include "platform/abc/browsemanager.h"
#include "platform/abc/locator.h"
#include "platform/abc/stepmanager.h"
#include "platform/driver/view.h"

namespace entry {

namespace {

using dictionary::DAT;

// The browse of the pharmacies: change through the button and the double click only.
class FarmaciasBrowse final : public abc::BrowseManager {
 public:
  // The flag goes down before the base call, so it is already false when the base sets up the
  // actions.
  void SetupActions() override {
    EDITVIAPOPUP = false;
    abc::BrowseManager::SetupActions();
  }
};

class UpdateFarmaciaWindow final : public app::WindowProcedure {
 public:
  // Declare is static because it runs as an argument of the base constructor, before any member of
  // this object exists.
  UpdateFarmaciaWindow()
      : app::WindowProcedure("update_farmacia", Declare()), view_(dictionary::datafarm()) {
    UseFile(dictionary::Relate_datafarm());
    UseResizer();
    AddAutoSizeList(kList);
  }

  // The base runs first, but its result counts only for a window opened to view, where no form is
  // started. Otherwise the form's own response is the result. GLO::REQUEST must be set before the
  // call, as datafarm_Ficha takes no arguments.
  int RunUpdate(int procedure, int request) override {
    const int none = app::WindowProcedure::RunUpdate(procedure, request);
    if (REQUEST == abc::kRequestView) return none;
    GLO::REQUEST.Set(static_cast<rt::BYTE>(request));
    datafarm_Ficha();
    return GLO::RESPONSE.Get();
  }

 protected:
  void SetUpButtons() override {
    // Leaving a browse opened to select means nothing was chosen, hence cancelled; in the other
    // modes closing is the normal end.
    AddResponseButton(kClose, REQUEST == abc::kRequestSelect ? abc::kResponseCancelled : abc::kResponseCompleted);
  }

  void InitBrowses() override {
    browse_.Init(kList, view_, dictionary::Relate_datafarm(), *this);
    // A browse opened to view gets no change control, which agrees with the early return in
    // RunUpdate.
    if (REQUEST != abc::kRequestView) browse_.CHANGECONTROL = kChange;
  }

  void SetUpLists() override {
    step_.Init(1);
    browse_.AddKeyOrder(dictionary::datafarmDecl().keyNumber("por_numero"), &step_);
    browse_.SetOrderLocator(locator_);
    locator_.Init(0, Field(dictionary::datafarmDecl(), "NUMERO"), true);
    const auto& decl = dictionary::datafarmDecl();
    // Fields are added in the order of the columns in Declare: NOMBRE fills "Razón Social" and
    // DOMI fills "E-mail". NUMERO comes third and has no column; putting it earlier would shift
    // what the columns show.
    browse_.AddListField(Field(decl, "NOMBRE"));
    browse_.AddListField(Field(decl, "DOMI"));
    browse_.AddListField(Field(decl, "NUMERO"));
  }

  void AttachTargets() override {
    browse_.ASKPROCEDURE = 1;
    browse_.AttachToolbar();
  }

 private:
  // Control numbers follow creation in Declare: list 1, change button 2, sheet 3, tab 4, close
  // button 5. A control inserted before the close button moves the later numbers, and these
  // constants must follow.
  static constexpr int kList = 1, kChange = 2, kClose = 5;

  static int Field(const driver::FileDecl& decl, const char* name) { return decl.fieldNumber(name); }

  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::MdiChild, "update_farmacia", "Farmacias");
    w->SetWindowFont({"Arial", 9, false, false});
    w->SetWindowRect({0, 0, 300, 190});
    w->List("?BROWSE:1")
        .Message("Recorriendo Registros")
        .At({8, 22, 284, 130})
        .Column({"Razón Social", "@s30", 105})
        .Column({"E-mail", "@s40", 145});
    w->Button("?CHANGE:2", "&Cargar Datos ").Icon("c.ico").At({8, 160, 80, 18});
    const int sheet = w->Sheet("?CURRENTTAB").At({4, 4, 292, 152});
    w->TabPage("?TAB:2", "Por Nº de Farmacia", sheet);
    w->Button("?CLOSE", "Salir").Icon("salir.ico").At({240, 160, 52, 18});
    return w;
  }

  // Declared before browse_, so it is destroyed after the browse that works on it.
  driver::View view_;
  FarmaciasBrowse browse_;
  abc::LongStepManager step_;
  abc::Locator locator_;
};

// One copy for each thread, outside the window object, so it outlives a single run of the form.
// Settings takes its address on the thread that builds the form.
thread_local dictionary::PharmacyRecord pharmacyRecall;

class DatafarmFichaWindow final : public app::FormProcedure {
 public:
  DatafarmFichaWindow() : app::FormProcedure("datafarm:Ficha", Declare(), Settings()) {
    UseFile(dictionary::Relate_datafarm());
    UseResizer();
  }

  std::string CaptionFor(int request) const override {
    switch (request) {
      case abc::kRequestView: return "Ver registro";
      case abc::kRequestInsert: return "Agregando un Registro a datafarm";
      case abc::kRequestChange: return "Cambiando un Registro de datafarm";
      default: return {};
    }
  }

  // The base handles the control first. Accepting one of the four entries then forces a reset, and
  // accepting OK syncs the selections; the level returned stays the one the base gave.
  abc::Level OnAccepted() override {
    const abc::Level level = app::FormProcedure::OnAccepted();
    const int c = Field();
    if (c >= 1 && c <= 4) Reset(true);
    if (c == kOk) SyncSelections();
    return level;
  }

 private:
  static constexpr int kOk = 5, kCancel = 6;

  static app::FormSettings Settings() {
    app::FormSettings s;
    s.primary = &dictionary::Relate_datafarm();
    s.restored = &dictionary::Access_datafarm();
    s.recallCopy = &pharmacyRecall;
    // The first number of each pair, 1 to 4, is an entry's control number in Declare, so the pairs
    // must be kept in step with the entries.
    s.recallFields = {{1, 2}, {2, 3}, {3, 5}, {4, 8}};
    s.okControl = kOk;
    s.cancelControl = kCancel;
    return s;
  }

  // The entries are created first (1 to 4), then OK (5) and Cancel (6). The prompts come last so
  // that they do not disturb those numbers.
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::MdiChild, "datafarm:Ficha", "Datos de la Farmacia");
    w->SetWindowFont({"Arial", 9, false, false});
    w->SetWindowRect({0, 0, 240, 110});
    w->Entry("?DAT:NOMBRE", "@s30", rt::Bind(DAT.NOMBRE)).At({64, 8, 160, 12});
    // DAT:DOMI keeps 40 characters; an entry of more would lose the rest of an address unseen.
    w->Entry("?DAT:DOMI", "@s40", rt::Bind(DAT.DOMI)).At({64, 24, 168, 12});
    w->Entry("?DAT:TELEF", "@s20", rt::Bind(DAT.TELEF)).At({64, 40, 90, 12});
    w->Entry("?DAT:DGI", "@s20", rt::Bind(DAT.DGI)).At({64, 56, 90, 12});
    w->Button("?OK", "Aceptar").Icon("aceptar.ico").At({64, 84, 60, 18});
    w->Button("?CANCEL", "Cancelar").Icon("cancelar.ico").At({132, 84, 60, 18});
    w->Prompt("?DAT:NOMBRE:PROMPT", "Razón Social").At({8, 9, 54, 10});
    w->Prompt("?DAT:DOMI:PROMPT", "e-mail:").At({8, 25, 54, 10});
    w->Prompt("?DAT:TELEF:PROMPT", "Telefono:").At({8, 41, 54, 10});
    w->Prompt("?DAT:DGI:PROMPT", "Cuit:").At({8, 57, 54, 10});
    return w;
  }
};

}  // namespace

void update_farmacia() { app::RunProcedure<UpdateFarmaciaWindow>(); }
void datafarm_Ficha() { app::RunProcedure<DatafarmFichaWindow>(); }

}  // namespace entry
