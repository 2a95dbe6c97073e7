/*
 * Runs a browse of prescriptions with a second list for their medicine lines, and can turn the
 * paged browse into one fully loaded list for export. The tables kTabs and kColumns drive the
 * window's controls, the locators, the queue fields and the query, so a change to a row reaches
 * several places. InitBrowses, SetUpLists and AttachTargets wire the browses to those controls.
 * Record requests then pass through PrescriptionBrowse::AskRecord, which may refuse an insert, to
 * RunUpdate, which calls the form and takes its answer from a global.
 */
#include "entry/expfarmacia.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/window_procedure.h"
#include "dictionary/binding.h"
#include "dictionary/managers.h"
#include "entry/cargames.h"
#include "entry/expfarmacia_export.h"
#include "platform/abc/browsemanager.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/abc/locator.h"
#include "platform/abc/querymanager.h"
#include "platform/abc/stepmanager.h"
#include "platform/driver/view.h"
#include "platform/rt/codepage.h"
#include "platform/rt/keys.h"
#include "platform/rt/picture.h"

namespace entry {

// Both values must be in range together: month 12 with year 2050 passes, while month 5 with year 0
// fails. A value still at 0 fails its lower bound, so no separate test for zero is needed.
bool EntryMonthSet() {
  const rt::ULONG month = GLO::MES_CARGA.Get();
  const rt::ULONG year = GLO::ANO_CARGA.Get();
  return month >= 1 && month <= 12 && year >= 2001 && year <= 2050;
}

namespace {

using dictionary::EXP;
using dictionary::FileId;

// These helpers turn dictionary names into the field and key numbers that the browse, locator and
// query calls take.
int CabField(const char* name) { return dictionary::CabeceraDecl().fieldNumber(name); }
int DetField(const char* name) { return dictionary::DetalleDecl().fieldNumber(name); }
int CabKey(const char* name) { return dictionary::CabeceraDecl().keyNumber(name); }

// The sort orders as the tabs choose them: tab n selects kOrderOfTab[n - 1].
constexpr int kOrderOfTab[] = {7, 1, 2, 3, 4, 5, 6};

// The prescription list: its order follows the selected tab, and an insert waits for the entry
// month, whichever way it was asked (button, key, popup, toolbar).
//
// For the export it holds the whole list: LoadWhole makes the page as long as the list, which
// reads every record of the order around the highlighted one. The list stays whole, in the order
// the export kit left it, until its next refresh: a change of order or tab, a query, a locator,
// a scroll past the rows, a record action or a new size from the screen first go back to a page
// of the rows' former length (read again in key order around the highlighted record). Moving
// the highlight within the rows is no refresh.
class PrescriptionBrowse final : public abc::BrowseManager, public ExportedList {
 public:
  void SetSheet(rt::Window& window, int sheet) {
    window_ = &window;
    sheet_ = sheet;
  }

  // Maps the selected tab to an order number: tab 1 gives kOrderOfTab[0], order 7, and tab 6 gives
  // kOrderOfTab[5], order 5. Before SetSheet has run, or with a tab outside 1 to 7, order 7 is
  // used. The page length is restored first, so the new order is not applied to a page of
  // unlimited length.
  int SelectSort(bool force) override {
    BackToPages();
    const int tab = window_ != nullptr ? window_->SelectedTab(sheet_) : 1;
    const int order = tab >= 1 && tab <= 7 ? kOrderOfTab[tab - 1] : 7;
    return ApplySortOrder(order, force);
  }

  // Each record request first ends the whole-list state. An insert goes on to the base class only
  // when the entry month passes; otherwise the caller gets a cancelled response and no form opens.
  int AskRecord(int request) override {
    BackToPages();
    if (request == abc::kRequestInsert) {
      if (GLO::MES_CARGA.Get() == 0 || GLO::ANO_CARGA.Get() == 0) {
        cargames();
        GLO::MES_CARGA_PENDIENTE.Set(2);
      }
      // This is tested even when the dialog was shown, because cargames returns no result and may
      // have been closed with a value still at 0.
      if (!EntryMonthSet()) return abc::kResponseCancelled;
    }
    return abc::BrowseManager::AskRecord(request);
  }

  // Runs before the base class handles the event, so the former page length is back in place when
  // the library reads the view again. In the paged state it adds nothing.
  abc::Level TakeEvent() override {
    if (whole_) {
      const rt::Event& e = windowManager().Event();
      // Only the flag is cleared here. Calling BackToPages would put back pageRows_, the length
      // from before the resize, over the one the screen has just supplied.
      if (e.control == list() && e.kind == rt::EventKind::Sized && e.value > 0)
        whole_ = false;  // the screen gives the page its length
      else if (Refills(e))
        BackToPages();
    }
    return abc::BrowseManager::TakeEvent();
  }

