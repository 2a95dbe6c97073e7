// Prescription entry: the browse "Carga de Recetarios de Farmacia B.R.U.L.Ve.K." (expfarmacia)
// and the prescription form (expfarmacia_Ficha1). The medicine-line form is Id_farmacia_Ficha1
// (id_farmacia_ficha1.h).
//
// The browse lists Cabecera in seven sort orders chosen by its tabs (two of them shown: "Por Nº
// de Recetario", by number and branch, with an entry locator on the number, and "Por Médicos", by
// the doctor's registration, with an entry locator on it), narrows the list by query by example
// (shared by all orders), and shows the highlighted prescription's medicine lines in a second
// list, refilled on every change of the highlight. "&Agregar", "&Cambiar" and "&Borrar" run the
// prescription form on the browse's thread. "E&xportar" hands the whole list, as narrowed, to the
// export kit (expfarmacia_export.h).
//
// The entry month. A new prescription takes GLO::MES_CARGA and GLO::ANO_CARGA. While either is 0
// an insert first asks for them (cargames); the form for a new prescription opens only once the
// month is 1 to 12 and the year 2001 to 2050, because a prescription stamped with a 0 could
// never be corrected and falls out of every listing and liquidation. A stored prescription
// keeps its own month and year.
//
// The form keeps the header's totals (IMPORT_FACTURADO, the product prices summed and rounded
// to cents; CANTIDAD_REMEDIOS, the number of lines) equal to its stored lines: they are counted
// again at every refill of its line list, written with the header on OK, and written on their
// own when a changed prescription's form is left without saving after its lines changed (the
// line form writes each line at once). A new prescription abandoned with "Cancelar" goes with
// all its lines. A change of number or branch carries the lines along (the relation between
// Cabecera and Detalle, dictionary/managers.cpp).
//
// expfarmacia is started from the frame's menu on a new thread; the form is called plainly by
// the browse with GLO::REQUEST set, and answers in GLO::RESPONSE.
#pragma once

namespace entry {

void expfarmacia();
void expfarmacia_Ficha1();

// The entry month as a new prescription may take it: month 1 to 12 and year 2001 to 2050.
bool EntryMonthSet();

}  // namespace entry
