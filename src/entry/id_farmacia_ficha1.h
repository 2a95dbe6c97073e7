// The medicine-line form "Carga de Medicamentos" (Id_farmacia_Ficha1): one Detalle line of the
// prescription that the prescription form has open.
//
// The clerk types the troquel, the barcode, the quantity (1 to 7) and the unit price. On OK the
// line takes the number, branch, billing month and year the prescription form shows (also when
// the prescription is not written yet) and its product price, unit price times quantity, and is
// written at once: the prescription's own OK or Cancel does not undo it. A prescription holds a
// troquel once (the unique key Control_Duplicado: number, branch, troquel).
//
// Called plainly by the prescription form's line list with GLO::REQUEST set; the answer is in
// GLO::RESPONSE.
#pragma once

namespace entry {

void Id_farmacia_Ficha1();

}  // namespace entry