  // Toolbar requests do not come through the events that Refills recognises, so the page length is
  // restored here for each of them.
  bool TakeToolbar(int request) override {
    BackToPages();
    return abc::BrowseManager::TakeToolbar(request);
  }

  // ---- ExportedList.
  void LoadWhole() override {
    if (!whole_) {
      // The length is saved only on the change from paged to whole. A second export in a row would
      // otherwise store kWholeList as the former length, and BackToPages could no longer return to
      // a real page.
      pageRows_ = rowsPerPage();
      whole_ = true;
    }
    SetRowsPerPage(kWholeList);
  }

  // Leaves whole_ and pageRows_ alone: the reordered rows still count as a whole list, and the
  // next refresh ends that state as usual.
  void Reorder(const std::function<void(std::vector<abc::BrowseRow>&)>& reorder) override {
    ReorderRows(reorder);
  }

 private:
  static constexpr int kWholeList = std::numeric_limits<int>::max();

  // The events on which the library's browse reads its view again.
  bool Refills(const rt::Event& e) const {
    // Without this test, an event with no control would match a QUERYCONTROL or a locator control
    // whose number is 0.
    if (e.control == 0) return false;
    if (e.control == list()) {
      switch (e.kind) {
        case rt::EventKind::ScrollUp:
        case rt::EventKind::ScrollDown:
        case rt::EventKind::PageUp:
        case rt::EventKind::PageDown:
        case rt::EventKind::ScrollTop:
        case rt::EventKind::ScrollBottom:
        case rt::EventKind::ScrollDrag:
          return true;
        case rt::EventKind::AlertKey:
          // A heading divider's double click only sizes a column.
          return !(e.key == rt::key::kMouseLeftDouble && e.value != 0);
        default:
          return false;
      }
    }
    // Outside the list, only an accepted query button or the accepted entry of the current order's
    // locator counts. Accepting another order's entry does not.
    if (e.kind != rt::EventKind::Accepted) return false;
    const abc::Locator* loc = locator();
    return e.control == QUERYCONTROL || (loc != nullptr && loc->control() == e.control);
  }

  // Does nothing while the list is paged, so callers need not test first. The flag is cleared
  // before SetRowsPerPage, so a nested call made during the refill returns at once instead of
  // setting the length again.
  void BackToPages() {
    if (!whole_) return;
    whole_ = false;
    SetRowsPerPage(pageRows_);
  }

