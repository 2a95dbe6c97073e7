#include "history/moves.h"

#include <cstring>
#include <string>

#include "dictionary/managers.h"
#include "platform/rt/messagebox.h"

namespace history {

namespace {

using dictionary::FileId;

enum class What { Lines, Prescriptions };

struct StepPlan {
  const char* name;
  const char* caption;
  const char* userString;
  What what;
  bool toHistory;
};

constexpr StepPlan kExportarDetalle{"EXPORTAR_DETALLE", "Progress...",
                                    "Procesando Historico Medicamentos", What::Lines, true};
constexpr StepPlan kExportarCabecera{"EXPORTAR_CABECERA", "Progress...",
                                     "Procesando Historico", What::Prescriptions, true};
constexpr StepPlan kImportarDetalle{"Importar_DETALLE", "Procesando Paso 1/2",
                                    "Procesando PASO 1/2", What::Lines, false};
constexpr StepPlan kImportarCabecera{"IMPORTAR_CABECERA", "Procesando Paso 2/2",
                                     "Procesando  PASO 2/2", What::Prescriptions, false};

FileId LinesOf(bool history) { return history ? FileId::HISTORICO_DETALLE : FileId::Detalle; }
FileId HeadersOf(bool history) { return history ? FileId::HISTORICO_CABECERA : FileId::Cabecera; }

app::ProcessSettings SettingsFor(const StepPlan& plan) {
  app::ProcessSettings s;
  s.name = plan.name;
  s.declaredCaption = plan.caption;
  s.userString = plan.userString;
  s.step = app::StepKind::Text;
  s.valueField = "MES";
  s.bindMonth = plan.what == What::Lines && !plan.toHistory;
  s.noRecordsNotice = false;
  const bool fromHistory = !plan.toHistory;
  if (plan.what == What::Lines) {
    s.read = LinesOf(fromHistory);
    s.key = "por_mesfac";
    // Working file first, then its history file; the prescriptions only to look up whether a
    // line's prescription can follow it.
    s.files = {{FileId::Detalle, true}, {FileId::HISTORICO_DETALLE, true},
               {FileId::Cabecera, false}, {FileId::HISTORICO_CABECERA, false}};
    s.streaming = {FileId::Detalle, FileId::HISTORICO_DETALLE};
  } else {
    s.read = HeadersOf(fromHistory);
    s.key = "POR_FECHFAC";
    // The lines only to look up whether a prescription's lines of the month went before it.
    s.files = {{FileId::Cabecera, true}, {FileId::HISTORICO_CABECERA, true},
               {FileId::Detalle, false}, {FileId::HISTORICO_DETALLE, false}};
    s.streaming = {FileId::Cabecera, FileId::HISTORICO_CABECERA};
  }
  return s;
}

class MoveStep final : public app::ProcessProcedure {
 public:
  MoveStep(const StepPlan& plan, app::RunMonth month, MoveTally& tally)
      : app::ProcessProcedure(SettingsFor(plan), std::move(month)),
        plan_(plan),
        tally_(tally),
        from_(dictionary::File(plan.what == What::Lines ? LinesOf(!plan.toHistory) : HeadersOf(!plan.toHistory))),
        to_(dictionary::File(plan.what == What::Lines ? LinesOf(plan.toHistory) : HeadersOf(plan.toHistory))) {}

 protected:
  void TakeRecord() override {
    if (plan_.what == What::Lines)
      TakeLine();
    else
      TakePrescription();
  }

 private:
  void TakeLine() {
    const auto& line = *static_cast<const dictionary::MedicineLineRecord*>(from_.buffer());
    if (!month().Matches(line.MES, line.ANO)) return;
    if (PrescriptionStays(line.CONTROL)) {
      ++tally_.lines;
      return;
    }
    std::memcpy(to_.buffer(), from_.buffer(), sizeof(dictionary::MedicineLineRecord));
    if (!Move()) ++tally_.lines;
  }

  void TakePrescription() {
    const auto& p = *static_cast<const dictionary::PrescriptionRecord*>(from_.buffer());
    if (!month().Matches(p.MES, p.ANO)) return;
    if (LinesLeftBehind(p.CONTROL)) {
      ++tally_.prescriptions;
      return;
    }
    std::memcpy(to_.buffer(), from_.buffer(), sizeof(dictionary::PrescriptionRecord));
    if (!Move()) ++tally_.prescriptions;
  }

  // The add to the target and the delete from the source, in one streaming batch; a failed
  // delete takes the add back.
  bool Move() {
    if (!to_.Add()) return false;
    if (from_.Delete()) return true;
    if (!to_.Delete()) ++tally_.inBoth;
    return false;
  }

