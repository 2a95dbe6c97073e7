// wincierre2: the closing window of the monthly liquidation ("Operación Terminada"), opened by
// exportacion once the month choice has returned. It says where the two liquidation files lie
// and delivers them, as often as the user asks and in any order:
//  - "Enviar Liquidación ON - LINE": the liquidation e-mail (asendmail.h) for the month in
//    GLO::MES / GLO::ANO; the result is reported and the window stays open;
//  - "..." chooses a folder into GLO::PATH (the entry may also be typed into) and "Copiar
//    Archivos" copies both files there (liquidation_copy.h), reporting success or why not.
// "Salir" or the close box closes it, after asking while a message is still being sent.
// Called plainly on the caller's thread; it never sets a response.
#pragma once

namespace liquidation {

void wincierre2();

}  // namespace liquidation
