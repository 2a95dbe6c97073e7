// The two history windows of the application frame's menu.
//
// historico ("&Pasar archivos a Historicos") and vuelta_histo ("&Volver archivos a Historicos")
// ask for the billing month and year in two spin boxes on GLO::MES and GLO::ANO and, on
// "&Aceptar", move that month's medicine lines and then its prescriptions to history, or bring
// them back (history/moves.h), then close; "&Cancelar" closes without moving anything. The month
// moved is the one the spins show when "&Aceptar" is pressed: both steps work on that copy. A
// run that could not move everything ends with one message saying how many prescriptions and
// lines stayed where they were. Each runs on a thread of its own, started by the menu.
#pragma once

namespace history {

void historico();
void vuelta_histo();

}  // namespace history