  // True when the prescription `control` of this line is of the run's month and cannot be
  // moved with it, so the line must stay with it. Lines of one prescription follow each other
  // in the reading order, so the answer is kept for the next line.
  bool PrescriptionStays(rt::LONG control) {
    if (known_ && control == knownControl_) return knownStays_;
    known_ = true;
    knownControl_ = control;
    knownStays_ = LookUpStays(control);
    return knownStays_;
  }

  bool LookUpStays(rt::LONG control) {
    const bool fromHistory = !plan_.toHistory;
    driver::File& source = dictionary::File(HeadersOf(fromHistory));
    driver::File& target = dictionary::File(HeadersOf(!fromHistory));
    auto& s = *static_cast<dictionary::PrescriptionRecord*>(source.buffer());
    auto& t = *static_cast<dictionary::PrescriptionRecord*>(target.buffer());
    const driver::FileDecl& decl = dictionary::CabeceraDecl();
    static const int kPorControl = decl.keyNumber("Por_Control");
    static const int kPorNumero = decl.keyNumber("POR_NUMERO");
    s.clear();
    s.CONTROL = control;
    if (!source.GetByKey(kPorControl)) return source.errorCode() != driver::kRecordNotFound;
    if (!month().Matches(s.MES, s.ANO)) return false;
    t.clear();
    t.CONTROL = s.CONTROL;
    if (target.GetByKey(kPorControl) || target.errorCode() != driver::kRecordNotFound) return true;
    t.clear();
    t.N_RECETA = s.N_RECETA;
    t.REGIO = s.REGIO;
    return target.GetByKey(kPorNumero) || target.errorCode() != driver::kRecordNotFound;
  }

  // True when lines of the run's month of prescription `control` still stand in the source
  // lines file (they could not move, or their step was cancelled): the prescription stays with
  // them. A failed read counts as lines left behind, so nothing is split on a doubt.
  bool LinesLeftBehind(rt::LONG control) {
    driver::File& lines = dictionary::File(LinesOf(!plan_.toHistory));
    auto& l = *static_cast<dictionary::MedicineLineRecord*>(lines.buffer());
    static const int kPorControl = dictionary::DetalleDecl().keyNumber("Por_Control");
    l.clear();
    l.CONTROL = control;
    lines.SetOrder(kPorControl);
    lines.SetRange(1);
    while (lines.Next())
      if (month().Matches(l.MES, l.ANO)) return true;
    return lines.errorCode() != driver::kEndOfFile;
  }

  const StepPlan& plan_;
  MoveTally& tally_;
  driver::File& from_;
  driver::File& to_;
  bool known_ = false;
  rt::LONG knownControl_ = 0;
  bool knownStays_ = false;
};

void RunStep(const StepPlan& plan, const app::RunMonth& month, MoveTally& tally) {
  app::RunProcess<MoveStep>(plan, month, tally);
}

}  // namespace

void EXPORTAR_DETALLE(const app::RunMonth& month, MoveTally& tally) { RunStep(kExportarDetalle, month, tally); }
void EXPORTAR_CABECERA(const app::RunMonth& month, MoveTally& tally) { RunStep(kExportarCabecera, month, tally); }
void Importar_DETALLE(const app::RunMonth& month, MoveTally& tally) { RunStep(kImportarDetalle, month, tally); }
void IMPORTAR_CABECERA(const app::RunMonth& month, MoveTally& tally) { RunStep(kImportarCabecera, month, tally); }

void EXPORTAR_DETALLE() {
  MoveTally t;
  EXPORTAR_DETALLE(app::RunMonth::Current(), t);
}
void EXPORTAR_CABECERA() {
  MoveTally t;
  EXPORTAR_CABECERA(app::RunMonth::Current(), t);
}
void Importar_DETALLE() {
  MoveTally t;
  Importar_DETALLE(app::RunMonth::Current(), t);
}
void IMPORTAR_CABECERA() {
  MoveTally t;
  IMPORTAR_CABECERA(app::RunMonth::Current(), t);
}

MoveTally MoveToHistory(const app::RunMonth& month) {
  MoveTally t;
  EXPORTAR_DETALLE(month, t);
  EXPORTAR_CABECERA(month, t);
  return t;
}

MoveTally BringBackFromHistory(const app::RunMonth& month) {
  MoveTally t;
  Importar_DETALLE(month, t);
  IMPORTAR_CABECERA(month, t);
  return t;
}

void ReportTally(const MoveTally& tally, bool toHistory) {
  if (tally.clean()) return;
  std::string text = toHistory ? "No se pudo pasar todo a historico:|" : "No se pudo volver todo de historico:|";
  text += std::to_string(tally.prescriptions) + " recetas y " + std::to_string(tally.lines) +
          " medicamentos quedaron en los archivos " + (toHistory ? "de trabajo." : "historicos.");
  if (tally.inBoth > 0)
    text += "|" + std::to_string(tally.inBoth) + " registros quedaron en ambos archivos: reviselos.";
  rt::Message(text, "Error de grabación", rt::Icon::Exclamation);
}

}  // namespace history
