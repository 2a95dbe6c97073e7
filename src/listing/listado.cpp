#include <cstdio>
#include <string>

#include "app/process_procedure.h"
#include "dictionary/binding.h"
#include "dictionary/managers.h"
#include "listing/listado_preview.h"
#include "listing/listing.h"
#include "listing/listing_report.h"
#include "listing/numerar_paginas.h"
#include "platform/abc/inimanager.h"
#include "platform/abc/report.h"
#include "platform/rt/codepage.h"
#include "platform/rt/daynum.h"
#include "platform/rt/messagebox.h"

namespace listing {

namespace {

using dictionary::FileId;

app::ProcessSettings ListadoSettings() {
  app::ProcessSettings s;
  s.name = "listado";
  s.declaredCaption = "Progreso...";
  s.keepCaption = true;
  s.cancelText = "Cancelar";
  s.userString = "";
  s.read = FileId::Detalle;
  s.key = "POR_NUMERO";
  s.valueField = "N_RECETA";
  s.step = app::StepKind::Long;
  s.filter = "glo:mes = exp:mes and glo:ano = exp:ano";
  s.bindMonth = true;
  // Detalle's relations only count an open of Cabecera, which opens at its file manager's
  // first use; the view reads Cabecera itself, so it is opened on the disk here too.
  s.files = {{FileId::Detalle, true}, {FileId::Cabecera, false}};
  return s;
}

class Listado final : public app::ProcessProcedure {
 public:
  Listado()
      : app::ProcessProcedure(ListadoSettings()),
        mes_(rt::Cp1252ToUtf8(month().mes)),
        ano_(rt::Cp1252ToUtf8(month().ano)),
        previewer_(pages_) {
    DeclareListingReport(report_, ListingVariables{&mes_, &ano_});
  }

  abc::Level Init() override {
    if (const abc::Level level = app::ProcessProcedure::Init(); level != abc::kLevelDone) return level;
    window().SetWallpaper("pared.gif");
    window().SetIcon(kCancel, "cancelar.ico");
    // Each line with its prescription: a line without one is never listed.
    const driver::FileDecl& cab = dictionary::CabeceraDecl();
    const driver::FileDecl& det = dictionary::DetalleDecl();
    reader().view().Join(dictionary::File(FileId::Cabecera), cab.keyNumber("Por_Control"),
                         {{det.fieldNumber("CONTROL"), cab.fieldNumber("CONTROL")}});
    // The filter's month test in a form the driver hands to the engine with the join: the other
    // months' lines are passed over inside SQLite instead of one by one. The filter still decides.
    using Condition = driver::View::TextCondition;
    reader().view().SetJoinConditions({Condition{cab.fieldNumber("MES"), Condition::Op::Equal, month().mes},
                                       Condition{cab.fieldNumber("ANO"), Condition::Op::Equal, month().ano}});
    // Fast sequential reading for the lines and for their prescriptions.
    dictionary::Relate_Detalle().SendQuickScan(true);
    previewer_.SetIniManager(abc::GlobalIniManager());
    previewer_.ALLOWUSERZOOM = true;
    previewer_.ALLOWPRINTCURRENT = true;
    return abc::kLevelDone;
  }

  void StartProcess() override {
    app::ProcessProcedure::StartProcess();
    if (OPENFAILED || !running()) return;
    if (!report_.Open()) {
      Fail();
      return;
    }
    report_.SetText(kStartStampControl, StartStamp());
    report_.Hide(kCompanyControl);
  }

  abc::Level Kill() override {
    if (!shown_) {
      shown_ = true;
      // The preview comes only after a listing that read to its end; the pages of a cancelled
      // or failed one are thrown away unseen.
      if (RESPONSE == abc::kResponseCompleted && !OPENFAILED && report_.IsOpen() && report_.ok()) {
        if (report_.Finish())
          previewer_.Display(report_);
        else
          Fail();
      }
      report_.Discard();
    }
    return app::ProcessProcedure::Kill();
  }

 protected:
  void TakeRecord() override {
    if (!report_.IsOpen() || !report_.ok()) return;
    if (!report_.Print(kDetailBand)) Fail();
  }

 private:
  // A page that cannot be written ends the listing as cancelled, with what failed said once.
  void Fail() {
    const std::string why = report_.error();
    report_.Discard();
    if (running()) {
      EndTick();
      SetResponse(abc::kResponseCancelled);
    }
    Notify("No se pudieron escribir las páginas del listado:|" + why, "Listado de Carga de Recetarios");
  }

  // The date and time the listing started, as the foot of every page shows them.
  static std::string StartStamp() {
    const auto date = rt::DateOf(rt::Today());
    const auto time = rt::TimeOf(rt::Clock());
    char text[40] = "";
    if (date && time)
      std::snprintf(text, sizeof text, "%02d/%02d/%04d - %02d:%02d:%02d", date->day, date->month, date->year,
                    time->hours, time->minutes, time->seconds);
    return text;
  }

  std::string mes_;
  std::string ano_;
  rt::LONG pages_ = 0;
  abc::Report report_;
  ListadoPreview previewer_;
  bool shown_ = false;
};

}  // namespace

void ListadoPreview::RunEventLoop() {
  pages_ = static_cast<rt::LONG>(IMAGEQUEUE.size());
  NumerarPaginas(IMAGEQUEUE, pages_);
  abc::PreviewManager::RunEventLoop();
}

void listado() { app::RunProcess<Listado>(); }

}  // namespace listing
