#include "liquidation/export.h"

#include <string>
#include <vector>

#include "dictionary/managers.h"
#include "liquidation/liquidation_files.h"
#include "platform/driver/file.h"
#include "platform/rt/messagebox.h"

namespace liquidation {

namespace {

using dictionary::FileId;

constexpr const char* kWriteFailedCaption = "Error de grabación";
constexpr const char* kWriteFailedText = "A Ocurrido un error y no se puede grabar, compruebe  que el disco este vacío";
constexpr const char* kCaption = "Exportación de Archivos";

enum class What { Prescriptions, Lines };

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct StepPlan {
  const char* name;
  const char* userString;
  const char* filter;
  What what;
  FileId read;
  FileId written;
};

constexpr StepPlan kExportar{"Exportar", "Precesando Exportación", "glo:mes = exp:mes and glo:ano = exp:ano",
                             What::Prescriptions, FileId::Cabecera, FileId::A_Cabecera};
constexpr StepPlan kExportRemedios{"export_remedios", "Procesando Exportación", "glo:mes = id_:mes and glo:ano = id_:ano",
                                   What::Lines, FileId::Detalle, FileId::A_DETALLE};

app::ProcessSettings SettingsFor(const StepPlan& plan) {
  app::ProcessSettings s;
  s.name = plan.name;
  s.declaredCaption = "Progreso...";
  s.userString = plan.userString;
  s.cancelText = "Cancelar";
  s.read = plan.read;
  s.key = "POR_NUMERO";
  s.valueField = "N_RECETA";
  s.step = app::StepKind::Long;
  s.filter = plan.filter;
  s.bindMonth = true;
  // The liquidation file first; the working file forced open, so that the export runs whatever
  // another thread's managers think of it.
  s.files = {{plan.written, false}, {plan.read, true}};
  s.streaming = {plan.read, plan.written};
  return s;
}

class ExportStep final : public app::ProcessProcedure {
 public:
  ExportStep(const StepPlan& plan, app::RunMonth month, StepOutcome& outcome, StepOutcome* lines)
      : app::ProcessProcedure(SettingsFor(plan), std::move(month)),
        plan_(plan),
        outcome_(outcome),
        lines_(lines),
        from_(dictionary::File(plan.read)),
        to_(dictionary::File(plan.written)),
        copy_(dictionary::Decl(plan.written), dictionary::Decl(plan.read)) {
    outcome_ = StepOutcome{};
    outcome_.ran = true;
  }

  abc::Level OnWindowEvent() override {
    if (Event().kind == rt::EventKind::CloseWindow && !judged_) {
      judged_ = true;
      Judge();
      // The lines follow only prescriptions that were all written: a cancelled or failed run
      // produces no liquidation, so there is nothing to add its lines to.
      if (lines_ != nullptr) {
        if (outcome_.whole())
          app::RunProcess<ExportStep>(kExportRemedios, month(), *lines_, nullptr);
        else
          *lines_ = StepOutcome{};
      }
    }
    return app::ProcessProcedure::OnWindowEvent();
  }

 protected:
  void TakeRecord() override {
    if (stopped_) return;
    if (!OfTheMonth()) return;
    if (plan_.what == What::Prescriptions)
      static_cast<dictionary::PrescriptionExportRecord*>(to_.buffer())->clear();
    else
      static_cast<dictionary::MedicineLineExportRecord*>(to_.buffer())->clear();
    const dictionary::FieldCopy::Result copied = copy_.Apply(to_.buffer(), from_.buffer());
    if (!copied.ok()) {
      Stop(ValueDoesNotFitText(copied));
      return;
    }
    if (!to_.Add()) {
      Stop(kWriteFailedText);
    }
  }

  void BeforeViewOpen() override {
    // The same test as the filter's, in a form the driver hands to the engine: the month's few
    // records are read without every other month's passing through the view one by one. The
    // filter still decides; this changes no result (nor does a refusal of the conditions).
    const driver::FileDecl& decl = dictionary::Decl(plan_.read);
    using Condition = driver::View::TextCondition;
    reader().view().SetConditions({Condition{decl.fieldNumber("MES"), Condition::Op::Equal, TrimRight(month().mes)},
                                   Condition{decl.fieldNumber("ANO"), Condition::Op::Equal, TrimRight(month().ano)}});
    from_.Stream();
    to_.Stream();
  }

  // Both files committed before the view closes; a commit that fails leaves the step failed.
  void BeforeViewClose() override {
    const bool written = to_.Flush();
    const bool read = from_.Flush();
    if (!written || !read) outcome_.writeFailed = true;
  }

 private:
  // The view's filter already holds the month; the test here keeps a record of another month
  // out should the filter ever be widened.
  bool OfTheMonth() const {
    if (plan_.what == What::Prescriptions) {
      const auto& p = *static_cast<const dictionary::PrescriptionRecord*>(from_.buffer());
      return month().Matches(p.MES, p.ANO);
    }
    const auto& l = *static_cast<const dictionary::MedicineLineRecord*>(from_.buffer());
    return month().Matches(l.MES, l.ANO);
  }