  rt::Window* window_ = nullptr;
  int sheet_ = 0;
  bool whole_ = false;      // the list holds every row since the last export
  int pageRows_ = 0;        // the page's length before that
};

// One row describes a tab page together with its prompt and entry. SetUpLists uses the same row's
// entry and field for the locator, so what is typed and what is searched stay the same field.
struct TabDecl {
  const char* tab;
  const char* caption;  // nullptr: hidden and disabled
  const char* prompt;
  const char* entry;
  const char* field;
  const char* picture;
};

// In tab order; tab 1 lists by number and branch, with its locator on its own entry.
constexpr TabDecl kTabs[] = {
    {"?TAB1", "Por Nº de Recetario", "Nº de Receta:", "?EXP:POR_NUMERO:EXP:N_RECETA", "N_RECETA", "@n-14"},
    {"?TAB2", nullptr, "Nº de Afiliado:", "?EXP:POR_AFILIADO:EXP:AFILIADO", "AFILIADO", "@s20"},
    // FECHA_EMIS holds its date as plain text: shown as the text it is.
    {"?TAB3", nullptr, "FECHA_EMIS:", "?EXP:POR_FECHEMIS:EXP:FECHA_EMIS", "FECHA_EMIS", "@s10"},
    {"?TAB4", nullptr, "MES:", "?EXP:POR_FECHFAC:EXP:MES", "MES", "@s2"},
    {"?TAB5", nullptr, "FARMACIA:", "?EXP:POR_FARMACIA:EXP:FARMACIA", "FARMACIA", "@n-7"},
    {"?TAB6", "Por Médicos", "Matricula Médica:", "?EXP:POR_MEDICO:EXP:MATRI", "MATRI", "@n10.2"},
    {"?TAB7", nullptr, "PLAN:", "?EXP:POR_PLAN:EXP:PLAN", "PLAN", "@s2"},
};

// The list's columns, the browse's queue fields and the query's items are each built by a loop
// over kColumns, in the same order. Adding a row there extends all three; fields that need no
// column belong in kHiddenFields.
struct ColumnDecl {
  const char* heading;
  const char* field;
  const char* picture;
  int width;
};

constexpr ColumnDecl kColumns[] = {
    {"Mes Fac.", "MES", "@s2", 26},
    {"Año Fac.", "ANO", "@s4", 24},
    {"Nº Receta", "N_RECETA", "@n-14", 56},
    {"Suc.", "REGIO", "@n3", 20},
    {"Categ.", "N_BENEF", "@s2", 28},
    {"Mat.RP", "MATRI", "@n10.2", 40},
    {"Diagnostico", "DIAGNOSTICO", "@s50", 80},
    {"Diagnostico2", "DIAGNOSTICO2", "@s50", 80},
    {"Import Facturado", "IMPORT_FACTURADO", "@n$-15.2", 64},
    {"Fecha Prescripción", "FECHA_PRESCRIPCION", "@d6", 67},
    {"Fecha Venta", "FECHA_VENTA", "@d6", 49},
    {"Cant. Remedios", "CANTIDAD_REMEDIOS", "@n3", 68},
};

// Fields of the row queue kept beside the columns.
constexpr const char* kHiddenFields[] = {"CONTROL", "AFILIADO", "FECHA_EMIS", "FARMACIA", "PLAN"};

// Goes from the name to the field number and back to the declaration, so the binding uses the
// dictionary's own spelling of the name.
rt::Binding BindEntry(const char* field) {
  const driver::FieldDecl& f = dictionary::CabeceraDecl().field(CabField(field));
  return dictionary::BindField(FileId::Cabecera, f.name);
}

// Owns both views, both browses and the objects their orders point to. The overrides divide the
// work: browses are tied to their controls first, then given orders and fields, then query and
// toolbar.
class ExpfarmaciaWindow final : public app::WindowProcedure {
 public:
  ExpfarmaciaWindow()
      : app::WindowProcedure("expfarmacia", Declare()),
        view_(dictionary::Cabecera()),
        lineView_(dictionary::Detalle()) {
    UseFile(dictionary::Relate_Cabecera(), true);
    UseResizer();
    SetFirstField(window().Find("?PROMPT:EXP:POR_NUMERO:EXP:N_RECETA"));
    AddAutoSizeList(Control("?BROWSE:6"));
    AddAutoSizeList(Control("?LIST"));
  }

  // The form takes no arguments: the request goes out in GLO::REQUEST and the answer is read from
  // GLO::RESPONSE straight after the call, before anything else can overwrite it. When the browse
  // itself was opened to view, the form is not run and the base class's result is returned.
  int RunUpdate(int procedure, int request) override {
    const int none = app::WindowProcedure::RunUpdate(procedure, request);
    if (REQUEST == abc::kRequestView) return none;
    GLO::REQUEST.Set(static_cast<rt::BYTE>(request));
    expfarmacia_Ficha1();
    return GLO::RESPONSE.Get();
  }

  // The base class handles the accepted control first. For the export button, SyncSelections then
  // runs before the browse is handed to the export, which will load it whole through the
  // ExportedList calls.
  abc::Level OnAccepted() override {
    const abc::Level level = app::WindowProcedure::OnAccepted();
    if (Field() == Control("?EVOEXPORTAR")) {
      SyncSelections();
      ExportPrescriptionList(window(), Control("?BROWSE:6"), browse_, exportTables_);
    }
    return level;
  }

  abc::Level OnWindowEvent() override {
    if (Event().kind == rt::EventKind::OpenWindow) {
      rt::String<20> zero;
      // Both globals receive the text "0", not an empty string, before the base class handles the
      // opening.
      zero = "0";
      GLO::MES.Set(zero);
      GLO::ANO.Set(zero);
    }
    return app::WindowProcedure::OnWindowEvent();
  }

 protected:
  void SetUpButtons() override {
    // When the browse was called to select a record, leaving by this button means nothing was
    // chosen, so it answers cancelled; otherwise it answers completed.
    AddResponseButton(Control("?CLOSE"),
                      REQUEST == abc::kRequestSelect ? abc::kResponseCancelled : abc::kResponseCompleted);
  }

