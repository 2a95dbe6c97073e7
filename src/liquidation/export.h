// The export of one billing month into the two liquidation files.
//
// Two batch steps on the process frame (app/process_procedure.h), on the calling thread:
//   Exportar         the month's prescriptions, Cabecera -> A_Cabecera ("Aexpfarm2.tps")
//   export_remedios  the month's medicine lines, Detalle -> A_DETALLE ("Aidfarma.TPS")
// Each reads its file in the order of POR_NUMERO (prescription number, then branch) through the
// filter "glo:mes = ... and glo:ano = ...", whose names are the run's month (app::RunMonth: the
// month the run was started for, whatever other windows do to GLO::MES meanwhile). A line is
// judged by its own MES and ANO, never by its prescription's, so a line of the month whose
// prescription is of another month is exported all the same.
//
// Every field of the written record takes the read record's field of the same name
// (dictionary::FieldCopy): the values unchanged, except REGIO, a number in the working files and
// its digits as text in the liquidation ("7 ", "42"); CONTROL is not written. The writes are the
// driver's own add, without the file managers' field checks; both files of a step stream while
// its view is open and are flushed before the view closes.
//
// export_remedios runs from Exportar's close-window handling, once its prescriptions are all
// written. Unlike a batch step that goes on past what it cannot do, the export stops at the
// first record it cannot write (one "Error de grabación" message), and a Cancel or a read error
// in Exportar does not run export_remedios: the caller (GenerateLiquidation) then empties both
// files again, so that a partial month never stands in them as if it were a liquidation.
//
// GenerateLiquidation is the whole of "&Aceptar" in the month chooser: both files opened
// denying write to others, emptied and closed (a file held by another program gets a message
// naming it and nothing is emptied or exported), the two steps, and the completeness mark
// (liquidation_files.h) written only when both steps read to the end and both files were
// flushed.
#pragma once

#include "app/process_procedure.h"

namespace liquidation {

// How one step ended.
struct StepOutcome {
  bool ran = false;          // the step was run
  bool readToEnd = false;    // every record of the month was read (none at all included)
  bool cancelled = false;    // Cancel, or a read error, before the end
  bool writeFailed = false;  // a record could not be written, or a flush failed
  bool whole() const { return ran && readToEnd && !cancelled && !writeFailed; }
};

struct ExportOutcome {
  StepOutcome prescriptions;  // Exportar
  StepOutcome lines;          // export_remedios
  bool whole() const { return prescriptions.whole() && lines.whole(); }
};

// Both steps of `month` (Exportar, which runs export_remedios when its prescriptions are all
// written), into liquidation files the caller has emptied. `outcome` tells how each ended.
void Exportar(const app::RunMonth& month, ExportOutcome& outcome);
// The lines step alone, for `month`.
void export_remedios(const app::RunMonth& month, StepOutcome& outcome);

// The steps on their own: the month of GLO::MES and GLO::ANO now, the outcome dropped.
void Exportar();
void export_remedios();

enum class LiquidationEnd {
  Complete,    // both files hold the whole month and are marked complete
  NotEmptied,  // a file could not be emptied: nothing was exported (already reported)
  NotMade,     // the export was cancelled or failed: both files emptied again (reported)
};

// Empties both liquidation files, exports `month` into them and marks them complete, reporting
// every failure to the user.
LiquidationEnd GenerateLiquidation(const app::RunMonth& month);

}  // namespace liquidation
