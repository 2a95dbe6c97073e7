// The history moves: a billing month's medicine lines and prescriptions go from the working
// files (Detalle, Cabecera) to the history files (HISTORICO_DETALLE, HISTORICO_CABECERA) and
// back, each record with every field unchanged, CONTROL included.
//
// Four batch steps on the process frame (app/process_procedure.h), each reading its whole source
// file in the order of its month key and moving the records of the run's month, judged by each
// record's own MES and ANO ("3" matches "3 ", "03" does not):
//   EXPORTAR_DETALLE   lines,          Detalle            -> HISTORICO_DETALLE
//   EXPORTAR_CABECERA  prescriptions,  Cabecera           -> HISTORICO_CABECERA
//   Importar_DETALLE   lines,          HISTORICO_DETALLE  -> Detalle
//   IMPORTAR_CABECERA  prescriptions,  HISTORICO_CABECERA -> Cabecera
// The window procedures run the lines first, then the prescriptions.
//
// What a move guarantees:
//  - A record is in exactly one of the two files at every moment another station or a crash
//    can see: its add to the target and its delete from the source commit together (both files
//    stream, and the frame commits only between records); when the delete fails the add is
//    taken back in the same batch.
//  - A prescription is never split from its lines of the month: a line whose prescription is
//    of the run's month but cannot move (its CONTROL, or its number with branch, already stands
//    in the target file) stays where it is, as its prescription will; and a prescription whose
//    lines of the month are still in the source file (they could not move, or the lines step
//    was cancelled) stays with them. Lines whose prescription is of another month, or missing,
//    move on their own month.
//  - Nothing that could not move is passed over in silence: every step counts what stayed in
//    the MoveTally it is given, and the windows end a run with one message saying how many
//    prescriptions and lines stayed where they were.
//  - The run works on the month it was started for (app::RunMonth), whatever other windows do
//    to GLO::MES and GLO::ANO meanwhile.
// A cancelled or interrupted step leaves moved what it moved; running it again moves the rest.
//
// On the calling thread, which must have its dictionary (every rt thread has).
#pragma once

#include "app/process_procedure.h"

namespace history {

struct MoveTally {
  int prescriptions = 0;  // prescriptions that stayed in their source file
  int lines = 0;          // lines that stayed in their source file
  int inBoth = 0;         // records left in both files (the delete and its undo both failed)
  bool clean() const { return prescriptions == 0 && lines == 0 && inBoth == 0; }
};

// The steps with the month and the tally of their caller.
void EXPORTAR_DETALLE(const app::RunMonth& month, MoveTally& tally);
void EXPORTAR_CABECERA(const app::RunMonth& month, MoveTally& tally);
void Importar_DETALLE(const app::RunMonth& month, MoveTally& tally);
void IMPORTAR_CABECERA(const app::RunMonth& month, MoveTally& tally);

// The steps on their own: the month of GLO::MES and GLO::ANO now, the tally dropped.
void EXPORTAR_DETALLE();
void EXPORTAR_CABECERA();
void Importar_DETALLE();
void IMPORTAR_CABECERA();

// A whole move (lines, then prescriptions) of `month`, without a window; the tally of both.
MoveTally MoveToHistory(const app::RunMonth& month);
MoveTally BringBackFromHistory(const app::RunMonth& month);

// The one message at the end of a run that could not move everything (nothing when `tally` is
// clean). `toHistory` picks the wording of the move or of the way back.
void ReportTally(const MoveTally& tally, bool toHistory);

}  // namespace history