  void InitBrowses() override {
    browse_.Init(Control("?BROWSE:6"), view_, dictionary::Relate_Cabecera(), *this);
    browse_.SetSheet(window(), Control("?CURRENTTAB"));
    browse_.SELECTCONTROL = Control("?SELECT:4");
    browse_.HIDESELECT = true;
    browse_.QUERYSHARED = true;
    browse_.TOOLCONTROL = Control("?TOOLBOX:5");
    // For a view request these three stay unassigned, so the browse has no buttons through which
    // to change records.
    if (REQUEST != abc::kRequestView) {
      browse_.INSERTCONTROL = Control("?INSERT:7");
      browse_.CHANGECONTROL = Control("?CHANGE:7");
      browse_.DELETECONTROL = Control("?DELETE:7");
    }
    lines_.Init(Control("?LIST"), lineView_, dictionary::Relate_Detalle(), *this);
  }

  void SetUpLists() override {
    const auto& cab = dictionary::CabeceraDecl();
    // Orders 1 to 6 as the tabs 2 to 7 select them, then order 7 for the first tab.
    struct OrderDecl {
      const char* key;
      abc::StepManager* step;
      abc::Locator* locator;
      int tab;  // index into kTabs of the tab whose entry is the locator's control
    };
    // The position in this array is the order number that SelectSort applies, so rows must not be
    // moved without changing kOrderOfTab. For example, tab 6 selects order 5, the fifth row,
    // POR_MEDICO; its tab index 5 is kTabs[5], the MATRI entry.
    const OrderDecl orders[] = {
        {"POR_AFILIADO", &textSteps_[0], &filters_[0], 1},
        {"POR_FECHEMIS", &textSteps_[1], &filters_[1], 2},
        {"POR_FECHFAC", &textSteps_[2], &filters_[2], 3},
        {"POR_FARMACIA", &longSteps_[0], &entryLocators_[0], 4},
        {"POR_MEDICO", &realSteps_, &entryLocators_[1], 5},
        {"POR_PLAN", &textSteps_[3], &filters_[3], 6},
        {"POR_NUMERO", &longSteps_[1], &entryLocators_[2], 0},
    };
    for (abc::TextStepManager& s : textSteps_) s.Init(1, abc::kStepUpperCase);
    for (abc::LongStepManager& s : longSteps_) s.Init(1);
    realSteps_.Init(1);
    for (const OrderDecl& o : orders) {
      // SetOrderLocator takes no order number, so it has to follow the AddKeyOrder of the order it
      // belongs to.
      browse_.AddKeyOrder(CabKey(o.key), o.step);
      browse_.SetOrderLocator(*o.locator);
      o.locator->Init(Control(kTabs[o.tab].entry), CabField(kTabs[o.tab].field), true);
    }
    for (const ColumnDecl& c : kColumns) browse_.AddListField(CabField(c.field));
    for (const char* f : kHiddenFields) browse_.AddListField(CabField(f));

    lines_.AddKeyOrder(dictionary::DetalleDecl().keyNumber("Por_Control"));
    // Limits the second list to lines whose CONTROL matches the highlighted prescription, through
    // the relation of the two files. This is why CONTROL is among the first browse's hidden
    // fields.
    lines_.AddLinkRange(DetField("CONTROL"), dictionary::Relate_Detalle(), dictionary::Relate_Cabecera());
    lineFilter_.FLOATRIGHT = true;
    lines_.SetOrderLocator(lineFilter_);
    // Control 0 means this locator has no entry field in the window.
    lineFilter_.Init(0, DetField("CONTROL"), true);
    // The first four fields follow the order of the four columns declared for ?LIST; REGIO comes
    // fifth and is carried in the queue without a column.
    for (const char* f : {"TROQUEL", "PRECIO_PRODUCTO", "N_RECETA", "CONTROL", "REGIO"})
      lines_.AddListField(DetField(f));

    query_.Init(dictionary::Cabecera(), "expfarmacia", abc::GlobalIniManager(), abc::GlobalErrorManager());
    query_.SetFoldCase(true);
    // Only the fields with a column can be queried; each item reuses the column's heading and
    // picture.
    for (const ColumnDecl& c : kColumns) query_.AddItem(cab.fieldNumber(c.field), c.heading, c.picture);
    query_.QKSUPPORT = true;
    query_.QKMENUICON = "QkQBE.ico";
    query_.QKICON = "QkLoad.ico";
  }

  void AttachTargets() override {
    // Refills compares events with this number, so it also decides which button ends the
    // whole-list state.
    browse_.QUERYCONTROL = Control("?QUERY:3");
    browse_.AttachQuery(query_, true);
    browse_.ASKPROCEDURE = 1;
    browse_.AttachToolbar();
    lines_.AttachToolbar();
  }