  std::string ValueDoesNotFitText(const dictionary::FieldCopy::Result& copied) const {
    const driver::FileDecl& decl = dictionary::Decl(plan_.written);
    const rt::LONG number = plan_.what == What::Prescriptions
                                ? static_cast<const dictionary::PrescriptionRecord*>(from_.buffer())->N_RECETA
                                : static_cast<const dictionary::MedicineLineRecord*>(from_.buffer())->N_RECETA;
    return std::string(plan_.what == What::Prescriptions ? "La receta " : "Un medicamento de la receta ") +
           std::to_string(number) + " tiene en " + decl.field(copied.refused.front()).name +
           " un valor que no cabe en el archivo de liquidación " + decl.diskName + ".";
  }

  // The first record that cannot be written ends the step: one message, then the window closes.
  void Stop(const std::string& text) {
    stopped_ = true;
    outcome_.writeFailed = true;
    Notify(text, kWriteFailedCaption);
    SetResponse(abc::kResponseCancelled);
  }

  void Judge() {
    // A run with no record of the month ends as cancelled in the frame too; it is an end all
    // the same when the view reached the end of the file.
    const bool noRecords = OPENFAILED && reader().view().errorCode() == driver::kEndOfFile;
    outcome_.readToEnd = !stopped_ && (RESPONSE == abc::kResponseCompleted || noRecords);
    outcome_.cancelled = !outcome_.readToEnd && !stopped_;
  }

  const StepPlan& plan_;
  StepOutcome& outcome_;
  StepOutcome* lines_;
  driver::File& from_;
  driver::File& to_;
  dictionary::FieldCopy copy_;
  bool stopped_ = false;
  bool judged_ = false;
};

// A liquidation file opened for emptying: read-write, denying write to others, with a buffer of
// its own (nothing goes through the managers).
struct Emptying {
  explicit Emptying(FileId id) : buffer(dictionary::Decl(id).recordSize), file(dictionary::Decl(id), buffer.data()) {}
  std::vector<unsigned char> buffer;
  driver::File file;
  bool present = false;
};

std::string PathOf(const driver::File& f) {
  return LiquidationFilePaths()[f.decl().diskName == kCabeceraFileName ? 0 : 1];
}

std::string HeldText(const driver::File& f) {
  const std::string path = PathOf(f);
  if (f.errorCode() == driver::kAccessDenied)
    return "El archivo de liquidación " + path + " está abierto en otro programa y no se puede vaciar.|"
           "No se exportó nada: cierre ese programa y genere la liquidación de nuevo.";
  return "No se puede abrir el archivo de liquidación " + path + " para vaciarlo (" + f.errorText() + ").|"
         "No se exportó nada.";
}

// Opens both files denying write, then empties both: either both are emptied (a missing file,
// the first liquidation, has nothing to empty) or, when one cannot be opened, nothing is touched
// and that file is named to the user. The completeness mark goes before the first record does.
bool EmptyBoth(bool report) {
  Emptying files[2] = {Emptying(FileId::A_Cabecera), Emptying(FileId::A_DETALLE)};
  for (Emptying& e : files) {
    if (e.file.Open(driver::Access::ReadWrite, driver::Share::DenyWrite)) {
      e.present = e.file.RecordCount() != 0;  // an empty file needs no emptying
      continue;
    }
    if (e.file.errorCode() == driver::kFileNotFound) continue;
    if (report) rt::Message(HeldText(e.file), kCaption, rt::Icon::Exclamation);
    return false;
  }
  if (!MarkLiquidationIncomplete()) {
    if (report)
      rt::Message("No se puede escribir en la carpeta de datos: no se exportó nada.", kCaption, rt::Icon::Exclamation);
    return false;
  }
  bool ok = true;
  for (Emptying& e : files)
    if (e.present && !e.file.Empty()) {
      ok = false;
      if (report)
        rt::Message("No se puede vaciar el archivo de liquidación " + PathOf(e.file) + " (" +
                        e.file.errorText() + ").|No se exportó nada.",
                    kCaption, rt::Icon::Exclamation);
    }
  for (Emptying& e : files) e.file.Close();
  return ok;
}

}  // namespace

void Exportar(const app::RunMonth& month, ExportOutcome& outcome) {
  outcome = ExportOutcome{};
  app::RunProcess<ExportStep>(kExportar, month, outcome.prescriptions, &outcome.lines);
}

void export_remedios(const app::RunMonth& month, StepOutcome& outcome) {
  app::RunProcess<ExportStep>(kExportRemedios, month, outcome, nullptr);
}

void Exportar() {
  ExportOutcome outcome;
  Exportar(app::RunMonth::Current(), outcome);
}

void export_remedios() {
  StepOutcome outcome;
  export_remedios(app::RunMonth::Current(), outcome);
}

LiquidationEnd GenerateLiquidation(const app::RunMonth& month) {
  if (!EmptyBoth(true)) return LiquidationEnd::NotEmptied;
  ExportOutcome outcome;
  Exportar(month, outcome);
  if (outcome.whole() && MarkLiquidationComplete(month.mes, month.ano)) return LiquidationEnd::Complete;
  // Nothing of a partial month may stay behind to be sent as if it were the liquidation.
  const bool emptied = EmptyBoth(false);
  std::string text = outcome.prescriptions.cancelled || outcome.lines.cancelled
                         ? "La exportación se canceló: no se generó la liquidación."
                         : "La exportación no terminó: no se generó la liquidación.";
  text += emptied ? "|Los archivos de liquidación quedaron vacíos."
                  : "|Los archivos de liquidación no se pudieron vaciar: no los envíe.";
  rt::Message(text, kCaption, rt::Icon::Exclamation);
  return LiquidationEnd::NotMade;
}

}  // namespace liquidation
