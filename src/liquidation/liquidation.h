// The monthly liquidation, from the application frame's "&Generar Liquidación".
//
// exportacion is a small confirmation window. "C&omenzar" runs the month chooser listXmes2 and,
// whatever happened in it, then the closing window (which copies or e-mails the two liquidation
// files, and refuses files that are not a finished export); when that returns, exportacion
// closes. "&Cancelar" closes it and nothing else runs.
//
// listXmes2 asks for the billing month and year in two spin boxes on GLO::MES and GLO::ANO.
// "&Aceptar" empties both liquidation files and exports the month shown at that moment into
// them (GenerateLiquidation, export.h), then closes; "&Cancelar" closes and changes nothing of
// the liquidation files, so the closing window then opens over the files of the earlier run.
// The chosen month stays in GLO::MES and GLO::ANO.
//
// Both are plain calls on the caller's thread (the frame's), one modal window inside another.
#pragma once

namespace liquidation {

void exportacion();
void listXmes2();

}  // namespace liquidation