 private:
  int Control(const char* label) const { return window().Find(label); }

  // The labels given here are the ones the other methods look up by text, so renaming a control
  // means changing every matching Find or Control call.
  static std::unique_ptr<rt::Window> Declare() {
    auto w = std::make_unique<rt::Window>(rt::WindowKind::MdiChild, "expfarmacia",
                                          "Carga de Recetarios de Farmacia B.R.U.L.Ve.K.");
    w->SetWindowFont({"Arial", 9, false, false});
    w->SetWindowRect({0, 0, 520, 300});
    w->SetResizable(true);
    const int sheet = w->Sheet("?CURRENTTAB").At({4, 4, 512, 34});
    for (const TabDecl& t : kTabs) {
      const std::string entry = t.entry;
      // Pages without a caption are still created, then hidden. That keeps the tab numbers in step
      // with kOrderOfTab and leaves their entries in place for the locators that SetUpLists ties
      // to them.
      const int tab = w->TabPage(t.tab, t.caption ? t.caption : "", sheet);
      // The second character of the picture tells numbers from text: "@n-14" gives 'n' and a
      // right-aligned entry, "@s20" gives 's' and the default alignment.
      const bool numeric = t.picture[1] == 'n';
      // Dropping the leading question mark turns "?EXP:POR_NUMERO:EXP:N_RECETA" into
      // "?PROMPT:EXP:POR_NUMERO:EXP:N_RECETA", the label the constructor looks up.
      auto prompt = w->Prompt("?PROMPT:" + entry.substr(1), t.prompt).Parent(tab).At({10, 20, 70, 10});
      auto e = w->Entry(entry, t.picture, BindEntry(t.field)).Parent(tab).At({84, 19, 80, 12});
      if (numeric) e.Align(rt::Align::Right);
      if (t.caption == nullptr) {
        w->Ref(tab).Hide().Disable();
      } else if (std::string(t.tab) == "?TAB1") {
        prompt.Hide().Disable();
      }
    }
    auto list = w->List("?BROWSE:6").At({4, 42, 512, 130});
    for (const ColumnDecl& c : kColumns) list.Column({c.heading, c.picture, c.width});
    w->Button("?INSERT:7", "&Agregar").Icon("a.ico").At({4, 176, 52, 16});
    w->Button("?CHANGE:7", "&Cambiar").Icon("c.ico").At({60, 176, 52, 16});
    w->Button("?DELETE:7", "&Borrar").Icon("b.ico").At({116, 176, 52, 16});
    w->Button("?QUERY:3", "Co&nsultas").Icon("qbe.ico").At({404, 176, 56, 16});
    w->Group("?GROUP1", "Medicamentos").Boxed().At({4, 196, 300, 96});
    auto lines = w->List("?LIST").At({10, 206, 288, 80});
    for (rt::ListColumn c : {rt::ListColumn{"TROQUEL", "@n13", 52}, rt::ListColumn{"PRECIO PRODUCTO", "@n10.2", 77},
                             rt::ListColumn{"Nº RECETA", "@n-14", 56}, rt::ListColumn{"Control", "@n-14", 56}}) {
      c.align = rt::Align::Right;
      c.headingAlign = rt::Align::Left;
      lines.Column(c);
    }
    w->Button("?TOOLBOX:5", "&Toolbox").Hide().At({172, 176, 52, 16});
    w->Button("?SELECT:4", "&Seleccionar").Icon("elegir.ico").At({228, 176, 60, 16});
    w->Button("?CLOSE", "&Salir").Icon("salir.ico").At({464, 176, 52, 16});
    w->Button("?EVOEXPORTAR", "E&xportar").Icon("export.ico").At({464, 272, 52, 16});
    return w;
  }

  driver::View view_;
  driver::View lineView_;
  PrescriptionBrowse browse_;
  abc::BrowseManager lines_;
  // The browses are given pointers and references to these steps and locators, so they are members
  // and not locals of SetUpLists. The sizes match the orders table: four text steps with four
  // filters, and two long steps plus one real step with three entry locators.
  abc::TextStepManager textSteps_[4];
  abc::LongStepManager longSteps_[2];
  abc::RealStepManager realSteps_;
  abc::FilterLocator filters_[4];
  abc::TextLocator entryLocators_[3];
  abc::FilterLocator lineFilter_;
  abc::QueryManager query_;
  // Kept in the window, so the same object is passed to each export made while it is open.
  ExportTables exportTables_;
};

}  // namespace

void expfarmacia() { app::RunProcedure<ExpfarmaciaWindow>(); }

}  // namespace entry
