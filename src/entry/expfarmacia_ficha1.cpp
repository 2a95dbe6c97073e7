/*
 * Edits one prescription header in the EXP buffer while its medicine lines are written separately,
 * each by the line form, as the clerk goes along. Every refill of the line list adds up the stored
 * lines again and puts amount and count into EXP, so the totals shown follow the lines and not the
 * typing. OK leaves the writing of the header to the base form; leaving a changed prescription
 * without OK still brings its stored totals into step with lines written meanwhile. Request and
 * answer pass through GLO::REQUEST and GLO::RESPONSE, both into this form and from it to the line
 * form.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/form_procedure.h"
#include "dictionary/binding.h"
#include "dictionary/managers.h"
#include "entry/expfarmacia.h"
#include "entry/expfarmacia_marks.h"
#include "entry/id_farmacia_ficha1.h"
#include "platform/abc/browsemanager.h"
#include "platform/driver/view.h"
#include "platform/rt/messagebox.h"

namespace entry {

namespace {

using dictionary::DAT;
using dictionary::EXP;
using dictionary::FileId;

// One copy for each thread, outside the form object: Build() hands its address to the settings
// before any form exists, and the copy is still there for the next form run on the same thread.
thread_local dictionary::PrescriptionRecord prescriptionRecall;

// Looked up by name, so these follow the dictionary if fields move. The two constants below are
// written out and must be kept equal to the field numbers that ValidateFieldSilent expects.
int CabField(const char* name) { return dictionary::CabeceraDecl().fieldNumber(name); }
int DetField(const char* name) { return dictionary::DetalleDecl().fieldNumber(name); }

constexpr int kFieldRegio = 3;       // exp:REGIO, 1 to 99
constexpr int kFieldLineCount = 31;  // exp:CANTIDAD_REMEDIOS, 1 to 5

// Both values come from a single pass over the lines, so amount and count describe the same set of
// records.
struct Totals {
  rt::Decimal<7> amount;
  rt::BYTE count = 0;
};

// The totals of the prescription `control` from its stored lines: the product prices summed and
// rounded to cents (a sum of doubles such as 3.4499999 is 3.45, never 3.44), and their number.
// Reads through a scratch record, so the Detalle buffer and the file's reading state (a list may
// be reading it) stay as they were. nullopt when a read failed.
std::optional<Totals> LineTotals(rt::LONG control) {
  driver::File& f = dictionary::Detalle();
  const driver::FileDecl& decl = dictionary::DetalleDecl();
  // Leaves before anything about the file has been changed, so there is nothing to put back on
  // this path.
  if (dictionary::Access_Detalle().Use(abc::kUseOperate) != abc::kLevelDone) return std::nullopt;
  // Taken before buffer, order and range are switched; RestoreCursor below needs the place as the
  // list had it.
  const driver::File::Cursor place = f.SaveCursor();
  std::vector<unsigned char> scratch(decl.recordSize);
  // Each field gets a defined value first, then CONTROL alone is filled in: it is the number that
  // the range on Por_Control is limited to.
  for (int field = 1; field <= static_cast<int>(decl.fields.size()); ++field) driver::ClearField(decl, scratch.data(), field);
  driver::WriteField(decl, scratch.data(), DetField("CONTROL"), rt::Value::Number(control));
  f.Send("QUICKSCAN=on");
  // From here Next() fills the scratch record instead of ID_. No return may be put between this
  // line and the setBuffer that points back to ID_, or the file would go on using a vector that is
  // gone.
  f.setBuffer(scratch.data());
  f.SetOrder(decl.keyNumber("Por_Control"));
  f.SetRange(1);
  double sum = 0;
  long count = 0;
  const int price = DetField("PRECIO_PRODUCTO");
  while (f.Next()) {
    sum += driver::ReadField(decl, scratch.data(), price).number;
    ++count;
  }
  // The loop ends on a failure as well as at the end, and only the end of file means the sum is
  // whole. The code is read before the restoring calls below can replace it.
  const bool ok = f.errorCode() == driver::kEndOfFile;
  f.setBuffer(&dictionary::ID_);
  f.RestoreCursor(place);
  f.Send("QUICKSCAN=off");
  if (!ok) return std::nullopt;
  Totals t;
  // Rounds once, on the sum, not line by line: three lines of 0.10 may add up to
  // 0.30000000000000004, which gives 30 hundredths. An amount that setHundredths refuses is
  // reported like a failed read.
  if (!t.amount.setHundredths(std::llround(sum * 100.0))) return std::nullopt;
  // Held at 255 because a plain cast would wrap: 300 lines would come out as 44.
  t.count = static_cast<rt::BYTE>(count > 255 ? 255 : count);
  return t;
}

// Declared ahead because list and form need each other: the list keeps a reference to the form,
// and the form holds the list by value.
class PrescriptionForm;

// The form's line list: every refill counts the totals again before the scroll thumb is set.
class LineList final : public abc::BrowseManager {
 public:
  explicit LineList(PrescriptionForm& form) : form_(form) {}
  void RefreshThumbLimits() override;

 private:
  // The list is a member of this same form, so the reference stays good for as long as the list
  // exists.
  PrescriptionForm& form_;
};

// Most overrides call the base version and add work before or after it; on which side the work
// stands matters, because the base may act on EXP or replace the request state.
class PrescriptionForm final : public app::FormProcedure {
 public:
  PrescriptionForm() : PrescriptionForm(Build()) {}

  // Window and settings are made together before the base class is constructed, since the settings
  // hold control numbers that can only be looked up in a finished window.
  struct Built {
    std::unique_ptr<rt::Window> window;
    app::FormSettings settings;
  };
  explicit PrescriptionForm(Built b)
      : app::FormProcedure("expfarmacia:Ficha1", std::move(b.window), std::move(b.settings)),
        lines_(*this),
        lineView_(dictionary::Detalle()) {
    UseFile(dictionary::Relate_Cabecera(), true);
    UseFile(dictionary::Relate_datafarm());
    UseResizer();
    SetFirstField(C("?EXP:REGIO"));
    AddAutoSizeList(C("?LIST"));
  }

  abc::Level Init() override {
    // A new prescription takes the entry month; a stored one keeps its own.
    if (GLO::REQUEST.Get() == REQUEST_INSERT) {
      // Done before the base Init, so the base starts from a record that already has its month and
      // year. to_string adds no leading zero: month 7 goes in as "7".
      EXP.MES = std::to_string(GLO::MES_CARGA.Get());
      EXP.ANO = std::to_string(GLO::ANO_CARGA.Get());
      GLO::MES_CARGA_PENDIENTE.Set(1);
    }
    return app::FormProcedure::Init();
  }

  std::string CaptionSuffix() const override {
    if (REQUEST == abc::kRequestInsert) return "  (New)";
    const rt::LONG control = EXP.CONTROL;
    return "  (" + std::to_string(control) + ")";
  }

  // The base answer counts only when viewing, where no line form is opened. Otherwise the request
  // goes out through the global and the answer is fetched right after the call, before another
  // procedure on the way can set it. `procedure` does not choose anything here: there is one line
  // form.
  int RunUpdate(int procedure, int request) override {
    const int none = app::FormProcedure::RunUpdate(procedure, request);
    if (REQUEST == abc::kRequestView) return none;
    GLO::REQUEST.Set(static_cast<rt::BYTE>(request));
    Id_farmacia_Ficha1();
    const int response = GLO::RESPONSE.Get();
    if (response == abc::kResponseCompleted) linesWritten_ = true;
    return response;
  }

  abc::Level OnAccepted() override {
    const int c = Field();
    if (c == C("?EXP:FECHA_VENTA")) CheckDates();
    // Has to stand before the base call below, so that the pharmacy number is in EXP by the time
    // the base acts on OK.
    if (c == C("?OK")) StampPharmacy();
    if (c == C("?INSERT") || c == C("?CHANGE")) {
      // Each line takes a copy of branch and prescription number when it is accepted. Locking both
      // before the line form opens keeps the header from drifting away from lines already written;
      // nothing in this form unlocks them again.
      window().Disable(C("?EXP:REGIO"));
      window().Disable(C("?EXP:N_RECETA"));
    }
    const abc::Level level = app::FormProcedure::OnAccepted();
    // From here on the base has handled the event. For the two checked fields the result of the
    // check replaces the base's level.
    if (c == C("?EXP:REGIO")) return Validate(c, kFieldRegio);
    for (const char* label : {"?EXP:N_RECETA", "?EXP:N_BENEF", "?EXP:FECHA_PRESCRIPCION", "?EXP:MATRI",
                              "?EXP:DIAGNOSTICO", "?EXP:DIAGNOSTICO2", "?EXP:FECHA_VENTA", "?EXP:MES", "?EXP:ANO"})
      if (c == C(label)) Reset(true);
    if (c == C("?OK")) SyncSelections();
    // This value is not typed but counted by CountLines, so the check really concerns the number
    // of stored lines: 0 or 6 lines refuse the prescription.
    if (c == C("?EXP:CANTIDAD_REMEDIOS")) {
      Reset(true);
      return Validate(c, kFieldLineCount);
    }
    if (c == C("?CALENDAR")) PickDate(C("?EXP:FECHA_PRESCRIPCION"), EXP.FECHA_PRESCRIPCION);
    if (c == C("?CALENDAR:2")) PickDate(C("?EXP:FECHA_VENTA"), EXP.FECHA_VENTA);
    return level;
  }

  abc::Level OnCloseEvent() override {
    const abc::Level level = app::FormProcedure::OnCloseEvent();
    if (level != abc::kLevelDone) return level;
    // StoreTotals comes last in the condition because it reads and writes the file: it runs only
    // for a prescription opened for change, not completed, with at least one line form completed.
    if (ORIGINALREQUEST == abc::kRequestChange && RESPONSE != abc::kResponseCompleted && linesWritten_ &&
        !StoreTotals())
      return abc::kLevelRefused;
    return level;
  }

  // The header's totals from its stored lines (every refill of the line list).
  void CountLines() {
    const rt::LONG control = EXP.CONTROL;
    const std::optional<Totals> t = LineTotals(control);
    if (!t) return;  // a failed read keeps the totals shown
    window().SetCursor(rt::Cursor::Wait);
    // Only the buffer and the screen change here; the header on disk waits for OK or StoreTotals.
    // Lines of 10.50 and 4.25 show as 14.75 with a count of 2.
    EXP.IMPORT_FACTURADO = t->amount;
    EXP.CANTIDAD_REMEDIOS = t->count;
    window().Display(C("?EXP:IMPORT_FACTURADO"));
    window().Display(C("?EXP:CANTIDAD_REMEDIOS"));
    window().SetCursor(rt::Cursor::Normal);
  }

 protected:
  abc::Level PrepareForm() override {
    // Remembered so that StoreTotals can fetch the stored header again even after the clerk has
    // changed key fields in EXP.
    position_ = dictionary::Cabecera().position();
    return app::FormProcedure::PrepareForm();
  }

  void InitBrowses() override {
    lines_.Init(C("?LIST"), lineView_, dictionary::Relate_Detalle(), *this);
    // When viewing, the list gets no insert, change or delete control.
    if (REQUEST != abc::kRequestView) {
      lines_.INSERTCONTROL = C("?INSERT");
      lines_.CHANGECONTROL = C("?CHANGE");
      lines_.DELETECONTROL = C("?DELETE");
    }
  }

  void SetUpLists() override {
    lines_.AddKeyOrder(dictionary::DetalleDecl().keyNumber("Por_Control"));
    // Ties the list to the header's CONTROL, so it holds the lines of this prescription and no
    // others.
    lines_.AddLinkRange(DetField("CONTROL"), dictionary::Relate_Detalle(), dictionary::Relate_Cabecera());
    // The first four fields match the four columns declared for ?LIST and must stay in that order;
    // the last three travel in the row without a column.
    for (const char* f : {"TROQUEL", "COD_BARRA", "CANTIDAD", "PRECIO_PRODUCTO", "N_RECETA", "REGIO", "CONTROL"})
      lines_.AddListField(DetField(f));
  }

  void AttachTargets() override {
    app::FormProcedure::AttachTargets();
    lines_.ASKPROCEDURE = 1;
    lines_.AttachToolbar();
  }

 private:
  int C(const char* label) const { return window().Find(label); }

  // A refused value stays in the field, shown in red, and the clerk may go on to other controls; a
  // branch of 0 is marked, and typing 12 afterwards gives back the old colour.
  abc::Level Validate(int control, int field) {
    if (dictionary::Access_Cabecera().ValidateFieldSilent(field) == abc::kLevelDone) {
      marks_.Unmark(window(), control);
      return abc::kLevelDone;
    }
    marks_.Mark(window(), control);
    if (Completing()) window().Select(control);  // ends the completion pass: nothing is written
    return abc::kLevelRefused;
  }

  // The sale date may not come before the prescription date (compared as the stored digits).
  void CheckDates() {
    // Equal dates pass. Comparing bytes gives the order of the dates as long as both have the same
    // number of digits: "81000" against "81005" is decided by the last digit and brings the
    // message.
    if (std::memcmp(EXP.FECHA_VENTA.bytes, EXP.FECHA_PRESCRIPCION.bytes, sizeof EXP.FECHA_VENTA.bytes) >= 0) return;
    rt::Message("La fecha de Venta del recetario NO puede ser menor a la fecha de Prescripción del mismo",
                "Error en carga de Fechas");
    EXP.FECHA_VENTA = std::string();
    window().Display(C("?EXP:FECHA_VENTA"));
    window().Select(C("?EXP:FECHA_VENTA"));
  }

  // The pharmacy of the prescription is the pharmacy record with the highest number.
  void StampPharmacy() {
    auto& fm = dictionary::Access_datafarm();
    if (fm.Use(abc::kUseOperate) == abc::kLevelDone) {
      auto& file = dictionary::datafarm();
      DAT.clear();
      // Starting from 32767 and stepping back once lands on the highest number: with records 1, 2
      // and 5 it reads 5. If the file cannot be used or holds no record, EXP.FARMACIA keeps its
      // value.
      DAT.NUMERO = 32767;
      file.SetOrder(dictionary::datafarmDecl().keyNumber("por_numero"));
      file.SetToKeyValue();
      if (fm.TryPrevious() == abc::kLevelDone) EXP.FARMACIA = DAT.NUMERO;
    }
    DAT.clear();
  }

  // A template so that date fields of any declared length can be passed. The date is kept as the
  // digits of a day number; text that is no number opens the calendar at 0, and leaving it without
  // a choice keeps the field as it was.
  template <std::size_t N>
  void PickDate(int control, rt::String<N>& field) {
    SyncSelections();
    const long start = static_cast<long>(rt::ParseNumberText(field.str()).value_or(0));
    if (const std::optional<long> day = rt::PickDate("Select a Date", start)) {
      field = std::to_string(*day);
      window().Display(control);
    }
    Reset(true);
  }

  // A changed prescription left without saving after its lines were written: its stored totals
  // follow its stored lines all the same. False (the form stays open, the data layer has said
  // why) when the prescription with those lines cannot be written, as with no line or more than
  // five.
  bool StoreTotals() {
    driver::File& f = dictionary::Cabecera();
    // Reading by position overwrites EXP, so the clerk's unsaved entries are set aside first. The
    // write below therefore starts from the stored record and changes nothing in it but the
    // totals.
    const dictionary::PrescriptionRecord mine = EXP;
    if (position_ == 0 || !f.GetByPosition(position_)) {
      EXP = mine;
      return true;  // gone meanwhile: nothing to keep in step
    }
    const rt::LONG control = EXP.CONTROL;
    const std::optional<Totals> t = LineTotals(control);
    // Without reliable totals nothing is written, and the form may close.
    if (!t) {
      EXP = mine;
      return true;
    }
    // Compared in hundredths, which are exact. When both agree the write is spared; EXP then holds
    // the stored record, as it also does after a successful write.
    if (EXP.IMPORT_FACTURADO.hundredths() == t->amount.hundredths() && EXP.CANTIDAD_REMEDIOS == t->count) return true;
    EXP.IMPORT_FACTURADO = t->amount;
    EXP.CANTIDAD_REMEDIOS = t->count;
    if (dictionary::Relate_Cabecera().ChangeRecord(false) == abc::kLevelDone) return true;
    // The form stays open, so the clerk's own entries go back into the buffer and onto the screen.
    EXP = mine;
    window().Display();
    return false;
  }

  static Built Build() {
    Built b;
    b.window = Declare();
    const rt::Window& w = *b.window;
    app::FormSettings& s = b.settings;
    s.primary = &dictionary::Relate_Cabecera();
    s.restored = &dictionary::Access_Cabecera();
    s.recallCopy = &prescriptionRecall;
    // Each name serves twice, as control label after "?EXP:" and as field name, so a name added
    // here needs both a control in Declare() and a Cabecera field.
    for (const char* f : {"REGIO", "N_RECETA", "N_BENEF", "FECHA_PRESCRIPCION", "MATRI", "DIAGNOSTICO",
                          "DIAGNOSTICO2", "FECHA_VENTA", "MES", "ANO", "CONTROL", "IMPORT_FACTURADO",
                          "CANTIDAD_REMEDIOS"})
      s.recallFields.emplace_back(w.Find(std::string("?EXP:") + f), CabField(f));
    s.okControl = w.Find("?OK");
    s.cancelControl = w.Find("?CANCEL");
    return b;
  }

  static std::unique_ptr<rt::Window> Declare();

  LineList lines_;
  driver::View lineView_;
  MarkedControls marks_;
  // 0 stands for no stored record; StoreTotals then has nothing to update.
  driver::Position position_ = 0;
  // Set by a completed line form and not cleared again while the form lives.
  bool linesWritten_ = false;
};

// Defined down here because CountLines can only be called once the form's class is complete.
void LineList::RefreshThumbLimits() {
  form_.CountLines();
  abc::BrowseManager::RefreshThumbLimits();
}

// The labels are the link to the rest of the form: Find looks controls up by them, so a renamed
// label must be changed in the handlers and in Build() too.
std::unique_ptr<rt::Window> PrescriptionForm::Declare() {
  using dictionary::BindDigitsField;
  using dictionary::BindField;
  auto w = std::make_unique<rt::Window>(rt::WindowKind::Dialog, "expfarmacia:Ficha1", "Carga de Recetario");
  w->SetWindowFont({"Arial", 9, false, false});
  w->SetWindowRect({0, 0, 330, 300});
  const auto right = rt::Align::Right;
  w->Prompt("?EXP:REGIO:PROMPT", "Nº Sucursal OS:").At({8, 34, 80, 10});
  // The branch's own range is the byte's: its check (1 to 99) marks it instead of refusing the text.
  w->Spin("?EXP:REGIO", "@n3", BindField(FileId::Cabecera, "REGIO"), 0, 255).At({96, 33, 40, 12});
  w->Prompt("?EXP:N_RECETA:PROMPT", "Nro. Receta:").At({150, 34, 60, 10});
  w->Entry("?EXP:N_RECETA", "@n-14", BindField(FileId::Cabecera, "N_RECETA")).Align(right).At({212, 33, 64, 12});
  w->Prompt("?EXP:N_BENEF:PROMPT", "Categ.:").At({8, 56, 80, 10});
  w->Entry("?EXP:N_BENEF", "@s2", rt::Bind(EXP.N_BENEF)).At({96, 55, 24, 12});
  w->Prompt("?EXP:FECHA_PRESCRIPCION:PROMPT", "Fecha de Prescripción:").At({8, 72, 84, 10});
  // Both dates are bound as digits, the form in which CheckDates compares them and PickDate stores
  // them.
  w->Entry("?EXP:FECHA_PRESCRIPCION", "@d6", BindDigitsField(FileId::Cabecera, "FECHA_PRESCRIPCION"))
      .At({96, 71, 56, 12});
  w->Prompt("?EXP:MATRI:PROMPT", "Nro. Matrícula Médico:").At({8, 88, 84, 10});
  w->Entry("?EXP:MATRI", "@n10.2", BindField(FileId::Cabecera, "MATRI")).Align(right).At({96, 87, 56, 12});
  w->Prompt("?EXP:DIAGNOSTICO:PROMPT", "Diagnóstico:").At({8, 104, 84, 10});
  w->Entry("?EXP:DIAGNOSTICO", "@s50", rt::Bind(EXP.DIAGNOSTICO)).At({96, 103, 226, 12});
  w->Prompt("?EXP:DIAGNOSTICO2:PROMPT", "2º Diagnóstico:").At({8, 120, 84, 10});
  w->Entry("?EXP:DIAGNOSTICO2", "@s50", rt::Bind(EXP.DIAGNOSTICO2)).At({96, 119, 226, 12});
  w->Prompt("?EXP:FECHA_VENTA:PROMPT", "Fecha Venta:").At({8, 142, 84, 10});
  w->Entry("?EXP:FECHA_VENTA", "@d6", BindDigitsField(FileId::Cabecera, "FECHA_VENTA")).At({96, 141, 56, 12});
  w->Button("?OK", "Aceptar").Icon("aceptar.ico").At({200, 278, 58, 16});
  w->Button("?CANCEL", "Cancelar").Icon("cancelar.ico").At({264, 278, 58, 16});
  w->Prompt("?EXP:MES:PROMPT", "Mes a Facturar:").At({8, 8, 60, 10});
  w->Entry("?EXP:MES", "@s2", rt::Bind(EXP.MES)).Disable().At({70, 7, 20, 12});
  w->Prompt("?EXP:ANO:PROMPT", "Año a Facturar:").At({110, 8, 60, 10});
  w->Entry("?EXP:ANO", "@s4", rt::Bind(EXP.ANO)).Disable().At({172, 7, 30, 12});
  // Hidden but needed: the recall list in Build() looks up a control for CONTROL.
  w->StringControl("?EXP:CONTROL", "").Picture("@n-14").Bind(BindField(FileId::Cabecera, "CONTROL")).Hide();
  w->Add(rt::ControlKind::Line, "?LINE1").At({8, 24, 314, 1});
  w->Add(rt::ControlKind::Line, "?LINE2").At({8, 49, 314, 1});
  w->Add(rt::ControlKind::Line, "?LINE3").At({8, 136, 314, 1});
  w->Group("?GROUP1", "Medicamentos").Boxed().At({8, 158, 314, 116});
  auto list = w->List("?LIST").Message("Recorriendo Registros").At({14, 168, 240, 80});
  list.Column({"Troquel", "@n13", 52, right})
      .Column({"Codígo Barra", "@n15", 60, right})
      .Column({"Cantidad", "@n6", 34, right})
      .Column({"$ Producto", "@n15.2", 60, right});
  w->Button("?INSERT", "&Agregar").Icon("a.ico").At({260, 168, 56, 16});
  w->Button("?CHANGE", "&Cambiar").Icon("c.ico").At({260, 188, 56, 16});
  w->Button("?DELETE", "&Borrar").Icon("b.ico").At({260, 208, 56, 16});
  w->Prompt("?EXP:IMPORT_FACTURADO:PROMPT", "Importe Facturado:").At({14, 254, 70, 10});
  w->StringControl("?EXP:IMPORT_FACTURADO", "")
      .Picture("@n-15.2")
      .Bind(BindField(FileId::Cabecera, "IMPORT_FACTURADO"))
      .Align(right)
      .At({88, 254, 64, 10});
  w->Prompt("?EXP:CANTIDAD_REMEDIOS:PROMPT", "CANTIDAD_REMEDIOS:").Hide().Disable();
  // Not shown to the clerk, yet CountLines, the 1 to 5 check and the recall list all refer to it.
  w->Entry("?EXP:CANTIDAD_REMEDIOS", "@n3", BindField(FileId::Cabecera, "CANTIDAD_REMEDIOS")).Hide().Disable();
  w->Button("?CALENDAR", "").Icon("calendar.ico").At({156, 71, 14, 12});
  w->Button("?CALENDAR:2", "").Icon("calendar.ico").At({156, 141, 14, 12});
  return w;
}

}  // namespace

void expfarmacia_Ficha1() { app::RunProcedure<PrescriptionForm>(); }

}  // namespace entry
