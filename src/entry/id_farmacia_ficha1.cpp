/*
 * Edits one medicine line in the ID_ buffer while the prescription's header stays open in EXP. On
 * OK it first completes the line with values copied from the header and the computed product
 * price, then lets the base form carry on. The prescription form later adds up those product
 * prices from the stored lines, so what is computed here decides the header's amount.
 */
#include "entry/id_farmacia_ficha1.h"

#include <string>

#include "app/form_procedure.h"
#include "dictionary/binding.h"
#include "dictionary/managers.h"
#include "entry/expfarmacia_marks.h"

namespace entry {

namespace {

using dictionary::EXP;
using dictionary::FileId;
using dictionary::ID_;

// Lives outside the form, one for each thread, so it outlasts a single line and is there when the
// next one is opened.
thread_local dictionary::MedicineLineRecord lineRecall;

// Written out by hand; must stay equal to the number of CANTIDAD in the Detalle declaration.
constexpr int kFieldQuantity = 12;  // Id_:CANTIDAD, 1 to 7

// Runs on the thread of the prescription form that calls it and reads that form's EXP directly, so
// it depends on a header being current there.
class MedicineLineForm final : public app::FormProcedure {
 public:
  struct Built {
    std::unique_ptr<rt::Window> window;
    app::FormSettings settings;
  };

  // Goes through Build() so that window and settings are ready before the base class is
  // constructed.
  MedicineLineForm() : MedicineLineForm(Build()) {}
  explicit MedicineLineForm(Built b)
      : app::FormProcedure("Id_farmacia:Ficha1", std::move(b.window), std::move(b.settings)) {
    UseFile(dictionary::Relate_Cabecera(), true);
    UseResizer();
    SetFirstField(C("?ID_:TROQUEL"));
  }

  std::string CaptionSuffix() const override {
    if (REQUEST == abc::kRequestInsert) return "  (New)";
    const rt::LONG control = ID_.CONTROL;
    return "  (" + std::to_string(control) + ")";
  }

  abc::Level OnAccepted() override {
    const int c = Field();
    if (c == C("?OK")) {
      // The line carries what the prescription form shows now, written or not.
      ID_.N_RECETA = EXP.N_RECETA;
      // These copies must be made before the base call below, which carries out OK. The
      // prescription form has locked branch and number by then, so they cannot change under lines
      // already written.
      ID_.REGIO = EXP.REGIO;
      ID_.MES = EXP.MES;
      ID_.ANO = EXP.ANO;
      const double price = ID_.PRECIO_U;
      const double quantity = ID_.CANTIDAD;
      // Computed on OK only, from the values as they stand then: 12.50 times 3 gives 37.50. The
      // clerk has no control for this field, so a later change of price or quantity reaches it
      // through the next OK.
      ID_.PRECIO_PRODUCTO = price * quantity;
    }
    const abc::Level level = app::FormProcedure::OnAccepted();
    if (c == C("?ID_:TROQUEL") || c == C("?ID_:COD_BARRA") || c == C("?ID_:PRECIO_U")) Reset(true);
    if (c == C("?ID_:CANTIDAD")) {
      // The silent check shows no message; the red mark is what tells the clerk. It is asked after
      // the base has handled the field.
      if (dictionary::Access_Detalle().ValidateFieldSilent(kFieldQuantity) == abc::kLevelDone) {
        marks_.Unmark(window(), c);
      } else {
        marks_.Mark(window(), c);
        // During the completion pass that follows OK, selecting the control takes the clerk back
        // to the quantity.
        if (Completing()) window().Select(c);
        return abc::kLevelRefused;
      }
    }
    return level;
  }

 private:
  int C(const char* label) const { return window().Find(label); }

  static Built Build() {
    Built b;
    b.window = Declare();
    const rt::Window& w = *b.window;
    const auto& decl = dictionary::DetalleDecl();
    app::FormSettings& s = b.settings;
    s.primary = &dictionary::Relate_Detalle();
    s.restored = &dictionary::Access_Detalle();
    s.recallCopy = &lineRecall;
    // Product price and the fields copied from the header are left out, since OK fills them in
    // again for each line. Each name here needs a "?ID_:" control in Declare().
    for (const char* f : {"TROQUEL", "COD_BARRA", "CANTIDAD", "PRECIO_U", "CONTROL"})
      s.recallFields.emplace_back(w.Find(std::string("?ID_:") + f), decl.fieldNumber(f));
    s.okControl = w.Find("?OK");
    s.cancelControl = w.Find("?CANCEL");
    return b;
  }

  static std::unique_ptr<rt::Window> Declare() {
    using dictionary::BindField;
    auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "Id_farmacia:Ficha1", "Carga de Medicamentos");
    w->SetWindowFont({"Arial", 9, false, false});
    w->SetWindowRect({0, 0, 220, 150});
    const auto right = rt::Align::Right;
    w->Prompt("?ID_:TROQUEL:PROMPT", "Nº Troquel:").At({8, 10, 70, 10});
    w->Entry("?ID_:TROQUEL", "@n13", BindField(FileId::Detalle, "TROQUEL")).Align(right).At({84, 9, 64, 12});
    w->StringControl("?STRING1", "* Ingresar en el Nº de troquel solamente el número").At({8, 24, 204, 10});
    w->Add(rt::ControlKind::Line, "?LINE1").At({8, 36, 204, 1});
    w->Prompt("?ID_:COD_BARRA:PROMPT", "Código de Barra:").At({8, 44, 70, 10});
    w->Entry("?ID_:COD_BARRA", "@p#############p", BindField(FileId::Detalle, "COD_BARRA"))
        .Align(right)
        .At({84, 43, 64, 12});
    w->Add(rt::ControlKind::Line, "?LINE2").At({8, 58, 204, 1});
    w->Prompt("?ID_:CANTIDAD:PROMPT", "Cantidad:").At({8, 66, 70, 10});
    // The limits repeat the range of the field's check; a change to one has to be made in the
    // other and in the dictionary.
    w->Spin("?ID_:CANTIDAD", "@n6", BindField(FileId::Detalle, "CANTIDAD"), 1, 7).Align(right).At({84, 65, 40, 12});
    w->Add(rt::ControlKind::Line, "?LINE3").At({8, 80, 204, 1});
    w->Prompt("?ID_:PRECIO_U:PROMPT", "Precio Unitario:").At({8, 88, 70, 10});
    w->Entry("?ID_:PRECIO_U", "@n$-15.2", BindField(FileId::Detalle, "PRECIO_U")).Align(right).At({84, 87, 64, 12});
    w->Add(rt::ControlKind::Line, "?LINE4").At({8, 102, 204, 1});
    w->Button("?OK", "Aceptar").Icon("aceptar.ico").At({90, 126, 58, 16});
    w->Button("?CANCEL", "Cancelar").Icon("cancelar.ico").At({154, 126, 58, 16});
    // Never seen, but the recall list looks this control up by its label.
    w->StringControl("?ID_:CONTROL", "").Picture("@n-14").Bind(BindField(FileId::Detalle, "CONTROL")).Hide().Disable();
    return w;
  }

  MarkedControls marks_;
};

}  // namespace

void Id_farmacia_Ficha1() { app::RunProcedure<MedicineLineForm>(); }

}  // namespace entry
